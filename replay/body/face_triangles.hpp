// A planar face's triangles made well shaped: where a face's mesh holds a sliver (three corners of its
// outline nearly in a line, taken as one triangle), a diagonal flipped inside the face gives two triangles
// of real height instead. The outline is kept as it is, so the face still meets its neighbours edge for
// edge.
#pragma once

#include <cstdint>
#include <vector>

namespace m2s::replay {

// points: x, y, z of each node; triangles: three node numbers each, all turned the same way round.
// An inner edge (met by two of the triangles) is flipped where the quadrilateral around it is convex in
// the face's plane and the flip raises the lower altitude of its two triangles; edges met once (the
// face's outline) are never changed, nor are the nodes.
// Returns the number of flips made.
std::size_t improveFaceTriangles(const std::vector<double>& points, std::vector<std::uint32_t>& triangles);

}  // namespace m2s::replay
