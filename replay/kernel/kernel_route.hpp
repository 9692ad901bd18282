// What the replay asks of the geometry kernel, in the tool built with one (kernel_main.cpp hands these
// to the run): the per-face replay of --kernel, and the union of a group of solids whose numbers lie off
// the grid, which the exact union cannot place.
#pragma once

#include <string>
#include <vector>

#include "group_union.hpp"
#include "replay_options.hpp"
#include "replay_report.hpp"
#include "script_reader.hpp"

namespace m2s::replay {

// The whole replay in the kernel, as --kernel asks: every face's solid built by the kernel, fused and
// written by it. Returns the exit status; prints the report and the summary itself, and fills watch
// where there is one.
int runKernelReplay(const ReplayOptions& options, ReplayOutcome* watch);

// The union of the solids of these blocks, built and fused by the kernel (see KernelUnite).
bool unionInKernel(const std::vector<FaceBlock>& blocks, bool wantFaces, bool wantTriangles, bool apart,
                   KernelUnion& result, std::string& error);

}  // namespace m2s::replay
