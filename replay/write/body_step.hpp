// The body as a STEP file: the unions that stand apart, solid by solid, then the direct body's faces
// (coplanar neighbours merged) with the kept faces of the unions joined to it.
//
// Input: the direct body, the unions of its overlapping groups, the join plan, the file's options.
// Output: the file at path.
#pragma once

#include <string>
#include <vector>

#include "direct_body.hpp"
#include "group_union.hpp"
#include "join_plan.hpp"
#include "step_writer.hpp"

namespace m2s::replay {

// False with the reason where the file cannot be written.
bool writeBodyStep(const char* path, const DirectBody& body, const std::vector<KernelUnion>& unions,
                   const JoinPlan& plan, const StepFileOptions& options, std::string& error);

}  // namespace m2s::replay
