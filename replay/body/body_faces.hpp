// The body as planar faces bounded by straight edges, solid by solid: what the STEP writer writes.
// Corners are shared by index; every edge of a solid appears in exactly two of its faces' loops, once
// in each direction, so that each solid is a closed shell.
#pragma once

#include <cstdint>
#include <vector>

namespace m2s::replay {

struct BodyPoint {
    double x = 0;
    double y = 0;
    double z = 0;
};

// A loop: a range of loopCorners, the corners in order. A face's outer loop runs counter-clockwise
// seen from outside the solid (against its normal's view: the normal points at the viewer); its holes
// run the other way.
struct BodyLoop {
    std::uint32_t firstCorner = 0;
    std::uint32_t cornerCount = 0;
};

// A face: a range of loops, the outer one first, then its holes; and its outward unit normal.
struct BodyFace {
    std::uint32_t firstLoop = 0;
    std::uint32_t loopCount = 0;
    double normal[3] = {0, 0, 0};
};

// A solid: a range of faces. A cavity inside a solid is a shell of its own, its faces turned outwards
// from the solid as well (into the cavity): voidOf names the solid whose cavity it is.
struct BodySolid {
    std::uint32_t firstFace = 0;
    std::uint32_t faceCount = 0;
    std::uint32_t voidOf = UINT32_MAX;
};

struct BodyFaces {
    std::vector<BodyPoint> points;
    std::vector<std::uint32_t> loopCorners;  // indices into points
    std::vector<BodyLoop> loops;
    std::vector<BodyFace> faces;
    std::vector<BodySolid> solids;
};

}  // namespace m2s::replay
