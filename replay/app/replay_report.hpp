// What the replay shows while it works and when it ends: the progress on a terminal, the line for a
// refused face and the summary. The direct way and the kernel's way report alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "direct_body.hpp"
#include "face_check.hpp"
#include "replay_options.hpp"

namespace m2s::replay {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start);

struct ReplayOutcome;

// Progress on a terminal: one line, redrawn at most five times a second; and what the run gives as data,
// where a caller watches it (watch).
struct Progress {
    ReplayOutcome* watch = nullptr;
    bool shown = false;
    std::uint64_t total = 0;
    Clock::time_point start;
    Clock::time_point lastDrawn;
};

// Whether standard error is a terminal, where progress is shown.
bool standardErrorIsTerminal();

void drawFaces(Progress& progress, std::uint64_t done, bool last);

// A step after the replay: its name while it runs, then how long it took.
Clock::time_point beginStep(const Progress& progress, const char* what);
void endStep(const Progress& progress, Clock::time_point start);

// A line on the terminal starts afresh, without what progress left drawn there.
void clearProgress(const Progress& progress);

// A failed step's message on standard error.
void failStep(const Progress& progress, const std::string& error);

// The faces counted, and the sum of their solids' volumes, exact: six times the volume in units of
// 0.0001 cubed, in 128 bits and, past them, in wider ones.
struct Tally {
    std::uint64_t faces = 0;
    std::uint64_t solids = 0;
    std::uint64_t refused = 0;
    Int128 sixfold = 0;
    WideInt sixfoldCarried;
};

void addVolume(Tally& tally, const SolidVolume& volume);
void addTally(Tally& into, const Tally& part);

// The summary's volume with 6 decimals: the sum, rounded to the nearest (a tie to even).
std::string volumeText(const Tally& tally);

// The sum in cubic units, near enough for a comparison.
double cubicUnits(const Tally& tally);

// Counts one face and reports it on standard output when it gives no solid.
void tallyFace(Tally& tally, const Progress& progress, std::uint64_t firstLine, FaceRefusal refusal,
               const SolidVolume& volume);

void printSummary(const Progress& progress, const Tally& tally, const ReplayOptions& options, long long bodies);

// The end of a run that read the whole script: the summary, and the exit status (outputFailed where the
// body or a file failed, else whether every face gave a solid).
int endReplay(const Progress& progress, const Tally& tally, const ReplayOptions& options, long long bodies,
              bool bodyFailed);

// A face that gives no solid: printed on standard output, and kept in the outcome where one is watched.
void reportRefusedFace(const Progress& progress, std::uint64_t face, std::uint64_t firstLine, FaceRefusal refusal);

// Why the body was not written.
enum class BodyFailure {
    none,
    output,        // the union or an output file failed
    stlPrecision,  // the STL's single-precision numbers would collapse triangles: no STL
};

// What a run of the replay gave, as data, for a caller that embeds it (the page) instead of reading its
// text: the steps and the faces done as they go, the refused faces, the summary's figures, where the STL
// was moved to, and why the body failed. Given to the run (ReplayHost::watch), it is filled as the text
// is written.
struct ReplayOutcome {
    struct Refused {
        std::uint64_t face;
        std::uint64_t line;
        FaceRefusal refusal;
    };
    void (*facesDone)(std::uint64_t done) = nullptr;
    void (*stepStarted)(const char* step) = nullptr;
    std::vector<Refused> refused;
    Tally tally;
    long long bodies = 0;
    bool summarised = false;
    double stlOffset[3] = {0, 0, 0};
    BodyFailure failure = BodyFailure::none;
    std::string failureText;
    // Where no STL was written for its precision: the body's span and the step single precision keeps
    // there (in the script's units), the triangles that would collapse, and the faces far from the rest
    // (how many, how many are not, the first of them by number and script line).
    double stlSpan = 0;
    double stlStep = 0;
    std::uint64_t stlCollapsed = 0;
    std::uint64_t outlyingFaces = 0;
    std::uint64_t outlyingOthers = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> outlyingFirst;
};

// A failed step that leaves no body, with its reason: the message as failStep writes it, and the outcome.
void failBody(const Progress& progress, const std::string& error, BodyFailure failure);

struct ScriptReader;

// Opens the options' script and starts the progress (counting the faces first where it is shown), with
// watch filled where there is one; false, after the message and an empty summary, when the script cannot
// be read.
bool openForReplay(const ReplayOptions& options, ScriptReader& reader, Progress& progress, ReplayOutcome* watch);

}  // namespace m2s::replay
