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

// ---- Any other block: the prism clipped by the slices' half-spaces ------------------------------------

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
long double clippedVolume(const FaceBlock& given, int slices) {
    const FaceBlock block = withScriptPoints(given);
    const Prism prism = prismOf(block);
    Polyhedron solid;
    startSolid(solid, prism);
    for (int i = 0; i < slices && solid.faceCount != 0; ++i) {
        slice(solid, cutOf(block.slices[i], block, prism));
    }
    const long double volume = volumeOf(solid);
    return volume > 0 ? volume : 0;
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
        if (refusal != FaceRefusal::none && clippedVolume(block, 1) == 0) {
            refusal = FaceRefusal::nothingLeft;
        }
    }
    if (refusal != FaceRefusal::none) {
        return refusal;
    }
    Column column{};
    if (columnOf(block, column)) {
        volume.columnSixfold = columnSixfold(column);
        return FaceRefusal::none;
    }
    volume.clipped = clippedVolume(block, block.sliceCount);
    volume.anyClipped = true;
    return volume.clipped > 0 ? FaceRefusal::none : FaceRefusal::nothingLeft;
}

double cubicUnits(const SolidVolume& volume) {
    return static_cast<double>(volume.columnSixfold) / 6e12 + static_cast<double>(volume.clipped);
}

}  // namespace m2s::replay
