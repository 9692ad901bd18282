// The mesh: the direct body's surface as triangles for the STL (body_mesh.cpp), and as merged planar
// faces for the STEP file (direct_faces.cpp), with the faces of the unions joined to it.
//
// Input: the direct body after its analysis. Output: outward triangles; BodyFaces, solid by solid.
#pragma once

#include <cstdint>
#include <vector>

#include "body_faces.hpp"
#include "direct_body.hpp"

namespace m2s::replay {

// The direct body's lowest corner in units; false when it has none.
bool lowestCorner(const DirectBody& body, GridPoint& lowest);

// Where triangles go, one at a time: add takes nine coordinates, three corners counter-clockwise seen
// from outside (the STL writer's stream, a test's list).
struct TriangleSink {
    void* target = nullptr;
    void (*add)(void* target, const double* corners) = nullptr;
};

// The direct body's surface as triangles, turned outwards, for the STL; where only is given, the
// triangles of the columns it marks alone.
void emitTriangles(const DirectBody& body, const TriangleSink& sink,
                   const std::vector<std::uint8_t>* only = nullptr);

// A kernel's union joined to the direct body: the faces kept of it, and the body each of its solids joins.
struct JoinedFaces {
    const BodyFaces* faces = nullptr;
    std::vector<bool> kept;
    std::vector<std::uint32_t> solidBody;
};

// A coordinate the kernel computed, put back on the grid where it lies within rounding of it: the points
// where a union meets the direct body are then the very points of the direct body.
double onGrid(double coordinate);

// The direct body's faces, coplanar neighbours merged, and the kept faces of the unions joined to it,
// added to faces solid by solid: the direct body's solid b joins body bodyOfDirect[b].
void appendFaces(const DirectBody& body, BodyFaces& faces, const std::vector<std::uint32_t>& bodyOfDirect,
                 const std::vector<JoinedFaces>& joined);

// The direct body's faces alone, its solids as it numbers them.
void appendFaces(const DirectBody& body, BodyFaces& faces);

}  // namespace m2s::replay
