// The replay benchmark: for each terrain size N it generates the N x N terrain (2 N^2 faces), converts it
// flat with the real program (base -1000), and times mesh2solid-replay on the script as a user runs it,
// in a child process: the check alone, the fused body as STL, as STEP, and where asked the kernel's route
// at small N. Beside them it runs CGAL's way to the same STL from the same script's triangles
// (cgal_extrude). The conversion is the yardstick for the check, CGAL's STL the yardstick for the body.
// Prints one table row per run (wall time, user + system CPU, peak resident memory of the child, size of
// what it wrote) and, after the table, the tools' own lines (their summaries, CGAL's phases). The big
// files go as soon as they are done with; a size is skipped when the disk cannot hold its files.
//
//   bench_replay PROGRAM MAKE_TERRAIN REPLAY|- CGAL_EXTRUDE|- WORKDIR [SIZE ...] [--kernel] [--runs K]
//
// A SIZE is N, fan:N, edge:N, roof:N, strip:N, survey:N, narrow:N or fan-over:N, each with /slab after it
// for a slab 1.5 thick instead of the flat body. N defaults to 100 300 700 (2900 makes a 4 GB DXF). fan:N takes N
// faces around one corner instead of a terrain, edge:N a long edge carrying N T-vertices (make_terrain
// --fan, --edge): shapes that gather many faces in one place, whose times show whether the body's work
// grows faster than its faces. roof:N, strip:N and narrow:N are two surfaces in one DXF, whose solids
// overlap (make_terrain --roof, --strip, --narrow-strip): the N x N terrain with a roof over a tenth of it,
// two N x N terrains overlapping along a tenth or a twentieth; survey:N (--survey-strip) the strip with
// the second survey's points elsewhere in plan, so that its faces cross the first's everywhere along it;
// fan-over:N the fan with a face over its rim. CGAL's way, which extrudes one surface, is left out for them.
// "-" leaves the tool or the reference out.
// --kernel adds `--kernel --fuse --step` at N <= 100; --runs K takes the best of K runs of each replay
// and reference run (the conversion is always the best of 3).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_support.hpp"
#include <vector>

namespace {

// The kernel's route costs minutes for 20,000 faces and grows faster than the faces.
constexpr long kernelLargestN = 100;

using m2s::bench::fileSize;
using m2s::bench::ChildRun;
using m2s::bench::now;

double freeBytes(const std::string& dir) {
    struct statvfs s {};
    if (statvfs(dir.c_str(), &s) != 0) return -1;
    return static_cast<double>(s.f_bavail) * static_cast<double>(s.f_frsize);
}

ChildRun runChild(const std::vector<std::string>& args, const std::string& input, const std::string& output,
                  const std::string& errors) {
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return m2s::bench::runChild(argv.data(), input, output, errors.c_str());
}

// The best (shortest) of several runs.
ChildRun bestOf(int runs, const std::vector<std::string>& args, const std::string& input, const std::string& output,
                const std::string& errors) {
    ChildRun best = runChild(args, input, output, errors);
    for (int i = 1; i < runs; ++i) {
        const ChildRun next = runChild(args, input, output, errors);
        if (next.seconds < best.seconds) best = next;
    }
    return best;
}

std::string readText(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return text;
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
    std::fclose(f);
    return text;
}

std::string lastLine(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    const size_t from = start == std::string::npos || end == 0 ? 0 : start + 1;
    return text.substr(from, end - from);
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string withThousands(long value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
    char text[160];
    va_list values;
    va_start(values, pattern);
    std::vsnprintf(text, sizeof text, pattern, values);
    va_end(values);
    return text;
}

// What one row of sizes measures: a terrain of N x N, or one of make_terrain's other shapes.
struct Shape {
    std::string name;  // as the table shows it: N, "fan N", "edge N", "roof N slab"
    std::string flag;  // make_terrain's option for the shape, empty for a terrain
    long count = 0;
    long faces = 0;
    bool slab = false;         // 1.5 thick instead of down to the base
    bool overlapping = false;  // two surfaces: no yardstick from CGAL
};

struct Bench {
    std::string program;
    std::string makeTerrain;
    std::string replay;  // empty: left out
    std::string cgalExtrude;  // empty: left out
    std::string dir;
    std::vector<Shape> sizes;
    bool kernel = false;
    int runs = 1;
    std::vector<std::string> notes;  // printed after the table
};

// One row of the table; outputBytes < 0 shows no output, yardstick <= 0 no comparison.
void printRow(const Shape& shape, const char* operation, const ChildRun& run, long outputBytes, double yardstick,
              const char* yardstickName) {
    const std::string output =
        outputBytes < 0 ? "-" : format("%.1f MB", static_cast<double>(outputBytes) / 1e6);
    // A run that failed is no measure of the work.
    const double ratio = run.status == 0 && yardstick > 0 ? run.seconds / yardstick : 0;
    const std::string compared = ratio <= 0    ? ""
                                 : ratio < 10 ? format("%.2f x %s", ratio, yardstickName)
                                              : format("%.0f x %s", ratio, yardstickName);
    std::printf("| %s | %s | %s | %d | %.3f s | %.3f s (%.3f + %.3f) | %.1f MiB | %s | %s |\n", shape.name.c_str(),
                withThousands(shape.faces).c_str(), operation, run.status, run.seconds,
                run.userSeconds + run.systemSeconds, run.userSeconds, run.systemSeconds,
                static_cast<double>(run.peakKilobytes) / 1024.0, output.c_str(), compared.c_str());
    std::fflush(stdout);
}

void noteLines(Bench& bench, const Shape& shape, const char* operation, const std::string& text) {
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        if (end > from) bench.notes.push_back("N=" + shape.name + " " + operation + ": " +
                                              text.substr(from, end - from));
        from = end + 1;
    }
}

// One run of the tool on the script; the row compares it with the yardstick given.
void timeReplay(Bench& bench, const Shape& shape, const std::string& script, const char* operation,
                const std::vector<std::string>& options, const std::string& output, double yardstick,
                const char* yardstickName) {
    std::vector<std::string> args = {bench.replay, script};
    args.insert(args.end(), options.begin(), options.end());
    const std::string report = bench.dir + "/bench-replay-report.txt";
    const std::string errors = bench.dir + "/bench-replay-errors.txt";
    const ChildRun run = bestOf(bench.runs, args, "/dev/null", report, errors);
    printRow(shape, operation, run, output.empty() ? -1 : fileSize(output), yardstick, yardstickName);
    noteLines(bench, shape, operation, lastLine(readText(report)));
    const std::string firstError = firstLine(readText(errors));
    if (!firstError.empty()) noteLines(bench, shape, operation, "standard error: " + firstError);
    for (const std::string& file : {output, report, errors}) {
        if (!file.empty()) std::remove(file.c_str());
    }
}

// What one size needs on the disk at its fullest, per face: the DXF and the script during the
// conversion, the script and a STEP file later (the kernel's STEP took some 1,250 bytes a face).
double bytesNeeded(long faces) {
    const double dxf = 240;
    const double script = 290;
    const double step = 1300;
    const double perFace = dxf + script > script + step ? dxf + script : script + step;
    return perFace * static_cast<double>(faces) + 1e9;
}

void benchSize(Bench& bench, const Shape& shape) {
    const long faces = shape.faces;
    const double available = freeBytes(bench.dir);
    if (available >= 0 && available < bytesNeeded(faces)) {
        noteLines(bench, shape, "skipped", format("%.1f GB free in the work directory, %.1f GB needed",
                                               available / 1e9, bytesNeeded(faces) / 1e9));
        return;
    }
    const std::string dxf = bench.dir + "/bench-replay-terrain.dxf";
    const std::string script = bench.dir + "/bench-replay-terrain.scr";
    const std::string answers = bench.dir + "/bench-replay-answers.txt";
    const std::string dialogue = bench.dir + "/bench-replay-dialogue.txt";
    std::vector<std::string> generator = {bench.makeTerrain, std::to_string(shape.count), dxf};
    if (!shape.flag.empty()) generator.insert(generator.begin() + 1, shape.flag);
    const double started = now();
    if (runChild(generator, "/dev/null", "/dev/null", "/dev/null").status != 0) {
        noteLines(bench, shape, "skipped", "the terrain could not be made");
        return;
    }
    noteLines(bench, shape, "terrain",
              format("%.1f MB DXF, generated in %.2f s", static_cast<double>(fileSize(dxf)) / 1e6, now() - started));

    FILE* a = std::fopen(answers.c_str(), "wb");
    if (a == nullptr) return;
    std::fprintf(a, "%s\r\n%s\r\n-1000\r\n%s\r\n", dxf.c_str(), script.c_str(), shape.slab ? "1.5" : "0");
    std::fclose(a);
    const ChildRun conversion = bestOf(3, {bench.program}, answers, dialogue, "/dev/null");
    printRow(shape, shape.slab ? "conversion (mesh2solid, slab)" : "conversion (mesh2solid, flat)", conversion,
             fileSize(script), 0, "");
    for (const std::string& file : {dxf, answers, dialogue}) std::remove(file.c_str());
    if (conversion.status != 0) {
        noteLines(bench, shape, "skipped", "the conversion failed");
        std::remove(script.c_str());
        return;
    }

    double cgalSeconds = 0;
    if (!bench.cgalExtrude.empty() && !shape.slab && !shape.overlapping) {
        const std::string stl = bench.dir + "/bench-replay-cgal.stl";
        const std::string phases = bench.dir + "/bench-replay-cgal.txt";
        const std::string errors = bench.dir + "/bench-replay-errors.txt";
        // The phases shown are the best run's.
        ChildRun run = runChild({bench.cgalExtrude, script, stl}, "/dev/null", phases, errors);
        std::string bestPhases = readText(phases);
        for (int i = 1; i < bench.runs; ++i) {
            const ChildRun next = runChild({bench.cgalExtrude, script, stl}, "/dev/null", phases, errors);
            if (next.seconds < run.seconds) {
                run = next;
                bestPhases = readText(phases);
            }
        }
        printRow(shape, "CGAL: weld, extrude, STL", run, fileSize(stl), conversion.seconds, "conversion");
        if (run.status == 0) cgalSeconds = run.seconds;
        noteLines(bench, shape, "CGAL", bestPhases);
        noteLines(bench, shape, "CGAL", firstLine(readText(errors)));
        for (const std::string& file : {stl, phases, errors}) std::remove(file.c_str());
    }

    if (!bench.replay.empty()) {
        const std::string stl = bench.dir + "/bench-replay-body.stl";
        const std::string step = bench.dir + "/bench-replay-body.step";
        timeReplay(bench, shape, script, "check", {}, "", conversion.seconds, "conversion");
        timeReplay(bench, shape, script, "--fuse --stl", {"--fuse", "--stl", stl}, stl, cgalSeconds, "CGAL");
        timeReplay(bench, shape, script, "--fuse --step", {"--fuse", "--step", step}, step, cgalSeconds, "CGAL");
        if (bench.kernel && shape.faces <= 2 * kernelLargestN * kernelLargestN) {
            timeReplay(bench, shape, script, "--kernel --fuse --step", {"--kernel", "--fuse", "--step", step}, step,
                       cgalSeconds, "CGAL");
        } else if (bench.kernel) {
            noteLines(bench, shape, "--kernel", "left out above " + withThousands(2 * kernelLargestN * kernelLargestN) + " faces");
        }
    }
    std::remove(script.c_str());
}

int runBench(Bench& bench) {
    std::printf("base -1000, flat unless the size says slab (1.5 thick); the conversion is the best of 3 runs, "
                "the rest the best of %d; compared = wall time / the yardstick's wall time\n\n",
                bench.runs);
    std::printf("| N | faces | operation | status | wall | CPU (user + sys) | peak RSS | output | compared |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    for (const Shape& shape : bench.sizes) benchSize(bench, shape);
    std::printf("\n");
    for (const std::string& note : bench.notes) std::printf("%s\n", note.c_str());
    return 0;
}

// A size as the command line gives it: N, or a shape's name, a colon and N, and /slab for a slab.
bool shapeNamed(const char* text, Shape& shape) {
    std::string name = text;
    const std::string slab = "/slab";
    if (name.size() > slab.size() && name.compare(name.size() - slab.size(), slab.size(), slab) == 0) {
        shape.slab = true;
        name.resize(name.size() - slab.size());
    }
    const size_t colon = name.find(':');
    const std::string kind = colon == std::string::npos ? "" : name.substr(0, colon);
    const long n = std::atol(name.c_str() + (colon == std::string::npos ? 0 : colon + 1));
    if (n <= 0) return false;
    struct Kind {
        const char* name;
        const char* flag;
        long least;
    };
    static const Kind kinds[] = {{"", "", 1},           {"fan", "--fan", 3},          {"edge", "--edge", 1},
                                 {"roof", "--roof", 6}, {"strip", "--strip", 10}, {"narrow", "--narrow-strip", 20},
                                 {"survey", "--survey-strip", 10}, {"fan-over", "--fan-over", 3}};
    for (const Kind& k : kinds) {
        if (kind != k.name || n < k.least) continue;
        shape.flag = k.flag;
        shape.count = n;
        shape.name = (kind.empty() ? "" : kind + " ") + std::to_string(n) + (shape.slab ? " slab" : "");
        shape.overlapping = kind == "roof" || kind == "strip" || kind == "narrow" || kind == "survey" ||
                            kind == "fan-over";
        shape.faces = kind.empty()          ? 2 * n * n
                      : kind == "fan"       ? n
                      : kind == "edge"      ? 2 * n + 3
                      : kind == "roof"      ? 2 * n * n + 4 * (n / 3) * (n / 6)
                      : kind == "fan-over"  ? n + 1
                                            : 4 * n * n;
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: bench_replay PROGRAM MAKE_TERRAIN REPLAY|- CGAL_EXTRUDE|- WORKDIR [SIZE ...] [--kernel] "
                     "[--runs K]\n  SIZE: N, fan:N, edge:N, roof:N, strip:N, survey:N, narrow:N or fan-over:N, /slab after "
                     "it for a slab\n");
        return 2;
    }
    Bench bench;
    bench.program = argv[1];
    bench.makeTerrain = argv[2];
    bench.replay = std::strcmp(argv[3], "-") == 0 ? "" : argv[3];
    bench.cgalExtrude = std::strcmp(argv[4], "-") == 0 ? "" : argv[4];
    bench.dir = argv[5];
    for (int i = 6; i < argc; ++i) {
        if (std::strcmp(argv[i], "--kernel") == 0) {
            bench.kernel = true;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            bench.runs = std::atoi(argv[++i]);
        } else {
            Shape shape;
            if (!shapeNamed(argv[i], shape)) {
                std::fprintf(stderr, "bench_replay: not a size: %s\n", argv[i]);
                return 2;
            }
            bench.sizes.push_back(shape);
        }
    }
    if (bench.runs < 1) bench.runs = 1;
    if (bench.sizes.empty()) {
        for (const long n : {100L, 300L, 700L}) bench.sizes.push_back({std::to_string(n), "", n, 2 * n * n});
    }
    return runBench(bench);
}
