// The unions' triangles as the STL's single-precision numbers give them, mended where the rounding
// collapses some. Where overlapping surveys cross at flat angles, or corners of two surveys lie a hair
// apart, the union has exact corners closer together than single precision tells apart. Rounded, two
// such corners become one (the triangle between them goes, its neighbours then meet each other), or a
// thin triangle's three corners fall on one line (it goes, and the neighbour across its long side is
// split at its middle corner, which lies exactly on that side). A thin triangle whose apex rounds over
// its base, so that it would face the other way, is unfolded with a neighbour facing nearly alike: the
// other diagonal of their four corners. The body is then still closed, with no triangle flat. The mended
// triangles are tested exactly, as rounded, against each other and the body's triangles nearby.
// Nothing is mended where a triangle would still face the wrong way, where a thin triangle's side is
// shared with the direct body or with more than one triangle, where a mend would run one edge twice the
// same way that did not before, or where two triangles would meet other than at a shared edge or corner:
// then the triangles are left as they are, and those that collapse or turn over are counted, so that no
// such file is handed out.
//
// Input: the unions' triangles (nine coordinates each, not yet moved), the offset the STL moves them by.
// Output: the triangles to write, as single-precision corners with their unit normals; the triangles that
// collapse or turn over where they cannot be mended.
#pragma once

#include <cstdint>
#include <vector>

#include "stl_crossings.hpp"

namespace m2s::replay {

struct SingleTriangles {
    std::vector<float> corners;   // nine per triangle, moved and rounded as the STL writes them
    std::vector<double> normals;  // three per triangle, of unit length
    std::uint64_t unmended = 0;   // triangles that collapse or turn over, where the whole was left as it was
    std::uint64_t mended = 0;     // triangles taken out or split by the mending
};

// The triangles of the rest of the body, rounded as written, whose boxes meet the box from low to high:
// where a mend is needed, the mended triangles are tested against them too.
using NearbyTriangles = void (*)(void* context, const float (&low)[3], const float (&high)[3],
                                 std::vector<ExactTriangle>& into);

SingleTriangles roundAndMend(const std::vector<double>& triangles, const double (&offset)[3],
                             NearbyTriangles nearby = nullptr, void* context = nullptr);

}  // namespace m2s::replay
