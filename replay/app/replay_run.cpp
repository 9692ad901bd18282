// The replay's run: reads the command line, checks the script face by face on the points, names every
// face that gives no solid, then builds and writes the body where asked, and ends with the summary line.
// The stages in order: the script's one pass (faces read, checked, collected as columns), the direct
// body's analysis, the union of each group of overlapping solids, how the unions join the direct body,
// the writers. Progress goes to standard error only when a person is watching it there.
#include "replay_run.hpp"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "direct_body.hpp"
#include "face_places.hpp"
#include "join_plan.hpp"
#include "group_union.hpp"
#include "prism_union.hpp"
#include "replay_report.hpp"
#include "script_pass.hpp"
#include "script_reader.hpp"
#include "write_body.hpp"

namespace m2s::replay {
namespace {

// The faces a group of the kernel's starts with, for a message: "face 7 (its footprint overlaps another
// face's) and 3 more".
std::string describeGroup(const KernelGroup& group) {
    std::string text = "face " + std::to_string(group.firstFace) + " (" + kernelReasonText(group.reason) + ")";
    if (group.faces.size() > 1) {
        text += " and " + std::to_string(group.faces.size() - 1) + " more";
    }
    return text;
}

// Whether a group holds a block with numbers off the grid (only in a script edited by hand), which the
// exact union cannot place: the kernel, where there is one, unites such a group.
bool offGrid(const KernelGroup& group) {
    for (const FaceBlock& block : group.blocks) {
        if (!block.grid.onGrid) {
            return true;
        }
    }
    return false;
}

// The groups of overlapping solids, each united exactly; false (after a message) where that fails.
bool uniteOverlaps(const ReplayOptions& options, const ReplayHost& host, const Progress& progress,
                   const DirectBody& body, std::vector<KernelUnion>& unions) {
    std::size_t faces = 0;
    for (const KernelGroup& group : body.kernelGroups) {
        faces += group.faces.size();
    }
    clearProgress(progress);
    const std::size_t groups = body.kernelGroups.size();
    std::fprintf(stderr, "mesh2solid-replay: %zu faces in %zu group%s are united as overlapping solids, first %s\n",
                 faces, groups, groups == 1 ? "" : "s", describeGroup(body.kernelGroups.front()).c_str());
    const Clock::time_point start = beginStep(progress, "uniting overlapping solids");
    unions.resize(body.kernelGroups.size());
    for (std::size_t g = 0; g < body.kernelGroups.size(); ++g) {
        std::string error;
        const KernelGroup& group = body.kernelGroups[g];
        const bool united = offGrid(group) && host.kernelUnion != nullptr
                                ? host.kernelUnion(group.blocks, options.stepPath != nullptr || group.joined,
                                                options.stlPath != nullptr || group.joined, group.joined, unions[g],
                                                error)
                                : unionOfPrisms(group.blocks, unions[g], error, group.touching,
                                                group.joined ? group.keep : std::vector<std::uint8_t>{},
                                                host.threads);
        if (!united) {
            failStep(progress, error);
            return false;
        }
    }
    endStep(progress, start);
    return true;
}

// Builds the body (or, without --fuse, the solids one by one) and writes what the options ask for;
// false (after a message) when that fails.
bool makeBody(const ReplayOptions& options, const ReplayHost& host, const Progress& progress, BodySolids& solids,
              const Outlying& outlying, long long& bodies) {
    const Clock::time_point start = beginStep(progress, options.fuse ? "building the body" : "building the solids");
    DirectBody body;
    analyseBody(solids, body, !options.fuse, host.largestWholeGroup, host.threads);
    endStep(progress, start);
    if (body.duplicates != 0) {
        clearProgress(progress);
        std::fprintf(stderr, "mesh2solid-replay: %" PRIu64 " faces repeat another exactly and are built once\n",
                     body.duplicates);
    }
    std::vector<KernelUnion> unions;
    if (!body.kernelGroups.empty() && !uniteOverlaps(options, host, progress, body, unions)) {
        return false;
    }
    const JoinPlan plan = planJoin(body, unions);
    bodies = plan.bodies;
    // The STEP file is written even where the STL is not.
    const bool stl = options.stlPath == nullptr || writeStl(options, progress, body, unions, plan, outlying);
    const bool step = options.stepPath == nullptr || writeStep(options, progress, body, unions, plan);
    return stl && step;
}

}  // namespace

int runReplay(int argc, char** argv, const ReplayHost& host) {
    ReplayOptions options;
    if (!readOptions(argc, argv, options)) {
        std::fputs(usageLine, stderr);
        return scriptUnreadable;
    }
    if (options.help) {
        std::fputs(usageLine, stdout);
        std::fputs(helpText, stdout);
        return everyFaceGaveSolid;
    }
    if (!readStepTime(options)) {
        return scriptUnreadable;
    }
    options.step.exponentialForm = host.exponentialForm;
    if (options.kernel) {
        if (host.kernelReplay == nullptr) {
            std::fputs("mesh2solid-replay: --kernel needs the geometry kernel, which this build does not have\n",
                       stderr);
            return scriptUnreadable;
        }
        if (options.stepPath != nullptr && options.step.unit == LengthUnit::usSurveyFoot) {
            std::fputs("mesh2solid-replay: --kernel writes STEP in mm, cm, m, km, in or ft: the geometry kernel "
                       "knows no US survey foot\n",
                       stderr);
            return scriptUnreadable;
        }
        return host.kernelReplay(options, host.watch);
    }

    Tally tally;
    const auto reader = std::make_unique<ScriptReader>();
    Progress progress;
    if (!openForReplay(options, *reader, progress, host.watch)) {
        return scriptUnreadable;
    }

    const bool keepSolids = keepsSolids(options);
    BodySolids solids;
    FacePlaces places;
    std::string error;
    const bool read = readScript(options, progress, *reader, keepSolids, host.threads, tally, solids, places, error);
    closeScript(*reader);
    if (!read) {
        std::fprintf(stderr, "mesh2solid-replay: %s: %s\n", options.scriptPath, error.c_str());
        printSummary(progress, tally, options, 0);
        return scriptUnreadable;
    }

    // Faces far from the rest that would cost an STL its decimals: named here unless an STL is written,
    // which names them where it cannot be.
    const Outlying outlying = outlyingFaces(places);
    if (options.stlPath == nullptr && outliersCoarsenStl(outlying)) {
        clearProgress(progress);
        std::fprintf(stderr,
                     "mesh2solid-replay: %s; with %s the faces span %s units, over which an STL keeps corners "
                     "only to steps of %s (of %s without): write STEP, or remove %s, to keep the script's decimals\n",
                     outlyingText(outlying).c_str(), outlying.faces == 1 ? "it" : "them",
                     unitsText(outlying.span).c_str(), unitsText(singleStep(outlying.span)).c_str(),
                     unitsText(singleStep(outlying.mainSpan)).c_str(), outlying.faces == 1 ? "it" : "them");
    }

    long long bodies = 0;
    const bool bodyFailed = keepSolids && !makeBody(options, host, progress, solids, outlying, bodies);
    return endReplay(progress, tally, options, bodies, bodyFailed);
}

}  // namespace m2s::replay
