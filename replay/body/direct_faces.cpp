// The direct body's surface as merged planar faces, for the STEP file: the columns' tops (and bottoms)
// that lie in one plane and meet are one face, its loops chained from the edges that no neighbour in the
// plane shares; each wall stretch in one plane is one face; the faces of the unions joined to the direct
// body are added solid by solid.
//
// Input: the direct body after its analysis; the unions joined to it. Output: BodyFaces, solid by solid.
#include "body_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "body_geometry.hpp"
#include "disjoint_sets.hpp"
#include "exact_wide.hpp"
#include "outline_walls.hpp"

namespace m2s::replay {
namespace {

// The body's points, each made once: a plan vertex at one height.
struct PointTable {
    struct Entry {
        double z;
        std::uint32_t point;
        std::uint32_t next;
    };
    std::vector<std::uint32_t> first;  // per plan vertex, noColumn when it has no point yet
    std::vector<Entry> entries;
};

std::uint32_t pointAt(const DirectBody& b, PointTable& table, BodyFaces& out, std::uint32_t vertex, double z) {
    for (std::uint32_t e = table.first[vertex]; e != noColumn; e = table.entries[e].next) {
        if (table.entries[e].z == z) {
            return table.entries[e].point;
        }
    }
    const auto point = static_cast<std::uint32_t>(out.points.size());
    out.points.push_back({coordinate(b.vertexX[vertex]), coordinate(b.vertexY[vertex]), z});
    table.entries.push_back({z, point, table.first[vertex]});
    table.first[vertex] = static_cast<std::uint32_t>(table.entries.size() - 1);
    return point;
}

// Whether corner k of column d lies in the plane of column c's top (or bottom).
bool inPlaneOf(const DirectBody& b, const BodyColumn& c, const BodyColumn& d, std::size_t k, bool top) {
    auto level = [top](const BodyColumn& column, std::size_t i) { return top ? column.top[i] : bottomOf(column, i); };
    const std::int64_t x0 = b.vertexX[c.vertex[0]];
    const std::int64_t y0 = b.vertexY[c.vertex[0]];
    const std::int64_t z0 = level(c, 0);
    const Wide ux = b.vertexX[c.vertex[1]] - x0;
    const Wide uy = b.vertexY[c.vertex[1]] - y0;
    const Wide uz = level(c, 1) - z0;
    const Wide vx = b.vertexX[c.vertex[2]] - x0;
    const Wide vy = b.vertexY[c.vertex[2]] - y0;
    const Wide vz = level(c, 2) - z0;
    const Wide nx = uy * vz - uz * vy;
    const Wide ny = uz * vx - ux * vz;
    const Wide nz = ux * vy - uy * vx;
    return nx * (b.vertexX[d.vertex[k]] - x0) + ny * (b.vertexY[d.vertex[k]] - y0) + nz * (level(d, k) - z0) == 0;
}

bool samePlane(const DirectBody& b, std::uint32_t c, std::uint32_t d, bool top) {
    for (std::size_t k = 0; k < 3; ++k) {
        if (!inPlaneOf(b, b.columns[c], b.columns[d], k, top)) {
            return false;
        }
    }
    return true;
}

// ---- Unit normals, each component rounded once ---------------------------------------------------------
//
// A component is n_i / |n| for the exact integer normal n. It is worked out in pairs of doubles (about
// 100 bits, error-free products by splitting), which settle the nearest double unless the value lies
// within their error of a midpoint between two doubles; there exact integers decide.

struct TwoDoubles {
    double high, low;
};

TwoDoubles split(double a) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double high = c - (c - a);
    return {high, a - high};
}

// a * b exactly, as the rounded product and its error.
TwoDoubles exactProduct(double a, double b) {
    const double p = a * b;
    const TwoDoubles x = split(a);
    const TwoDoubles y = split(b);
    return {p, ((x.high * y.high - p) + x.high * y.low + x.low * y.high) + x.low * y.low};
}

TwoDoubles exactSum(double a, double b) {
    const double s = a + b;
    const double v = s - a;
    return {s, (a - (s - v)) + (b - v)};
}

// The sign of |ni| / sqrt(squared) - m * 2^e (m > 0), for a component ni of a normal of that squared length.
int againstMagnitude(Int128 ni, const WideInt& squared, std::uint64_t m, int e) {
    const WideInt nn = wideOf(ni) * wideOf(ni);
    const WideInt mm = wideOf(static_cast<Int128>(m)) * wideOf(static_cast<Int128>(m));
    const WideInt scaled = mm * squared;
    return e >= 0 ? compare(nn, shiftedLeft(scaled, 2 * e)) : compare(shiftedLeft(nn, -2 * e), scaled);
}

// The nearest double to |ni| / sqrt(squared), from a guess within a few steps of it.
double exactMagnitudeRatio(Int128 ni, const WideInt& squared, double guess) {
    for (;;) {
        int exponent = 0;
        const double fraction = std::frexp(guess, &exponent);
        const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
        const int e = exponent - 53;
        const int above = againstMagnitude(ni, squared, 2 * mantissa + 1, e - 1);
        if (above > 0) {
            guess = std::nextafter(guess, 2 * guess);
            continue;
        }
        const bool powerOfTwo = mantissa == (std::uint64_t{1} << 52);
        const int below = powerOfTwo ? againstMagnitude(ni, squared, 4 * mantissa - 1, e - 2)
                                     : againstMagnitude(ni, squared, 2 * mantissa - 1, e - 1);
        if (below < 0) {
            guess = std::nextafter(guess, 0.0);
            continue;
        }
        // A ratio of integers under a square root lies on a midpoint only when it is rational; ties to even.
        if ((above == 0 || below == 0) && (mantissa & 1) != 0) {
            guess = above == 0 ? std::nextafter(guess, 2 * guess) : std::nextafter(guess, 0.0);
        }
        return guess;
    }
}

// n / |n| for a non-zero integer normal, each component the nearest double. A zero component keeps
// the sign the products it was made of give it (zeroSign).
void unitNormal(const Int128 (&n)[3], const double (&zeroSign)[3], double (&unit)[3]) {
    constexpr Int128 exactInDouble = Int128{1} << 53;
    bool small = true;
    for (const Int128 c : n) {
        small = small && c < exactInDouble && -c < exactInDouble;
    }
    TwoDoubles root{0, 0};
    WideInt squared;
    bool squaredKnown = false;
    if (small) {
        // |n|^2 in two doubles, then its root by one Newton step from the rounded one.
        const TwoDoubles p0 = exactProduct(nearestDouble(n[0]), nearestDouble(n[0]));
        const TwoDoubles p1 = exactProduct(nearestDouble(n[1]), nearestDouble(n[1]));
        const TwoDoubles p2 = exactProduct(nearestDouble(n[2]), nearestDouble(n[2]));
        const TwoDoubles s1 = exactSum(p0.high, p1.high);
        const TwoDoubles s2 = exactSum(s1.high, p2.high);
        const TwoDoubles sum = exactSum(s2.high, p0.low + p1.low + p2.low + s1.low + s2.low);
        const double r = std::sqrt(sum.high);
        const TwoDoubles rr = exactProduct(r, r);
        root = {r, ((sum.high - rr.high) - rr.low + sum.low) / (2 * r)};
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (n[i] == 0) {
            unit[i] = zeroSign[i];
            continue;
        }
        const Int128 magnitude = n[i] < 0 ? -n[i] : n[i];
        double value = 0;
        bool settled = false;
        if (small) {
            const double numerator = nearestDouble(magnitude);
            const double q0 = numerator / root.high;
            const TwoDoubles qr = exactProduct(q0, root.high);
            const double q1 = (((numerator - qr.high) - qr.low) - q0 * root.low) / root.high;
            value = q0 + q1;
            // The pair's error stays far below 2^-90 of the value.
            const double offset = (q0 - value) + q1;
            const double step = offset >= 0 ? std::nextafter(value, 2.0) - value : value - std::nextafter(value, 0.0);
            settled = std::fabs(offset) < step / 2 - std::ldexp(value, -90);
        }
        if (!settled) {
            if (!squaredKnown) {
                squared = wideOf(n[0]) * wideOf(n[0]) + wideOf(n[1]) * wideOf(n[1]) + wideOf(n[2]) * wideOf(n[2]);
                squaredKnown = true;
            }
            if (!(value > 0)) {
                const double rough = std::sqrt(roughly(squared));
                value = static_cast<double>(magnitude) / rough;
            }
            value = exactMagnitudeRatio(magnitude, squared, value);
        }
        unit[i] = n[i] < 0 ? -value : value;
    }
}

// The sign a zero component a*b - c*d takes when the products are zero too, as the arithmetic on the
// numbers gives it (-0 where a*b is -0 and c*d is +0); +0 otherwise.
double zeroOf(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
    const double p = static_cast<double>(a) * static_cast<double>(b);
    const double q = static_cast<double>(c) * static_cast<double>(d);
    return p == 0 && q == 0 ? p - q : 0.0;
}

// The outward unit normal of a column's top (or, turned down, its bottom).
void normalOf(const DirectBody& b, const BodyColumn& c, bool top, double (&normal)[3]) {
    auto level = [top](const BodyColumn& column, std::size_t i) { return top ? column.top[i] : bottomOf(column, i); };
    const std::int64_t ux = b.vertexX[c.vertex[1]] - b.vertexX[c.vertex[0]];
    const std::int64_t uy = b.vertexY[c.vertex[1]] - b.vertexY[c.vertex[0]];
    const std::int64_t uz = level(c, 1) - level(c, 0);
    const std::int64_t vx = b.vertexX[c.vertex[2]] - b.vertexX[c.vertex[0]];
    const std::int64_t vy = b.vertexY[c.vertex[2]] - b.vertexY[c.vertex[0]];
    const std::int64_t vz = level(c, 2) - level(c, 0);
    const Int128 n[3] = {cross(uy, uz, vy, vz), cross(uz, ux, vz, vx), cross(ux, uy, vx, vy)};
    const double zeros[3] = {zeroOf(uy, vz, uz, vy), zeroOf(uz, vx, ux, vz), zeroOf(ux, vy, uy, vx)};
    const Int128 outward[3] = {top ? n[0] : -n[0], top ? n[1] : -n[1], top ? n[2] : -n[2]};
    const double zeroSigns[3] = {top ? zeros[0] : -zeros[0], top ? zeros[1] : -zeros[1], top ? zeros[2] : -zeros[2]};
    unitNormal(outward, zeroSigns, normal);
}

// A stretch of a region's outline: from one plan vertex to the next, on a column's edge.
struct Stretch {
    std::uint32_t from;
    std::uint32_t to;
    std::uint32_t edge;
};

// Twice the area a loop of plan vertices encloses, positive when it runs counter-clockwise.
Wide loopArea(const DirectBody& b, const std::vector<Stretch>& loop) {
    Wide area = 0;
    for (const Stretch& s : loop) {
        area += cross(b.vertexX[s.from], b.vertexY[s.from], b.vertexX[s.to], b.vertexY[s.to]);
    }
    return area;
}

bool stretchTurnsFurtherRight(const DirectBody& b, std::int64_t inX, std::int64_t inY, const Stretch& p, const Stretch& q) {
    return turnsFurtherRight(inX, inY, b.vertexX[p.to] - b.vertexX[p.from], b.vertexY[p.to] - b.vertexY[p.from],
                             b.vertexX[q.to] - b.vertexX[q.from], b.vertexY[q.to] - b.vertexY[q.from]);
}

// Chains a region's outline stretches into loops. Where several leave one vertex (the region touches
// itself there: two holes meeting at a corner, a hole meeting the outline), the loop turns as far right as
// it can, keeping to the empty wedge it came along, so that each hole is a loop of its own and loops only
// touch there.
void chainLoops(const DirectBody& b, std::vector<Stretch>& stretches, std::vector<std::vector<Stretch>>& loops) {
    std::sort(stretches.begin(), stretches.end(),
              [](const Stretch& p, const Stretch& q) { return p.from != q.from ? p.from < q.from : p.to < q.to; });
    std::vector<bool> used(stretches.size(), false);
    for (std::size_t start = 0; start < stretches.size(); ++start) {
        if (used[start]) {
            continue;
        }
        std::vector<Stretch> loop;
        std::size_t at = start;
        while (!used[at]) {
            used[at] = true;
            loop.push_back(stretches[at]);
            const Stretch& in = stretches[at];
            auto first = std::lower_bound(stretches.begin(), stretches.end(), in.to,
                                          [](const Stretch& s, std::uint32_t v) { return s.from < v; });
            std::size_t best = stretches.size();
            const std::int64_t inX = b.vertexX[in.to] - b.vertexX[in.from];
            const std::int64_t inY = b.vertexY[in.to] - b.vertexY[in.from];
            for (auto it = first; it != stretches.end() && it->from == in.to; ++it) {
                const auto candidate = static_cast<std::size_t>(it - stretches.begin());
                if (used[candidate] && candidate != start) {
                    continue;
                }
                if (best == stretches.size() ||
                    stretchTurnsFurtherRight(b, inX, inY, stretches[candidate], stretches[best])) {
                    best = candidate;
                }
            }
            if (best == stretches.size() || best == start) {
                break;
            }
            at = best;
        }
        loops.push_back(std::move(loop));
    }
}

struct FaceOfBody {
    std::uint32_t body;
    BodyFace face;
};

// Adds a region's loops as faces: the loops that run counter-clockwise in the plan are outer ones (for a
// bottom, seen from below, they run the other way), each hole goes with the largest outer loop.
void addRegionFaces(const DirectBody& b, PointTable& table, BodyFaces& out, std::vector<FaceOfBody>& faces,
                    std::vector<std::vector<Stretch>>& loops, bool top, std::uint32_t body, const double (&normal)[3]) {
    std::size_t largest = loops.size();
    Wide largestArea = 0;
    std::vector<Wide> areas(loops.size());
    for (std::size_t l = 0; l < loops.size(); ++l) {
        areas[l] = loopArea(b, loops[l]);
        if (areas[l] > largestArea) {
            largest = l;
            largestArea = areas[l];
        }
    }
    auto addLoop = [&](const std::vector<Stretch>& loop) {
        BodyLoop to{static_cast<std::uint32_t>(out.loopCorners.size()), static_cast<std::uint32_t>(loop.size())};
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const Stretch& s = top ? loop[i] : loop[loop.size() - 1 - i];
            const std::uint32_t vertex = top ? s.from : s.to;
            const double z = coordinate(heightAt(b, s.edge / 3, s.edge % 3, vertex, top));
            out.loopCorners.push_back(pointAt(b, table, out, vertex, z));
        }
        out.loops.push_back(to);
    };
    for (std::size_t l = 0; l < loops.size(); ++l) {
        if (areas[l] <= 0 || l == largest) {
            continue;
        }
        FaceOfBody face{body, {static_cast<std::uint32_t>(out.loops.size()), 1, {normal[0], normal[1], normal[2]}}};
        addLoop(loops[l]);
        faces.push_back(face);
    }
    if (largest == loops.size()) {
        return;
    }
    FaceOfBody face{body, {static_cast<std::uint32_t>(out.loops.size()), 0, {normal[0], normal[1], normal[2]}}};
    addLoop(loops[largest]);
    for (std::size_t l = 0; l < loops.size(); ++l) {
        if (areas[l] <= 0) {
            addLoop(loops[l]);
        }
    }
    face.face.loopCount = static_cast<std::uint32_t>(out.loops.size()) - face.face.firstLoop;
    faces.push_back(face);
}

// The tops (or bottoms): neighbouring columns in one plane are one face.
void addLevelFaces(const DirectBody& b, PointTable& table, BodyFaces& out, std::vector<FaceOfBody>& faces, bool top) {
    const auto n = static_cast<std::uint32_t>(b.columns.size());
    DisjointSets regions = disjointSets(n);
    std::vector<OutlinePoint> outline;
    for (std::uint32_t c = 0; c < n; ++c) {
        if (!b.built[c]) {
            continue;
        }
        outlineOf(b, c, outline);
        for (const OutlinePoint& p : outline) {
            if (p.across != noColumn && p.across < c && samePlane(b, c, p.across, top)) {
                joinSets(regions, c, p.across);
            }
        }
    }
    // The columns region by region, each built column's region its root.
    std::vector<std::uint32_t>& region = regions.parent;
    std::vector<std::uint32_t> order;
    for (std::uint32_t c = 0; c < n; ++c) {
        if (b.built[c]) {
            region[c] = findSet(regions, c);
            order.push_back(c);
        }
    }
    std::stable_sort(order.begin(), order.end(), [&region](std::uint32_t p, std::uint32_t q) { return region[p] < region[q]; });
    std::vector<Stretch> stretches;
    std::vector<std::vector<Stretch>> loops;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        while (j < order.size() && region[order[j]] == region[order[i]]) {
            ++j;
        }
        stretches.clear();
        for (std::size_t m = i; m < j; ++m) {
            const std::uint32_t c = order[m];
            outlineOf(b, c, outline);
            for (std::size_t k = 0; k < outline.size(); ++k) {
                const OutlinePoint& p = outline[k];
                if (p.across == noColumn || region[p.across] != region[c] || !b.built[p.across]) {
                    stretches.push_back({p.vertex, outline[(k + 1) % outline.size()].vertex, p.edge});
                }
            }
        }
        loops.clear();
        chainLoops(b, stretches, loops);
        double normal[3];
        normalOf(b, b.columns[order[i]], top, normal);
        addRegionFaces(b, table, out, faces, loops, top, b.body[order[i]], normal);
        i = j;
    }
}

// The walls: the pieces of edges without a column beyond, those on one line, facing one way, in one body
// and meeting end to end at equal heights one face.
void addWallFaces(const DirectBody& b, PointTable& table, BodyFaces& out, std::vector<FaceOfBody>& faces) {
    const VertexHeights heights = heightsAtWallEnds(b);
    std::vector<Height> between;
    std::vector<std::uint32_t> walls;
    for (std::uint32_t p = 0; p < b.pieces.size(); ++p) {
        if (b.pieces[p].across == noColumn && b.built[b.pieces[p].edge / 3]) {
            walls.push_back(p);
        }
    }
    auto forward = [&b](const EdgePiece& piece) {
        return b.vertexX[piece.to] != b.vertexX[piece.from] ? b.vertexX[piece.to] > b.vertexX[piece.from]
                                                            : b.vertexY[piece.to] > b.vertexY[piece.from];
    };
    auto before = [&b](std::uint32_t p, std::uint32_t q) {
        return b.vertexX[p] != b.vertexX[q] ? b.vertexX[p] < b.vertexX[q] : b.vertexY[p] < b.vertexY[q];
    };
    std::sort(walls.begin(), walls.end(), [&](std::uint32_t p, std::uint32_t q) {
        const EdgePiece& a = b.pieces[p];
        const EdgePiece& c = b.pieces[q];
        if (a.line != c.line) {
            return a.line < c.line;
        }
        if (forward(a) != forward(c)) {
            return forward(a);
        }
        const std::uint32_t bodyA = b.body[a.edge / 3];
        const std::uint32_t bodyC = b.body[c.edge / 3];
        if (bodyA != bodyC) {
            return bodyA < bodyC;
        }
        return forward(a) ? before(a.from, c.from) : before(c.from, a.from);
    });
    // Walls meet in one face where no other piece stands at other heights over the vertex between them.
    auto continues = [&b, &heights](const EdgePiece& p, const EdgePiece& q) {
        if (p.line != q.line || p.to != q.from || b.body[p.edge / 3] != b.body[q.edge / 3] ||
            hasOtherHeights(heights, p.to)) {
            return false;
        }
        for (const bool top : {true, false}) {
            if (!sameHeight(heightAt(b, p.edge / 3, p.edge % 3, p.to, top), heightAt(b, q.edge / 3, q.edge % 3, q.from, top))) {
                return false;
            }
        }
        return true;
    };
    for (std::size_t i = 0; i < walls.size();) {
        std::size_t j = i + 1;
        while (j < walls.size() && continues(b.pieces[walls[j - 1]], b.pieces[walls[j]])) {
            ++j;
        }
        const EdgePiece& first = b.pieces[walls[i]];
        const EdgePiece& last = b.pieces[walls[j - 1]];
        const std::int64_t dx = b.vertexX[last.to] - b.vertexX[first.from];
        const std::int64_t dy = b.vertexY[last.to] - b.vertexY[first.from];
        // (dy, -dx) turned to unit length; where dx is 0 its component is -0.
        const Int128 across[3] = {dy, -Int128{dx}, 0};
        double normal[3];
        unitNormal(across, {0.0, -0.0, 0.0}, normal);
        FaceOfBody face{b.body[first.edge / 3],
                        {static_cast<std::uint32_t>(out.loops.size()), 1, {normal[0], normal[1], normal[2]}}};
        BodyLoop loop{static_cast<std::uint32_t>(out.loopCorners.size()), 0};
        auto corner = [&](const EdgePiece& piece, std::uint32_t vertex, bool top) {
            const double z = coordinate(heightAt(b, piece.edge / 3, piece.edge % 3, vertex, top));
            out.loopCorners.push_back(pointAt(b, table, out, vertex, z));
        };
        // The heights other pieces have over the wall's vertical edge at vertex, upwards or downwards.
        auto splits = [&](const EdgePiece& piece, std::uint32_t vertex, bool upwards) {
            heightsBetween(heights, vertex, heightAt(b, piece.edge / 3, piece.edge % 3, vertex, false),
                           heightAt(b, piece.edge / 3, piece.edge % 3, vertex, true), between);
            if (!upwards) {
                std::reverse(between.begin(), between.end());
            }
            for (const Height& z : between) {
                out.loopCorners.push_back(pointAt(b, table, out, vertex, coordinate(z)));
            }
        };
        for (std::size_t m = i; m < j; ++m) {
            corner(b.pieces[walls[m]], b.pieces[walls[m]].from, false);
        }
        corner(last, last.to, false);
        splits(last, last.to, true);
        corner(last, last.to, true);
        for (std::size_t m = j; m-- > i;) {
            corner(b.pieces[walls[m]], b.pieces[walls[m]].from, true);
        }
        splits(first, first.from, false);
        loop.cornerCount = static_cast<std::uint32_t>(out.loopCorners.size()) - loop.firstCorner;
        out.loops.push_back(loop);
        faces.push_back(face);
        i = j;
    }
}

}  // namespace

double onGrid(double value) {
    const double units = std::nearbyint(value * 10000.0);
    if (std::fabs(units) < 9e15 && std::fabs(value * 10000.0 - units) <= 1e-3) {
        return coordinate(static_cast<std::int64_t>(units));
    }
    return value;
}

void appendFaces(const DirectBody& b, BodyFaces& out, const std::vector<std::uint32_t>& bodyOfDirect,
                 const std::vector<JoinedFaces>& joined) {
    PointTable table;
    table.first.assign(b.vertexX.size(), noColumn);
    std::vector<FaceOfBody> faces;
    addLevelFaces(b, table, out, faces, true);
    addLevelFaces(b, table, out, faces, false);
    addWallFaces(b, table, out, faces);
    for (FaceOfBody& face : faces) {
        face.body = bodyOfDirect[face.body];
    }
    // The joined unions' faces, their points on the grid made the direct body's points. A cavity's faces
    // make a shell of their own, numbered after every body, that names the body around it.
    constexpr std::uint32_t firstCavity = 0x80000000u;
    std::vector<std::uint32_t> cavityIn;  // per cavity, the body around it
    for (const JoinedFaces& join : joined) {
        const BodyFaces& from = *join.faces;
        std::vector<std::uint32_t> pointOf(from.points.size(), noColumn);
        for (std::size_t s = 0; s < from.solids.size(); ++s) {
            const BodySolid& solid = from.solids[s];
            std::uint32_t shell = join.solidBody[s];
            if (solid.voidOf != UINT32_MAX) {
                shell = firstCavity + static_cast<std::uint32_t>(cavityIn.size());
                cavityIn.push_back(join.solidBody[s]);
            }
            for (std::uint32_t f = solid.firstFace; f < solid.firstFace + solid.faceCount; ++f) {
                if (!join.kept[f]) {
                    continue;
                }
                BodyFace face = from.faces[f];
                const auto firstLoop = static_cast<std::uint32_t>(out.loops.size());
                for (std::uint32_t l = face.firstLoop; l < face.firstLoop + face.loopCount; ++l) {
                    const BodyLoop& loop = from.loops[l];
                    out.loops.push_back({static_cast<std::uint32_t>(out.loopCorners.size()), loop.cornerCount});
                    for (std::uint32_t c = loop.firstCorner; c < loop.firstCorner + loop.cornerCount; ++c) {
                        const std::uint32_t p = from.loopCorners[c];
                        if (pointOf[p] == noColumn) {
                            const BodyPoint& q = from.points[p];
                            const double x = onGrid(q.x);
                            const double y = onGrid(q.y);
                            const double z = onGrid(q.z);
                            const std::uint32_t vertex =
                                vertexAtPoint(b, static_cast<std::int64_t>(std::nearbyint(x * 10000.0)),
                                              static_cast<std::int64_t>(std::nearbyint(y * 10000.0)));
                            if (vertex != noColumn && coordinate(b.vertexX[vertex]) == x &&
                                coordinate(b.vertexY[vertex]) == y) {
                                pointOf[p] = pointAt(b, table, out, vertex, z);
                            } else {
                                pointOf[p] = static_cast<std::uint32_t>(out.points.size());
                                out.points.push_back({x, y, z});
                            }
                        }
                        out.loopCorners.push_back(pointOf[p]);
                    }
                }
                face.firstLoop = firstLoop;
                faces.push_back({shell, face});
            }
        }
    }
    std::stable_sort(faces.begin(), faces.end(),
                     [](const FaceOfBody& p, const FaceOfBody& q) { return p.body < q.body; });
    std::vector<std::uint32_t> solidOfBody;
    for (std::size_t i = 0; i < faces.size();) {
        BodySolid solid{static_cast<std::uint32_t>(out.faces.size()), 0};
        const std::uint32_t body = faces[i].body;
        std::size_t j = i;
        while (j < faces.size() && faces[j].body == body) {
            out.faces.push_back(faces[j].face);
            ++j;
        }
        solid.faceCount = static_cast<std::uint32_t>(j - i);
        if (body < firstCavity) {
            solidOfBody.resize(std::max<std::size_t>(solidOfBody.size(), body + std::size_t{1}), UINT32_MAX);
            solidOfBody[body] = static_cast<std::uint32_t>(out.solids.size());
        } else {
            const std::uint32_t around = cavityIn[body - firstCavity];
            solid.voidOf = around < solidOfBody.size() ? solidOfBody[around] : UINT32_MAX;
        }
        out.solids.push_back(solid);
        i = j;
    }
}

void appendFaces(const DirectBody& b, BodyFaces& out) {
    std::vector<std::uint32_t> bodyOfDirect(static_cast<std::size_t>(b.bodies));
    std::iota(bodyOfDirect.begin(), bodyOfDirect.end(), 0u);
    appendFaces(b, out, bodyOfDirect, {});
}

}  // namespace m2s::replay
