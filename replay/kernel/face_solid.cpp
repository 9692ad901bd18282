// Building one face's solid with the kernel. Before each step the points are checked for what the step
// needs (a footprint with an area, a non-zero height, a slicing plane, a keep point off that plane), with
// one tolerance relative to the face's size, because the kernel's own tolerance is an absolute length
// and would judge a small face and a large one differently. Whatever the kernel still refuses, or an
// exception it throws, is reported as the refusal of the step it happened in.
#include "face_solid.hpp"

#include <BRepAlgoAPI_Common.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeHalfSpace.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <GProp_GProps.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <gce_MakePln.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>

#include <algorithm>
#include <cmath>

namespace m2s::replay {
namespace {

// The checks' own vectors, in the 80-bit precision the points are read in: the kernel's vectors are
// doubles, whose ulp at survey coordinates (about 1e-10 at 512345) is a tenth of the tolerance for a
// face one unit wide, too coarse to judge faces near the tolerance the same on every side of it.
struct Vector {
    long double x, y, z;
};

Vector difference(const ScriptPoint& a, const ScriptPoint& b, bool alongZ) {
    return {a.x - b.x, a.y - b.y, alongZ ? a.z - b.z : 0.0L};
}

long double dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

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

gp_Pnt kernelPoint(const ScriptPoint& p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z)};
}

FaceRefusal buildPrism(const FaceBlock& block, TopoDS_Shape& prism) {
    const Triangle footprint = triangleOf(block.outline, false);
    if (isCollinear(footprint)) {
        return FaceRefusal::zeroFootprint;
    }
    if (std::fabs(block.height) <= relativeTolerance * std::sqrt(footprint.longestSquared)) {
        return FaceRefusal::zeroHeight;
    }
    try {
        BRepBuilderAPI_MakePolygon outline(kernelPoint(block.outline[0]), kernelPoint(block.outline[1]),
                                           kernelPoint(block.outline[2]), Standard_True);
        if (!outline.IsDone()) {
            return FaceRefusal::zeroFootprint;
        }
        BRepBuilderAPI_MakeFace face(outline.Wire(), Standard_True);
        if (!face.IsDone()) {
            return FaceRefusal::zeroFootprint;
        }
        BRepPrimAPI_MakePrism extrusion(face.Face(), gp_Vec(0, 0, static_cast<double>(block.height)));
        if (!extrusion.IsDone()) {
            return FaceRefusal::zeroFootprint;
        }
        prism = extrusion.Shape();
    } catch (const Standard_Failure&) {
        return FaceRefusal::zeroFootprint;
    }
    return FaceRefusal::none;
}

// The first solid of a result, null when it holds none.
TopoDS_Shape firstSolid(const TopoDS_Shape& shape) {
    TopExp_Explorer solids(shape, TopAbs_SOLID);
    return solids.More() ? solids.Current() : TopoDS_Shape();
}

FaceRefusal slice(const ScriptSlice& cut, TopoDS_Shape& solid) {
    const Triangle plane = triangleOf(cut.plane, true);
    if (isCollinear(plane)) {
        return FaceRefusal::collinearSlicingPoints;
    }
    if (isOnPlane(cut.keep, cut.plane, plane)) {
        return FaceRefusal::keepPointOnPlane;
    }
    try {
        gce_MakePln planeThrough(kernelPoint(cut.plane[0]), kernelPoint(cut.plane[1]), kernelPoint(cut.plane[2]));
        if (!planeThrough.IsDone()) {
            return FaceRefusal::collinearSlicingPoints;
        }
        BRepBuilderAPI_MakeFace planeFace(planeThrough.Value());
        if (!planeFace.IsDone()) {
            return FaceRefusal::collinearSlicingPoints;
        }
        BRepPrimAPI_MakeHalfSpace kept(planeFace.Face(), kernelPoint(cut.keep));
        if (!kept.IsDone()) {
            return FaceRefusal::keepPointOnPlane;
        }
        TopTools_ListOfShape objects;
        TopTools_ListOfShape tools;
        objects.Append(solid);
        tools.Append(kept.Solid());
        BRepAlgoAPI_Common common;
        common.SetArguments(objects);
        common.SetTools(tools);
        common.SetRunParallel(Standard_False);
        common.SetToFillHistory(Standard_False);
        common.SetCheckInverted(Standard_False);
        common.Build();
        if (common.HasErrors()) {
            return FaceRefusal::nothingLeft;
        }
        solid = firstSolid(common.Shape());
    } catch (const Standard_Failure&) {
        return FaceRefusal::nothingLeft;
    }
    return solid.IsNull() ? FaceRefusal::nothingLeft : FaceRefusal::none;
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

FaceRefusal buildFaceSolid(const FaceBlock& block, TopoDS_Shape& solid, double& volume) {
    solid.Nullify();
    volume = 0;
    TopoDS_Shape shape;
    FaceRefusal refusal = buildPrism(block, shape);
    for (int i = 0; i < block.sliceCount && refusal == FaceRefusal::none; ++i) {
        refusal = slice(block.slices[i], shape);
    }
    if (refusal != FaceRefusal::none) {
        return refusal;
    }
    GProp_GProps properties;
    BRepGProp::VolumeProperties(shape, properties);
    if (!(properties.Mass() > 0)) {
        return FaceRefusal::nothingLeft;
    }
    solid = shape;
    volume = properties.Mass();
    return FaceRefusal::none;
}

}  // namespace m2s::replay
