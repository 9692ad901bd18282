// The verdict on one face's block from its points alone, without the kernel. The points are checked
// first, in the order and the extended precision the kernel's replay checks them; then the solid is the
// triangular prism over the polyline clipped by each slice's half-space, a convex polyhedron measured by
// its faces. The block the program writes is recognised exactly, on its grid numbers, and measured as a
// column without clipping: that is nearly every face, and it costs a few dozen operations after the
// point checks.
#include "face_check.hpp"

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

// ---- The block the program writes: a column under the face, or a slab --------------------------------

// The block as the program writes it, judged on its exact grid numbers: the first slice through the
// face's corners over the polyline's own corners, all above the base and not above the prism's top,
// keeping the point under the third corner at the base; the second, if any, through the same corners
// lowered by one thickness, none below the base, keeping a point above it over the third corner. The
// solid is then the column between the base and the face's plane (or the slab between the two planes),
// and its volume the footprint's area times the mean of the column's heights at the corners.
bool columnVolume(const FaceBlock& block, long double& volume) {
    const GridBlock& grid = block.grid;
    if (!grid.onGrid) {
        return false;
    }
    const GridPoint(&corner)[3] = grid.outline;
    const std::int64_t base = corner[0].z;
    const std::int64_t top = base + grid.height;
    const GridPoint(&face)[3] = grid.plane[0];
    for (int i = 0; i < 3; ++i) {
        if (corner[i].z != base || face[i].x != corner[i].x || face[i].y != corner[i].y || face[i].z <= base ||
            face[i].z > top) {
            return false;
        }
    }
    if (grid.keep[0].x != corner[2].x || grid.keep[0].y != corner[2].y || grid.keep[0].z != base) {
        return false;
    }
    std::int64_t heightSum = (face[0].z - base) + (face[1].z - base) + (face[2].z - base);
    if (block.sliceCount == 2) {
        const GridPoint(&lowered)[3] = grid.plane[1];
        const std::int64_t thickness = face[0].z - lowered[0].z;
        if (thickness <= 0) {
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            if (lowered[i].x != corner[i].x || lowered[i].y != corner[i].y ||
                face[i].z - lowered[i].z != thickness || lowered[i].z < base) {
                return false;
            }
        }
        if (grid.keep[1].x != corner[2].x || grid.keep[1].y != corner[2].y || grid.keep[1].z <= lowered[2].z) {
            return false;
        }
        heightSum = 3 * thickness;
    }
    // The differences are exact in the 64-bit significand; units of 0.0001 make 1e-12 of a cubic unit.
    const auto dx1 = static_cast<long double>(corner[1].x - corner[0].x);
    const auto dy1 = static_cast<long double>(corner[1].y - corner[0].y);
    const auto dx2 = static_cast<long double>(corner[2].x - corner[0].x);
    const auto dy2 = static_cast<long double>(corner[2].y - corner[0].y);
    const long double twiceArea = std::fabs(dx1 * dy2 - dy1 * dx2);
    volume = twiceArea * static_cast<long double>(heightSum) / 6e12L;
    return true;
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
    const Triangle footprint = triangleOf(block.outline, false);
    if (isCollinear(footprint)) {
        return FaceRefusal::zeroFootprint;
    }
    if (std::fabs(block.height) <= relativeTolerance * std::sqrt(footprint.longestSquared)) {
        return FaceRefusal::zeroHeight;
    }
    return FaceRefusal::none;
}

FaceRefusal checkSlicePoints(const ScriptSlice& slice) {
    const Triangle plane = triangleOf(slice.plane, true);
    if (isCollinear(plane)) {
        return FaceRefusal::collinearSlicingPoints;
    }
    if (isOnPlane(slice.keep, slice.plane, plane)) {
        return FaceRefusal::keepPointOnPlane;
    }
    return FaceRefusal::none;
}

FaceRefusal checkFace(const FaceBlock& block, long double& volume) {
    volume = 0;
    FaceRefusal refusal = checkPrismPoints(block);
    if (refusal == FaceRefusal::none) {
        refusal = checkSlicePoints(block.slices[0]);
    }
    if (refusal == FaceRefusal::none && block.sliceCount == 2) {
        refusal = checkSlicePoints(block.slices[1]);
        // The first slice is made before the second one's points are taken: if it left nothing, that
        // is where the CAD application stops.
        if (refusal != FaceRefusal::none && clippedVolume(block, 1) == 0) {
            refusal = FaceRefusal::nothingLeft;
        }
    }
    if (refusal != FaceRefusal::none) {
        return refusal;
    }
    if (columnVolume(block, volume)) {
        return FaceRefusal::none;
    }
    volume = clippedVolume(block, block.sliceCount);
    return volume > 0 ? FaceRefusal::none : FaceRefusal::nothingLeft;
}

}  // namespace m2s::replay
