// The union of overlapping solids, exactly. Each block's solid is a convex polyhedron: the footprint's
// three vertical sides, the extrusion's bottom and top, and one halfspace per slice. With the numbers as
// whole units of 0.0001 (moved to the group's lowest corner) every plane has integer coefficients, and
// every corner is the meeting point of three of those planes, kept as homogeneous integers (X, Y, Z, W):
// every decision is then the sign of an integer polynomial.
//
// The stages: each solid's faces (a box in the face's plane cut down by the solid's other planes); each
// face with the parts inside other solids taken away (a face shared with a solid on its outer side is an
// inner wall and goes; one shared with a solid on the same side stays on the solid of the lower number);
// the pieces made a proper mesh (a piece split where another piece's edge or corner lies inside it,
// corners lying on an edge inserted there); each piece triangulated; pieces joined by edges sorted into
// bodies. A polygon is held by the planes of its edges in order, so it is cut without ever measuring
// an angle.
#include "prism_union.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <numeric>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "buckets.hpp"
#include "disjoint_sets.hpp"
#include "exact_wide.hpp"
#include "face_triangles.hpp"

namespace m2s::replay {
namespace {

// a x + b y + c z + d: the solid lies where it is <= 0; divided by the coefficients' common divisor.
struct Plane {
    Int128 a = 0;
    Int128 b = 0;
    Int128 c = 0;
    Int128 d = 0;
    bool operator==(const Plane&) const = default;
};

struct PlaneHash {
    std::size_t operator()(const Plane& p) const {
        std::uint64_t h = 1469598103934665603ULL;
        for (const Int128 v : {p.a, p.b, p.c, p.d}) {
            const auto u = static_cast<UInt128>(v);
            h = (h ^ static_cast<std::uint64_t>(u)) * 1099511628211ULL;
            h = (h ^ static_cast<std::uint64_t>(u >> 64)) * 1099511628211ULL;
        }
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

struct TripleHash {
    std::size_t operator()(const UInt128& key) const {
        const auto low = static_cast<std::uint64_t>(key);
        const auto high = static_cast<std::uint64_t>(key >> 64);
        return static_cast<std::size_t>((low * 0x9E3779B97F4A7C15ULL) ^ (high * 0xC2B2AE3D27D4EB4FULL) ^ (low >> 31));
    }
};

// A corner's X, Y, Z, W computed in doubles, with bounds m on the magnitudes of the terms they sum: each
// lies within cornerError * m of the exact value, so a side decided with room to spare is decided
// right, and only the close calls are made in wide integers.
struct Approx {
    double v[4] = {0, 0, 0, 0};
    double m[4] = {0, 0, 0, 0};
};

// A corner of a polygon as its three planes and their approximate meeting point.
struct Vertex {
    std::uint32_t planes[3] = {0, 0, 0};
    Approx approx;
};

// A box around a piece's corners where their places are known roughly (known), as roughBoxOf makes it.
struct RoughBox {
    bool known = false;
    double low[3] = {0, 0, 0};
    double high[3] = {0, 0, 0};
};

// A corner of the mesh: its planes, its place roughly and exactly, and the point it is once the corners
// are welded. Most corners are whole units (a footprint's corner, a face's corner): those are kept as
// such and decided in 128 bits. The others keep X, Y, Z, W (W > 0, in units from the origin) in wide
// integers, apart (Work::exacts), so that the many whole corners stay small.
struct Corner {
    Vertex vertex;
    bool whole = false;
    Int128 at[3] = {0, 0, 0};        // a whole corner's units
    std::uint32_t exact = UINT32_MAX;  // the others': where their X, Y, Z, W are in Work::exacts
    std::uint32_t point = UINT32_MAX;
};

// A polygon's edges: the first few in place, any more on the heap, so that the many small polygons the
// cuts make and copy cost no allocation.
class EdgeList {
public:
    std::size_t size() const { return count_; }
    std::uint32_t operator[](std::size_t i) const { return i < inPlace ? first_[i] : more_[i - inPlace]; }
    void clear() {
        count_ = 0;
        more_.clear();
    }
    void push_back(std::uint32_t edge) {
        if (count_ < inPlace) {
            first_[count_] = edge;
        } else {
            more_.push_back(edge);
        }
        ++count_;
    }
    // For range loops: the edges in order.
    struct Iterator {
        const EdgeList* list;
        std::size_t at;
        std::uint32_t operator*() const { return (*list)[at]; }
        Iterator& operator++() {
            ++at;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at != other.at; }
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, count_}; }

private:
    static constexpr std::size_t inPlace = 10;
    std::size_t count_ = 0;
    std::array<std::uint32_t, inPlace> first_{};
    std::vector<std::uint32_t> more_;
};

// A convex polygon in a plane: its edges' planes in order, counter-clockwise seen from outside the
// solid; its corner i lies on edges i and i + 1.
struct Polygon {
    std::uint32_t plane = 0;
    EdgeList edges;
};

struct Solid {
    std::vector<std::uint32_t> planes;
    std::vector<Polygon> faces;
    double low[3] = {0, 0, 0};
    double high[3] = {0, 0, 0};
};

struct Piece {
    Polygon polygon;
    std::uint32_t solid = 0;
    double low[3] = {0, 0, 0};
    double high[3] = {0, 0, 0};
};

struct Work {
    std::int64_t origin[3] = {0, 0, 0};
    std::int64_t extent[3] = {0, 0, 0};  // the group's corners lie in [0, extent]
    std::vector<Plane> planes;
    std::vector<std::array<double, 4>> planeValues;  // the coefficients rounded, for the filter
    std::unordered_map<Plane, std::uint32_t, PlaneHash> planeIds;
    std::vector<std::uint32_t> flips;  // each plane's opposite, once asked for
    std::vector<int> sides;            // clip's own, kept to spare allocations
    std::vector<Vertex> cutCorners;    // subtract's own: the corners of the cut
    std::vector<int> flippedSides;     // subtract's own
    std::vector<Vertex> sectionCorners;  // section's own
    std::vector<Vertex> nextCorners;     // a cut polygon's corners, in section and subtract
    std::vector<std::uint32_t> from;     // which edges a cut kept
    std::vector<Polygon> left;           // subtract's own: what is left, and its corners
    std::vector<std::vector<Vertex>> leftCorners;
    std::vector<RoughBox> leftBoxes;
    Polygon outside;                     // subtract's own too
    Polygon inside;
    Polygon current;
    std::uint32_t box[6] = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    std::vector<Corner> corners;
    std::vector<std::array<WideInt, 4>> exacts;
    std::unordered_map<UInt128, std::uint32_t, TripleHash> cornerIds;
    std::vector<Solid> solids;
    std::vector<std::uint32_t> solidBlocks;  // each solid's block
    bool failed = false;
};

Int128 absolute(Int128 v) { return v < 0 ? -v : v; }

Int128 commonDivisor(Int128 a, Int128 b) {
    a = absolute(a);
    b = absolute(b);
    while (b != 0) {
        const Int128 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

std::uint32_t planeId(Work& work, Plane p) {
    const Int128 g = commonDivisor(commonDivisor(p.a, p.b), commonDivisor(p.c, p.d));
    if (g > 1) {
        p.a /= g;
        p.b /= g;
        p.c /= g;
        p.d /= g;
    }
    const auto found = work.planeIds.find(p);
    if (found != work.planeIds.end()) {
        return found->second;
    }
    const auto id = static_cast<std::uint32_t>(work.planes.size());
    work.planes.push_back(p);
    work.planeValues.push_back({static_cast<double>(p.a), static_cast<double>(p.b), static_cast<double>(p.c),
                                static_cast<double>(p.d)});
    work.planeIds.emplace(p, id);
    return id;
}

std::uint32_t flipped(Work& work, std::uint32_t id) {
    if (work.flips.size() <= id) {
        work.flips.resize(work.planes.size(), UINT32_MAX);
    }
    if (work.flips[id] == UINT32_MAX) {
        const Plane& p = work.planes[id];
        const std::uint32_t other = planeId(work, {-p.a, -p.b, -p.c, -p.d});
        work.flips.resize(work.planes.size(), UINT32_MAX);
        work.flips[id] = other;
        work.flips[other] = id;
    }
    return work.flips[id];
}

WideInt wide(Int128 v) { return wideOf(v); }

// Most coefficients are small: their product then fits 128 bits.
WideInt productOf(Int128 a, Int128 b) {
    constexpr Int128 small = Int128{1} << 62;
    if (a < small && a > -small && b < small && b > -small) {
        return wideOf(a * b);
    }
    return wide(a) * b;
}

constexpr double cornerError = 0x1.0p-48;  // far above the few dozen roundings on the way
constexpr double sideError = 0x1.0p-46;

Approx approxOf(const Work& work, std::uint32_t p, std::uint32_t q, std::uint32_t r) {
    const std::array<double, 4>& a = work.planeValues[p];
    const std::array<double, 4>& b = work.planeValues[q];
    const std::array<double, 4>& c = work.planeValues[r];
    double r1[3];
    double r2[3];
    double r3[3];
    double m1[3];
    double m2[3];
    double m3[3];
    auto crossOf = [](const std::array<double, 4>& u, const std::array<double, 4>& w, double out[3], double mag[3]) {
        out[0] = u[1] * w[2] - u[2] * w[1];
        out[1] = u[2] * w[0] - u[0] * w[2];
        out[2] = u[0] * w[1] - u[1] * w[0];
        mag[0] = std::fabs(u[1] * w[2]) + std::fabs(u[2] * w[1]);
        mag[1] = std::fabs(u[2] * w[0]) + std::fabs(u[0] * w[2]);
        mag[2] = std::fabs(u[0] * w[1]) + std::fabs(u[1] * w[0]);
    };
    crossOf(b, c, r1, m1);
    crossOf(c, a, r2, m2);
    crossOf(a, b, r3, m3);
    Approx x;
    x.v[3] = r1[0] * a[0] + r1[1] * a[1] + r1[2] * a[2];
    x.m[3] = m1[0] * std::fabs(a[0]) + m1[1] * std::fabs(a[1]) + m1[2] * std::fabs(a[2]);
    for (int i = 0; i < 3; ++i) {
        x.v[i] = -(r1[i] * a[3] + r2[i] * b[3] + r3[i] * c[3]);
        x.m[i] = m1[i] * std::fabs(a[3]) + m2[i] * std::fabs(b[3]) + m3[i] * std::fabs(c[3]);
    }
    return x;
}

// The corner exactly, W > 0; false where the planes have no single common point.
bool exactCorner(const Work& work, std::uint32_t p, std::uint32_t q, std::uint32_t r, WideInt out[4]) {
    const Plane& a = work.planes[p];
    const Plane& b = work.planes[q];
    const Plane& c = work.planes[r];
    // x W = -(d1 (n2 x n3) + d2 (n3 x n1) + d3 (n1 x n2)), W = n1 . (n2 x n3).
    auto crossOf = [](const Plane& u, const Plane& v, WideInt o[3]) {
        o[0] = productOf(u.b, v.c) - productOf(u.c, v.b);
        o[1] = productOf(u.c, v.a) - productOf(u.a, v.c);
        o[2] = productOf(u.a, v.b) - productOf(u.b, v.a);
    };
    WideInt r1[3];
    WideInt r2[3];
    WideInt r3[3];
    crossOf(b, c, r1);
    crossOf(c, a, r2);
    crossOf(a, b, r3);
    out[3] = r1[0] * a.a + r1[1] * a.b + r1[2] * a.c;
    for (int i = 0; i < 3; ++i) {
        out[i] = -(r1[i] * a.d + r2[i] * b.d + r3[i] * c.d);
    }
    if (isZero(out[3])) {
        return false;
    }
    if (isNegative(out[3])) {
        for (int i = 0; i < 4; ++i) {
            out[i] = -out[i];
        }
    }
    return true;
}

Vertex vertexOf(const Work& work, std::uint32_t p, std::uint32_t q, std::uint32_t r) {
    Vertex v;
    v.planes[0] = p;
    v.planes[1] = q;
    v.planes[2] = r;
    v.approx = approxOf(work, p, q, r);
    return v;
}

Vertex vertexAt(const Work& work, const Polygon& polygon, std::size_t i) {
    const std::size_t k = polygon.edges.size();
    return vertexOf(work, polygon.plane, polygon.edges[i], polygon.edges[(i + 1) % k]);
}

int signOfDouble(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// A plane at a point of whole units, in 128 bits; false where that might overflow.
bool valueAt(const Plane& p, const Int128 at[3], Int128& value) {
    Int128 terms[3];
    return !__builtin_mul_overflow(p.a, at[0], &terms[0]) && !__builtin_mul_overflow(p.b, at[1], &terms[1]) &&
           !__builtin_mul_overflow(p.c, at[2], &terms[2]) && !__builtin_add_overflow(terms[0], terms[1], &value) &&
           !__builtin_add_overflow(value, terms[2], &value) && !__builtin_add_overflow(value, p.d, &value);
}

// The whole point nearest a vertex's rough place, where its three planes pass through it.
bool wholePointOf(const Work& work, const Vertex& vertex, Int128 at[3]) {
    const Approx& x = vertex.approx;
    for (int i = 0; i < 3; ++i) {
        const double place = std::nearbyint(x.v[i] / x.v[3]);
        if (!(std::fabs(place) < 0x1.0p60)) {
            return false;
        }
        at[i] = static_cast<Int128>(static_cast<std::int64_t>(place));
    }
    Int128 value = 0;
    for (const std::uint32_t p : vertex.planes) {
        if (!valueAt(work.planes[p], at, value) || value != 0) {
            return false;
        }
    }
    return true;
}

// A plane's side of a whole point, in 128 bits; false where that might overflow.
bool wholeSide(const Work& work, std::uint32_t plane, const Int128 at[3], int& side) {
    Int128 value = 0;
    if (!valueAt(work.planes[plane], at, value)) {
        return false;
    }
    side = value > 0 ? 1 : (value < 0 ? -1 : 0);
    return true;
}

// Most close calls are at corners of the grid, where faces meet: the whole point nearest the rough place
// is the corner when its three planes pass through it, and the side is then found in 128 bits.
bool onGridSide(const Work& work, std::uint32_t plane, const Vertex& vertex, Int128 at[3], int& side) {
    return wholePointOf(work, vertex, at) && wholeSide(work, plane, at, side);
}

// Which side of a plane a vertex lies on: -1 the solid's, 0 on it, 1 the other. exact, where given,
// holds the vertex's exact coordinates; otherwise they are worked out when the filter cannot tell.
int sideOf(Work& work, std::uint32_t plane, const Vertex& vertex, const WideInt* exact = nullptr,
           const Int128* whole = nullptr) {
    if (vertex.planes[0] == plane || vertex.planes[1] == plane || vertex.planes[2] == plane) {
        return 0;
    }
    // A neighbour's side is often this plane turned over: the corner lies on it as well.
    const std::uint32_t opposite = plane < work.flips.size() ? work.flips[plane] : UINT32_MAX;
    if (opposite != UINT32_MAX &&
        (vertex.planes[0] == opposite || vertex.planes[1] == opposite || vertex.planes[2] == opposite)) {
        return 0;
    }
    const std::array<double, 4>& f = work.planeValues[plane];
    const Approx& x = vertex.approx;
    const bool wKnown = std::fabs(x.v[3]) > cornerError * x.m[3];
    if (wKnown) {
        const double value = f[0] * x.v[0] + f[1] * x.v[1] + f[2] * x.v[2] + f[3] * x.v[3];
        const double bound = std::fabs(f[0]) * x.m[0] + std::fabs(f[1]) * x.m[1] + std::fabs(f[2]) * x.m[2] +
                             std::fabs(f[3]) * x.m[3];
        if (std::fabs(value) > sideError * bound) {
            return signOfDouble(value) * signOfDouble(x.v[3]);
        }
    }
    int wholeSideFound = 0;
    if (whole != nullptr && wholeSide(work, plane, whole, wholeSideFound)) {
        return wholeSideFound;
    }
    WideInt own[4];
    if (exact == nullptr) {
        Int128 at[3];
        int side = 0;
        if (onGridSide(work, plane, vertex, at, side)) {
            return side;
        }
        if (!exactCorner(work, vertex.planes[0], vertex.planes[1], vertex.planes[2], own)) {
            work.failed = true;
            return 0;
        }
        exact = own;
    }
    const Plane& p = work.planes[plane];
    return signOf(exact[0] * p.a + exact[1] * p.b + exact[2] * p.c + exact[3] * p.d);
}

// A corner kept for the mesh: where three planes meet, (X/W, Y/W, Z/W) in units from the origin.
std::uint32_t cornerOf(Work& work, std::uint32_t p, std::uint32_t q, std::uint32_t r) {
    std::uint32_t k[3] = {p, q, r};
    std::sort(k, k + 3);
    const UInt128 key = (static_cast<UInt128>(k[0]) << 64) | (static_cast<UInt128>(k[1]) << 32) | k[2];
    const auto found = work.cornerIds.find(key);
    if (found != work.cornerIds.end()) {
        return found->second;
    }
    Corner corner;
    corner.vertex = vertexOf(work, p, q, r);
    const Approx& x = corner.vertex.approx;
    if (std::fabs(x.v[3]) > cornerError * x.m[3] && wholePointOf(work, corner.vertex, corner.at)) {
        // The planes meet in one point (W is not zero), and that is this whole point.
        corner.whole = true;
    } else {
        corner.exact = static_cast<std::uint32_t>(work.exacts.size());
        std::array<WideInt, 4>& exact = work.exacts.emplace_back();
        if (!exactCorner(work, p, q, r, exact.data())) {
            work.failed = true;
            exact[3] = wide(1);
        }
    }
    const auto id = static_cast<std::uint32_t>(work.corners.size());
    work.corners.push_back(corner);
    work.cornerIds.emplace(key, id);
    return id;
}

int sideOf(Work& work, std::uint32_t plane, std::uint32_t corner) {
    const Corner& c = work.corners[corner];
    if (c.whole) {
        return sideOf(work, plane, c.vertex, nullptr, c.at);
    }
    return sideOf(work, plane, c.vertex, work.exacts[c.exact].data());
}

// A corner's X, Y, Z, W exactly: a whole corner's units over W = 1.
std::array<WideInt, 4> exactOf(const Work& work, const Corner& c) {
    if (c.whole) {
        return {wide(c.at[0]), wide(c.at[1]), wide(c.at[2]), wide(1)};
    }
    return work.exacts[c.exact];
}

std::uint32_t cornerAt(Work& work, const Polygon& polygon, std::size_t i) {
    const std::size_t k = polygon.edges.size();
    return cornerOf(work, polygon.plane, polygon.edges[i], polygon.edges[(i + 1) % k]);
}

// The sides of a plane the polygon's corners lie on, into side.
void sidesOf(Work& work, const Polygon& in, std::uint32_t plane, std::vector<int>& side) {
    side.resize(in.edges.size());
    for (std::size_t i = 0; i < in.edges.size(); ++i) {
        side[i] = sideOf(work, plane, vertexAt(work, in, i));
    }
}

// The part of a polygon on the solid's side of a plane, its corners' sides of the plane given. 0: nothing
// of area left; 1: all of it; 2: cut. Where from is given and the polygon is cut, it receives for each
// edge of out the number of in's edge it is, UINT32_MAX for the cut.
int clipBySides(const Polygon& in, std::uint32_t plane, const std::vector<int>& side, Polygon& out,
                std::vector<std::uint32_t>* from = nullptr) {
    const std::size_t k = in.edges.size();
    bool anyInside = false;
    bool anyOutside = false;
    for (std::size_t i = 0; i < k; ++i) {
        anyInside = anyInside || side[i] < 0;
        anyOutside = anyOutside || side[i] > 0;
    }
    if (!anyOutside) {
        return 1;
    }
    if (!anyInside) {
        return 0;
    }
    // Edge j runs from corner j - 1 to corner j; it keeps a part where either end is strictly inside.
    // The corners outside follow one another; the cut's edge comes in where they start, after the
    // edges kept before them.
    auto kept = [&](std::size_t j) { return std::min(side[(j + k - 1) % k], side[j]) < 0; };
    std::size_t outsideStart = 0;
    while (!(side[outsideStart] > 0 && side[(outsideStart + k - 1) % k] <= 0)) {
        ++outsideStart;
    }
    out.plane = in.plane;
    out.edges.clear();
    if (from != nullptr) {
        from->clear();
    }
    for (std::size_t n = 1; n <= k; ++n) {
        const std::size_t j = (outsideStart + n) % k;
        if (kept(j)) {
            out.edges.push_back(in.edges[j]);
            if (from != nullptr) {
                from->push_back(static_cast<std::uint32_t>(j));
            }
        }
    }
    out.edges.push_back(plane);
    if (from != nullptr) {
        from->push_back(UINT32_MAX);
    }
    return 2;
}

int clip(Work& work, const Polygon& in, std::uint32_t plane, Polygon& out) {
    sidesOf(work, in, plane, work.sides);
    return clipBySides(in, plane, work.sides, out);
}

// A polygon's corners with their rough places, worked out once for the many planes they are held to.
void cornersOf(const Work& work, const Polygon& polygon, std::vector<Vertex>& corners) {
    corners.clear();
    for (std::size_t i = 0; i < polygon.edges.size(); ++i) {
        corners.push_back(vertexAt(work, polygon, i));
    }
}

// The corners of a polygon cut from another (clipBySides with from): the corners between two edges kept
// one after the other are the other's, only the two on the cut are new.
void cornersOfCut(const Work& work, const std::vector<Vertex>& inCorners, const Polygon& out,
                  const std::vector<std::uint32_t>& from, std::vector<Vertex>& corners) {
    const std::size_t n = out.edges.size();
    const std::size_t k = inCorners.size();
    corners.clear();
    for (std::size_t t = 0; t < n; ++t) {
        const std::uint32_t a = from[t];
        const std::uint32_t b = from[(t + 1) % n];
        if (a != UINT32_MAX && b != UINT32_MAX && (a + 1) % k == b) {
            corners.push_back(inCorners[a]);
        } else {
            corners.push_back(vertexOf(work, out.plane, out.edges[t], out.edges[(t + 1) % n]));
        }
    }
}

void sidesOfCorners(Work& work, const std::vector<Vertex>& corners, std::uint32_t plane, std::vector<int>& side) {
    side.resize(corners.size());
    for (std::size_t i = 0; i < corners.size(); ++i) {
        side[i] = sideOf(work, plane, corners[i]);
    }
}

// A box around the group in the plane: four planes of the box, counter-clockwise about the plane's
// outward normal.
Polygon boxIn(Work& work, std::uint32_t plane) {
    const Plane& p = work.planes[plane];
    auto bound = [&](int axis, bool high) {
        std::uint32_t& id = work.box[2 * axis + (high ? 1 : 0)];
        if (id == UINT32_MAX) {
            Plane b;
            Int128* coefficient[3] = {&b.a, &b.b, &b.c};
            *coefficient[axis] = high ? 1 : -1;
            b.d = high ? -static_cast<Int128>(work.extent[axis] + 1) : -1;
            id = planeId(work, b);
        }
        return id;
    };
    Polygon box;
    box.plane = plane;
    int u = 0;
    int v = 1;
    bool forward = true;
    if (p.c != 0) {
        forward = p.c > 0;  // seen along z: x then y
    } else if (p.a != 0) {
        u = 1;
        v = 2;
        forward = p.a > 0;
    } else {
        u = 2;
        v = 0;
        forward = p.b > 0;
    }
    const std::uint32_t lowV = bound(v, false);
    const std::uint32_t highU = bound(u, true);
    const std::uint32_t highV = bound(v, true);
    const std::uint32_t lowU = bound(u, false);
    for (const std::uint32_t edge : forward ? std::array<std::uint32_t, 4>{lowV, highU, highV, lowU}
                                            : std::array<std::uint32_t, 4>{lowV, lowU, highV, highU}) {
        box.edges.push_back(edge);
    }
    return box;
}

// The polygon where the halfspaces of planes meet the plane; false when that has no area.
bool section(Work& work, std::uint32_t plane, const std::vector<std::uint32_t>& planes, Polygon& out) {
    Polygon current = boxIn(work, plane);
    Polygon next;
    std::vector<Vertex>& corners = work.sectionCorners;
    std::vector<Vertex>& nextCorners = work.nextCorners;
    cornersOf(work, current, corners);
    for (const std::uint32_t q : planes) {
        if (q == plane) {
            continue;
        }
        sidesOfCorners(work, corners, q, work.sides);
        const int cut = clipBySides(current, q, work.sides, next, &work.from);
        if (cut == 0) {
            return false;
        }
        if (cut == 2) {
            cornersOfCut(work, corners, next, work.from, nextCorners);
            std::swap(current, next);
            std::swap(corners, nextCorners);
        }
    }
    out = std::move(current);
    return true;
}

void boundsOf(Work& work, const Polygon& polygon, double low[3], double high[3]) {
    for (int a = 0; a < 3; ++a) {
        low[a] = 1e300;
        high[a] = -1e300;
    }
    for (std::size_t i = 0; i < polygon.edges.size(); ++i) {
        const Approx c = vertexAt(work, polygon, i).approx;
        for (int a = 0; a < 3; ++a) {
            const double at = c.v[a] / c.v[3];
            low[a] = std::min(low[a], at - 1);
            high[a] = std::max(high[a], at + 1);
        }
    }
}

// A corner's rough place and the room around it that holds the exact one, with a unit more; false where
// W is too small to tell.
bool roughPlace(const Approx& x, double at[3], double room[3]) {
    const double w = std::fabs(x.v[3]);
    if (!(w > 4 * cornerError * x.m[3])) {
        return false;
    }
    for (int a = 0; a < 3; ++a) {
        at[a] = x.v[a] / x.v[3];
        room[a] = 4 * cornerError * (x.m[a] + std::fabs(at[a]) * x.m[3]) / w + 1;
    }
    return true;
}

// Whether a corner may lie in a box: false only where its rough place, with the rounding's bound, is
// outside.
bool mayLieIn(const Approx& x, const double low[3], const double high[3]) {
    double at[3];
    double room[3];
    if (!roughPlace(x, at, room)) {
        return true;
    }
    for (int a = 0; a < 3; ++a) {
        if (at[a] + room[a] < low[a] || at[a] - room[a] > high[a]) {
            return false;
        }
    }
    return true;
}

bool boxesMeet(const double alow[3], const double ahigh[3], const double blow[3], const double bhigh[3]) {
    for (int a = 0; a < 3; ++a) {
        if (ahigh[a] < blow[a] || bhigh[a] < alow[a]) {
            return false;
        }
    }
    return true;
}

// A box around corners, each with its rounding's room and a unit more, as mayLieIn allows them; not
// known where a corner's place is not known roughly.
RoughBox roughBoxOf(const std::vector<Vertex>& corners) {
    RoughBox box;
    for (int a = 0; a < 3; ++a) {
        box.low[a] = 1e300;
        box.high[a] = -1e300;
    }
    for (const Vertex& corner : corners) {
        double at[3];
        double room[3];
        if (!roughPlace(corner.approx, at, room)) {
            return RoughBox{};
        }
        for (int a = 0; a < 3; ++a) {
            box.low[a] = std::min(box.low[a], at[a] - room[a]);
            box.high[a] = std::max(box.high[a], at[a] + room[a]);
        }
    }
    box.known = true;
    return box;
}

// A grid over the plan: each box listed in every cell it covers.
struct PlanGrid {
    double low[2] = {0, 0};
    double cell = 1;
    std::int64_t columns = 1;
    std::int64_t rows = 1;
    Buckets cells;
};

template <typename Box>
PlanGrid gridOf(const std::vector<Box>& boxes, const double extentX, const double extentY) {
    PlanGrid b;
    b.low[0] = -2;
    b.low[1] = -2;
    const double area = (extentX + 4) * (extentY + 4);
    b.cell = std::max(1.0, std::sqrt(area / static_cast<double>(std::max<std::size_t>(boxes.size(), 1))) * 2);
    b.columns = std::min<std::int64_t>(static_cast<std::int64_t>((extentX + 4) / b.cell) + 1, 4096);
    b.rows = std::min<std::int64_t>(static_cast<std::int64_t>((extentY + 4) / b.cell) + 1, 4096);
    b.cell = std::max((extentX + 4) / static_cast<double>(b.columns), (extentY + 4) / static_cast<double>(b.rows));
    b.cell = std::max(b.cell, 1.0);
    const auto cells = static_cast<std::size_t>(b.columns * b.rows);
    auto range = [&](const Box& box, std::int64_t r[4]) {
        r[0] = std::clamp<std::int64_t>(static_cast<std::int64_t>((box.low[0] - b.low[0]) / b.cell), 0, b.columns - 1);
        r[1] = std::clamp<std::int64_t>(static_cast<std::int64_t>((box.high[0] - b.low[0]) / b.cell), 0, b.columns - 1);
        r[2] = std::clamp<std::int64_t>(static_cast<std::int64_t>((box.low[1] - b.low[1]) / b.cell), 0, b.rows - 1);
        r[3] = std::clamp<std::int64_t>(static_cast<std::int64_t>((box.high[1] - b.low[1]) / b.cell), 0, b.rows - 1);
    };
    b.cells = bucketsOf(cells, [&](auto add) {
        for (std::uint32_t i = 0; i < boxes.size(); ++i) {
            std::int64_t r[4];
            range(boxes[i], r);
            for (std::int64_t y = r[2]; y <= r[3]; ++y) {
                for (std::int64_t x = r[0]; x <= r[1]; ++x) {
                    add(static_cast<std::size_t>(y * b.columns + x), i);
                }
            }
        }
    });
    return b;
}

// The boxes whose cells a box's cells share, each once, in increasing order, and meeting it.
template <typename Box>
void near(const PlanGrid& b, const std::vector<Box>& boxes, const double low[3], const double high[3],
          std::vector<std::uint32_t>& found) {
    found.clear();
    const auto x0 = std::clamp<std::int64_t>(static_cast<std::int64_t>((low[0] - b.low[0]) / b.cell), 0, b.columns - 1);
    const auto x1 = std::clamp<std::int64_t>(static_cast<std::int64_t>((high[0] - b.low[0]) / b.cell), 0, b.columns - 1);
    const auto y0 = std::clamp<std::int64_t>(static_cast<std::int64_t>((low[1] - b.low[1]) / b.cell), 0, b.rows - 1);
    const auto y1 = std::clamp<std::int64_t>(static_cast<std::int64_t>((high[1] - b.low[1]) / b.cell), 0, b.rows - 1);
    for (std::int64_t y = y0; y <= y1; ++y) {
        for (std::int64_t x = x0; x <= x1; ++x) {
            const auto cell = static_cast<std::size_t>(y * b.columns + x);
            for (std::uint32_t i = b.cells.first[cell]; i < b.cells.first[cell + 1]; ++i) {
                const std::uint32_t item = b.cells.items[i];
                if (boxesMeet(low, high, boxes[item].low, boxes[item].high)) {
                    found.push_back(item);
                }
            }
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
}

// --- The solids ---

// The block's halfspaces, into solid.planes; false when the block spans no solid (a flat or empty one).
bool solidPlanes(Work& work, const GridBlock& g, int sliceCount, Solid& solid) {
    auto rel = [&](const GridPoint& p, Int128 out[3]) {
        out[0] = p.x - work.origin[0];
        out[1] = p.y - work.origin[1];
        out[2] = p.z - work.origin[2];
    };
    Int128 f[3][3];
    for (int i = 0; i < 3; ++i) {
        rel(g.outline[i], f[i]);
    }
    const Int128 turn = (f[1][0] - f[0][0]) * (f[2][1] - f[0][1]) - (f[1][1] - f[0][1]) * (f[2][0] - f[0][0]);
    if (turn == 0) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        const Int128* p = f[i];
        const Int128* q = f[turn > 0 ? (i + 1) % 3 : (i + 2) % 3];
        Plane side;
        side.a = q[1] - p[1];
        side.b = -(q[0] - p[0]);
        side.d = -(side.a * p[0] + side.b * p[1]);
        solid.planes.push_back(planeId(work, side));
    }
    const Int128 base = f[0][2];
    const Int128 low = std::min<Int128>(base, base + g.height);
    const Int128 high = std::max<Int128>(base, base + g.height);
    if (low == high) {
        return false;
    }
    solid.planes.push_back(planeId(work, {0, 0, -1, low}));
    solid.planes.push_back(planeId(work, {0, 0, 1, -high}));
    for (int s = 0; s < sliceCount; ++s) {
        Int128 p[3][3];
        Int128 keep[3];
        for (int i = 0; i < 3; ++i) {
            rel(g.plane[s][i], p[i]);
        }
        rel(g.keep[s], keep);
        const Int128 u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const Int128 v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        Plane slice;
        slice.a = u[1] * v[2] - u[2] * v[1];
        slice.b = u[2] * v[0] - u[0] * v[2];
        slice.c = u[0] * v[1] - u[1] * v[0];
        slice.d = -(slice.a * p[0][0] + slice.b * p[0][1] + slice.c * p[0][2]);
        const WideInt atKeep = wide(slice.a) * keep[0] + wide(slice.b) * keep[1] + wide(slice.c) * keep[2] + wide(slice.d);
        if (signOf(atKeep) == 0) {
            return false;
        }
        if (signOf(atKeep) > 0) {
            slice = {-slice.a, -slice.b, -slice.c, -slice.d};
        }
        solid.planes.push_back(planeId(work, slice));
    }
    std::sort(solid.planes.begin(), solid.planes.end());
    solid.planes.erase(std::unique(solid.planes.begin(), solid.planes.end()), solid.planes.end());
    return true;
}

// The solid's faces, each its plane's section by the others, and its box; false where they close no
// solid (a flat one). Work's planes are only read.
bool solidFaces(Work& work, Solid& solid) {
    for (const std::uint32_t p : solid.planes) {
        Polygon face;
        if (section(work, p, solid.planes, face)) {
            solid.faces.push_back(std::move(face));
        }
    }
    // A flat solid has a face on both sides of one plane.
    for (const Polygon& face : solid.faces) {
        const Plane& p = work.planes[face.plane];
        for (const Polygon& other : solid.faces) {
            const Plane& q = work.planes[other.plane];
            if (p.a == -q.a && p.b == -q.b && p.c == -q.c && p.d == -q.d) {
                return false;
            }
        }
    }
    if (solid.faces.size() < 4) {
        return false;
    }
    for (int a = 0; a < 3; ++a) {
        solid.low[a] = 1e300;
        solid.high[a] = -1e300;
    }
    for (const Polygon& face : solid.faces) {
        double low3[3];
        double high3[3];
        boundsOf(work, face, low3, high3);
        for (int a = 0; a < 3; ++a) {
            solid.low[a] = std::min(solid.low[a], low3[a]);
            solid.high[a] = std::max(solid.high[a], high3[a]);
        }
    }
    return true;
}

bool hasPlane(const Solid& s, std::uint32_t plane) {
    return std::binary_search(s.planes.begin(), s.planes.end(), plane);
}

const Polygon* faceOn(const Solid& s, std::uint32_t plane) {
    for (const Polygon& f : s.faces) {
        if (f.plane == plane) {
            return &f;
        }
    }
    return nullptr;
}

// Whether an edge of one convex polygon has the other, given by its corners, wholly on its outer side:
// then their insides do not meet (in the plane, one of their edges always parts two such polygons).
bool parted(Work& work, const Polygon& edgesOf, const std::vector<Vertex>& corners) {
    for (const std::uint32_t h : edgesOf.edges) {
        bool allOutside = true;
        for (std::size_t i = 0; i < corners.size() && allOutside; ++i) {
            allOutside = sideOf(work, h, corners[i]) >= 0;
        }
        if (allOutside) {
            return true;
        }
    }
    return false;
}

// Whether the polygon with these corners lies wholly on the outer side of one of the solid's planes, on
// it included: then the solid's inside meets none of its area.
bool outsideOf(Work& work, const std::vector<Vertex>& corners, const Solid& solid) {
    for (const std::uint32_t h : solid.planes) {
        bool outside = true;
        for (std::size_t i = 0; i < corners.size() && outside; ++i) {
            outside = sideOf(work, h, corners[i]) >= 0;
        }
        if (outside) {
            return true;
        }
    }
    return false;
}

// Takes the inside of the convex polygon cut away from the pieces, whose corners and rough boxes come
// alongside and are kept up to date; true where it took some area.
bool subtract(Work& work, const Polygon& cut, std::vector<Polygon>& pieces,
              std::vector<std::vector<Vertex>>& pieceCorners, std::vector<RoughBox>& pieceBoxes) {
    bool took = false;
    const EdgeList& cutEdges = cut.edges;
    // What is left goes into slots kept from earlier cuts, whose buffers are used again.
    std::vector<Polygon>& left = work.left;
    std::vector<std::vector<Vertex>>& leftCorners = work.leftCorners;
    std::vector<RoughBox>& leftBoxes = work.leftBoxes;
    std::size_t kept = 0;
    auto slot = [&] {
        if (kept == left.size()) {
            left.emplace_back();
            leftCorners.emplace_back();
            leftBoxes.emplace_back();
        }
        return kept++;
    };
    Polygon& outside = work.outside;
    Polygon& inside = work.inside;
    Polygon& current = work.current;
    std::vector<Vertex>& cutCorners = work.cutCorners;
    cornersOf(work, cut, cutCorners);
    // Pieces whose rough boxes lie apart from the cut's are apart from it: where a face is cut by very
    // many solids, most of its many pieces lie far from each cut.
    const RoughBox cutBox = roughBoxOf(cutCorners);
    for (std::size_t x = 0; x < pieces.size(); ++x) {
        Polygon& piece = pieces[x];
        std::vector<Vertex>& corners = pieceCorners[x];
        const RoughBox& box = pieceBoxes[x];
        const bool far = cutBox.known && box.known && !boxesMeet(box.low, box.high, cutBox.low, cutBox.high);
        if (far || parted(work, cut, corners) || parted(work, piece, cutCorners)) {
            const std::size_t k = slot();
            std::swap(left[k], piece);
            std::swap(leftCorners[k], corners);
            leftBoxes[k] = box;
            continue;
        }
        std::swap(current, piece);
        bool within = true;  // what is left of current lies inside the cut, and goes
        for (const std::uint32_t h : cutEdges) {
            // The corners' sides once, for the part outside the edge and the part inside it.
            sidesOfCorners(work, corners, h, work.sides);
            work.flippedSides.resize(work.sides.size());
            for (std::size_t i = 0; i < work.sides.size(); ++i) {
                work.flippedSides[i] = -work.sides[i];
            }
            const int out = clipBySides(current, flipped(work, h), work.flippedSides, outside, &work.from);
            if (out == 1) {
                // wholly outside this edge: nothing of it is in the cut
                const std::size_t k = slot();
                std::swap(left[k], current);
                std::swap(leftCorners[k], corners);
                leftBoxes[k] = roughBoxOf(leftCorners[k]);
                within = false;
                break;
            }
            if (out == 2) {
                const std::size_t k = slot();
                left[k] = outside;
                cornersOfCut(work, corners, outside, work.from, leftCorners[k]);
                leftBoxes[k] = roughBoxOf(leftCorners[k]);
                const int in = clipBySides(current, h, work.sides, inside, &work.from);
                if (in == 0) {
                    within = false;
                    break;
                }
                if (in == 2) {
                    cornersOfCut(work, corners, inside, work.from, work.nextCorners);
                    std::swap(current, inside);
                    std::swap(corners, work.nextCorners);
                }
            }
        }
        took = took || within;
    }
    std::swap(pieces, left);
    std::swap(pieceCorners, leftCorners);
    std::swap(pieceBoxes, leftBoxes);
    pieces.resize(kept);
    pieceCorners.resize(kept);
    pieceBoxes.resize(kept);
    return took;
}

// --- The proper mesh ---

bool boxOfPiece(Work& work, Piece& piece) {
    boundsOf(work, piece.polygon, piece.low, piece.high);
    return true;
}

// Splits pieces where another piece's edge lying in their plane, or its corner, lies inside them; true
// when any was split.
bool splitPieces(Work& work, std::vector<Piece>& pieces) {
    const PlanGrid buckets = gridOf(pieces, static_cast<double>(work.extent[0]), static_cast<double>(work.extent[1]));
    std::vector<std::uint32_t> found;
    bool any = false;
    const std::size_t count = pieces.size();
    std::vector<Piece> added;
    for (std::size_t x = 0; x < count; ++x) {
        std::vector<Piece> queue;
        queue.push_back(pieces[x]);
        std::vector<Piece> done;
        near(buckets, pieces, pieces[x].low, pieces[x].high, found);
        while (!queue.empty()) {
            Piece piece = std::move(queue.back());
            queue.pop_back();
            const Polygon& poly = piece.polygon;
            const std::uint32_t plane = poly.plane;
            const std::size_t k = poly.edges.size();
            std::uint32_t splitBy = UINT32_MAX;
            for (const std::uint32_t y : found) {
                const Polygon& other = pieces[y].polygon;
                if (y == x || other.plane == plane || !boxesMeet(piece.low, piece.high, pieces[y].low, pieces[y].high)) {
                    continue;
                }
                const std::size_t m = other.edges.size();
                std::vector<int> onPlane(m);
                bool anyOn = false;
                for (std::size_t i = 0; i < m; ++i) {
                    onPlane[i] = sideOf(work, plane, vertexAt(work, other, i)) == 0;
                    anyOn = anyOn || onPlane[i];
                }
                if (!anyOn) {
                    continue;
                }
                const Plane& p = work.planes[plane];
                const Plane& q = work.planes[other.plane];
                if (p.a == -q.a && p.b == -q.b && p.c == -q.c && p.d == -q.d) {
                    continue;
                }
                for (std::size_t i = 0; i < m && splitBy == UINT32_MAX; ++i) {
                    if (!onPlane[i]) {
                        continue;
                    }
                    const Vertex u = vertexAt(work, other, i);
                    // A corner strictly inside the piece.
                    bool inside = true;
                    for (std::size_t j = 0; j < k && inside; ++j) {
                        inside = sideOf(work, poly.edges[j], u) < 0;
                    }
                    // An edge from corner i - 1 to corner i crossing the piece's inside.
                    bool crossing = false;
                    const std::size_t before = (i + m - 1) % m;
                    if (!inside && onPlane[before]) {
                        const Vertex t = vertexAt(work, other, before);
                        crossing = true;
                        for (std::size_t j = 0; j < k && crossing; ++j) {
                            crossing = !(sideOf(work, poly.edges[j], u) >= 0 && sideOf(work, poly.edges[j], t) >= 0);
                        }
                    }
                    if (!inside && !crossing) {
                        continue;
                    }
                    bool below = false;
                    bool above = false;
                    for (std::size_t j = 0; j < k; ++j) {
                        const int s = sideOf(work, other.plane, vertexAt(work, poly, j));
                        below = below || s < 0;
                        above = above || s > 0;
                    }
                    if (below && above) {
                        splitBy = other.plane;
                    }
                }
                if (splitBy != UINT32_MAX) {
                    break;
                }
            }
            if (splitBy == UINT32_MAX) {
                done.push_back(std::move(piece));
                continue;
            }
            any = true;
            Piece low = piece;
            Piece high = piece;
            clip(work, piece.polygon, splitBy, low.polygon);
            clip(work, piece.polygon, flipped(work, splitBy), high.polygon);
            boxOfPiece(work, low);
            boxOfPiece(work, high);
            queue.push_back(std::move(low));
            queue.push_back(std::move(high));
        }
        pieces[x] = std::move(done.front());
        for (std::size_t i = 1; i < done.size(); ++i) {
            added.push_back(std::move(done[i]));
        }
    }
    for (Piece& p : added) {
        pieces.push_back(std::move(p));
    }
    return any;
}

// The corners welded into points: two corners are one point when each lies on the other's planes.
struct PointKey {
    double at[3];
    bool operator==(const PointKey& o) const { return std::memcmp(at, o.at, sizeof at) == 0; }
};
struct PointKeyHash {
    std::size_t operator()(const PointKey& k) const {
        std::uint64_t h = 0;
        for (const double v : k.at) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            h = (h ^ bits) * 0x9E3779B97F4A7C15ULL;
            h ^= h >> 32;
        }
        return static_cast<std::size_t>(h);
    }
};

struct Points {
    std::vector<BodyPoint> at;           // as written: units / 10000
    std::vector<std::uint32_t> corner;   // a corner that is the point
    // The first point written at a place, and after each point the next one there (points whose
    // coordinates differ by less than the written decimals), UINT32_MAX after the last.
    std::unordered_map<PointKey, std::uint32_t, PointKeyHash> byPlace;
    std::vector<std::uint32_t> nextSame;
};

std::uint32_t pointOf(Work& work, Points& points, std::uint32_t c) {
    Corner& corner = work.corners[c];
    if (corner.point != UINT32_MAX) {
        return corner.point;
    }
    PointKey key;
    constexpr Int128 exactInDouble = Int128{1} << 53;
    const bool small = corner.whole && [&] {
        for (int a = 0; a < 3; ++a) {
            const Int128 units = corner.at[a] + work.origin[a];
            if (units >= exactInDouble || units <= -exactInDouble) {
                return false;
            }
        }
        return true;
    }();
    if (small) {
        // units / 10000, a division of two doubles that hold them exactly, is rounded once, to the nearest
        for (int a = 0; a < 3; ++a) {
            const Int128 units = corner.at[a] + work.origin[a];
            key.at[a] = static_cast<double>(static_cast<std::int64_t>(units)) / 10000.0 + 0.0;
        }
    } else {
        const std::array<WideInt, 4> exact = exactOf(work, corner);
        const WideInt scale = exact[3] * static_cast<Int128>(10000);
        for (std::size_t a = 0; a < 3; ++a) {
            const WideInt numerator = exact[a] + exact[3] * static_cast<Int128>(work.origin[a]);
            key.at[a] = nearestDouble(numerator, scale) + 0.0;
        }
    }
    const auto id = static_cast<std::uint32_t>(points.at.size());
    const auto [first, added] = points.byPlace.try_emplace(key, id);
    if (!added) {
        std::uint32_t p = first->second;
        while (true) {
            const Corner& o = work.corners[points.corner[p]];
            const std::uint32_t* planes = o.vertex.planes;
            if (sideOf(work, planes[0], c) == 0 && sideOf(work, planes[1], c) == 0 && sideOf(work, planes[2], c) == 0) {
                corner.point = p;
                return p;
            }
            if (points.nextSame[p] == UINT32_MAX) {
                points.nextSame[p] = id;
                break;
            }
            p = points.nextSame[p];
        }
    }
    points.at.push_back({key.at[0], key.at[1], key.at[2]});
    points.corner.push_back(c);
    points.nextSame.push_back(UINT32_MAX);
    corner.point = id;
    return id;
}

// Along an edge's line, whether corner a comes before corner b on the axis where the line runs.
bool before(const Work& work, std::uint32_t a, std::uint32_t b, int axis, bool increasing) {
    const Corner& p = work.corners[a];
    const Corner& q = work.corners[b];
    int order = 0;
    if (p.whole && q.whole) {
        order = p.at[axis] < q.at[axis] ? -1 : (p.at[axis] > q.at[axis] ? 1 : 0);
    } else {
        const std::array<WideInt, 4> pe = exactOf(work, p);
        const std::array<WideInt, 4> qe = exactOf(work, q);
        order = compare(pe[static_cast<std::size_t>(axis)] * qe[3], qe[static_cast<std::size_t>(axis)] * pe[3]);
    }
    return increasing ? order < 0 : order > 0;
}

// Where an edge of one piece crosses an edge of a piece in another plane, both inside, two solids touch
// at a point that is a corner of neither: a corner there, for both pieces and every piece sharing those
// edges to take into their rings. Pairs (piece, corner), in increasing order of piece.
std::vector<std::pair<std::uint32_t, std::uint32_t>> edgeCrossings(Work& work, const std::vector<Piece>& pieces,
                                                                   const Buckets& neighbours,
                                                                   const std::vector<std::uint32_t>& pieceCorners,
                                                                   const std::vector<std::uint32_t>& firstCorner,
                                                                   Points& points) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> crossings;
    // The points in units from the origin, roughly, for a quick look at which side of a plane they lie.
    std::vector<std::array<double, 3>> rough(points.at.size());
    for (std::size_t p = 0; p < points.at.size(); ++p) {
        const BodyPoint& at = points.at[p];
        rough[p] = {at.x * 10000.0 - static_cast<double>(work.origin[0]), at.y * 10000.0 - static_cast<double>(work.origin[1]),
                    at.z * 10000.0 - static_cast<double>(work.origin[2])};
    }
    // -1 or 1 where the point lies clearly on that side of the plane, 0 where it may lie on it: a unit
    // of room is far above the roundings.
    auto roughSide = [&](std::uint32_t plane, std::uint32_t point) {
        const std::array<double, 4>& f = work.planeValues[plane];
        const std::array<double, 3>& u = rough[point];
        const double value = f[0] * u[0] + f[1] * u[1] + f[2] * u[2] + f[3];
        const double room = std::fabs(f[0]) + std::fabs(f[1]) + std::fabs(f[2]) +
                            1e-9 * (std::fabs(f[0] * u[0]) + std::fabs(f[1] * u[1]) + std::fabs(f[2] * u[2]) + std::fabs(f[3]));
        return value > room ? 1 : (value < -room ? -1 : 0);
    };
    // Whether a segment may meet a plane: its ends not both clearly on one side.
    auto mayMeet = [&](std::uint32_t plane, std::uint32_t a, std::uint32_t b) {
        const int sa = roughSide(plane, a);
        return sa == 0 || sa != roughSide(plane, b);
    };
    // Strictly inside the piece's edge j: on the inner side of the edges before and after it.
    auto insideEdge = [&](const Polygon& poly, std::size_t j, const Vertex& vertex, const WideInt* exact) {
        const std::size_t k = poly.edges.size();
        return sideOf(work, poly.edges[(j + k - 1) % k], vertex, exact) < 0 &&
               sideOf(work, poly.edges[(j + 1) % k], vertex, exact) < 0;
    };
    // Whether the segments' boxes meet, with the same room.
    auto boxesOfSegmentsMeet = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        for (int axis = 0; axis < 3; ++axis) {
            const auto ua = static_cast<std::size_t>(axis);
            if (std::max(rough[a][ua], rough[b][ua]) + 1 < std::min(rough[c][ua], rough[d][ua]) ||
                std::max(rough[c][ua], rough[d][ua]) + 1 < std::min(rough[a][ua], rough[b][ua])) {
                return false;
            }
        }
        return true;
    };
    std::vector<std::uint8_t> meetsX;  // per edge of the second piece: whether it may meet the first's plane
    for (std::uint32_t x = 0; x < pieces.size(); ++x) {
        const Polygon& px = pieces[x].polygon;
        const std::uint32_t flipX = flipped(work, px.plane);
        const std::size_t kx = px.edges.size();
        const std::uint32_t* cx = pieceCorners.data() + firstCorner[x];
        for (std::uint32_t n = neighbours.first[x]; n < neighbours.first[x + 1]; ++n) {
            const std::uint32_t y = neighbours.items[n];
            const Polygon& py = pieces[y].polygon;
            if (y <= x || py.plane == px.plane || py.plane == flipX) {
                continue;
            }
            const std::size_t ky = py.edges.size();
            const std::uint32_t* cy = pieceCorners.data() + firstCorner[y];
            meetsX.assign(ky, 0);
            bool anyMeetsX = false;
            for (std::size_t j = 0; j < ky; ++j) {
                meetsX[j] = mayMeet(px.plane, work.corners[cy[(j + ky - 1) % ky]].point, work.corners[cy[j]].point) ? 1 : 0;
                anyMeetsX = anyMeetsX || meetsX[j] != 0;
            }
            if (!anyMeetsX) {
                continue;
            }
            for (std::size_t i = 0; i < kx; ++i) {
                // Edge i runs from corner i - 1 to corner i.
                const std::uint32_t a = work.corners[cx[(i + kx - 1) % kx]].point;
                const std::uint32_t b = work.corners[cx[i]].point;
                if (!mayMeet(py.plane, a, b)) {
                    continue;
                }
                for (std::size_t j = 0; j < ky; ++j) {
                    if (meetsX[j] == 0) {
                        continue;
                    }
                    const std::uint32_t c = work.corners[cy[(j + ky - 1) % ky]].point;
                    const std::uint32_t d = work.corners[cy[j]].point;
                    if (a == c || a == d || b == c || b == d || !boxesOfSegmentsMeet(a, b, c, d)) {
                        continue;
                    }
                    // The point where the first edge's line meets the second piece's plane, or, where it
                    // runs along that plane, the second edge's plane; on both lines where it lies on the
                    // fourth plane too. Three planes meet in one point where the rough W is clearly not
                    // zero; the exact point is worked out only where that is not clear, or where a side is
                    // a close call.
                    WideInt at[4];
                    const WideInt* exact = nullptr;
                    std::uint32_t third = py.plane;
                    std::uint32_t fourth = py.edges[j];
                    auto single = [&](std::uint32_t plane) {
                        const Approx w = approxOf(work, px.plane, px.edges[i], plane);
                        if (std::fabs(w.v[3]) > cornerError * w.m[3]) {
                            exact = nullptr;
                            return true;
                        }
                        exact = at;
                        return exactCorner(work, px.plane, px.edges[i], plane, at);
                    };
                    if (!single(third)) {
                        std::swap(third, fourth);
                        if (!single(third)) {
                            continue;
                        }
                    }
                    const Vertex vertex = vertexOf(work, px.plane, px.edges[i], third);
                    if (sideOf(work, fourth, vertex, exact) == 0 && insideEdge(px, i, vertex, exact) &&
                        insideEdge(py, j, vertex, exact)) {
                        const std::uint32_t corner = cornerOf(work, px.plane, px.edges[i], third);
                        crossings.emplace_back(x, corner);
                        crossings.emplace_back(y, corner);
                    }
                }
            }
        }
    }
    std::sort(crossings.begin(), crossings.end());
    crossings.erase(std::unique(crossings.begin(), crossings.end()), crossings.end());
    return crossings;
}

// A piece's outline with the points lying on its edges, and which of them are its corners.
struct Ring {
    std::vector<std::uint32_t> points;
    std::vector<bool> corner;
};

// Triangles over a convex outline whose edges may carry points in a line: a fan from one corner, its
// first and last triangles replaced by fans from the next point over the corner's own edges.
void triangulate(const Ring& ring, std::vector<std::uint32_t>& triangles) {
    const std::size_t length = ring.points.size();
    std::vector<std::size_t> corners;
    for (std::size_t i = 0; i < length; ++i) {
        if (ring.corner[i]) {
            corners.push_back(i);
        }
    }
    const std::size_t m = corners.size();
    auto innerOf = [&](std::size_t side) {
        const std::size_t from = corners[side];
        const std::size_t to = corners[(side + 1) % m];
        return (to + length - from) % length - 1;
    };
    std::size_t apex = 0;
    if (m == 3) {
        for (std::size_t a = 0; a < 3; ++a) {
            if (innerOf((a + 1) % 3) > 0) {
                apex = a;
                break;
            }
        }
    }
    std::vector<std::uint32_t> r(length);
    for (std::size_t i = 0; i < length; ++i) {
        r[i] = ring.points[(corners[apex] + i) % length];
    }
    const std::size_t next = innerOf(apex) + 1;                              // the corner after the apex
    const std::size_t last = length - 1 - innerOf((apex + m - 1) % m);       // the corner before it
    auto add = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) { triangles.insert(triangles.end(), {a, b, c}); };
    for (std::size_t i = next; i < last; ++i) {
        if (i == next && next > 1) {
            for (std::size_t j = 0; j < next; ++j) {
                add(r[next + 1], r[j], r[j + 1]);
            }
        } else if (i + 1 == last && last < length - 1) {
            for (std::size_t j = last; j < length; ++j) {
                add(r[last - 1], r[j], r[(j + 1) % length]);
            }
        } else {
            add(r[0], r[i], r[i + 1]);
        }
    }
}

}  // namespace

// Before threads share the planes: the box around the group and every plane's opposite made, so that
// neither the faces' sections nor their cuts add a plane.
void makeEveryPlane(Work& work) {
    for (const std::uint32_t box : {0U, 1U, 2U}) {
        const Plane along[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        boxIn(work, planeId(work, along[box]));
    }
    for (std::uint32_t p = 0, planes = static_cast<std::uint32_t>(work.planes.size()); p < planes; ++p) {
        flipped(work, p);
    }
}

// A second thread's Work: the planes, copied, and scratch of its own.
Work besideOf(const Work& work) {
    Work beside;
    std::copy(work.origin, work.origin + 3, beside.origin);
    std::copy(work.extent, work.extent + 3, beside.extent);
    beside.planes = work.planes;
    beside.planeValues = work.planeValues;
    beside.flips = work.flips;
    std::copy(work.box, work.box + 6, beside.box);
    return beside;
}

// Runs of first to last, run at a time, by this thread and, where beside is given, a second one with
// its own Work; each run r to its own results, which the caller puts together in order.
template <typename Run>
void inRuns(Work& work, Work* beside, std::uint32_t count, std::uint32_t run, Run doRun) {
    const std::uint32_t runs = (count + run - 1) / run;
    if (beside == nullptr) {
        for (std::uint32_t r = 0; r < runs; ++r) {
            doRun(work, r, r * run, std::min(count, (r + 1) * run));
        }
        return;
    }
    std::atomic<std::uint32_t> next{0};
    auto take = [&](Work& own) {
        for (std::uint32_t r = next.fetch_add(1); r < runs; r = next.fetch_add(1)) {
            doRun(own, r, r * run, std::min(count, (r + 1) * run));
        }
    };
    std::thread second([&] { take(*beside); });
    take(work);
    second.join();
    work.failed = work.failed || beside->failed;
}

// The faces of solids first to last, each less what lies inside other solids, as pieces in order; the
// pairs of solids where one took area from the other's face, into met. Work's planes are only read: every
// plane's opposite is known beforehand.
void cutFaces(Work& work, const std::vector<Solid>& solids, const std::vector<std::uint32_t>& solidBlocks,
              const PlanGrid& solidBuckets, const std::vector<std::uint8_t>& keep, std::uint32_t first, std::uint32_t last,
              std::vector<Piece>& pieces, std::vector<std::pair<std::uint32_t, std::uint32_t>>& met) {
    std::vector<std::uint32_t> found;
    std::vector<Polygon> facePieces;
    std::vector<Vertex> faceCorners;
    std::vector<std::vector<Vertex>> facePieceCorners;
    std::vector<RoughBox> facePieceBoxes;
    for (std::uint32_t s = first; s < last; ++s) {
        if (!keep.empty() && keep[solidBlocks[s]] == 0) {
            continue;  // a cutter only
        }
        for (std::size_t f = 0; f < solids[s].faces.size(); ++f) {
            const Polygon face = solids[s].faces[f];
            double low[3];
            double high[3];
            boundsOf(work, face, low, high);
            near(solidBuckets, solids, low, high, found);
            facePieces.assign(1, face);
            faceCorners.clear();
            for (std::size_t i = 0; i < face.edges.size(); ++i) {
                faceCorners.push_back(vertexAt(work, face, i));
            }
            facePieceCorners.assign(1, faceCorners);
            facePieceBoxes.assign(1, roughBoxOf(faceCorners));
            // A neighbour's face turned against this one often takes all of it at once: those first.
            const std::uint32_t against = flipped(work, face.plane);
            std::stable_partition(found.begin(), found.end(),
                                  [&](std::uint32_t o) { return faceOn(solids[o], against) != nullptr; });
            for (const std::uint32_t o : found) {
                if (o == s) {
                    continue;
                }
                const Solid& other = solids[o];
                Polygon cut;
                if (hasPlane(other, face.plane)) {
                    const Polygon* shared = o < s ? faceOn(other, face.plane) : nullptr;
                    if (shared == nullptr) {
                        continue;
                    }
                    cut = *shared;
                } else if (const Polygon* facing = faceOn(other, against)) {
                    cut = *facing;
                } else if (hasPlane(other, against) || outsideOf(work, faceCorners, other) ||
                           !section(work, face.plane, other.planes, cut)) {
                    continue;
                }
                if (subtract(work, cut, facePieces, facePieceCorners, facePieceBoxes)) {
                    met.emplace_back(s, o);
                }
                if (facePieces.empty()) {
                    break;
                }
            }
            for (Polygon& p : facePieces) {
                Piece piece;
                piece.polygon = std::move(p);
                piece.solid = s;
                boxOfPiece(work, piece);
                pieces.push_back(std::move(piece));
            }
        }
    }
}

// Every face cut (cutFaces), where beside is given by two threads side by side, each taking runs of
// solids in turn, and the pieces put together in the solids' order.
void cutAllFaces(Work& work, Work* beside, const PlanGrid& solidBuckets, const std::vector<std::uint8_t>& keep,
                 std::vector<Piece>& pieces, std::vector<std::pair<std::uint32_t, std::uint32_t>>& met) {
    const auto count = static_cast<std::uint32_t>(work.solids.size());
    if (beside == nullptr) {
        cutFaces(work, work.solids, work.solidBlocks, solidBuckets, keep, 0, count, pieces, met);
        return;
    }
    constexpr std::uint32_t run = 64;
    const std::uint32_t runs = (count + run - 1) / run;
    std::vector<std::vector<Piece>> runPieces(runs);
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> runMet(runs);
    inRuns(work, beside, count, run, [&](Work& own, std::uint32_t r, std::uint32_t first, std::uint32_t last) {
        cutFaces(own, work.solids, work.solidBlocks, solidBuckets, keep, first, last, runPieces[r], runMet[r]);
    });
    for (std::uint32_t r = 0; r < runs; ++r) {
        pieces.insert(pieces.end(), std::make_move_iterator(runPieces[r].begin()),
                      std::make_move_iterator(runPieces[r].end()));
        met.insert(met.end(), runMet[r].begin(), runMet[r].end());
    }
}

bool unionOfPrisms(const std::vector<FaceBlock>& blocks, KernelUnion& result, std::string& error,
                   const std::vector<GridPoint>& touching, const std::vector<std::uint8_t>& keep, bool threads) {
    result = KernelUnion{};
    Work work;
    bool first = true;
    for (const FaceBlock& block : blocks) {
        if (!block.grid.onGrid) {
            error = "the face at line " + std::to_string(block.firstLine) +
                    " has numbers off the 0.0001 grid, which the union cannot place";
            return false;
        }
        const GridBlock& g = block.grid;
        auto take = [&](const GridPoint& p) {
            const std::int64_t at[3] = {p.x, p.y, p.z};
            for (int a = 0; a < 3; ++a) {
                work.origin[a] = first ? at[a] : std::min(work.origin[a], at[a]);
                work.extent[a] = first ? at[a] : std::max(work.extent[a], at[a]);
            }
            first = false;
        };
        for (int i = 0; i < 3; ++i) {
            take(g.outline[i]);
            take({g.outline[i].x, g.outline[i].y, g.outline[i].z + g.height});
            for (int s = 0; s < block.sliceCount; ++s) {
                take(g.plane[s][i]);
            }
        }
        for (int s = 0; s < block.sliceCount; ++s) {
            take(g.keep[s]);
        }
    }
    if (blocks.empty()) {
        return true;
    }
    for (int a = 0; a < 3; ++a) {
        work.extent[a] -= work.origin[a];
    }
    // Each block's planes, then its faces: with threads, in a large group, by two side by side.
    const auto blockCount = static_cast<std::uint32_t>(blocks.size());
    std::vector<Solid> made(blockCount);
    std::vector<std::uint8_t> solid(blockCount, 0);
    for (std::uint32_t b = 0; b < blockCount; ++b) {
        solid[b] = solidPlanes(work, blocks[b].grid, blocks[b].sliceCount, made[b]) ? 1 : 0;
    }
    constexpr std::uint32_t fewestBeside = 1000;
    std::unique_ptr<Work> beside;
    if (threads && blockCount >= fewestBeside) {
        makeEveryPlane(work);
        beside = std::make_unique<Work>(besideOf(work));
    }
    inRuns(work, beside.get(), blockCount, 64, [&](Work& own, std::uint32_t, std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t b = from; b < to; ++b) {
            solid[b] = solid[b] != 0 && solidFaces(own, made[b]) ? 1 : 0;
        }
    });
    for (std::uint32_t b = 0; b < blockCount; ++b) {
        if (solid[b] != 0) {
            work.solids.push_back(std::move(made[b]));
            work.solidBlocks.push_back(b);
        }
    }
    std::vector<Solid>().swap(made);

    // Each face less what lies inside other solids. Solids whose insides meet, or that share a stretch of
    // a face (one took area from the other's face): their material is one.
    const PlanGrid solidBuckets =
        gridOf(work.solids, static_cast<double>(work.extent[0]), static_cast<double>(work.extent[1]));
    std::vector<Piece> pieces;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> met;
    cutAllFaces(work, beside.get(), solidBuckets, keep, pieces, met);
    beside.reset();
    DisjointSets touchingSolids = disjointSets(work.solids.size());
    for (const auto& [s, o] : met) {
        joinSets(touchingSolids, s, o);
    }
    std::vector<std::uint32_t> found;

    // The corners of solids beside the group that touch its walls: a wall piece that the vertical line
    // through such a corner crosses is cut in two by a vertical plane there, so that the line is an edge
    // between the halves, and the corner, where it lies on the union, is put into that edge by the ring
    // below. The other solid's vertical edge there then meets the union's at the union's corners.
    // Each place once, as a box around its vertical line; the pieces look up the places near them.
    struct TouchLine {
        double low[3];
        double high[3];
        std::uint32_t acrossX;
        std::uint32_t acrossY;
        std::uint32_t onLine;  // the line's foot: its planes are the line's
        std::uint32_t corner;  // the touching corner, UINT32_MAX where it lies beyond the group's heights
    };
    std::vector<TouchLine> touchLines;
    for (const GridPoint& t : touching) {
        const Int128 at[3] = {t.x - work.origin[0], t.y - work.origin[1], t.z - work.origin[2]};
        if (at[0] < 0 || at[0] > work.extent[0] || at[1] < 0 || at[1] > work.extent[1]) {
            continue;
        }
        TouchLine line{};
        const auto x = static_cast<double>(at[0]);
        const auto y = static_cast<double>(at[1]);
        // The boxes are rough: a unit of room is plenty.
        line.low[0] = x - 1;
        line.low[1] = y - 1;
        line.low[2] = -1e300;
        line.high[0] = x + 1;
        line.high[1] = y + 1;
        line.high[2] = 1e300;
        line.acrossX = planeId(work, {1, 0, 0, -at[0]});
        line.acrossY = planeId(work, {0, 1, 0, -at[1]});
        line.onLine = cornerOf(work, line.acrossX, line.acrossY, planeId(work, {0, 0, 1, 0}));
        line.corner = at[2] >= 0 && at[2] <= work.extent[2]
                          ? cornerOf(work, line.acrossX, line.acrossY, planeId(work, {0, 0, 1, -at[2]}))
                          : UINT32_MAX;
        touchLines.push_back(line);
    }
    const PlanGrid touchBuckets =
        gridOf(touchLines, static_cast<double>(work.extent[0]), static_cast<double>(work.extent[1]));
    if (!touchLines.empty()) {
        const std::size_t count = pieces.size();
        std::vector<std::size_t> halves;  // a wall piece and the halves cut from it so far
        for (std::size_t p = 0; p < count; ++p) {
            if (work.planes[pieces[p].polygon.plane].c != 0) {
                continue;
            }
            near(touchBuckets, touchLines, pieces[p].low, pieces[p].high, found);
            halves.assign(1, p);
            for (const std::uint32_t t : found) {
                const TouchLine& line = touchLines[t];
                for (std::size_t h = 0, cut = halves.size(); h < cut; ++h) {
                    Piece& piece = pieces[halves[h]];
                    if (sideOf(work, piece.polygon.plane, line.onLine) != 0) {
                        continue;
                    }
                    // A vertical plane through the line that crosses the wall.
                    const std::uint32_t across = work.planes[piece.polygon.plane].b != 0 ? line.acrossX : line.acrossY;
                    Polygon below;
                    Polygon above;
                    if (clip(work, piece.polygon, across, below) == 2 &&
                        clip(work, piece.polygon, flipped(work, across), above) == 2) {
                        Piece other = piece;
                        piece.polygon = std::move(below);
                        other.polygon = std::move(above);
                        boxOfPiece(work, piece);
                        boxOfPiece(work, other);
                        halves.push_back(pieces.size());
                        pieces.push_back(std::move(other));
                    }
                }
            }
        }
    }

    for (int round = 0; round < 8 && splitPieces(work, pieces); ++round) {
    }
    if (work.failed) {
        error = "the union met three planes without a common point";
        return false;
    }

    // The points, and each piece's outline with the points on its edges.
    Points points;
    const PlanGrid pieceBuckets = gridOf(pieces, static_cast<double>(work.extent[0]), static_cast<double>(work.extent[1]));
    std::vector<Ring> rings(pieces.size());
    // Each piece's corners, found once: every piece near it looks them over.
    std::vector<std::uint32_t> firstCorner(pieces.size() + 1, 0);
    std::vector<std::uint32_t> pieceCorners;
    // Some four corners a piece, most of them new, at about a quarter as many points.
    work.cornerIds.reserve(work.cornerIds.size() + 4 * pieces.size());
    work.corners.reserve(work.corners.size() + 4 * pieces.size());
    points.byPlace.reserve(pieces.size());
    for (std::size_t x = 0; x < pieces.size(); ++x) {
        const Polygon& poly = pieces[x].polygon;
        for (std::size_t i = 0; i < poly.edges.size(); ++i) {
            const std::uint32_t c = cornerAt(work, poly, i);
            pointOf(work, points, c);
            pieceCorners.push_back(c);
        }
        firstCorner[x + 1] = static_cast<std::uint32_t>(pieceCorners.size());
    }
    // Each piece's neighbours (the pieces whose boxes meet its own), found once for the two passes below.
    Buckets neighbours;
    neighbours.first.assign(pieces.size() + 1, 0);
    for (std::size_t x = 0; x < pieces.size(); ++x) {
        near(pieceBuckets, pieces, pieces[x].low, pieces[x].high, found);
        neighbours.items.insert(neighbours.items.end(), found.begin(), found.end());
        neighbours.first[x + 1] = static_cast<std::uint32_t>(neighbours.items.size());
    }
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> crossings =
        edgeCrossings(work, pieces, neighbours, pieceCorners, firstCorner, points);
    std::vector<std::vector<std::uint32_t>> onEdge;
    std::vector<std::uint32_t> nearTouches;
    for (std::size_t x = 0; x < pieces.size(); ++x) {
        const Polygon& poly = pieces[x].polygon;
        const std::size_t k = poly.edges.size();
        const std::uint32_t* cornerIds = pieceCorners.data() + firstCorner[x];
        onEdge.resize(std::max(onEdge.size(), k));
        for (std::size_t j = 0; j < k; ++j) {
            onEdge[j].clear();
        }
        // A corner of another piece, or one touching from beside the group, that lies inside an edge.
        auto takeIfOnAnEdge = [&](std::uint32_t c) {
            if (!mayLieIn(work.corners[c].vertex.approx, pieces[x].low, pieces[x].high) ||
                sideOf(work, poly.plane, c) != 0) {
                return;
            }
            std::size_t zeros = 0;
            std::size_t edge = 0;
            for (std::size_t j = 0; j < k; ++j) {
                const int s = sideOf(work, poly.edges[j], c);
                if (s > 0) {
                    return;
                }
                if (s == 0) {
                    ++zeros;
                    edge = j;
                }
            }
            if (zeros == 1) {
                onEdge[edge].push_back(c);
            }
        };
        const std::uint32_t* nearFirst = neighbours.items.data() + neighbours.first[x];
        const std::uint32_t* nearLast = neighbours.items.data() + neighbours.first[x + 1];
        for (const std::uint32_t* y = nearFirst; y != nearLast; ++y) {
            if (*y != x) {
                for (std::uint32_t i = firstCorner[*y]; i < firstCorner[*y + 1]; ++i) {
                    takeIfOnAnEdge(pieceCorners[i]);
                }
            }
        }
        if (!touchLines.empty()) {
            near(touchBuckets, touchLines, pieces[x].low, pieces[x].high, nearTouches);
            for (const std::uint32_t t : nearTouches) {
                if (touchLines[t].corner != UINT32_MAX) {
                    takeIfOnAnEdge(touchLines[t].corner);
                }
            }
        }
        // Where edges cross: this piece's own crossings, and its neighbours', which may lie on an edge
        // they share with it.
        auto takeCrossingsOf = [&](std::uint32_t piece) {
            auto at = std::lower_bound(crossings.begin(), crossings.end(), std::make_pair(piece, std::uint32_t{0}));
            for (; at != crossings.end() && at->first == piece; ++at) {
                takeIfOnAnEdge(at->second);
            }
        };
        if (!crossings.empty()) {
            takeCrossingsOf(static_cast<std::uint32_t>(x));
            for (const std::uint32_t* y = nearFirst; y != nearLast; ++y) {
                if (*y != x) {
                    takeCrossingsOf(*y);
                }
            }
        }
        Ring& ring = rings[x];
        for (std::size_t j = 0; j < k; ++j) {
            // Edge j runs from corner j - 1 to corner j.
            const std::uint32_t from = cornerIds[(j + k - 1) % k];
            const std::uint32_t to = cornerIds[j];
            ring.points.push_back(pointOf(work, points, from));
            ring.corner.push_back(true);
            std::vector<std::uint32_t>& on = onEdge[j];
            if (on.empty()) {
                continue;
            }
            for (std::uint32_t& c : on) {
                c = points.corner[pointOf(work, points, c)];
            }
            std::sort(on.begin(), on.end());
            on.erase(std::unique(on.begin(), on.end()), on.end());
            const BodyPoint& a = points.at[pointOf(work, points, from)];
            const BodyPoint& b = points.at[pointOf(work, points, to)];
            const double delta[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
            int axis = 0;
            for (int d = 1; d < 3; ++d) {
                if (std::fabs(delta[d]) > std::fabs(delta[axis])) {
                    axis = d;
                }
            }
            const bool increasing = delta[axis] > 0;
            std::sort(on.begin(), on.end(),
                      [&](std::uint32_t p, std::uint32_t q) { return before(work, p, q, axis, increasing); });
            for (const std::uint32_t c : on) {
                ring.points.push_back(pointOf(work, points, c));
                ring.corner.push_back(false);
            }
        }
    }

    // Bodies: pieces joined by an edge that only they meet. Where more pieces meet at an edge, solids
    // touch along it and stay apart, as they do at a corner.
    DisjointSets parent = disjointSets(pieces.size());
    std::vector<std::uint32_t> openPieces;
    {
        struct Use {
            std::uint32_t count = 0;
            std::uint32_t piece = 0;
            std::uint32_t other = 0;
        };
        std::unordered_map<std::uint64_t, Use> uses;
        uses.reserve(pieces.size() * 6);
        for (std::uint32_t x = 0; x < rings.size(); ++x) {
            const std::vector<std::uint32_t>& r = rings[x].points;
            for (std::size_t i = 0; i < r.size(); ++i) {
                const std::uint32_t a = r[i];
                const std::uint32_t b = r[(i + 1) % r.size()];
                Use& use = uses[(static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b)];
                (use.count == 0 ? use.piece : use.other) = x;
                ++use.count;
            }
        }
        for (const auto& [key, use] : uses) {
            if (use.count == 2) {
                joinSets(parent, use.piece, use.other);
            } else if (use.count == 1) {
                openPieces.push_back(use.piece);  // beside a cutter's solid, whose faces are not made
            }
        }
    }
    std::vector<std::uint32_t> bodyOf(pieces.size());
    std::vector<std::uint32_t> bodyNumber(pieces.size(), UINT32_MAX);
    std::uint32_t bodies = 0;
    for (std::uint32_t x = 0; x < pieces.size(); ++x) {
        const std::uint32_t root = findSet(parent, x);
        if (bodyNumber[root] == UINT32_MAX) {
            bodyNumber[root] = bodies++;
        }
        bodyOf[x] = bodyNumber[root];
    }
    // A shell turned inwards (its volume below zero) bounds a cavity: it belongs to the solid whose
    // material lies around it, the one holding a solid that meets a solid of the cavity's.
    std::vector<double> shellVolume(bodies, 0);
    std::vector<BodyPoint> shellOrigin(bodies);
    std::vector<bool> originSet(bodies, false);
    for (std::uint32_t x = 0; x < pieces.size(); ++x) {
        const std::vector<std::uint32_t>& r = rings[x].points;
        const std::uint32_t s = bodyOf[x];
        if (!originSet[s]) {
            shellOrigin[s] = points.at[r[0]];
            originSet[s] = true;
        }
        const BodyPoint& o = shellOrigin[s];
        auto near = [&](std::uint32_t i) {
            const BodyPoint& p = points.at[r[i]];
            return BodyPoint{p.x - o.x, p.y - o.y, p.z - o.z};
        };
        const BodyPoint a = near(0);
        for (std::size_t i = 1; i + 1 < r.size(); ++i) {
            const BodyPoint b = near(static_cast<std::uint32_t>(i));
            const BodyPoint c = near(static_cast<std::uint32_t>(i + 1));
            shellVolume[s] += a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
        }
    }
    // A shell left open beside a cutter is part of a solid's outside, never a cavity's.
    std::vector<bool> open(bodies, false);
    for (const std::uint32_t x : openPieces) {
        open[bodyOf[x]] = true;
    }
    auto cavity = [&](std::uint32_t s) { return shellVolume[s] < 0 && !open[s]; };
    std::vector<std::uint32_t> voidOf(bodies, UINT32_MAX);
    std::uint32_t cavities = 0;
    bool anyCavity = false;
    for (std::uint32_t s = 0; s < bodies && !anyCavity; ++s) {
        anyCavity = cavity(s);
    }
    if (anyCavity) {
        std::vector<std::uint32_t> shellOfMaterial(work.solids.size(), UINT32_MAX);
        for (std::uint32_t x = 0; x < pieces.size(); ++x) {
            if (shellVolume[bodyOf[x]] > 0 || open[bodyOf[x]]) {
                shellOfMaterial[findSet(touchingSolids, pieces[x].solid)] = bodyOf[x];
            }
        }
        for (std::uint32_t x = 0; x < pieces.size(); ++x) {
            const std::uint32_t s = bodyOf[x];
            if (cavity(s) && voidOf[s] == UINT32_MAX) {
                voidOf[s] = shellOfMaterial[findSet(touchingSolids, pieces[x].solid)];
                cavities += voidOf[s] != UINT32_MAX ? 1U : 0U;
            }
        }
    }
    std::vector<std::uint32_t> order(pieces.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return bodyOf[a] < bodyOf[b]; });

    // The record the writers take: faces solid by solid, their points as written, and the triangles.
    BodyFaces& faces = result.faces;
    faces.points = points.at;
    std::vector<std::uint32_t> triangles;
    std::vector<double> nodes;
    for (std::size_t n = 0; n < order.size(); ++n) {
        const std::uint32_t x = order[n];
        if (n == 0 || bodyOf[x] != bodyOf[order[n - 1]]) {
            faces.solids.push_back({static_cast<std::uint32_t>(faces.faces.size()), 0, voidOf[bodyOf[x]]});
        }
        ++faces.solids.back().faceCount;
        const Ring& ring = rings[x];
        BodyFace face;
        face.firstLoop = static_cast<std::uint32_t>(faces.loops.size());
        face.loopCount = 1;
        const Plane& p = work.planes[pieces[x].polygon.plane];
        const double normal[3] = {static_cast<double>(p.a), static_cast<double>(p.b), static_cast<double>(p.c)};
        const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        for (int a = 0; a < 3; ++a) {
            face.normal[a] = normal[a] / length;
        }
        faces.loops.push_back({static_cast<std::uint32_t>(faces.loopCorners.size()),
                               static_cast<std::uint32_t>(ring.points.size())});
        faces.loopCorners.insert(faces.loopCorners.end(), ring.points.begin(), ring.points.end());
        const auto faceNumber = static_cast<std::uint32_t>(faces.faces.size());
        faces.faces.push_back(face);
        result.faceBlocks.push_back(work.solidBlocks[pieces[x].solid]);
        // The triangles over the ring's own numbering, so that slivers can be flipped away inside it.
        triangles.clear();
        Ring local;
        local.corner = ring.corner;
        nodes.clear();
        for (std::uint32_t i = 0; i < ring.points.size(); ++i) {
            local.points.push_back(i);
            const BodyPoint& at = points.at[ring.points[i]];
            nodes.insert(nodes.end(), {at.x, at.y, at.z});
        }
        triangulate(local, triangles);
        improveFaceTriangles(nodes, triangles);
        for (const std::uint32_t t : triangles) {
            result.triangles.insert(result.triangles.end(), {nodes[3 * t], nodes[3 * t + 1], nodes[3 * t + 2]});
        }
        result.triangleFaces.insert(result.triangleFaces.end(), triangles.size() / 3, faceNumber);
    }
    result.solids = static_cast<int>(bodies - cavities);
    return true;
}

}  // namespace m2s::replay
