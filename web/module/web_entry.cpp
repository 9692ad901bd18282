// The page's WebAssembly module: the DXF looked over by the program's own scanner before the run, the
// program's own run on it, and mesh2solid-replay's check and body on a script in the module's file
// system. The DXF stays with the page, which gives it a few megabytes at a time as it is read, and the
// script goes to the page as it is written, so neither is ever whole in the module's memory (which
// never shrinks). The page's worker calls these through the exports below and reads what each gave as
// data (numbers and codes) out of the module's memory; nothing it shows comes from console text.
#include <emscripten/emscripten.h>

#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "convert/dxf_scanner.hpp"
#include "driver/conversion_run.hpp"
#include "driver/run_failure.hpp"
#include "platform/memory_files.hpp"
#include "replay_report.hpp"
#include "replay_run.hpp"

namespace {

m2s::ConversionRun conversion;

// What the program's scanner found in a DXF: how many faces, the lowest and highest Z of their three
// corners (the fourth is never used), and where in the DXF each face's reading began (the byte after
// the previous face), for the page to give a face's DXF line.
struct Inspection {
    double faces = 0;
    double lowest = 0;
    double highest = 0;
    bool entities = false;  // the line ENTITIES was found
    std::vector<double> starts;
};
Inspection inspection;

m2s::replay::ReplayOutcome outcome;
// The replay's figures as the page shows them: [faces, solids, refused, bodies, summarised, failure,
// STL offset x, y, z, and where no STL was written for its precision the span, the step kept there, the
// triangles that would collapse, the faces far from the rest and the others], and the volume in the
// summary's own digits.
double outcomeFigures[14];
char volumeText[64];
// Each refused face: [face, script line, reason], one after another.
std::vector<double> refusedFigures;
// The first faces far from the rest: [face, script line], one after another.
std::vector<double> outlyingFigures;

// clang-format off
EM_JS(void, reportReadProgress, (double done, double total), {
    if (Module["onReadProgress"]) Module["onReadProgress"](done, total);
});
EM_JS(void, reportFacesDone, (double done), {
    if (Module["onFacesDone"]) Module["onFacesDone"](done);
});
EM_JS(void, reportStep, (int step), {
    if (Module["onStep"]) Module["onStep"](step);
});
// The STEP writer's numbers: the C library's conversions of reals work in a software long double here and
// take microseconds, and the C++ library has no shortest conversion of a double; JavaScript's own
// shortest round-trip form serves instead.
EM_JS(int, exponentialForm, (double magnitude, char* out, int capacity), {
    return stringToUTF8(magnitude.toExponential(), out, capacity);
});
// The page's DXF, count bytes from offset on, copied to buffer; returns how many it gave.
EM_JS(double, readFromPage, (std::uint8_t* buffer, double offset, double count), {
    return Module["readDxf"](buffer >>> 0, offset, count);
});
// The script's bytes as they are written; no bytes: the script was created.
EM_JS(int, giveToPage, (const std::uint8_t* bytes, double count), {
    return Module["takeScript"](bytes >>> 0, count) ? 1 : 0;
});
// clang-format on

std::size_t readDxf(std::uint8_t* buffer, std::size_t offset, std::size_t count) {
    return static_cast<std::size_t>(readFromPage(buffer, static_cast<double>(offset), static_cast<double>(count)));
}

bool takeScript(const std::uint8_t* bytes, std::size_t count) {
    return giveToPage(bytes, static_cast<double>(count)) != 0;
}

void onRead(std::size_t done, std::size_t total) {
    reportReadProgress(static_cast<double>(done), static_cast<double>(total));
}

void onFacesDone(std::uint64_t done) { reportFacesDone(static_cast<double>(done)); }

// The replay's steps by number, for the page's words.
void onStep(const char* step) {
    constexpr const char* steps[] = {"building the body", "building the solids", "uniting faces in the kernel",
                                     "writing the STL file", "writing the STEP file"};
    int code = 0;
    for (int i = 0; i < static_cast<int>(sizeof steps / sizeof steps[0]); ++i) {
        if (std::strcmp(step, steps[i]) == 0) {
            code = i + 1;
        }
    }
    reportStep(code);
}

// For showing only: the nearest double.
double shown(m2s::Extended value) {
    if ((value.signExponent & m2s::extendedExponentMax) == 0 && value.significand == 0) {
        return 0;
    }
    const int exponent = (value.signExponent & m2s::extendedExponentMax) - m2s::extendedExponentBias - 63;
    const double magnitude = std::ldexp(static_cast<double>(value.significand), exponent);
    return m2s::isNegative(value) ? -magnitude : magnitude;
}

void noteCorner(m2s::Extended z, bool first) {
    const double value = shown(z);
    if (first || value < inspection.lowest) {
        inspection.lowest = value;
    }
    if (first || value > inspection.highest) {
        inspection.highest = value;
    }
}

void scanFaces(m2s::TextLineReader& dxf) {
    m2s::DxfScanner scanner;
    scanner.dxf = &dxf;
    m2s::findEntities(scanner);
    inspection.entities = true;
    m2s::FaceCorners face;
    for (;;) {
        const std::size_t start = m2s::platform::memory::readOffset(dxf.file.handle) - (dxf.filled - dxf.position);
        if (!m2s::nextFace(scanner, face)) {
            return;
        }
        inspection.starts.push_back(static_cast<double>(start));
        const bool first = inspection.faces == 0;
        inspection.faces += 1;
        noteCorner(face.z1, first);
        noteCorner(face.z2, false);
        noteCorner(face.z3, false);
    }
}

}  // namespace

extern "C" {

// Reads the page's DXF of dxfSize bytes with the program's own scanner, as the run will: the faces,
// their lowest and highest Z, where each begins. Returns the status the run would end with on this DXF
// (0, or 100 for a DXF that ends too early, 106 for a coordinate that is not a number, ...).
EMSCRIPTEN_KEEPALIVE int m2s_inspect(std::size_t dxfSize) {
    namespace memory = m2s::platform::memory;
    memory::reset(nullptr, 0);
    memory::setReadProgress(onRead);
    inspection = Inspection{};
    static m2s::NumberMemory numbers;
    static m2s::TextLineReader reader;
    constexpr char name[] = "mesh.dxf";
    memory::addFile(name, dxfSize, readDxf);
    m2s::startRun();
    numbers = m2s::NumberMemory{};
    reader = m2s::TextLineReader{};
    reader.numbers = &numbers;
    if (setjmp(memory::runEnd.point) == 0) {
        memory::runEnd.armed = true;
        m2s::openRead(reader, reinterpret_cast<const std::uint8_t*>(name), sizeof name - 1);
        m2s::IoCheck();
        scanFaces(reader);
        m2s::close(reader);
        memory::runEnd.status = 0;
    }
    const auto status = static_cast<int>(memory::runEnd.status);
    memory::reset(nullptr, 0);
    return status;
}

EMSCRIPTEN_KEEPALIVE double m2s_inspect_faces() { return inspection.faces; }
EMSCRIPTEN_KEEPALIVE double m2s_inspect_lowest() { return inspection.lowest; }
EMSCRIPTEN_KEEPALIVE double m2s_inspect_highest() { return inspection.highest; }
EMSCRIPTEN_KEEPALIVE int m2s_inspect_entities() { return inspection.entities ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE const double* m2s_inspect_starts() { return inspection.starts.data(); }

// Runs the program once: the page's DXF of dxfSize bytes under the name typed as the first answer, the
// four answers (each ended as the Enter key ends it) as the console's input; the script goes to the page
// as it is written. Returns the exit status.
EMSCRIPTEN_KEEPALIVE int m2s_convert(std::size_t dxfSize, const char* dxfName, const std::uint8_t* typed,
                                     std::size_t typedSize) {
    namespace memory = m2s::platform::memory;
    memory::reset(typed, typedSize);
    memory::setReadProgress(onRead);
    memory::setCreatedFileSink(takeScript);
    if (dxfName[0] != '\0') {
        memory::addFile(dxfName, dxfSize, readDxf);
    }
    conversion = m2s::ConversionRun{};
    if (setjmp(memory::runEnd.point) == 0) {
        memory::runEnd.armed = true;
        m2s::run(conversion);
    }
    // What the run wrote before it ended reaches the page, as it reaches the disk natively; the page's
    // side never refuses bytes (it fails the whole call when memory runs out).
    static_cast<void>(memory::flushCreatedFiles());
    return static_cast<int>(memory::runEnd.status);
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* m2s_console_bytes() { return m2s::platform::memory::consoleBytes(); }
EMSCRIPTEN_KEEPALIVE std::size_t m2s_console_size() { return m2s::platform::memory::consoleSize(); }

// Frees what the last run kept.
EMSCRIPTEN_KEEPALIVE void m2s_forget() {
    m2s::platform::memory::reset(nullptr, 0);
    inspection = Inspection{};
}

// mesh2solid-replay with its command line; what it gave is kept as data for the getters below (its
// text still goes to the module's standard output and error).
EMSCRIPTEN_KEEPALIVE int m2s_replay(int argc, char** argv) {
    outcome = m2s::replay::ReplayOutcome{};
    outcome.facesDone = onFacesDone;
    outcome.stepStarted = onStep;
    m2s::replay::ReplayHost host;
    host.watch = &outcome;
    host.exponentialForm = exponentialForm;
    // The module is built without threads.
    host.threads = false;
    const int status = m2s::replay::runReplay(argc, argv, host);

    const m2s::replay::Tally& tally = outcome.tally;
    const double figures[] = {static_cast<double>(tally.faces),    static_cast<double>(tally.solids),
                              static_cast<double>(tally.refused),  static_cast<double>(outcome.bodies),
                              outcome.summarised ? 1.0 : 0.0,      static_cast<double>(outcome.failure),
                              outcome.stlOffset[0],                outcome.stlOffset[1],
                              outcome.stlOffset[2],                outcome.stlSpan,
                              outcome.stlStep,                     static_cast<double>(outcome.stlCollapsed),
                              static_cast<double>(outcome.outlyingFaces),
                              static_cast<double>(outcome.outlyingOthers)};
    std::memcpy(outcomeFigures, figures, sizeof figures);
    std::snprintf(volumeText, sizeof volumeText, "%s", m2s::replay::volumeText(tally).c_str());
    refusedFigures.clear();
    refusedFigures.shrink_to_fit();
    refusedFigures.reserve(outcome.refused.size() * 3);
    for (const m2s::replay::ReplayOutcome::Refused& face : outcome.refused) {
        refusedFigures.push_back(static_cast<double>(face.face));
        refusedFigures.push_back(static_cast<double>(face.line));
        refusedFigures.push_back(static_cast<double>(face.refusal));
    }
    outcome.refused = {};
    outlyingFigures.clear();
    for (const auto& [face, line] : outcome.outlyingFirst) {
        outlyingFigures.push_back(static_cast<double>(face));
        outlyingFigures.push_back(static_cast<double>(line));
    }
    return status;
}

EMSCRIPTEN_KEEPALIVE const double* m2s_outcome_figures() { return outcomeFigures; }
EMSCRIPTEN_KEEPALIVE const char* m2s_outcome_volume() { return volumeText; }
EMSCRIPTEN_KEEPALIVE const double* m2s_outcome_refused() { return refusedFigures.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t m2s_outcome_refused_count() { return refusedFigures.size() / 3; }
EMSCRIPTEN_KEEPALIVE const double* m2s_outcome_outlying() { return outlyingFigures.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t m2s_outcome_outlying_count() { return outlyingFigures.size() / 2; }

}  // extern "C"
