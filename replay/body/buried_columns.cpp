// Columns buried under others: a column whose footprint the footprints of overlapping columns cover
// wholly, each of them reaching at least as high and as low over it, adds nothing to the union and is
// left out before the groups are formed. Where a roof, a deck or a later survey lies over a terrain,
// the terrain's columns under it go, and only the ones along its rim are left to unite.
//
// Input: the body's columns and plan vertices, and the overlapping pairs findOverlaps recorded. Output:
// in the analysis, the buried columns marked dropped; their number.
//
// Why the union stays the same: over any point of a dropped column's footprint stands a column that
// covers it there (its top and bottom at least as high and as low; where two are the same solid, the
// one written first), and following covers upwards at a point ends at a column that is kept, except on
// the lines where two different planes meet. The kept columns' union, closed, thus holds every dropped
// column as well.
//
// Every test is exact on the grid: heights compared by integer polynomials, the footprint's part not
// yet covered held as convex polygons whose edges are lines through grid points, their corners as
// homogeneous integers. Coordinates are taken from the column's first corner; a cover reaching further
// than 2^28 units (26 km) from it is not used, which keeps every product within 128 bits.
#include "body_analysis.hpp"

#include "buckets.hpp"

#include <cstddef>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace m2s::replay {
namespace {

constexpr std::int64_t localLimit = std::int64_t{1} << 28;

// a x + b y + c: positive on the line's left, inside a counter-clockwise footprint.
struct Line {
    Wide a = 0;
    Wide b = 0;
    Wide c = 0;
};

// A point as X / W, Y / W with W > 0.
struct Point {
    Wide x = 0;
    Wide y = 0;
    Wide w = 1;
};

// A convex polygon: its edges' lines counter-clockwise, corner i between lines i and i + 1.
struct Region {
    std::vector<Line> lines;
    std::vector<Point> corners;
};

Line lineThrough(std::int64_t px, std::int64_t py, std::int64_t qx, std::int64_t qy) {
    const std::int64_t dx = qx - px;
    const std::int64_t dy = qy - py;
    return {Wide{-dy}, Wide{dx}, product(dy, px) - product(dx, py)};
}

Point meet(const Line& p, const Line& q) {
    Point m{p.b * q.c - q.b * p.c, q.a * p.c - p.a * q.c, p.a * q.b - q.a * p.b};
    if (m.w < 0) {
        m = {-m.x, -m.y, -m.w};
    }
    return m;
}

int sideOf(const Line& l, const Point& p) {
    const Wide v = l.a * p.x + l.b * p.y + l.c * p.w;
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// The part of a region where the line's sign times keep is not negative, the corners' sides given: false
// where that has no area.
bool clip(const Region& in, const Line& line, const std::vector<int>& side, int keep, Region& out) {
    const std::size_t k = in.lines.size();
    out.lines.clear();
    out.corners.clear();
    bool any = false;
    for (std::size_t i = 0; i < k; ++i) {
        any = any || side[i] * keep > 0;
    }
    if (!any) {
        return false;
    }
    // Corner i - 1 and corner i end edge i; the edge keeps a part where either end is strictly kept.
    const Line cut = keep > 0 ? line : Line{-line.a, -line.b, -line.c};
    std::size_t start = 0;
    while (!(side[start] * keep < 0 && side[(start + k - 1) % k] * keep >= 0)) {
        ++start;
        if (start == k) {
            out = in;  // nothing strictly outside
            return true;
        }
    }
    // From the first corner strictly outside: the edges kept, then the cut.
    for (std::size_t n = 1; n <= k; ++n) {
        const std::size_t j = (start + n) % k;
        if (std::max(side[(j + k - 1) % k] * keep, side[j] * keep) > 0) {
            out.lines.push_back(in.lines[j]);
        }
    }
    out.lines.push_back(cut);
    const std::size_t m = out.lines.size();
    for (std::size_t i = 0; i < m; ++i) {
        out.corners.push_back(meet(out.lines[i], out.lines[(i + 1) % m]));
    }
    return true;
}

// Takes a triangle's inside away from the regions; false, with the regions left as they are, where that
// would take more cuts than are left in budget.
bool subtract(const Line (&triangle)[3], std::vector<Region>& regions, std::vector<Region>& left,
              std::vector<int>& side, Region& inside, Region& outside, std::size_t& budget) {
    if (budget < 3 * regions.size()) {
        return false;
    }
    budget -= 3 * regions.size();
    left.clear();
    for (Region& region : regions) {
        Region current = std::move(region);
        for (const Line& line : triangle) {
            side.resize(current.corners.size());
            for (std::size_t i = 0; i < current.corners.size(); ++i) {
                side[i] = sideOf(line, current.corners[i]);
            }
            if (clip(current, line, side, -1, outside)) {
                left.push_back(outside);
            }
            if (!clip(current, line, side, 1, inside)) {
                break;  // wholly outside this edge: kept above, whole
            }
            current.lines.swap(inside.lines);
            current.corners.swap(inside.corners);
        }
        // What is left after all three edges lies inside the triangle, and goes.
    }
    regions.swap(left);
    return true;
}

struct Local {
    std::int64_t x[3] = {0, 0, 0};
    std::int64_t y[3] = {0, 0, 0};
};

// A column's corners from the origin; false beyond the local limit.
bool localCorners(const DirectBody& b, const BodyColumn& c, std::int64_t ox, std::int64_t oy, Local& out) {
    for (std::size_t k = 0; k < 3; ++k) {
        out.x[k] = b.vertexX[c.vertex[k]] - ox;
        out.y[k] = b.vertexY[c.vertex[k]] - oy;
        if (out.x[k] <= -localLimit || out.x[k] >= localLimit || out.y[k] <= -localLimit || out.y[k] >= localLimit) {
            return false;
        }
    }
    return true;
}

// The sign of (the plane through the column's corners at heights z, offset by shift, at (x, y)) minus
// height t there: the corners are counter-clockwise, so the plane's normal has a positive z.
int planeAbove(const Local& c, const std::int64_t (&z)[3], std::int64_t x, std::int64_t y, std::int64_t t) {
    const std::int64_t dx1 = c.x[1] - c.x[0];
    const std::int64_t dy1 = c.y[1] - c.y[0];
    const std::int64_t dx2 = c.x[2] - c.x[0];
    const std::int64_t dy2 = c.y[2] - c.y[0];
    const std::int64_t dz1 = z[1] - z[0];
    const std::int64_t dz2 = z[2] - z[0];
    const Wide nx = product(dy1, dz2) - product(dz1, dy2);
    const Wide ny = product(dz1, dx2) - product(dx1, dz2);
    const Wide nz = product(dx1, dy2) - product(dy1, dx2);
    const Wide v = nz * (z[0] - t) - nx * (x - c.x[0]) - ny * (y - c.y[0]);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// Twice the footprint's area, positive: the corners turn counter-clockwise.
Wide twiceArea(const Local& c) {
    return product(c.x[1] - c.x[0], c.y[2] - c.y[0]) - product(c.y[1] - c.y[0], c.x[2] - c.x[0]);
}


// Heights within 2^40 of each other keep the plane test within 128 bits.
bool heightsNear(const BodyColumn& c, const BodyColumn& o) {
    constexpr std::int64_t limit = std::int64_t{1} << 40;
    for (std::size_t k = 0; k < 3; ++k) {
        for (const std::int64_t z : {o.top[k], bottomOf(o, k)}) {
            if (z - c.top[0] <= -limit || z - c.top[0] >= limit) {
                return false;
            }
        }
    }
    return true;
}

// Marks in buried the columns from first to last whose footprints overlapping columns cover wholly.
void buryColumns(const DirectBody& b, const Analysis& a, const Buckets& partners, std::uint32_t first,
                 std::uint32_t last, std::vector<std::uint8_t>& buried) {
    std::vector<std::uint32_t> covers;
    std::vector<Region> regions;
    std::vector<Region> left;
    std::vector<int> side;
    Region inside;
    Region outside;
    for (std::uint32_t c = first; c < last; ++c) {
        const std::uint32_t from = partners.first[c];
        const std::uint32_t to = partners.first[c + 1];
        if (from == to || !plainColumn(a, c)) {
            continue;
        }
        const BodyColumn& column = b.columns[c];
        const std::int64_t ox = b.vertexX[column.vertex[0]];
        const std::int64_t oy = b.vertexY[column.vertex[0]];
        Local here;
        if (!localCorners(b, column, ox, oy, here)) {
            continue;
        }
        std::int64_t bottom[3];
        for (std::size_t k = 0; k < 3; ++k) {
            bottom[k] = bottomOf(column, k);
        }
        // The covers: columns reaching at least as high and as low at each of this footprint's corners,
        // and so over all of it; of two that are the same solid there, the one written first.
        covers.clear();
        for (std::uint32_t i = from; i < to; ++i) {
            const std::uint32_t o = partners.items[i];
            const BodyColumn& other = b.columns[o];
            Local there;
            if (!plainColumn(a, o) || !localCorners(b, other, ox, oy, there) || !heightsNear(column, other)) {
                continue;
            }
            std::int64_t otherBottom[3];
            for (std::size_t k = 0; k < 3; ++k) {
                otherBottom[k] = bottomOf(other, k);
            }
            bool covering = true;
            bool same = true;
            for (std::size_t k = 0; k < 3 && covering; ++k) {
                const int top = planeAbove(there, other.top, here.x[k], here.y[k], column.top[k]);
                const int low = planeAbove(there, otherBottom, here.x[k], here.y[k], bottom[k]);
                covering = top >= 0 && low <= 0;
                same = same && top == 0 && low == 0;
            }
            if (covering && (!same || o < c)) {
                covers.push_back(o);
            }
        }
        // Covers whose areas add up to less than the footprint's cannot cover it.
        Wide coverArea = 0;
        for (const std::uint32_t o : covers) {
            Local there;
            localCorners(b, b.columns[o], ox, oy, there);
            coverArea += twiceArea(there);
        }
        if (covers.empty() || coverArea < twiceArea(here)) {
            continue;
        }
        // A column under very many small ones, whose uncovered part would break into very many pieces, is
        // kept: the test costs at most this many cuts a column, so that it stays linear in the columns.
        std::size_t budget = 3000;
        regions.assign(1, Region{});
        Region& whole = regions.front();
        for (std::size_t k = 0; k < 3; ++k) {
            whole.lines.push_back(lineThrough(here.x[k], here.y[k], here.x[(k + 1) % 3], here.y[(k + 1) % 3]));
        }
        for (std::size_t k = 0; k < 3; ++k) {
            whole.corners.push_back(meet(whole.lines[k], whole.lines[(k + 1) % 3]));
        }
        for (const std::uint32_t o : covers) {
            Local there;
            localCorners(b, b.columns[o], ox, oy, there);
            Line triangle[3];
            for (std::size_t k = 0; k < 3; ++k) {
                triangle[k] = lineThrough(there.x[k], there.y[k], there.x[(k + 1) % 3], there.y[(k + 1) % 3]);
            }
            if (!subtract(triangle, regions, left, side, inside, outside, budget)) {
                break;  // kept: too many pieces to follow, the union will tell
            }
            if (regions.empty()) {
                break;
            }
        }
        if (regions.empty()) {
            buried[c] = 1;
        }
    }
}

}  // namespace

std::size_t dropBuried(const DirectBody& b, Analysis& a, bool threads) {
    const std::size_t n = b.columns.size();
    if (a.overlaps.empty()) {
        return 0;
    }
    const Buckets partners = bucketsOf(n, [&](auto add) {
        for (const auto& [p, q] : a.overlaps) {
            add(p, q);
            add(q, p);
        }
    });
    std::vector<std::uint8_t> buried(n, 0);
    const auto all = static_cast<std::uint32_t>(n);
    // Each column is tested by itself: with threads, where there are enough overlapping pairs to be worth
    // one, two take runs of columns in turn until none are left (the columns under a roof lie together).
    constexpr std::size_t fewestBeside = 20000;
    if (threads && a.overlaps.size() >= fewestBeside) {
        constexpr std::uint32_t run = 512;
        std::atomic<std::uint32_t> next{0};
        auto take = [&] {
            for (std::uint32_t first = next.fetch_add(run); first < all; first = next.fetch_add(run)) {
                buryColumns(b, a, partners, first, std::min(all, first + run), buried);
            }
        };
        std::thread beside(take);
        take();
        beside.join();
    } else {
        buryColumns(b, a, partners, 0, all, buried);
    }
    std::size_t count = 0;
    for (std::size_t c = 0; c < n; ++c) {
        if (buried[c] != 0) {
            a.dropped[c] = true;
            ++count;
        }
    }
    return count;
}

}  // namespace m2s::replay
