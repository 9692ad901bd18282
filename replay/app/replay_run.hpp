// The replay from start to end: the command line, the faces one by one, the body and the summary.
#pragma once

#include <cstddef>

#include "direct_body.hpp"
#include "group_union.hpp"
#include "replay_options.hpp"
#include "replay_report.hpp"
#include "step_writer.hpp"

namespace m2s::replay {

// What differs between the programs that run the replay (the tool with the geometry kernel, the tool
// without it, the page's module): each fills this record in and hands it to the run. Its defaults are
// the plain tool's.
struct ReplayHost {
    // The kernel's part, where the program has it: the whole replay of --kernel, and the union of a group
    // whose numbers lie off the grid. Null where it has none: --kernel is refused, and such a group is
    // united exactly like any other.
    int (*kernelReplay)(const ReplayOptions& options, ReplayOutcome* watch) = nullptr;
    KernelUnite kernelUnion = nullptr;
    // Whether a large script's halves are read side by side, on a second thread.
    bool threads = true;
    // The STEP writer's numbers where the standard library has no shortest conversion (see step_writer.hpp).
    ExponentialForm exponentialForm = nullptr;
    // What the run gives as data as it goes (the page's progress and results); null: text alone.
    ReplayOutcome* watch = nullptr;
    // The largest set of touching solids that is united whole; a larger one sends only the overlapping
    // solids and a ring around them, joined to the direct body (the tests set 0 to try that way).
    std::size_t largestWholeGroup = defaultWholeGroup;
};

// Runs the replay on the command line's arguments; returns the exit status.
int runReplay(int argc, char** argv, const ReplayHost& host);

}  // namespace m2s::replay
