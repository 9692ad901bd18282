// The verdict on one face's block from its points alone, without the kernel. The points are checked
// first, in the order and the extended precision the kernel's replay checks them; then the solid is the
// triangular prism over the polyline clipped by each slice's half-space, a convex polyhedron measured by
// its faces. The block the program writes is recognised exactly, on its grid numbers, and measured as a
// column without clipping: that is nearly every face, and it costs a few dozen operations after the
// point checks.
#include "face_check.hpp"

#include "column_block.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace m2s::replay {
namespace {

// The checks' own vectors, in the 80-bit precision the points are read in: doubles, whose ulp at survey
// coordinates (about 1e-10 at 512345) is a tenth of the tolerance for a face one unit wide, are too
// coarse to judge faces near the tolerance the same on every side of it.
struct Vector {
    long double x, y, z;
};

Vector difference(const ScriptPoint& a, const ScriptPoint& b, bool alongZ) {
    return {a.x - b.x, a.y - b.y, alongZ ? a.z - b.z : 0.0L};
}

Vector minus(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

long double dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

long double component(const Vector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The triangle of three points, seen whole or from above (alongZ false): its normal, twice its area
// long, and the squared length of its longest side.
struct Triangle {
    Vector normal;
    long double longestSquared;
};

Triangle triangleOf(const ScriptPoint (&p)[3], bool alongZ) {
    const Vector a = difference(p[1], p[0], alongZ);
    const Vector b = difference(p[2], p[0], alongZ);
    const Vector c = difference(p[2], p[1], alongZ);
    return {cross(a, b), std::max({dot(a, a), dot(b, b), dot(c, c)})};
}

// Height over longest side at most the tolerance: 2·area ≤ tolerance · longest².
bool isCollinear(const Triangle& t) {
    return std::sqrt(dot(t.normal, t.normal)) <= relativeTolerance * t.longestSquared;
}

bool isOnPlane(const ScriptPoint& point, const ScriptPoint (&plane)[3], const Triangle& t) {
    const long double distanceTimesNormal = std::fabs(dot(t.normal, difference(point, plane[0], true)));
    return distanceTimesNormal <=
           relativeTolerance * std::sqrt(t.longestSquared) * std::sqrt(dot(t.normal, t.normal));
}

// ---- On the grid: the same tolerances, decided exactly on the whole units ------------------------------

// The block's numbers are whole units of 0.0001 within gridLimit: a difference stays below 2^41, a
// product of two below 2^83, and each of the checks below compares two integers. The comparisons are
// homogeneous in the units, so they decide as the checks on the numbers would if those were exact.
struct GridVector {
    std::int64_t x, y, z;
};

struct GridNormal {
    Int128 x, y, z;  // each below 2^84
};

GridVector gridDifference(const GridPoint& a, const GridPoint& b, bool alongZ) {
    return {a.x - b.x, a.y - b.y, alongZ ? a.z - b.z : 0};
}

Int128 product(std::int64_t a, std::int64_t b) { return static_cast<Int128>(a) * b; }

Int128 gridDot(const GridVector& a, const GridVector& b) {
    return product(a.x, b.x) + product(a.y, b.y) + product(a.z, b.z);
}

// normal . d, below 2^126.
Int128 gridDot(const GridNormal& n, const GridVector& d) { return n.x * d.x + n.y * d.y + n.z * d.z; }

GridNormal gridCross(const GridVector& a, const GridVector& b) {
    return {product(a.y, b.z) - product(a.z, b.y), product(a.z, b.x) - product(a.x, b.z),
            product(a.x, b.y) - product(a.y, b.x)};
}

struct GridTriangle {
    GridNormal normal;
    Int128 longestSquared;  // below 2^84
};

GridTriangle gridTriangleOf(const GridPoint (&p)[3], bool alongZ) {
    const GridVector a = gridDifference(p[1], p[0], alongZ);
    const GridVector b = gridDifference(p[2], p[0], alongZ);
    const GridVector c = gridDifference(p[2], p[1], alongZ);
    return {gridCross(a, b), std::max({gridDot(a, a), gridDot(b, b), gridDot(c, c)})};
}

WideInt wideSquare(Int128 v) { return wideOf(v) * wideOf(v); }

// The normal's squared length, exact, and near it in doubles (each square and the sum rounded once).
WideInt squaredLength(const GridNormal& n) { return wideSquare(n.x) + wideSquare(n.y) + wideSquare(n.z); }

double roughSquaredLength(const GridNormal& n) {
    const auto x = static_cast<double>(n.x), y = static_cast<double>(n.y), z = static_cast<double>(n.z);
    return x * x + y * y + z * z;
}

constexpr Int128 tenToThe9 = 1000000000;
constexpr Int128 tenToThe18 = tenToThe9 * tenToThe9;

// Height over longest side at most the tolerance: |normal| <= 1e-9 longest², that is
// |normal|² 10^18 <= longest⁴; seen from above the normal is upright and the test fits 128 bits.
bool isCollinearOnGrid(const GridTriangle& t, bool alongZ) {
    if (!alongZ) {
        const Int128 twiceArea = t.normal.z < 0 ? -t.normal.z : t.normal.z;
        return twiceArea * tenToThe9 <= t.longestSquared;
    }
    const double left = roughSquaredLength(t.normal) * 1e18;
    const double right = static_cast<double>(t.longestSquared) * static_cast<double>(t.longestSquared);
    if (left < right * (1 - 1e-12)) {
        return true;
    }
    if (left > right * (1 + 1e-12)) {
        return false;
    }
    return compare(squaredLength(t.normal) * wideOf(tenToThe18), wideSquare(t.longestSquared)) <= 0;
}

// A keep point on the plane within the tolerance: |normal . d| <= 1e-9 |longest| |normal|, that is
// (normal . d)² 10^18 <= longest² |normal|² (the product normal . d stays below 2^126).
bool isOnPlaneOnGrid(const GridPoint& point, const GridPoint (&plane)[3], const GridTriangle& t) {
    const Int128 along = gridDot(t.normal, gridDifference(point, plane[0], true));
    const auto roughAlong = static_cast<double>(along);
    const double left = roughAlong * roughAlong * 1e18;
    const double right = static_cast<double>(t.longestSquared) * roughSquaredLength(t.normal);
    if (left < right * (1 - 1e-12)) {
        return true;
    }
    if (left > right * (1 + 1e-12)) {
        return false;
    }
    return compare(wideSquare(along) * wideOf(tenToThe18), squaredLength(t.normal) * wideOf(t.longestSquared)) <= 0;
}

// A height within the tolerance of zero: |height| <= 1e-9 |longest|, that is height² 10^18 <= longest²;
// a height of 2^32 units or more is far beyond it, since longest² stays below 2^84.
bool isZeroHeightOnGrid(std::int64_t height, const GridTriangle& footprint) {
    const Int128 h = height < 0 ? -Int128{height} : Int128{height};
    if (h >= (Int128{1} << 32)) {
        return false;
    }
    return h * h * tenToThe18 <= footprint.longestSquared;
}

FaceRefusal checkPrismOnGrid(const GridBlock& grid) {
    const GridTriangle footprint = gridTriangleOf(grid.outline, false);
    if (isCollinearOnGrid(footprint, false)) {
        return FaceRefusal::zeroFootprint;
    }
    if (isZeroHeightOnGrid(grid.height, footprint)) {
        return FaceRefusal::zeroHeight;
    }
    return FaceRefusal::none;
}

FaceRefusal checkSliceOnGrid(const GridBlock& grid, int index) {
    const GridTriangle plane = gridTriangleOf(grid.plane[index], true);
    if (isCollinearOnGrid(plane, true)) {
        return FaceRefusal::collinearSlicingPoints;
    }
    if (isOnPlaneOnGrid(grid.keep[index], grid.plane[index], plane)) {
        return FaceRefusal::keepPointOnPlane;
    }
    return FaceRefusal::none;
}

// ---- The block the program writes: a column under the face, or a slab --------------------------------

// A column's (or a slab's) volume is the footprint's area times the mean of its heights at the corners:
// six times it, in units cubed, is twice the area times the sum of the heights, exact in 128 bits.
Int128 columnSixfold(const Column& c) {
    const Int128 twiceArea = (Int128{c.x[1]} - c.x[0]) * (Int128{c.y[2]} - c.y[0]) -
                             (Int128{c.y[1]} - c.y[0]) * (Int128{c.x[2]} - c.x[0]);
    const std::int64_t heightSum =
        c.thickness != 0 ? 3 * c.thickness : (c.top[0] - c.zBase) + (c.top[1] - c.zBase) + (c.top[2] - c.zBase);
    return (twiceArea < 0 ? -twiceArea : twiceArea) * heightSum;
}

// ---- Any other block on the grid: the prism clipped exactly by the slices' half-spaces ----------------

// The solid is the intersection of at most seven half-spaces n . p <= c, each with integer coefficients
// in units relative to the polyline's first corner: the prism's bottom, top and three walls and one per
// slice. Every corner is where three of those planes meet, kept as homogeneous wide integers
// (X, Y, Z, W), W > 0, worked out afresh from its three planes (Cramer's rule), so that every side of a
// plane a corner lies on is an exact sign and the two faces at an edge find the same corner.
//
// Sizes, with coordinates relative to the first corner below 2^41: a wall's normal below 2^42 and its
// offset below 2^84, a slice's normal below 2^84 and its offset below 2^126; W below 2^212, X, Y, Z below
// 2^255, a side below 2^341 and the products that compare two corners below 2^467: all within WideInt.

struct ExactPlane {
    Int128 n[3];
    Int128 c;
};

struct ExactCorner {
    WideInt x, y, z, w;
};

// One face of the convex solid, its corners anticlockwise seen from outside; beside each corner the
// plane of the face across the edge that leaves it.
constexpr int exactCornersMost = 16;

struct ExactFace {
    int plane = 0;
    int count = 0;
    int corner[exactCornersMost];
    int across[exactCornersMost];
};

constexpr int exactPlanesMost = 7;
constexpr int exactPoolMost = 64;

struct ExactSolid {
    ExactPlane plane[exactPlanesMost];
    int planeCount = 0;
    ExactCorner pool[exactPoolMost];
    int poolCount = 0;
    ExactFace face[exactPlanesMost];
    int faceCount = 0;
    bool overflowed = false;  // more corners than the room kept: cannot happen for a prism and two slices
};

WideInt det3(const WideInt (&m)[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// n . p - c W: where the corner lies against the plane, its sign exact (W > 0).
int sideOf(const ExactPlane& h, const ExactCorner& p) {
    return signOf(p.x * h.n[0] + p.y * h.n[1] + p.z * h.n[2] - p.w * h.c);
}

bool sameCorner(const ExactCorner& a, const ExactCorner& b) {
    return a.x * b.w == b.x * a.w && a.y * b.w == b.y * a.w && a.z * b.w == b.z * a.w;
}

// The corner's index in the pool, added when it is new.
int pooled(ExactSolid& solid, const ExactCorner& corner) {
    for (int i = 0; i < solid.poolCount; ++i) {
        if (sameCorner(solid.pool[i], corner)) {
            return i;
        }
    }
    if (solid.poolCount == exactPoolMost) {
        solid.overflowed = true;
        return 0;
    }
    solid.pool[solid.poolCount] = corner;
    return solid.poolCount++;
}

// Where three planes meet; they are independent wherever it is asked (an edge crossing a plane).
ExactCorner meeting(const ExactPlane& a, const ExactPlane& b, const ExactPlane& c) {
    const ExactPlane* rows[3] = {&a, &b, &c};
    WideInt m[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            m[r][k] = wideOf(rows[r]->n[k]);
        }
    }
    WideInt w = det3(m);
    WideInt coordinate[3];
    for (int k = 0; k < 3; ++k) {
        WideInt replaced[3][3];
        for (int r = 0; r < 3; ++r) {
            for (int j = 0; j < 3; ++j) {
                replaced[r][j] = j == k ? wideOf(rows[r]->c) : m[r][j];
            }
        }
        coordinate[k] = det3(replaced);
    }
    if (isNegative(w)) {
        w = -w;
        for (WideInt& v : coordinate) {
            v = -v;
        }
    }
    return {coordinate[0], coordinate[1], coordinate[2], w};
}

int addPlane(ExactSolid& solid, const Int128 (&n)[3], Int128 c) {
    ExactPlane& p = solid.plane[solid.planeCount];
    p = {{n[0], n[1], n[2]}, c};
    return solid.planeCount++;
}

// The prism over the footprint (corners relative to the first, anticlockwise seen from above) from zLow
// to zHigh: planes 0 bottom, 1 top, 2 to 4 the walls, wall i on the edge from corner i to corner i + 1.
void startExactSolid(ExactSolid& solid, const std::int64_t (&x)[3], const std::int64_t (&y)[3], std::int64_t zLow,
                     std::int64_t zHigh) {
    addPlane(solid, {0, 0, -1}, -Int128{zLow});
    addPlane(solid, {0, 0, 1}, Int128{zHigh});
    for (int i = 0; i < 3; ++i) {
        const int j = i == 2 ? 0 : i + 1;
        const Int128 nx = Int128{y[j]} - y[i];
        const Int128 ny = Int128{x[i]} - x[j];
        addPlane(solid, {nx, ny, 0}, nx * x[i] + ny * y[i]);
    }
    int low[3];
    int high[3];
    for (int i = 0; i < 3; ++i) {
        low[i] = pooled(solid, {wideOf(x[i]), wideOf(y[i]), wideOf(zLow), wideOf(1)});
        high[i] = pooled(solid, {wideOf(x[i]), wideOf(y[i]), wideOf(zHigh), wideOf(1)});
    }
    const auto wallOf = [](int i) { return 2 + i; };
    // The bottom, seen from below: corners 0, 2, 1; the edge from 0 to 2 is under wall 2, and so on.
    solid.face[0] = {0, 3, {low[0], low[2], low[1]}, {wallOf(2), wallOf(1), wallOf(0)}};
    solid.face[1] = {1, 3, {high[0], high[1], high[2]}, {wallOf(0), wallOf(1), wallOf(2)}};
    for (int i = 0; i < 3; ++i) {
        const int j = i == 2 ? 0 : i + 1;
        const int before = i == 0 ? 2 : i - 1;
        solid.face[2 + i] = {wallOf(i), 4, {low[i], low[j], high[j], high[i]}, {0, wallOf(j), 1, wallOf(before)}};
    }
    solid.faceCount = 5;
}

// Keeps the part of the solid on the plane's kept side (n . p <= c) and closes it with the plane's own
// face. A plane that keeps no corner strictly inside leaves no solid: what is left, a face, an edge or a
// corner, has no volume. One that cuts off no corner leaves the solid as it was.
void sliceExactly(ExactSolid& solid, const ExactPlane& cut) {
    int side[exactPoolMost];
    bool cutsOff = false;
    bool keeps = false;
    for (int i = 0; i < solid.poolCount; ++i) {
        side[i] = 2;  // not a corner of the solid any more
    }
    for (int f = 0; f < solid.faceCount; ++f) {
        for (int k = 0; k < solid.face[f].count; ++k) {
            const int c = solid.face[f].corner[k];
            if (side[c] == 2) {
                side[c] = sideOf(cut, solid.pool[c]);
                cutsOff = cutsOff || side[c] > 0;
                keeps = keeps || side[c] < 0;
            }
        }
    }
    if (!keeps) {
        solid.faceCount = 0;
        return;
    }
    if (!cutsOff) {
        return;
    }
    const int h = addPlane(solid, cut.n, cut.c);
    // The cap's edges, one from each kept face that reaches the plane: from -> to around the cap.
    int capFrom[exactPlanesMost * exactCornersMost];
    int capTo[exactPlanesMost * exactCornersMost];
    int capAcross[exactPlanesMost * exactCornersMost];
    int capEdges = 0;
    int kept = 0;
    for (int f = 0; f < solid.faceCount; ++f) {
        const ExactFace& face = solid.face[f];
        ExactFace out;
        out.plane = face.plane;
        const auto add = [&out, &solid](int corner, int across) {
            if (out.count == exactCornersMost) {
                solid.overflowed = true;
                return;
            }
            out.corner[out.count] = corner;
            out.across[out.count] = across;
            ++out.count;
        };
        for (int k = 0; k < face.count; ++k) {
            const int a = face.corner[k];
            const int b = face.corner[k + 1 == face.count ? 0 : k + 1];
            const int g = face.across[k];
            if (side[a] <= 0) {
                add(a, side[a] == 0 && side[b] > 0 ? h : g);
            }
            if ((side[a] < 0 && side[b] > 0) || (side[a] > 0 && side[b] < 0)) {
                const int crossing = pooled(solid, meeting(solid.plane[face.plane], solid.plane[g], cut));
                side[crossing] = 0;
                add(crossing, side[a] < 0 ? h : g);
            }
        }
        if (out.count < 3) {
            continue;
        }
        // Its edges on the plane bound the cap, which runs along them the other way.
        for (int k = 0; k < out.count; ++k) {
            const int a = out.corner[k];
            const int b = out.corner[k + 1 == out.count ? 0 : k + 1];
            if (a != b && side[a] == 0 && side[b] == 0) {
                out.across[k] = h;
                capFrom[capEdges] = b;
                capTo[capEdges] = a;
                capAcross[capEdges] = out.plane;
                ++capEdges;
            }
        }
        solid.face[kept++] = out;
    }
    solid.faceCount = kept;
    if (capEdges < 3 || solid.faceCount == exactPlanesMost) {
        solid.overflowed = true;
        return;
    }
    ExactFace cap;
    cap.plane = h;
    int at = 0;
    for (int step = 0; step < capEdges && cap.count < exactCornersMost; ++step) {
        cap.corner[cap.count] = capFrom[at];
        cap.across[cap.count] = capAcross[at];
        ++cap.count;
        int next = -1;
        for (int e = 0; e < capEdges; ++e) {
            if (capFrom[e] == capTo[at]) {
                next = e;
            }
        }
        if (next < 0) {
            solid.overflowed = true;
            return;
        }
        if (next == 0) {
            break;
        }
        at = next;
    }
    solid.face[solid.faceCount++] = cap;
}

// Six times the solid's volume in units of 0.0001 cubed, by the divergence theorem over the cones from
// one of its corners: the exact corners, each coordinate rounded once to a double, measured in doubles.
// The volume is only printed; nothing is decided on it.
double sixfoldVolume(const ExactSolid& solid) {
    if (solid.faceCount == 0) {
        return 0;
    }
    double at[exactPoolMost][3];
    for (int i = 0; i < solid.poolCount; ++i) {
        const ExactCorner& c = solid.pool[i];
        const double w = roughly(c.w);
        at[i][0] = roughly(c.x) / w;
        at[i][1] = roughly(c.y) / w;
        at[i][2] = roughly(c.z) / w;
    }
    const double* apex = at[solid.face[0].corner[0]];
    const auto from = [apex](const double* p, double (&d)[3]) {
        d[0] = p[0] - apex[0];
        d[1] = p[1] - apex[1];
        d[2] = p[2] - apex[2];
    };
    double sixfold = 0;
    for (int f = 0; f < solid.faceCount; ++f) {
        const ExactFace& face = solid.face[f];
        double a[3];
        from(at[face.corner[0]], a);
        for (int k = 1; k + 1 < face.count; ++k) {
            double b[3];
            double c[3];
            from(at[face.corner[k]], b);
            from(at[face.corner[k + 1]], c);
            sixfold += a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) +
                       a[2] * (b[0] * c[1] - b[1] * c[0]);
        }
    }
    return sixfold;
}

// The slice's half-space in units relative to the origin: the normal from its three points, turned away
// from the keep point (which the point checks have found off the plane).
ExactPlane exactCutOf(const GridPoint (&plane)[3], const GridPoint& keep, const GridPoint& origin) {
    const auto relative = [&origin](const GridPoint& p) {
        return GridVector{p.x - origin.x, p.y - origin.y, p.z - origin.z};
    };
    const GridVector p0 = relative(plane[0]);
    const GridVector a = relative(plane[1]);
    const GridVector b = relative(plane[2]);
    const GridVector u{a.x - p0.x, a.y - p0.y, a.z - p0.z};
    const GridVector v{b.x - p0.x, b.y - p0.y, b.z - p0.z};
    GridNormal n = gridCross(u, v);
    const GridVector k = relative(keep);
    if (gridDot(n, GridVector{k.x - p0.x, k.y - p0.y, k.z - p0.z}) > 0) {
        n = {-n.x, -n.y, -n.z};
    }
    return {{n.x, n.y, n.z}, gridDot(n, p0)};
}

// The prism of a block on the grid cut by its first `slices` slices: whether anything with a volume is
// left, and six times that volume in units of 0.0001 cubed.
struct ClippedSolid {
    bool left = false;
    double sixfold = 0;
};

ClippedSolid clipOnGrid(const GridBlock& g, int slices) {
    const GridPoint& origin = g.outline[0];
    std::int64_t x[3];
    std::int64_t y[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = g.outline[i].x - origin.x;
        y[i] = g.outline[i].y - origin.y;
    }
    if (Int128{x[1]} * y[2] - Int128{y[1]} * x[2] < 0) {
        std::swap(x[1], x[2]);
        std::swap(y[1], y[2]);
    }
    ExactSolid solid;
    startExactSolid(solid, x, y, std::min<std::int64_t>(0, g.height), std::max<std::int64_t>(0, g.height));
    for (int i = 0; i < slices && solid.faceCount != 0; ++i) {
        sliceExactly(solid, exactCutOf(g.plane[i], g.keep[i], origin));
    }
    return {solid.faceCount != 0, sixfoldVolume(solid)};
}

// ---- Any other block off the grid: the prism clipped in extended precision -----------------------------


// One face of the convex solid, its corners anticlockwise seen from outside. A face gains at most one
// corner per slice and a slice's own face has at most two corners from each other face (each counted
// from both faces at an edge), so 24 leaves room for the rounding's near-duplicates.
constexpr int cornersMost = 24;

struct Polygon {
    int count = 0;
    Vector corner[cornersMost];
};

// The prism's five faces and one per slice.
constexpr int facesMost = 7;

struct Polyhedron {
    int faceCount = 0;
    Polygon face[facesMost];
};

void append(Polygon& polygon, const Vector& corner) {
    if (polygon.count < cornersMost) {
        polygon.corner[polygon.count++] = corner;
    }
}

// A corner counts as on a slicing plane within this times the solid's size (and the plane's distance
// from it). The corners are worked out with 64-bit significands, a few 1e-19 of that size off; the
// kernel's own tolerance, 1e-7 units, is 1e-8 of a face 10 units wide. A slice that keeps nothing deeper
// than this leaves nothing, one that cuts off nothing deeper leaves the solid as it was.
constexpr long double cutTolerance = 1e-15L;

// The prism in coordinates from the polyline's first vertex (the script's numbers lie far from the
// origin, the prism's size is small beside them), its corners turned anticlockwise seen from above,
// from the lower end of the extrusion to the upper.
struct Prism {
    Vector corner[3];
    long double zLow, zHigh;
    Vector centre;
    long double size;  // the distance from the centre to the farthest corner
};

Prism prismOf(const FaceBlock& block) {
    Prism prism{};
    for (int i = 0; i < 3; ++i) {
        prism.corner[i] = difference(block.outline[i], block.outline[0], false);
    }
    if (cross(prism.corner[1], prism.corner[2]).z < 0) {
        std::swap(prism.corner[1], prism.corner[2]);
    }
    prism.zLow = std::min(0.0L, block.height);
    prism.zHigh = std::max(0.0L, block.height);
    prism.centre = {(prism.corner[1].x + prism.corner[2].x) / 3, (prism.corner[1].y + prism.corner[2].y) / 3,
                    (prism.zLow + prism.zHigh) / 2};
    long double farthest = 0;
    for (const Vector& c : prism.corner) {
        const long double dx = c.x - prism.centre.x;
        const long double dy = c.y - prism.centre.y;
        farthest = std::max(farthest, dx * dx + dy * dy);
    }
    prism.size = std::sqrt(farthest + block.height * block.height / 4);
    return prism;
}

void startSolid(Polyhedron& solid, const Prism& prism) {
    const auto at = [&prism](int i, long double z) { return Vector{prism.corner[i].x, prism.corner[i].y, z}; };
    solid.faceCount = 5;
    solid.face[0].count = 3;
    solid.face[0].corner[0] = at(0, prism.zLow);
    solid.face[0].corner[1] = at(2, prism.zLow);
    solid.face[0].corner[2] = at(1, prism.zLow);
    solid.face[1].count = 3;
    solid.face[1].corner[0] = at(0, prism.zHigh);
    solid.face[1].corner[1] = at(1, prism.zHigh);
    solid.face[1].corner[2] = at(2, prism.zHigh);
    for (int i = 0; i < 3; ++i) {
        const int j = i == 2 ? 0 : i + 1;
        Polygon& wall = solid.face[2 + i];
        wall.count = 4;
        wall.corner[0] = at(i, prism.zLow);
        wall.corner[1] = at(j, prism.zLow);
        wall.corner[2] = at(j, prism.zHigh);
        wall.corner[3] = at(i, prism.zHigh);
    }
}

// A slice's plane in the prism's coordinates, its normal pointing away from the side kept.
struct Cut {
    Vector normal;
    Vector point;
    long double tolerance;  // a corner's side within this counts as on the plane
};

Cut cutOf(const ScriptSlice& slice, const FaceBlock& block, const Prism& prism) {
    Cut cut{};
    // The normal and the keep point's side as the point checks compute them.
    cut.normal = cross(difference(slice.plane[1], slice.plane[0], true),
                       difference(slice.plane[2], slice.plane[0], true));
    if (dot(cut.normal, difference(slice.keep, slice.plane[0], true)) > 0) {
        cut.normal = {-cut.normal.x, -cut.normal.y, -cut.normal.z};
    }
    cut.point = difference(slice.plane[0], block.outline[0], true);
    const Vector away = minus(cut.point, prism.centre);
    cut.tolerance =
        cutTolerance * std::sqrt(dot(cut.normal, cut.normal)) * (prism.size + std::sqrt(dot(away, away)));
    return cut;
}

long double sideOf(const Cut& cut, const Vector& p) { return dot(cut.normal, minus(p, cut.point)); }

// The point where the edge from a corner inside to one outside meets the plane, always worked out from
// the inside corner, so that the two faces at an edge find the same point.
Vector crossing(const Vector& inside, const Vector& outside, long double sideInside, long double sideOutside) {
    const long double t = sideInside / (sideInside - sideOutside);
    return {inside.x + (outside.x - inside.x) * t, inside.y + (outside.y - inside.y) * t,
            inside.z + (outside.z - inside.z) * t};
}

// The part of a face on the side kept; the points it has on the plane go to the slice's own face.
void clipFace(const Polygon& face, const Cut& cut, Polygon& kept, Polygon& onPlane) {
    long double side[cornersMost];
    for (int i = 0; i < face.count; ++i) {
        side[i] = sideOf(cut, face.corner[i]);
    }
    kept.count = 0;
    for (int i = 0; i < face.count; ++i) {
        const int j = i + 1 == face.count ? 0 : i + 1;
        if (side[i] <= 0) {
            append(kept, face.corner[i]);
            if (side[i] == 0) {
                append(onPlane, face.corner[i]);
            }
        }
        if ((side[i] < 0 && side[j] > 0) || (side[i] > 0 && side[j] < 0)) {
            const Vector point = side[i] < 0 ? crossing(face.corner[i], face.corner[j], side[i], side[j])
                                             : crossing(face.corner[j], face.corner[i], side[j], side[i]);
            append(kept, point);
            append(onPlane, point);
        }
    }
}

// Turns the slice's own face anticlockwise around its outward normal. Its points lie on the plane in
// convex position (some twice); seen along the normal's largest axis they keep that order, so they are
// sorted by their angle around their mean there.
void orderAround(Polygon& face, const Vector& normal) {
    Vector mean{0, 0, 0};
    for (int i = 0; i < face.count; ++i) {
        mean = {mean.x + face.corner[i].x, mean.y + face.corner[i].y, mean.z + face.corner[i].z};
    }
    const auto n = static_cast<long double>(face.count);
    mean = {mean.x / n, mean.y / n, mean.z / n};
    const long double ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    const int axis = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
    long double u[cornersMost];
    long double w[cornersMost];
    for (int i = 0; i < face.count; ++i) {
        const Vector d = minus(face.corner[i], mean);
        u[i] = component(d, (axis + 1) % 3);
        w[i] = component(d, (axis + 2) % 3);
    }
    // Anticlockwise from the positive u direction: the upper half turn first, then by cross product.
    const auto before = [](long double ua, long double wa, long double ub, long double wb) {
        const bool lowerA = wa < 0 || (wa == 0 && ua < 0);
        const bool lowerB = wb < 0 || (wb == 0 && ub < 0);
        if (lowerA != lowerB) {
            return lowerB;
        }
        return ua * wb - wa * ub > 0;
    };
    for (int i = 1; i < face.count; ++i) {
        const Vector corner = face.corner[i];
        const long double ui = u[i];
        const long double wi = w[i];
        int j = i;
        for (; j > 0 && before(ui, wi, u[j - 1], w[j - 1]); --j) {
            face.corner[j] = face.corner[j - 1];
            u[j] = u[j - 1];
            w[j] = w[j - 1];
        }
        face.corner[j] = corner;
        u[j] = ui;
        w[j] = wi;
    }
    // Anticlockwise in the axes after the largest is anticlockwise around that axis's positive direction.
    if (component(normal, axis) < 0) {
        std::reverse(face.corner, face.corner + face.count);
    }
}

// Keeps the part of the solid on the cut's kept side and closes it with the cut's own face. A cut that
// keeps no corner deeper than its tolerance leaves no face at all.
void slice(Polyhedron& solid, const Cut& cut) {
    bool cutsOff = false;
    bool keeps = false;
    for (int f = 0; f < solid.faceCount; ++f) {
        for (int i = 0; i < solid.face[f].count; ++i) {
            const long double side = sideOf(cut, solid.face[f].corner[i]);
            cutsOff = cutsOff || side > cut.tolerance;
            keeps = keeps || side < -cut.tolerance;
        }
    }
    if (!keeps) {
        solid.faceCount = 0;
    }
    if (!keeps || !cutsOff) {
        return;
    }
    Polygon onPlane;
    Polygon kept;
    int keptFaces = 0;
    for (int f = 0; f < solid.faceCount; ++f) {
        clipFace(solid.face[f], cut, kept, onPlane);
        if (kept.count >= 3) {
            Polygon& target = solid.face[keptFaces++];
            target.count = kept.count;
            std::copy(kept.corner, kept.corner + kept.count, target.corner);
        }
    }
    if (onPlane.count >= 3 && keptFaces < facesMost) {
        orderAround(onPlane, cut.normal);
        Polygon& target = solid.face[keptFaces++];
        target.count = onPlane.count;
        std::copy(onPlane.corner, onPlane.corner + onPlane.count, target.corner);
    }
    solid.faceCount = keptFaces;
}

// The volume by the divergence theorem: the cones from one of the solid's own corners over its faces,
// so that a small solid is measured from close by.
long double volumeOf(const Polyhedron& solid) {
    if (solid.faceCount == 0) {
        return 0;
    }
    const Vector apex = solid.face[0].corner[0];
    long double sixfold = 0;
    for (int f = 0; f < solid.faceCount; ++f) {
        const Polygon& face = solid.face[f];
        const Vector first = minus(face.corner[0], apex);
        for (int i = 1; i + 1 < face.count; ++i) {
            sixfold += dot(first, cross(minus(face.corner[i], apex), minus(face.corner[i + 1], apex)));
        }
    }
    return sixfold / 6;
}

// The volume of the prism cut by the block's first `slices` slices; 0 when nothing is left.
long double clippedVolume(const FaceBlock& block, int slices) {
    const Prism prism = prismOf(block);
    Polyhedron solid;
    startSolid(solid, prism);
    for (int i = 0; i < slices && solid.faceCount != 0; ++i) {
        slice(solid, cutOf(block.slices[i], block, prism));
    }
    const long double volume = volumeOf(solid);
    return volume > 0 ? volume : 0;
}

// Whether the prism cut by the block's first `slices` slices keeps anything with a volume.
bool anythingLeft(const FaceBlock& block, int slices) {
    if (block.grid.onGrid) {
        return clipOnGrid(block.grid, slices).left;
    }
    return clippedVolume(block, slices) > 0;
}

}  // namespace

const char* refusalText(FaceRefusal refusal) {
    switch (refusal) {
    case FaceRefusal::none: return "a solid";
    case FaceRefusal::zeroFootprint: return "footprint of zero area";
    case FaceRefusal::zeroHeight: return "extrusion of zero height";
    case FaceRefusal::collinearSlicingPoints: return "collinear slicing points";
    case FaceRefusal::keepPointOnPlane: return "keep point on the slicing plane";
    case FaceRefusal::nothingLeft: return "nothing left after slicing";
    }
    return "";
}

FaceRefusal checkPrismPoints(const FaceBlock& block) {
    if (block.grid.onGrid) {
        return checkPrismOnGrid(block.grid);
    }
    const Triangle footprint = triangleOf(block.outline, false);
    if (isCollinear(footprint)) {
        return FaceRefusal::zeroFootprint;
    }
    if (std::fabs(block.height) <= relativeTolerance * std::sqrt(footprint.longestSquared)) {
        return FaceRefusal::zeroHeight;
    }
    return FaceRefusal::none;
}

FaceRefusal checkSlicePoints(const FaceBlock& block, int index) {
    if (block.grid.onGrid) {
        return checkSliceOnGrid(block.grid, index);
    }
    const ScriptSlice& slice = block.slices[index];
    const Triangle plane = triangleOf(slice.plane, true);
    if (isCollinear(plane)) {
        return FaceRefusal::collinearSlicingPoints;
    }
    if (isOnPlane(slice.keep, slice.plane, plane)) {
        return FaceRefusal::keepPointOnPlane;
    }
    return FaceRefusal::none;
}

FaceRefusal checkFace(const FaceBlock& block, SolidVolume& volume) {
    volume = {};
    FaceRefusal refusal = checkPrismPoints(block);
    if (refusal == FaceRefusal::none) {
        refusal = checkSlicePoints(block, 0);
    }
    if (refusal == FaceRefusal::none && block.sliceCount == 2) {
        refusal = checkSlicePoints(block, 1);
        // The first slice is made before the second one's points are taken: if it left nothing, that
        // is where the CAD application stops.
        if (refusal != FaceRefusal::none && !anythingLeft(block, 1)) {
            refusal = FaceRefusal::nothingLeft;
        }
    }
    if (refusal != FaceRefusal::none) {
        return refusal;
    }
    Column column{};
    if (columnOf(block, column)) {
        volume.sixfold = columnSixfold(column);
        return FaceRefusal::none;
    }
    volume.clipped = true;
    if (block.grid.onGrid) {
        const ClippedSolid solid = clipOnGrid(block.grid, block.sliceCount);
        volume.sixfold = sixfoldOf(solid.sixfold);
        return solid.left ? FaceRefusal::none : FaceRefusal::nothingLeft;
    }
    const long double clipped = clippedVolume(block, block.sliceCount);
    volume.sixfold = sixfoldOf(static_cast<double>(clipped) * 6e12);
    return clipped > 0 ? FaceRefusal::none : FaceRefusal::nothingLeft;
}

Int128 sixfoldOf(double sixfold) { return sixfold > 0 ? static_cast<Int128>(std::nearbyint(sixfold)) : 0; }

double cubicUnits(const SolidVolume& volume) { return static_cast<double>(volume.sixfold) / 6e12; }

}  // namespace m2s::replay
