// The body as a binary STL: the unions' triangles (where a union is joined to the direct body, those of
// the faces it keeps, their corners put back on the grid) and the direct body's, all moved by the whole
// units of the lowest corner.
//
// Input: the direct body, the unions of its overlapping groups, the join plan. Output: the file at path;
// in stl, the offset it was moved by and the triangles that single precision collapses (a file with any
// is not to be handed out).
#pragma once

#include <string>
#include <vector>

#include "body_mesh.hpp"
#include "direct_body.hpp"
#include "group_union.hpp"
#include "join_plan.hpp"
#include "stl_writer.hpp"

namespace m2s::replay {

// False with the reason where the file cannot be opened or written.
bool writeBodyStl(const char* path, const DirectBody& body, const std::vector<KernelUnion>& unions,
                  const JoinPlan& plan, StlStream& stl, std::string& error);

// The direct body's triangles into an STL stream.
TriangleSink stlSink(StlStream& stl);

}  // namespace m2s::replay
