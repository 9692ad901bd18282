// Writing the body as the options ask: STL, STEP.
#pragma once

#include <vector>

#include "body_mesh.hpp"
#include "direct_body.hpp"
#include "face_places.hpp"
#include "join_plan.hpp"
#include "group_union.hpp"
#include "replay_options.hpp"
#include "replay_report.hpp"

namespace m2s::replay {

// The body as a binary STL, moved by the whole units of its lowest corner; false (after a message) where
// it cannot be written, or where single precision would collapse its triangles (then no file is left).
bool writeStl(const ReplayOptions& options, const Progress& progress, const DirectBody& body,
              const std::vector<KernelUnion>& unions, const JoinPlan& plan, const Outlying& outlying);

// The body as a STEP file; false (after a message) where it cannot be written.
bool writeStep(const ReplayOptions& options, const Progress& progress, const DirectBody& body,
               const std::vector<KernelUnion>& unions, const JoinPlan& plan);

}  // namespace m2s::replay
