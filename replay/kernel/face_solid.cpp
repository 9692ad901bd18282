// Building one face's solid with the kernel. Before each step the points are checked for what the step
// needs (a footprint with an area, a non-zero height, a slicing plane, a keep point off that plane) by the
// core's point checks, with one tolerance relative to the face's size, because the kernel's own tolerance
// is an absolute length and would judge a small face and a large one differently. Whatever the kernel
// still refuses, or an exception it throws, is reported as the refusal of the step it happened in.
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

namespace m2s::replay {
namespace {

gp_Pnt kernelPoint(const ScriptPoint& p) { return {doubleOf(p.x), doubleOf(p.y), doubleOf(p.z)}; }

FaceRefusal buildPrism(const FaceBlock& block, TopoDS_Shape& prism) {
    const FaceRefusal refusal = checkPrismPoints(block);
    if (refusal != FaceRefusal::none) {
        return refusal;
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
        BRepPrimAPI_MakePrism extrusion(face.Face(), gp_Vec(0, 0, doubleOf(block.height)));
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

FaceRefusal slice(const FaceBlock& block, int index, TopoDS_Shape& solid) {
    const FaceRefusal refusal = checkSlicePoints(block, index);
    const ScriptSlice& cut = block.slices[index];
    if (refusal != FaceRefusal::none) {
        return refusal;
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

FaceRefusal buildFaceSolid(const FaceBlock& given, TopoDS_Shape& solid, double& volume) {
    const FaceBlock block = withScriptPoints(given);
    solid.Nullify();
    volume = 0;
    TopoDS_Shape shape;
    FaceRefusal refusal = buildPrism(block, shape);
    for (int i = 0; i < block.sliceCount && refusal == FaceRefusal::none; ++i) {
        refusal = slice(block, i, shape);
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
