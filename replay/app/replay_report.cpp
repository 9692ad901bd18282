// Progress, the refused faces and the summary, as both ways of the replay show them.
#include "replay_report.hpp"

#include "script_reader.hpp"

#include <cinttypes>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace m2s::replay {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool standardErrorIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

void drawFaces(Progress& progress, std::uint64_t done, bool last) {
    if (progress.watch != nullptr && progress.watch->facesDone != nullptr) {
        progress.watch->facesDone(done);
    }
    if (!progress.shown) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (!last && now - progress.lastDrawn < std::chrono::milliseconds(200)) {
        return;
    }
    progress.lastDrawn = now;
    const double seconds = secondsSince(progress.start);
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    if (last) {
        std::fprintf(stderr, "\r%" PRIu64 " faces replayed in %.1f s, %.0f faces/s\033[K\n", done, seconds, rate);
    } else {
        std::fprintf(stderr, "\rface %" PRIu64 " of %" PRIu64 ", %.0f faces/s\033[K", done, progress.total, rate);
    }
    std::fflush(stderr);
}

Clock::time_point beginStep(const Progress& progress, const char* what) {
    if (progress.watch != nullptr && progress.watch->stepStarted != nullptr) {
        progress.watch->stepStarted(what);
    }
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

void clearProgress(const Progress& progress) {
    if (progress.shown) {
        std::fputs("\r\033[K", stderr);
    }
}

void failStep(const Progress& progress, const std::string& error) {
    failBody(progress, error, BodyFailure::output);
}

void failBody(const Progress& progress, const std::string& error, BodyFailure failure) {
    clearProgress(progress);
    std::fprintf(stderr, "mesh2solid-replay: %s\n", error.c_str());
    if (progress.watch != nullptr && progress.watch->failure == BodyFailure::none) {
        progress.watch->failure = failure;
        progress.watch->failureText = error;
    }
}

void reportRefusedFace(const Progress& progress, std::uint64_t face, std::uint64_t firstLine, FaceRefusal refusal) {
    clearProgress(progress);
    std::printf("face %" PRIu64 " (line %" PRIu64 "): %s\n", face, firstLine, refusalText(refusal));
    if (progress.watch != nullptr) {
        progress.watch->refused.push_back({face, firstLine, refusal});
    }
}

void tallyFace(Tally& tally, const Progress& progress, std::uint64_t firstLine, FaceRefusal refusal,
               long double volume) {
    ++tally.faces;
    if (refusal == FaceRefusal::none) {
        ++tally.solids;
        tally.volume += volume;
    } else {
        ++tally.refused;
        reportRefusedFace(progress, tally.faces, firstLine, refusal);
    }
}

void printSummary(const Progress& progress, const Tally& tally, const ReplayOptions& options, long long bodies) {
    if (progress.watch != nullptr) {
        progress.watch->tally = tally;
        progress.watch->bodies = bodies;
        progress.watch->summarised = true;
    }
    std::printf("faces %" PRIu64 ", solids %" PRIu64 ", refused %" PRIu64 ", volume %.6Lf", tally.faces,
                tally.solids, tally.refused, tally.volume);
    if (options.fuse) {
        std::printf(", bodies %lld", bodies);
    }
    std::printf("\n");
}

int endReplay(const Progress& progress, const Tally& tally, const ReplayOptions& options, long long bodies,
              bool bodyFailed) {
    printSummary(progress, tally, options, bodies);
    if (bodyFailed) {
        return outputFailed;
    }
    return tally.refused == 0 ? everyFaceGaveSolid : someFacesRefused;
}

bool openForReplay(const ReplayOptions& options, ScriptReader& reader, Progress& progress, ReplayOutcome* watch) {
    progress.watch = watch;
    if (!openScript(reader, options.scriptPath)) {
        std::fprintf(stderr, "mesh2solid-replay: %s\n", reader.error.c_str());
        printSummary(progress, Tally{}, options, 0);
        return false;
    }
    progress.shown = standardErrorIsTerminal();
    if (progress.shown) {
        progress.total = countBlockStarts(reader);
    }
    progress.start = Clock::now();
    return true;
}

}  // namespace m2s::replay
