// The verdict on one face's block, made on its points alone: whether the CAD application would build a
// solid from it, and if so the solid's volume. The same five reasons the kernel's replay gives, with one
// tolerance relative to the face's size, and every decision exact.
//
// Input: one face's block. Output: why it gives no solid (FaceRefusal), or its volume.
#pragma once

#include "exact_wide.hpp"
#include "script_reader.hpp"

namespace m2s::replay {

// Three points count as collinear (two or three equal points included) when the triangle they span is
// no higher than this times its longest side; a keep point counts as on the plane within this times the
// longest side of the slicing triangle, and a height as zero within this times the footprint's longest
// side. Every check is exact: on the grid on the whole units, off it on the numbers as written, brought
// to one power of ten.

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

// The checks made on the points before each step, in the order the kernel's replay makes them too: the
// prism's (zeroFootprint, zeroHeight) before the extrusion, a slice's (collinearSlicingPoints,
// keepPointOnPlane) before that slice; none when the step may go ahead.
FaceRefusal checkPrismPoints(const FaceBlock& block);
FaceRefusal checkSlicePoints(const FaceBlock& block, int index);

// A solid's volume, six times it in units of 0.0001 cubed: a column's exact; a clipped solid's measured
// on its exact corners and rounded once to a whole number of those units.
struct SolidVolume {
    Int128 sixfold = 0;
    bool clipped = false;  // measured as the clipped prism, not as a column
};

// The face's verdict and, when it gives a solid, that solid's volume (0 otherwise): the prism over the
// polyline from its Z through the extrusion height, cut by each slice to the keep point's side.
FaceRefusal checkFace(const FaceBlock& block, SolidVolume& volume);

// The volume in cubic units, near enough for a comparison.
double cubicUnits(const SolidVolume& volume);

// Six times a volume in units of 0.0001 cubed, given as a number, rounded to a whole one (0 when it is
// not positive).
Int128 sixfoldOf(double sixfold);

}  // namespace m2s::replay
