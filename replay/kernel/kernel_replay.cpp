// The replay done wholly in the geometry kernel, as --kernel asks: every face's solid built by the kernel
// the way the CAD application builds it, every face that gives none named in script order, then the
// kernel's fuse and its STEP and STL writers, and the summary line.
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <OSD_Parallel.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS_Shape.hxx>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "body_output.hpp"
#include "face_solid.hpp"
#include "kernel_route.hpp"
#include "replay_report.hpp"
#include "replay_options.hpp"
#include "script_reader.hpp"

namespace m2s::replay {
namespace {

// Faces are read a batch at a time and built side by side on all processors; the report keeps the
// script's order. A batch is all that is held of the script.
constexpr int facesPerBatch = 64;

struct FaceWork {
    FaceBlock block;
    FaceRefusal refusal = FaceRefusal::none;
    TopoDS_Shape solid;
    double volume = 0;
};

// Fuses and writes what the options ask for; false (after a message) when one of them fails.
bool makeOutputs(const ReplayOptions& options, const Progress& progress, const TopTools_ListOfShape& solids,
                 double solidsVolume, long long& bodies) {
    std::string error;
    TopoDS_Shape body;
    if (options.fuse) {
        const Clock::time_point start = beginStep(progress, "fusing the solids");
        bool overlapping = false;
        if (!fuseSolids(solids, solidsVolume, true, true, body, overlapping, error)) {
            failStep(progress, error);
            return false;
        }
        endStep(progress, start);
        if (overlapping) {
            std::fputs("mesh2solid-replay: some solids overlap (faces lie above one another), so they were fused "
                       "again without gluing\n", stderr);
        }
        bodies = countSolids(body);
    } else if (options.stepPath != nullptr || options.stlPath != nullptr) {
        body = compoundOf(solids);
    }
    if (options.stepPath != nullptr) {
        const Clock::time_point start = beginStep(progress, "writing the STEP file");
        if (!writeStep(body, options.stepPath, options.step, error)) {
            failStep(progress, error);
            return false;
        }
        endStep(progress, start);
    }
    if (options.stlPath != nullptr) {
        const Clock::time_point start = beginStep(progress, "writing the STL file");
        StlOffset offset;
        if (!writeStl(body, options.stlPath, offset, error)) {
            failStep(progress, error);
            return false;
        }
        if (progress.shown) {
            // Adding 0 turns a moved-by -0 into 0.
            std::fprintf(stderr, " (moved by %.0f,%.0f,%.0f)", offset.x + 0.0, offset.y + 0.0, offset.z + 0.0);
        }
        endStep(progress, start);
    }
    return true;
}

}  // namespace

int runKernelReplay(const ReplayOptions& options, ReplayOutcome* watch) {
    // The kernel's own messages would mix with the report on standard output.
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));

    Tally tally;
    const auto reader = std::make_unique<ScriptReader>();
    Progress progress;
    if (!openForReplay(options, *reader, progress, watch)) {
        return scriptUnreadable;
    }

    const bool keepSolids = keepsSolids(options);
    TopTools_ListOfShape solids;
    std::vector<FaceWork> batch(facesPerBatch);
    BlockStatus status = BlockStatus::face;
    while (status == BlockStatus::face) {
        int read = 0;
        while (read < facesPerBatch &&
               (status = readFaceBlock(*reader, batch[static_cast<std::size_t>(read)].block)) == BlockStatus::face) {
            ++read;
        }
        OSD_Parallel::For(0, read, [&batch](int i) {
            FaceWork& work = batch[static_cast<std::size_t>(i)];
            work.refusal = buildFaceSolid(work.block, work.solid, work.volume);
        });
        for (int i = 0; i < read; ++i) {
            FaceWork& work = batch[static_cast<std::size_t>(i)];
            SolidVolume volume;
            volume.sixfold = sixfoldOf(work.volume * 6e12);
            volume.clipped = true;
            tallyFace(tally, progress, work.block.firstLine, work.refusal, volume);
            if (work.refusal == FaceRefusal::none && keepSolids) {
                solids.Append(work.solid);
            }
            work.solid.Nullify();
        }
        drawFaces(progress, tally.faces, false);
    }
    drawFaces(progress, tally.faces, true);
    closeScript(*reader);
    if (status == BlockStatus::malformed) {
        std::fprintf(stderr, "mesh2solid-replay: %s: %s\n", options.scriptPath, reader->error.c_str());
        printSummary(progress, tally, options, 0);
        return scriptUnreadable;
    }

    long long bodies = 0;
    const bool bodyFailed = !makeOutputs(options, progress, solids, cubicUnits(tally), bodies);
    return endReplay(progress, tally, options, bodies, bodyFailed);
}

}  // namespace m2s::replay
