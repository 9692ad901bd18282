// The verdict on one face's block from its points alone, without the kernel. The points are checked
// first, in the order the kernel's replay checks them, each check exact on integers; then the solid is
// the triangular prism over the polyline clipped by each slice's half-space, a convex polyhedron whose
// corners are exact. The block the program writes is recognised exactly, on its grid numbers, and
// measured as a column without clipping: that is nearly every face, and it costs a few dozen operations
// after the point checks. A block off the grid is brought to one power of ten and checked the same way.
#include "face_check.hpp"

#include "column_block.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace m2s::replay {
namespace {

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

Int128 gridDot(const GridVector& a, const GridVector& b) {
    return product(a.x, b.x) + product(a.y, b.y) + product(a.z, b.z);
}

// normal . d, below 2^126.
Int128 gridDot(const GridNormal& n, const GridVector& d) {
    return product(n.x, d.x) + product(n.y, d.y) + product(n.z, d.z);
}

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
    const double x = nearestDouble(n.x), y = nearestDouble(n.y), z = nearestDouble(n.z);
    return x * x + y * y + z * z;
}

constexpr Int128 tenToThe9 = 1000000000;
constexpr Int128 tenToThe18 = tenToThe9 * tenToThe9;

// Height over longest side at most the tolerance: |normal| <= 1e-9 longest², that is
// |normal|² 10^18 <= longest⁴; seen from above the normal is upright and the test fits 128 bits.
bool isCollinearOnGrid(const GridTriangle& t, bool alongZ) {
    if (!alongZ) {
        const Int128 twiceArea = t.normal.z < 0 ? -t.normal.z : t.normal.z;
        return product(twiceArea, tenToThe9) <= t.longestSquared;
    }
    const double left = roughSquaredLength(t.normal) * 1e18;
    const double right = nearestDouble(t.longestSquared) * nearestDouble(t.longestSquared);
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
    const double roughAlong = nearestDouble(along);
    const double left = roughAlong * roughAlong * 1e18;
    const double right = nearestDouble(t.longestSquared) * roughSquaredLength(t.normal);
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
    // A height of one unit or more gives at least 10^18 on the left: below that longest² says no at once.
    if (h != 0 && footprint.longestSquared < tenToThe18) {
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
    const Int128 twiceArea = replay::cross(c.x[1] - c.x[0], c.y[1] - c.y[0], c.x[2] - c.x[0], c.y[2] - c.y[0]);
    const std::int64_t heightSum =
        c.thickness != 0 ? 3 * c.thickness : (c.top[0] - c.zBase) + (c.top[1] - c.zBase) + (c.top[2] - c.zBase);
    return product(twiceArea < 0 ? -twiceArea : twiceArea, heightSum);
}

// ---- Any other block: the prism clipped exactly by the slices' half-spaces ----------------------------

// The block's numbers are whole units (of 0.0001 on the grid; off it, of the block's own power of ten),
// below gridLimit. The solid is the intersection of at most seven half-spaces n . p <= c, each with
// integer coefficients in units relative to the polyline's first corner: the prism's bottom, top and three walls and one per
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
    int planes[3];  // three of the planes it lies on, in increasing order
    double rough[4];  // x, y, z and w near enough for the filter in sideOf
};

// The corner's numbers turned so that w is positive, and its rough copy made.
void settle(ExactCorner& c) {
    if (isNegative(c.w)) {
        c.x = -c.x;
        c.y = -c.y;
        c.z = -c.z;
        c.w = -c.w;
    }
    c.rough[0] = roughly(c.x);
    c.rough[1] = roughly(c.y);
    c.rough[2] = roughly(c.z);
    c.rough[3] = roughly(c.w);
}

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
// Corners made, the ones cut off since included: six, and at most one crossing per face in each cut.
constexpr int exactPoolMost = 32;

struct ExactSolid {
    ExactPlane plane[exactPlanesMost];
    int planeCount = 0;
    std::int64_t x[3], y[3];  // the footprint's corners, where walls meet
    ExactCorner pool[exactPoolMost];
    int poolCount = 0;
    ExactFace face[exactPlanesMost];
    int faceCount = 0;
    bool overflowed = false;  // more corners than the room kept: cannot happen for a prism and two slices
};

// n . p - c W: where the corner lies against the plane, its sign exact (W > 0). First in doubles, the
// numbers well within their range (below 2^430): each rough coordinate is within 21 rounding errors
// (u = 2^-53 of its size each) of the exact one (roughly converts and adds ten limbs), each coefficient
// within one, each product within one more, so each term within 24 u of its size; the three sums add
// u of the terms' sizes each. The computed side is thus within 27 u < 2^-48 times the sum of the terms'
// sizes of the exact side, well within the bound taken below, 2^-45 times that sum. Nearer to zero than
// that bound, the side is worked out exactly.
int sideOf(const ExactPlane& h, const ExactCorner& p) {
    const double terms[4] = {p.rough[0] * static_cast<double>(h.n[0]), p.rough[1] * static_cast<double>(h.n[1]),
                             p.rough[2] * static_cast<double>(h.n[2]), -p.rough[3] * static_cast<double>(h.c)};
    const double side = ((terms[0] + terms[1]) + terms[2]) + terms[3];
    const double size = std::fabs(terms[0]) + std::fabs(terms[1]) + std::fabs(terms[2]) + std::fabs(terms[3]);
    const double bound = size * 0x1p-45;
    if (side > bound) {
        return 1;
    }
    if (side < -bound) {
        return -1;
    }
    return signOf(p.x * h.n[0] + p.y * h.n[1] + p.z * h.n[2] - p.w * h.c);
}

bool sameCorner(const ExactCorner& a, const ExactCorner& b) {
    return a.x * b.w == b.x * a.w && a.y * b.w == b.y * a.w && a.z * b.w == b.z * a.w;
}

// a b, exact: in 128 bits where both fit 63.
WideInt times(Int128 a, Int128 b) {
    constexpr Int128 small = Int128{1} << 63;
    if (a < small && a > -small && b < small && b > -small) {
        return wideOf(a * b);
    }
    return wideOf(a) * wideOf(b);
}

struct WideVector {
    WideInt x, y, z;
};

WideVector crossOf(const ExactPlane& a, const ExactPlane& b) {
    return {times(a.n[1], b.n[2]) - times(a.n[2], b.n[1]), times(a.n[2], b.n[0]) - times(a.n[0], b.n[2]),
            times(a.n[0], b.n[1]) - times(a.n[1], b.n[0])};
}

// Where three planes meet; they are independent wherever it is asked (an edge crossing a plane). By
// Cramer's rule: W = na . (nb x nc), and the point times W is ca (nb x nc) + cb (nc x na) + cc (na x nb).
ExactCorner meeting(const ExactSolid& solid, int ia, int ib, int ic) {
    const ExactPlane& a = solid.plane[ia];
    const ExactPlane& b = solid.plane[ib];
    const ExactPlane& c = solid.plane[ic];
    int p[3] = {ia, ib, ic};
    std::sort(p, p + 3);
    ExactCorner corner;
    corner.planes[0] = p[0];
    corner.planes[1] = p[1];
    corner.planes[2] = p[2];
    // Two walls meet at a corner of the footprint, (x, y), where the third plane (not upright there)
    // has z = (c - nx x - ny y) / nz.
    if (p[0] >= 2 && p[1] <= 4) {
        const int corner0 = p[0] == 2 && p[1] == 4 ? 0 : p[1] - 2;
        const ExactPlane& third = solid.plane[p[2]];
        const std::int64_t x = solid.x[corner0];
        const std::int64_t y = solid.y[corner0];
        const Int128 w = third.n[2];
        corner.x = times(x, w);
        corner.y = times(y, w);
        corner.z = wideOf(third.c) - times(third.n[0], x) - times(third.n[1], y);
        corner.w = wideOf(w);
        settle(corner);
        return corner;
    }
    const WideVector bc = crossOf(b, c);
    const WideVector ca = crossOf(c, a);
    const WideVector ab = crossOf(a, b);
    const WideInt wa = wideOf(a.c);
    const WideInt wb = wideOf(b.c);
    const WideInt wc = wideOf(c.c);
    corner.w = bc.x * a.n[0] + bc.y * a.n[1] + bc.z * a.n[2];
    corner.x = bc.x * wa + ca.x * wb + ab.x * wc;
    corner.y = bc.y * wa + ca.y * wb + ab.y * wc;
    corner.z = bc.z * wa + ca.z * wb + ab.z * wc;
    settle(corner);
    return corner;
}

// The index in the pool of the corner where three planes meet, added when it is new: a crossing of the
// plane being cut by (c), the same as a corner already made from the same three planes, or else as one
// on that plane (side 0) at the same point, such as a corner of the prism the plane passes through.
int pooled(ExactSolid& solid, int a, int b, int c, const int* side) {
    int p[3] = {a, b, c};
    std::sort(p, p + 3);
    for (int i = 0; i < solid.poolCount; ++i) {
        const ExactCorner& known = solid.pool[i];
        if (known.planes[0] == p[0] && known.planes[1] == p[1] && known.planes[2] == p[2]) {
            return i;
        }
    }
    const ExactCorner corner = meeting(solid, a, b, c);
    for (int i = 0; i < solid.poolCount; ++i) {
        if (side[i] == 0 && sameCorner(solid.pool[i], corner)) {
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

int addPlane(ExactSolid& solid, const Int128 (&n)[3], Int128 c) {
    ExactPlane& p = solid.plane[solid.planeCount];
    p = {{n[0], n[1], n[2]}, c};
    return solid.planeCount++;
}

// The prism over the footprint (corners relative to the first, anticlockwise seen from above) from zLow
// to zHigh: planes 0 bottom, 1 top, 2 to 4 the walls, wall i on the edge from corner i to corner i + 1.
void startExactSolid(ExactSolid& solid, const std::int64_t (&x)[3], const std::int64_t (&y)[3], std::int64_t zLow,
                     std::int64_t zHigh) {
    for (int i = 0; i < 3; ++i) {
        solid.x[i] = x[i];
        solid.y[i] = y[i];
    }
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
        const int before = i == 0 ? 2 : i - 1;
        const int walls[2] = {std::min(2 + before, 2 + i), std::max(2 + before, 2 + i)};
        low[i] = solid.poolCount++;
        solid.pool[low[i]] = {wideOf(x[i]), wideOf(y[i]), wideOf(zLow), wideOf(1), {0, walls[0], walls[1]}, {}};
        settle(solid.pool[low[i]]);
        high[i] = solid.poolCount++;
        solid.pool[high[i]] = {wideOf(x[i]), wideOf(y[i]), wideOf(zHigh), wideOf(1), {1, walls[0], walls[1]}, {}};
        settle(solid.pool[high[i]]);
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
    for (int& s : side) {
        s = 2;  // not a corner of the solid (any more, or yet)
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
                const int crossing = pooled(solid, face.plane, g, h, side);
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

// Six times the solid's volume in the block's units cubed, by the divergence theorem over the cones from
// one of its corners: the exact corners, each coordinate rounded once to a double, measured in doubles.
// The volume is only printed; nothing is decided on it.
double sixfoldVolume(const ExactSolid& solid) {
    if (solid.faceCount == 0) {
        return 0;
    }
    double at[exactPoolMost][3];
    for (int i = 0; i < solid.poolCount; ++i) {
        const ExactCorner& c = solid.pool[i];
        at[i][0] = c.rough[0] / c.rough[3];
        at[i][1] = c.rough[1] / c.rough[3];
        at[i][2] = c.rough[2] / c.rough[3];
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

// The prism of a block in whole units cut by its first `slices` slices: whether anything with a volume
// is left, and six times that volume in those units cubed.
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

// ---- A block off the grid: its decimals at one power of ten --------------------------------------------

// The block's numbers as whole units of 10^-decimals, relative to the polyline's first corner (every
// check and the clipping depend on differences alone, the height aside): the finest power of ten that
// holds every number exactly, unless some difference would then reach gridLimit; then the finest at
// which they all stay below it, each number rounded to it (to the nearest, half away from zero).
struct ScaledBlock {
    GridBlock grid;
    int decimals = 4;
};

// digits 10^(exponent + decimals), rounded; false when it does not fit 2^100.
bool scaled(const Decimal& number, int decimals, Int128& out) {
    int shift = number.exponent + decimals;
    Int128 value = number.digits;
    constexpr Int128 limit = Int128{1} << 100;
    for (; shift > 0; --shift) {
        value *= 10;
        if (value >= limit || value <= -limit) {
            return false;
        }
    }
    if (shift < 0) {
        Int128 divisor = 1;
        for (; shift < 0 && divisor < limit; ++shift) {
            divisor *= 10;
        }
        const Int128 size = value < 0 ? -value : value;
        const Int128 rounded = (size + divisor / 2) / divisor;
        value = value < 0 ? -rounded : rounded;
    }
    out = value;
    return true;
}

bool scaledAt(const FaceBlock& block, int decimals, GridBlock& g) {
    const ScriptPoint& origin = block.outline[0];
    Int128 o[3];
    if (!scaled(origin.x, decimals, o[0]) || !scaled(origin.y, decimals, o[1]) || !scaled(origin.z, decimals, o[2])) {
        return false;
    }
    const auto take = [&](const Decimal& number, int axis, std::int64_t& out) {
        Int128 v = 0;
        if (!scaled(number, decimals, v)) {
            return false;
        }
        v -= axis < 0 ? 0 : o[axis];
        if (v >= gridLimit || v <= -gridLimit) {
            return false;
        }
        out = static_cast<std::int64_t>(v);
        return true;
    };
    const auto point = [&take](const ScriptPoint& p, GridPoint& out) {
        return take(p.x, 0, out.x) && take(p.y, 1, out.y) && take(p.z, 2, out.z);
    };
    bool fits = take(block.height, -1, g.height);
    for (int i = 0; i < 3 && fits; ++i) {
        fits = take(block.outline[i].x, 0, g.outline[i].x) && take(block.outline[i].y, 1, g.outline[i].y);
        g.outline[i].z = 0;
    }
    for (int n = 0; n < block.sliceCount && fits; ++n) {
        for (int i = 0; i < 3 && fits; ++i) {
            fits = point(block.slices[n].plane[i], g.plane[n][i]);
        }
        fits = fits && point(block.slices[n].keep, g.keep[n]);
    }
    return fits;
}

ScaledBlock scaledBlockOf(const FaceBlock& block) {
    int finest = 0;
    const auto widen = [&finest](const Decimal& number) { finest = std::max(finest, -number.exponent); };
    widen(block.height);
    for (int i = 0; i < 3; ++i) {
        widen(block.outline[i].x);
        widen(block.outline[i].y);
    }
    widen(block.outline[0].z);
    for (int n = 0; n < block.sliceCount; ++n) {
        for (const ScriptPoint& p : block.slices[n].plane) {
            widen(p.x);
            widen(p.y);
            widen(p.z);
        }
        widen(block.slices[n].keep.x);
        widen(block.slices[n].keep.y);
        widen(block.slices[n].keep.z);
    }
    ScaledBlock s;
    // The reader keeps at most 18 digits before the point: at 10^18 every number is below 5 units.
    for (s.decimals = finest; s.decimals > -18 && !scaledAt(block, s.decimals, s.grid); --s.decimals) {
    }
    if (s.decimals == -18) {
        scaledAt(block, s.decimals, s.grid);
    }
    s.grid.onGrid = true;
    return s;
}

// Six times a volume in units of 10^-decimals cubed, in units of 0.0001 cubed.
double inGridUnits(double sixfold, int decimals) {
    for (int d = decimals; d > 4; --d) {
        sixfold /= 1000;
    }
    for (int d = decimals; d < 4; ++d) {
        sixfold *= 1000;
    }
    return sixfold;
}

// Whether the prism cut by the block's first `slices` slices keeps anything with a volume.
bool anythingLeft(const FaceBlock& block, int slices) {
    if (block.grid.onGrid) {
        return clipOnGrid(block.grid, slices).left;
    }
    return clipOnGrid(scaledBlockOf(block).grid, slices).left;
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
    return checkPrismOnGrid(scaledBlockOf(block).grid);
}

FaceRefusal checkSlicePoints(const FaceBlock& block, int index) {
    if (block.grid.onGrid) {
        return checkSliceOnGrid(block.grid, index);
    }
    return checkSliceOnGrid(scaledBlockOf(block).grid, index);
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
    const ScaledBlock scaled = scaledBlockOf(block);
    const ClippedSolid solid = clipOnGrid(scaled.grid, block.sliceCount);
    volume.sixfold = sixfoldOf(inGridUnits(solid.sixfold, scaled.decimals));
    return solid.left ? FaceRefusal::none : FaceRefusal::nothingLeft;
}

Int128 sixfoldOf(double sixfold) { return sixfold > 0 ? static_cast<Int128>(std::nearbyint(sixfold)) : 0; }

double cubicUnits(const SolidVolume& volume) { return static_cast<double>(volume.sixfold) / 6e12; }

}  // namespace m2s::replay
