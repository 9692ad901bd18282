// The outline and walls: each column's outline with every vertex that lies on its edges (a wall stands
// on each stretch with no column beyond), and the heights at which the body has a point over the vertices
// where walls end at other heights, so that a wall's vertical edge there takes a corner at each of them.
// Shared by the mesh (body_mesh.cpp) and the faces (direct_faces.cpp).
//
// Input: the direct body after its analysis (columns, edges, pieces). Output: outlines, wall-end heights,
// vertical edges, as exact heights and as the coordinates written.
#pragma once

#include <cstdint>
#include <vector>

#include "body_geometry.hpp"
#include "direct_body.hpp"

namespace m2s::replay {

double coordinate(std::int64_t units);

// A height as a coordinate: exact where it is a whole number of units, as every corner's is.
double coordinate(const Height& h);

// A point of a column's outline: a plan vertex on one of its edges, and the column beyond the stretch of
// the outline from it to the next point (noColumn where a wall stands).
struct OutlinePoint {
    std::uint32_t vertex;
    std::uint32_t edge;
    std::uint32_t across;
};

// The column's outline from corner 0 on, counter-clockwise, with every vertex that lies on its edges.
void outlineOf(const DirectBody& b, std::uint32_t column, std::vector<OutlinePoint>& outline);

void pointOf(const DirectBody& b, const OutlinePoint& p, bool top, double* xyz);

bool lowerHeight(const Height& p, const Height& q);

// The heights at which the body has a point over the plan vertices where a wall ends and the pieces
// there do not all span the same heights: each vertex once, in order, its heights in order, each once.
struct VertexHeights {
    std::vector<std::uint32_t> vertices;
    std::vector<std::uint32_t> first;  // per vertex where its heights start; one more at the end
    std::vector<Height> heights;
};

VertexHeights heightsAtWallEnds(const DirectBody& b);

// The heights over a vertex strictly between low and high, in order.
void heightsBetween(const VertexHeights& h, std::uint32_t vertex, const Height& low, const Height& high,
                    std::vector<Height>& between);

bool hasOtherHeights(const VertexHeights& h, std::uint32_t vertex);

// A wall's vertical edge over an outline point, from its foot up to its top, through every height in
// between at which another piece has a point there.
void verticalEdge(const DirectBody& b, const VertexHeights& h, const OutlinePoint& p, std::vector<Height>& between,
                  std::vector<double>& chain);

}  // namespace m2s::replay
