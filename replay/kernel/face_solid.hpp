// One face's solid, built by the geometry kernel the way the CAD application builds it from the block:
// the closed polyline as a planar face, its prism along +Z, and each slice as the common part with the
// half-space on the keep point's side of the plane. A face that gives no solid gets the reason the CAD
// application would stop at.
#pragma once

#include <TopoDS_Shape.hxx>

#include "script_reader.hpp"

namespace m2s::replay {

// Three points count as collinear (two or three equal points included) when the triangle they span is
// no higher than this times its longest side; a keep point counts as on the plane within this times the
// longest side of the slicing triangle, and a height as zero within this times the footprint's longest
// side. The checks are made in extended precision on the numbers as read.
constexpr long double relativeTolerance = 1e-9L;

enum class FaceRefusal {
    none,
    zeroFootprint,     // the extrusion is refused
    zeroHeight,        // the extrusion is refused
    collinearSlicingPoints,
    keepPointOnPlane,
    nothingLeft,
};

// The reason as the report names it.
const char* refusalText(FaceRefusal refusal);

// Builds the face's solid and its volume; on a refusal solid is left null and volume 0.
FaceRefusal buildFaceSolid(const FaceBlock& block, TopoDS_Shape& solid, double& volume);

}  // namespace m2s::replay
