// The replay's run: reads the command line, replays the script face by face, names every face that
// gives no solid, then fuses and writes what was asked for, and ends with the summary line. Progress goes
// to standard error only when a person is watching it there.
#include "replay_run.hpp"

#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <OSD_Parallel.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS_Shape.hxx>

#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "body_output.hpp"
#include "face_solid.hpp"
#include "script_reader.hpp"

namespace m2s::replay {
namespace {

// Goes to standard error after a bad command line, and to standard output in front of the help
// text.
constexpr const char* usageLine = "Usage: mesh2solid-replay SCRIPT [--step FILE] [--stl FILE] [--fuse]\n";

constexpr const char* helpText =
    "\n"
    "Plays a command script written by mesh2solid back in the Open CASCADE geometry kernel, block by\n"
    "block, as the CAD application plays it: a closed polyline at the first vertex's Z, its extrusion\n"
    "along +Z, then one or two slices, each keeping the part on the keep point's side of the plane\n"
    "through three points. Every face that gives no solid is named, so that it can be mended before the\n"
    "script is played back: in the CAD application such a face sends the lines after it to the wrong\n"
    "prompts.\n"
    "\n"
    "Options:\n"
    "  --step FILE  write the solids as one STEP file (AP214), the fused body with --fuse; the script's\n"
    "               numbers are written unchanged, as millimetres\n"
    "  --stl FILE   write the solids' meshes as one binary STL, the fused body's with --fuse. STL\n"
    "               numbers have about 7 digits, so the body is moved by the whole units of its lowest\n"
    "               corner (shown with the progress): 512345.1216 becomes 0.1216\n"
    "  --fuse       fuse the solids into the body and count its separate solids. Solids that meet only at\n"
    "               shared walls, as the prisms under a terrain do, are glued, which is fast; where the\n"
    "               body's volume shows that some overlap (faces above one another), they are fused again,\n"
    "               intersected, which takes several times as long\n"
    "  --help       show this text\n"
    "\n"
    "Standard output: one line for every face that gives no solid, in script order,\n"
    "  face N (line L): REASON\n"
    "N counting the faces from 1 and L the script line (from 1) of the face's _PLINE. REASON is one of\n"
    "  footprint of zero area           the polyline's corners are collinear seen from above\n"
    "  extrusion of zero height         the extrusion height is zero\n"
    "  collinear slicing points         the three points of a slicing plane span no plane\n"
    "  keep point on the slicing plane  the point on the side to keep lies on that plane\n"
    "  nothing left after slicing       the side kept holds nothing of the solid\n"
    "and always, as the last line,\n"
    "  faces F, solids S, refused R, volume V\n"
    "V being the sum of the solids' volumes with 6 decimals; --fuse adds \", bodies B\", the number of\n"
    "separate solids after fusing.\n"
    "\n"
    "Tolerance: three points count as collinear (two or three equal points too) when the triangle they\n"
    "span is no higher than 1e-9 times its longest side. A keep point counts as on the slicing plane\n"
    "within 1e-9 times the longest side of the slicing triangle, a height as zero within 1e-9 times the\n"
    "footprint's longest side. The points are compared as read, in 80-bit extended precision.\n"
    "\n"
    "Exit status: 0 every face gave a solid (an empty script too), 1 some faces gave none, 2 the script\n"
    "cannot be read or is not a sequence of face blocks (a message on standard error names the line and\n"
    "what was expected there) or the command line is wrong, 3 the fuse or an output file failed.\n"
    "\n"
    "While it works, the faces done of the total and the faces per second are shown on standard error\n"
    "when that is a terminal.\n";

// The paths point into argv and are not copied; a null path means that output was not asked for.
struct ReplayOptions {
    const char* scriptPath = nullptr;
    const char* stepPath = nullptr;
    const char* stlPath = nullptr;
    bool fuse = false;
    bool help = false;
};

// Options and the script name may come in any order, and a later --step or --stl replaces an
// earlier one. Every refusal prints its own message before returning false.
bool readOptions(int argc, char** argv, ReplayOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const bool isStep = std::strcmp(argument, "--step") == 0;
        if (isStep || std::strcmp(argument, "--stl") == 0) {
            if (i + 1 == argc) {
                std::fprintf(stderr, "mesh2solid-replay: %s needs a file name\n", argument);
                return false;
            }
            (isStep ? options.stepPath : options.stlPath) = argv[++i];
        } else if (std::strcmp(argument, "--fuse") == 0) {
            options.fuse = true;
        } else if (std::strcmp(argument, "--help") == 0) {
            options.help = true;
        } else if (argument[0] == '-' && argument[1] != 0) {
            std::fprintf(stderr, "mesh2solid-replay: unknown option %s\n", argument);
            return false;
        } else if (options.scriptPath != nullptr) {
            std::fprintf(stderr, "mesh2solid-replay: one script only (%s, then %s)\n", options.scriptPath,
                         argument);
            return false;
        } else {
            options.scriptPath = argument;
        }
    }
    // Only --help may leave the script unnamed.
    if (options.scriptPath == nullptr && !options.help) {
        std::fprintf(stderr, "mesh2solid-replay: no script named\n");
        return false;
    }
    return true;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Progress on a terminal: one line, redrawn at most five times a second.
struct Progress {
    bool shown = false;
    std::uint64_t total = 0;
    Clock::time_point start;
    Clock::time_point lastDrawn;
};

// Drawing does nothing off a terminal. Lines in between are skipped if one was drawn less than 200
// ms before: calls every 50 ms draw every fourth. The default lastDrawn lies far in the past, so
// the first call draws. The last call always draws and ends the line. The trailing escape erases
// what a longer earlier line left.
void drawFaces(Progress& progress, std::uint64_t done, bool last) {
    if (!progress.shown) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (!last && now - progress.lastDrawn < std::chrono::milliseconds(200)) {
        return;
    }
    progress.lastDrawn = now;
    const double seconds = secondsSince(progress.start);
    // Guards the division: a run that reads zero elapsed time shows a rate of 0.
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    if (last) {
        std::fprintf(stderr, "\r%" PRIu64 " faces replayed in %.1f s, %.0f faces/s\033[K\n", done, seconds, rate);
    } else {
        std::fprintf(stderr, "\rface %" PRIu64 " of %" PRIu64 ", %.0f faces/s\033[K", done, progress.total, rate);
    }
    std::fflush(stderr);
}

// A step after the replay: its name while it runs, then how long it took.
Clock::time_point beginStep(const Progress& progress, const char* what) {
    // No newline here, so that endStep's time or failStep's clearing lands on this same line.
    if (progress.shown) {
        std::fprintf(stderr, "%s...", what);
        std::fflush(stderr);
    }
    return Clock::now();
}

void endStep(const Progress& progress, Clock::time_point start) {
    if (progress.shown) {
        std::fprintf(stderr, " %.1f s\n", secondsSince(start));
    }
}

// A line on the terminal starts afresh, without what progress left drawn there.
void clearProgress(const Progress& progress) {
    if (progress.shown) {
        // The carriage return goes back to the line's start, and the escape erases to its end.
        std::fputs("\r\033[K", stderr);
    }
}

void failStep(const Progress& progress, const std::string& error) {
    clearProgress(progress);
    std::fprintf(stderr, "mesh2solid-replay: %s\n", error.c_str());
}

// Faces are read a batch at a time and built side by side on all processors; the report keeps the
// script's order. A batch is all that is held of the script.
constexpr int facesPerBatch = 64;

// One slot per face of a batch. The vector is allocated once and the slots are reused, each block
// being overwritten by the next read.
struct FaceWork {
    FaceBlock block;
    FaceRefusal refusal = FaceRefusal::none;
    TopoDS_Shape solid;
    double volume = 0;
};

// The volume is summed as a long double, printed with %Lf, so that thousands of small volumes are
// added at the widest precision the platform gives.
struct Tally {
    std::uint64_t faces = 0;
    std::uint64_t solids = 0;
    std::uint64_t refused = 0;
    long double volume = 0;
};

// Called on every path that ends a run past the option check, failures too, so the last line of
// standard output is always the summary. The bodies count appears only with --fuse.
void printSummary(const Tally& tally, const ReplayOptions& options, int bodies) {
    std::printf("faces %" PRIu64 ", solids %" PRIu64 ", refused %" PRIu64 ", volume %.6Lf", tally.faces,
                tally.solids, tally.refused, tally.volume);
    if (options.fuse) {
        std::printf(", bodies %d", bodies);
    }
    std::printf("\n");
}

// Fuses and writes what the options ask for; false (after a message) when one of them fails.
bool makeOutputs(const ReplayOptions& options, const Progress& progress, const TopTools_ListOfShape& solids,
                 double solidsVolume, int& bodies) {
    std::string error;
    TopoDS_Shape body;
    // With --fuse the body is the fused shape. The call sets overlapping, and when it is set a
    // note goes to standard error after the timing.
    if (options.fuse) {
        const Clock::time_point start = beginStep(progress, "fusing the solids");
        bool overlapping = false;
        if (!fuseSolids(solids, solidsVolume, body, overlapping, error)) {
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
        if (!writeStep(body, options.stepPath, error)) {
            failStep(progress, error);
            return false;
        }
        endStep(progress, start);
    }
    if (options.stlPath != nullptr) {
        const Clock::time_point start = beginStep(progress, "writing the STL file");
        StlOffset offset;
        // offset is filled by the writer and shown only on a terminal, after the step's name.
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

// Returns the exit status. A bad command line returns scriptUnreadable, which the help text lists
// under the same status as an unreadable script.
int runReplay(int argc, char** argv) {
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
    // The kernel's own messages would mix with the report on standard output.
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));

    Tally tally;
    const auto reader = std::make_unique<ScriptReader>();
    // An unopenable script still gets a summary line, with every count at zero.
    if (!openScript(*reader, options.scriptPath)) {
        std::fprintf(stderr, "mesh2solid-replay: %s\n", reader->error.c_str());
        printSummary(tally, options, 0);
        return scriptUnreadable;
    }
    Progress progress;
    // Progress is shown only when standard error is a terminal.
    progress.shown = isatty(STDERR_FILENO) == 1;
    if (progress.shown) {
        // The total is needed only by the progress line, so the blocks are counted in advance only
        // when that line is shown.
        progress.total = countBlockStarts(*reader);
    }
    progress.start = Clock::now();

    // Solids are kept only when something will fuse or write them; otherwise each one is dropped
    // as soon as it has been tallied.
    const bool keepSolids = options.fuse || options.stepPath != nullptr || options.stlPath != nullptr;
    TopTools_ListOfShape solids;
    std::vector<FaceWork> batch(facesPerBatch);
    BlockStatus status = BlockStatus::face;
    while (status == BlockStatus::face) {
        int read = 0;
        // Reads at most facesPerBatch blocks. The read that returns anything other than face is
        // not counted, and its status also ends the outer loop once this batch has been processed.
        while (read < facesPerBatch &&
               (status = readFaceBlock(*reader, batch[static_cast<std::size_t>(read)].block)) == BlockStatus::face) {
            ++read;
        }
        // Each task writes only its own slot, so the tasks share nothing; with read equal to 0 no
        // task runs.
        OSD_Parallel::For(0, read, [&batch](int i) {
            FaceWork& work = batch[static_cast<std::size_t>(i)];
            work.refusal = buildFaceSolid(work.block, work.solid, work.volume);
        });
        // A single-threaded pass in slot order keeps the script's order. tally.faces, just
        // incremented, is the face's 1-based number: the third face read gives "face 3".
        for (int i = 0; i < read; ++i) {
            FaceWork& work = batch[static_cast<std::size_t>(i)];
            ++tally.faces;
            if (work.refusal == FaceRefusal::none) {
                ++tally.solids;
                tally.volume += work.volume;
                if (keepSolids) {
                    solids.Append(work.solid);
                }
            } else {
                ++tally.refused;
                // Clears the progress line first, so a refusal does not land in the middle of it
                // when both streams share one terminal.
                clearProgress(progress);
                std::printf("face %" PRIu64 " (line %" PRIu64 "): %s\n", tally.faces, work.block.firstLine,
                            refusalText(work.refusal));
            }
            // Releases the slot's reference to the shape; a kept solid lives on in the solids
            // list.
            work.solid.Nullify();
        }
        // Drawn once per batch, and throttled further inside drawFaces.
        drawFaces(progress, tally.faces, false);
    }
    drawFaces(progress, tally.faces, true);
    closeScript(*reader);
    // The faces before the malformed block have already been reported and tallied, so the summary
    // counts them before the run ends with scriptUnreadable.
    if (status == BlockStatus::malformed) {
        std::fprintf(stderr, "mesh2solid-replay: %s: %s\n", options.scriptPath, reader->error.c_str());
        printSummary(tally, options, 0);
        return scriptUnreadable;
    }

    int bodies = 0;
    // The long double total is narrowed to double for the output step.
    if (!makeOutputs(options, progress, solids, static_cast<double>(tally.volume), bodies)) {
        printSummary(tally, options, bodies);
        return outputFailed;
    }
    printSummary(tally, options, bodies);
    // Reached only when every output succeeded; the status then depends only on whether any face
    // was refused, and an empty script counts as every face giving a solid.
    return tally.refused == 0 ? everyFaceGaveSolid : someFacesRefused;
}

}  // namespace m2s::replay
