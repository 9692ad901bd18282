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

// The elapsed time as fractional seconds, for the rate and the step times shown.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool standardErrorIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    // isatty gives 1 for a terminal, so the comparison turns it into a plain bool.
    return isatty(STDERR_FILENO) == 1;
#endif
}

// The watch's callback hears every call, whether or not anything is drawn. Drawing is limited to
// one line per 200 ms except the last. Each line starts with a carriage return and ends with the
// clear-to-end-of-line escape, so it overwrites the one before. Only the last line ends with a
// newline.
void drawFaces(Progress& progress, std::uint64_t done, bool last) {
    if (progress.watch != nullptr && progress.watch->facesDone != nullptr) {
        progress.watch->facesDone(done);
    }
    if (!progress.shown) {
        return;
    }
    const Clock::time_point now = Clock::now();
    // Two calls 50 ms apart draw once; the second, not being the last, is dropped until 200 ms
    // have passed since lastDrawn.
    if (!last && now - progress.lastDrawn < std::chrono::milliseconds(200)) {
        return;
    }
    progress.lastDrawn = now;
    const double seconds = secondsSince(progress.start);
    // A first call within the clock's resolution has zero seconds, shown as rate 0 instead of a
    // division by zero.
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    if (last) {
        std::fprintf(stderr, "\r%" PRIu64 " faces replayed in %.1f s, %.0f faces/s\033[K\n", done, seconds, rate);
    } else {
        std::fprintf(stderr, "\rface %" PRIu64 " of %" PRIu64 ", %.0f faces/s\033[K", done, progress.total, rate);
    }
    std::fflush(stderr);
}

// Prints "what..." without a newline, so endStep, given the returned start time, finishes the same
// line with the seconds taken. Call the two in that order.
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

// Returns to the start of the line and clears it, so a message printed next does not land after a
// half-drawn progress line.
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
    // Only the first failure is recorded in the watch; later ones are still printed but do not
    // replace it.
    if (progress.watch != nullptr && progress.watch->failure == BodyFailure::none) {
        progress.watch->failure = failure;
        progress.watch->failureText = error;
    }
}

void reportRefusedFace(const Progress& progress, std::uint64_t face, std::uint64_t firstLine, FaceRefusal refusal) {
    clearProgress(progress);
    // Standard output, in the "face N (line L): REASON" form the help text documents.
    std::printf("face %" PRIu64 " (line %" PRIu64 "): %s\n", face, firstLine, refusalText(refusal));
    if (progress.watch != nullptr) {
        progress.watch->refused.push_back({face, firstLine, refusal});
    }
}

namespace {

// On overflow of the 128-bit running sum, the old sum moves into the wide sixfoldCarried and the
// running sum restarts at the new volume. Nothing is lost: the total is always sixfoldCarried plus
// sixfold.
void addSixfold(Tally& tally, Int128 sixfold) {
    Int128 sum = 0;
    if (__builtin_add_overflow(tally.sixfold, sixfold, &sum)) {
        tally.sixfoldCarried = tally.sixfoldCarried + wideOf(tally.sixfold);
        sum = sixfold;
    }
    tally.sixfold = sum;
}

// A non-negative number divided by a divisor below 2^64: the quotient in place, the remainder returned.
std::uint64_t divideInPlace(WideInt& number, std::uint64_t divisor) {
    // Long division from the top limb down. The remainder stays below the divisor, so remainder <<
    // 64 | limb fits in 128 bits and each quotient limb fits in 64.
    UInt128 remainder = 0;
    for (int i = wideLimbs - 1; i >= 0; --i) {
        const UInt128 part = remainder << 64 | number.limb[i];
        number.limb[i] = static_cast<std::uint64_t>(part / divisor);
        remainder = part % divisor;
    }
    return static_cast<std::uint64_t>(remainder);
}

// A non-negative count of millionths as a number with six decimals.
std::string millionthsText(WideInt number) {
    char text[256];
    char* at = text + sizeof text;
    int written = 0;
    // Digits come least significant first, written backwards from the end of the buffer, with a
    // point after the sixth. The loop runs to seven digits at least, so 42 gives "0.000042" and
    // 1234567 gives "1.234567".
    do {
        const std::uint64_t digit = divideInPlace(number, 10);
        *--at = static_cast<char>('0' + digit);
        if (++written == 6) {
            *--at = '.';
        }
    } while (!isZero(number) || written < 7);
    return {at, static_cast<std::size_t>(text + sizeof text - at)};
}

}  // namespace

void addVolume(Tally& tally, const SolidVolume& volume) { addSixfold(tally, volume.sixfold); }

// The carried parts add as wide numbers; the running parts go through addSixfold so that their
// overflow also carries.
void addTally(Tally& into, const Tally& part) {
    into.faces += part.faces;
    into.solids += part.solids;
    into.refused += part.refused;
    into.sixfoldCarried = into.sixfoldCarried + part.sixfoldCarried;
    addSixfold(into, part.sixfold);
}

std::string volumeText(const Tally& tally) {
    // The solids' volumes are whole numbers of 1e-12 / 6 cubic units.
    WideInt millionths = tally.sixfoldCarried + wideOf(tally.sixfold);
    // One millionth of a cubic unit is 6,000,000 sixfold units of 1e-12. A remainder of exactly
    // half rounds to even: sixfold 9,000,000 gives quotient 1, remainder 3,000,000, odd, so 2
    // millionths; 15,000,000 gives 2 and stays 2.
    const std::uint64_t remainder = divideInPlace(millionths, 6000000);
    if (remainder > 3000000 || (remainder == 3000000 && (millionths.limb[0] & 1) != 0)) {
        millionths = millionths + wideOf(1);
    }
    return millionthsText(millionths);
}

// The same total as a double, 6e12 sixfold units to the cubic unit, for comparisons rather than
// display.
double cubicUnits(const Tally& tally) { return roughly(tally.sixfoldCarried + wideOf(tally.sixfold)) / 6e12; }

void tallyFace(Tally& tally, const Progress& progress, std::uint64_t firstLine, FaceRefusal refusal,
               const SolidVolume& volume) {
    // Counted before any report, so the face number shown counts from 1 and includes this face.
    ++tally.faces;
    if (refusal == FaceRefusal::none) {
        ++tally.solids;
        addVolume(tally, volume);
    } else {
        ++tally.refused;
        reportRefusedFace(progress, tally.faces, firstLine, refusal);
    }
}

void printSummary(const Progress& progress, const Tally& tally, const ReplayOptions& options, long long bodies) {
    // The watch is filled before printing, so it holds the summary even where standard output is
    // not read.
    if (progress.watch != nullptr) {
        progress.watch->tally = tally;
        progress.watch->bodies = bodies;
        progress.watch->summarised = true;
    }
    std::printf("faces %" PRIu64 ", solids %" PRIu64 ", refused %" PRIu64 ", volume %s", tally.faces,
                tally.solids, tally.refused, volumeText(tally).c_str());
    if (options.fuse) {
        std::printf(", bodies %lld", bodies);
    }
    std::printf("\n");
}

int endReplay(const Progress& progress, const Tally& tally, const ReplayOptions& options, long long bodies,
              bool bodyFailed) {
    printSummary(progress, tally, options, bodies);
    // A failed body gives status 3 even when faces were refused, and the summary is printed first
    // either way.
    if (bodyFailed) {
        return outputFailed;
    }
    return tally.refused == 0 ? everyFaceGaveSolid : someFacesRefused;
}

bool openForReplay(const ReplayOptions& options, ScriptReader& reader, Progress& progress, ReplayOutcome* watch) {
    progress.watch = watch;
    if (!openScript(reader, options.scriptPath)) {
        std::fprintf(stderr, "mesh2solid-replay: %s\n", reader.error.c_str());
        // Even a script that cannot be opened ends with the summary line, with every count zero.
        printSummary(progress, Tally{}, options, 0);
        return false;
    }
    progress.shown = standardErrorIsTerminal();
    if (progress.shown) {
        // The total is only needed for the drawn line, so the script is counted only when progress
        // is shown. The start time is taken after counting, so the rate leaves the count out.
        progress.total = countBlockStarts(reader);
    }
    progress.start = Clock::now();
    return true;
}

}  // namespace m2s::replay
