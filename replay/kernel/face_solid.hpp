// One face's solid, built by the geometry kernel the way the CAD application builds it from the block:
// the closed polyline as a planar face, its prism along +Z, and each slice as the common part with the
// half-space on the keep point's side of the plane. A face that gives no solid gets the reason the CAD
// application would stop at.
#pragma once

#include <TopoDS_Shape.hxx>

#include "face_check.hpp"

namespace m2s::replay {

// Builds the face's solid and its volume; on a refusal solid is left null and volume 0.
FaceRefusal buildFaceSolid(const FaceBlock& block, TopoDS_Shape& solid, double& volume);

}  // namespace m2s::replay
