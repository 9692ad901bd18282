// Writing the body: the direct body's triangles and the unions' as a binary STL, their faces as a STEP
// file, each a step with its progress and its message where it fails.
#include "write_body.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "body_step.hpp"
#include "body_stl.hpp"

namespace m2s::replay {
namespace {

// Why no STL was written where single precision collapses triangles, and what to do.
std::string collapsedText(const StlStream& stl, const Outlying& outlying) {
    // The span and step come from the outlying faces' record, and the number of collapsed
    // triangles comes from the writer, so the message shows the scale and the damage together.
    std::string text = "no STL written: over the body's span of " + unitsText(outlying.span) +
                       " units its single-precision numbers keep corners only to steps of " +
                       unitsText(singleStep(outlying.span)) + ", and " + std::to_string(stl.collapsed) +
                       (stl.collapsed == 1 ? " triangle would collapse" : " triangles would collapse") +
                       " (corners merged or on one line, or turned over). ";
    // Only where some faces lie far from the rest are they named and their removal offered;
    // otherwise STEP is the one way out.
    if (outlying.faces > 0) {
        return text + outlyingText(outlying) + ". Remove " + (outlying.faces == 1 ? "it" : "them") +
               ", or write STEP (--step), which keeps the script's numbers";
    }
    return text + "Write STEP (--step), which keeps the script's numbers";
}

}  // namespace

// Begins a timed step, writes the file, then checks it: if any triangle collapsed, the file is
// deleted and the failure is reported as stlPrecision; otherwise the offset is shown and recorded,
// the step ends, and any mended triangles are counted in a message.
bool writeStl(const ReplayOptions& options, const Progress& progress, const DirectBody& body,
              const std::vector<KernelUnion>& unions, const JoinPlan& plan, const Outlying& outlying) {
    const Clock::time_point start = beginStep(progress, "writing the STL file");
    StlStream stl;
    std::string error;
    if (!writeBodyStl(options.stlPath, body, unions, plan, stl, error)) {
        failStep(progress, error);
        return false;
    }
    if (stl.collapsed != 0) {
        // The file was written in full before the check, so it is deleted here to leave no STL
        // with collapsed triangles.
        std::remove(options.stlPath);
        if (progress.watch != nullptr) {
            ReplayOutcome& watch = *progress.watch;
            // The page gets the same figures the message states, filled before failBody records
            // the failure.
            watch.stlSpan = outlying.span;
            watch.stlStep = singleStep(outlying.span);
            watch.stlCollapsed = stl.collapsed;
            watch.outlyingFaces = outlying.faces;
            watch.outlyingOthers = outlying.others;
            watch.outlyingFirst = outlying.first;
        }
        failBody(progress, collapsedText(stl, outlying), BodyFailure::stlPrecision);
        return false;
    }
    // Appended to the step's terminal line before endStep prints the time; %.0f fits because the
    // offset is in whole units.
    if (progress.shown) {
        std::fprintf(stderr, " (moved by %.0f,%.0f,%.0f)", stl.offset[0], stl.offset[1], stl.offset[2]);
    }
    if (progress.watch != nullptr) {
        std::copy(stl.offset, stl.offset + 3, progress.watch->stlOffset);
    }
    endStep(progress, start);
    // Printed after the step has ended, even when no progress is shown, so the count of mended
    // triangles is never lost.
    if (stl.mended != 0) {
        std::fprintf(stderr,
                     "mesh2solid-replay: %llu triangles of the united solids that single precision collapsed or "
                     "turned over are taken out or split; the STL stays closed, without crossings\n",
                     static_cast<unsigned long long>(stl.mended));
    }
    return true;
}

bool writeStep(const ReplayOptions& options, const Progress& progress, const DirectBody& body,
               const std::vector<KernelUnion>& unions, const JoinPlan& plan) {
    // Same sequence as writeStl without a precision check: a failure goes through failStep, not
    // failBody.
    const Clock::time_point start = beginStep(progress, "writing the STEP file");
    std::string error;
    if (!writeBodyStep(options.stepPath, body, unions, plan, options.step, error)) {
        failStep(progress, error);
        return false;
    }
    endStep(progress, start);
    return true;
}

}  // namespace m2s::replay
