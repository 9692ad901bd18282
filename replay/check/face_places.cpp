// The faces' places in squares of the plan, their clusters and the faces outside the main one.
#include "face_places.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "disjoint_sets.hpp"

namespace m2s::replay {
namespace {

// One square is 1024 units on a side, since coordinates are held in units of 0.0001.
constexpr std::int64_t squareSide = 1024 * 10000;  // in units of 0.0001
constexpr std::size_t namedPerSquare = 5;
// Marks that no face has been placed yet, so the next face must look up its squares; it matches
// the default of FacePlaces::last.
constexpr std::uint32_t none = 0xFFFFFFFFu;

std::int64_t squareOf(std::int64_t units) {
    // Rounds toward minus infinity so that squares stay 1024 units wide across zero. For example,
    // -1 gives square -1, -squareSide gives -1, and -squareSide-1 gives -2.
    const std::int64_t square = units >= 0 ? units / squareSide : -((-units - 1) / squareSide) - 1;
    // Beyond any survey: far squares all the same.
    return std::clamp<std::int64_t>(square, INT32_MIN, INT32_MAX);
}

// Puts the column in the high 32 bits and the row in the low 32. The casts wrap negative values in
// two's complement, and the clamp in squareOf keeps both in 32-bit range.
std::uint64_t keyOf(std::int64_t column, std::int64_t row) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(column)) << 32 | static_cast<std::uint32_t>(row);
}

// Finds the square's index or appends a new square with no faces. Squares that are created only as
// the ends of a link keep faces at 0, and later loops skip them.
std::uint32_t squareAt(FacePlaces& places, std::int64_t column, std::int64_t row) {
    const auto [at, added] = places.index.emplace(keyOf(column, row), static_cast<std::uint32_t>(places.squares.size()));
    if (added) {
        PlaceSquare square;
        square.column = column;
        square.row = row;
        places.squares.push_back(std::move(square));
    }
    return at->second;
}

// A half-open test against the cached square, which lets a run of neighbouring faces avoid the
// hash lookups.
bool inLastSquare(const FacePlaces& places, const GridPoint& p) {
    return p.x >= places.lastX && p.x - places.lastX < squareSide && p.y >= places.lastY &&
           p.y - places.lastY < squareSide;
}

// The first face sets the box and later faces widen it. This relies on the caller raising faces
// only after this call.
void widen(PlaceSquare& square, const std::int64_t (&low)[3], const std::int64_t (&high)[3]) {
    for (std::size_t i = 0; i < 3; ++i) {
        square.low[i] = square.faces == 0 ? low[i] : std::min(square.low[i], low[i]);
        square.high[i] = square.faces == 0 ? high[i] : std::max(square.high[i], high[i]);
    }
}

// Drops links from a square to itself, and drops an exact repeat of the previous link, which
// consecutive faces spanning the same two squares would otherwise add again and again.
void link(FacePlaces& places, std::uint32_t p, std::uint32_t q) {
    if (p != q && (places.links.empty() || places.links.back() != std::make_pair(p, q))) {
        places.links.emplace_back(p, q);
    }
}

}  // namespace

void addFacePlace(FacePlaces& places, const FaceBlock& block, std::uint64_t face, std::uint64_t line) {
    // The block's corners in units: on the grid as read, or rounded down to them.
    GridPoint offGrid[3];
    const GridPoint* corner = block.grid.outline;
    std::int64_t top = block.grid.plane[0][0].z;
    // Without a second slice, the bottom equals the top, so only the corner's own z can lower the
    // box.
    std::int64_t bottom = block.sliceCount == 2 ? block.grid.plane[1][0].z : top;
    if (!block.grid.onGrid) {
        for (std::size_t k = 0; k < 3; ++k) {
            offGrid[k] = {unitsOf(block.outline[k].x), unitsOf(block.outline[k].y), unitsOf(block.outline[k].z)};
        }
        corner = offGrid;
        top = unitsOf(block.slices[0].plane[0].z);
        bottom = block.sliceCount == 2 ? unitsOf(block.slices[1].plane[0].z) : top;
    }
    // The span is wanted to within a face: the first corner stands for the face, from the base (or the
    // slab's underside) to the top there.
    const std::int64_t low[3] = {corner[0].x, corner[0].y, std::min({corner[0].z, top, bottom})};
    const std::int64_t high[3] = {corner[0].x, corner[0].y, std::max(top, corner[0].z)};
    // The cached square is reused only when all three corners lie in it. Otherwise each corner's
    // square is looked up, and the face is counted in the first corner's square.
    std::uint32_t square = places.last;
    if (square == none || !inLastSquare(places, corner[0]) || !inLastSquare(places, corner[1]) ||
        !inLastSquare(places, corner[2])) {
        std::uint32_t of[3];
        for (std::size_t k = 0; k < 3; ++k) {
            of[k] = squareAt(places, squareOf(corner[k].x), squareOf(corner[k].y));
        }
        link(places, of[0], of[1]);
        link(places, of[0], of[2]);
        square = of[0];
        places.last = square;
        // Caches the square's south-west corner, so that inLastSquare can test the next face with
        // subtractions alone.
        places.lastX = places.squares[square].column * squareSide;
        places.lastY = places.squares[square].row * squareSide;
    }
    PlaceSquare& to = places.squares[square];
    widen(to, low, high);
    ++to.faces;
    // Each square keeps only its first five faces; the rest are counted but not named.
    if (to.named.size() < namedPerSquare) {
        to.named.emplace_back(face, line);
    }
}

// Every square of from is mapped into into, even an empty one, so that each link's ends can be
// renumbered. Faces and lines are shifted by the offsets so they count from the start of the whole
// script.
void mergePlaces(FacePlaces& into, FacePlaces& from, std::uint64_t faceOffset, std::uint64_t lineOffset) {
    std::vector<std::uint32_t> renumbered(from.squares.size());
    for (std::size_t s = 0; s < from.squares.size(); ++s) {
        const PlaceSquare& square = from.squares[s];
        renumbered[s] = squareAt(into, square.column, square.row);
        if (square.faces == 0) {
            continue;
        }
        PlaceSquare& to = into.squares[renumbered[s]];
        widen(to, square.low, square.high);
        to.faces += square.faces;
        for (const auto& [face, line] : square.named) {
            if (to.named.size() < namedPerSquare) {
                to.named.emplace_back(face + faceOffset, line + lineOffset);
            }
        }
    }
    for (const auto& [p, q] : from.links) {
        into.links.emplace_back(renumbered[p], renumbered[q]);
    }
    from = FacePlaces();
}

// Clusters are unions of the squares joined by a face's links and of the squares that touch on a
// side or at a corner.
Outlying outlyingFaces(const FacePlaces& places) {
    Outlying found;
    const std::size_t n = places.squares.size();
    if (n == 0) {
        return found;
    }
    DisjointSets clusters = disjointSets(n);
    for (const auto& [p, q] : places.links) {
        joinSets(clusters, p, q);
    }
    for (std::uint32_t s = 0; s < n; ++s) {
        const PlaceSquare& square = places.squares[s];
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
            for (std::int64_t dx = -1; dx <= 1; ++dx) {
                // The dx = dy = 0 case finds the square itself, which joins nothing.
                const auto next = places.index.find(keyOf(square.column + dx, square.row + dy));
                if (next != places.index.end()) {
                    joinSets(clusters, s, next->second);
                }
            }
        }
    }
    // Faces are summed onto each cluster's representative, so every other entry stays 0.
    // max_element then takes the first cluster with the most faces, which settles ties by the
    // lowest index.
    std::vector<std::uint64_t> faces(n, 0);
    for (std::uint32_t s = 0; s < n; ++s) {
        faces[findSet(clusters, s)] += places.squares[s].faces;
    }
    const auto main = static_cast<std::uint32_t>(std::max_element(faces.begin(), faces.end()) - faces.begin());
    std::int64_t low[3] = {0, 0, 0};
    std::int64_t high[3] = {0, 0, 0};
    std::int64_t mainLow[3] = {0, 0, 0};
    std::int64_t mainHigh[3] = {0, 0, 0};
    bool any = false;
    bool anyMain = false;
    for (std::uint32_t s = 0; s < n; ++s) {
        const PlaceSquare& square = places.squares[s];
        if (square.faces == 0) {
            continue;
        }
        const bool inMain = findSet(clusters, s) == main;
        for (std::size_t i = 0; i < 3; ++i) {
            low[i] = any ? std::min(low[i], square.low[i]) : square.low[i];
            high[i] = any ? std::max(high[i], square.high[i]) : square.high[i];
            if (inMain) {
                mainLow[i] = anyMain ? std::min(mainLow[i], square.low[i]) : square.low[i];
                mainHigh[i] = anyMain ? std::max(mainHigh[i], square.high[i]) : square.high[i];
            }
        }
        any = true;
        anyMain = anyMain || inMain;
        if (inMain) {
            // The main cluster's faces are counted as the others in the report, and every other
            // cluster's faces as outlying.
            found.others += square.faces;
        } else {
            found.faces += square.faces;
            found.first.insert(found.first.end(), square.named.begin(), square.named.end());
        }
    }
    for (std::size_t i = 0; i < 3; ++i) {
        // Converts a difference in units of 0.0001 to whole units. If no square is in the main
        // cluster, its box stays at zeros and mainSpan stays 0.
        const auto units = [](std::int64_t from, std::int64_t to) {
            return static_cast<double>(to - from) / 10000;
        };
        found.span = std::max(found.span, units(low[i], high[i]));
        found.mainSpan = std::max(found.mainSpan, units(mainLow[i], mainHigh[i]));
    }
    // The candidates are up to five per outlying square; sorting by face number keeps the five
    // lowest of those.
    std::sort(found.first.begin(), found.first.end());
    if (found.first.size() > namedPerSquare) {
        found.first.resize(namedPerSquare);
    }
    return found;
}

double singleStep(double span) {
    // Single precision has 24 bits: between 2^k and 2^(k+1) its numbers lie 2^(k-23) apart.
    const int k = std::max(-126, static_cast<int>(std::floor(std::log2(span + 1))));
    return std::ldexp(1.0, k - 23);
}

bool outliersCoarsenStl(const Outlying& outlying) {
    const double step = singleStep(outlying.span);
    // The outliers matter only when they push the step past the main cluster's own step and past
    // the script's resolution of 0.0001. With the spans above, a step of 1 against one of 6.1e-5
    // qualifies.
    return outlying.faces > 0 && step > singleStep(outlying.mainSpan) && step > 1e-4;
}

std::string unitsText(double units) {
    char text[64];
    // Whole units from 1 up; below 1, two significant digits, which %g writes in exponent form for
    // small values.
    if (units >= 1) {
        std::snprintf(text, sizeof text, "%.0f", units);
    } else {
        std::snprintf(text, sizeof text, "%.2g", units);
    }
    return text;
}

std::string outlyingText(const Outlying& outlying) {
    const bool one = outlying.faces == 1;
    std::string text = std::to_string(outlying.faces) + (one ? " face lies" : " faces lie") + " far from the other " +
                       std::to_string(outlying.others) + ": " + (one ? "face " : "faces ");
    for (std::size_t i = 0; i < outlying.first.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(outlying.first[i].first) + " (line " +
                std::to_string(outlying.first[i].second) + ")";
    }
    // first holds at most five faces, so any faces beyond it are reported as a count.
    if (outlying.faces > outlying.first.size()) {
        text += " and " + std::to_string(outlying.faces - outlying.first.size()) + " more";
    }
    return text;
}

}  // namespace m2s::replay
