// Throughput of number reading and writing on survey coordinates as a DXF holds them: readReal over a
// file of value lines (with the skipLine that follows each), the token conversion alone, writeReal
// into a writer, and the formatting alone. Figures to improve, not tests.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/io_error.hpp"
#include "text/number_formatting.hpp"
#include "text/number_memory.hpp"
#include "text/number_token.hpp"
#include "text/script_text_writer.hpp"
#include "text/text_line_reader.hpp"

namespace {

const char* const coordinates[] = {"512345.1234", "4612345.5678", "152.25"};

// Converts a token outside the timed loops so WriteReal and FormatReal time only output; the
// conversion's verdict is ignored.
m2s::Extended parse(const char* token) {
    m2s::Extended value{};
    m2s::convertNumberToken(reinterpret_cast<const std::uint8_t*>(token), std::strlen(token), value);
    return value;
}

// A DXF-like file of value lines, each followed by a group-code line as in a 3DFACE.
std::string makeValueFile() {
    // mkstemp overwrites the six X's in place, so this array becomes the path returned at the end.
    char pattern[] = "/tmp/m2s-bench-XXXXXX";
    const int fd = ::mkstemp(pattern);
    std::string text;
    // 30000 value lines, each followed by CR LF, a " 20" group-code line and CR LF, so every value
    // brings two line ends.
    for (int i = 0; i < 30000; ++i) {
        text += coordinates[i % 3];
        text += "\r\n 20\r\n";
    }
    // A failed create or a short write aborts the run, since timing a partial file would give
    // meaningless figures.
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::abort();
    }
    ::close(fd);
    return pattern;
}

void ReadReal(benchmark::State& state) {
    const std::string path = makeValueFile();
    m2s::NumberMemory numbers{};
    m2s::TextLineReader reader{.numbers = &numbers};
    m2s::openRead(reader, reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
    // Each iteration reads one value; the first skipLine ends the value line and the second passes
    // the " 20" line, landing on the next value.
    for (auto _ : state) {
        // Once the file is used up it is reopened with the clock paused, keeping the reopen cost
        // out of the figure.
        if (m2s::atEnd(reader)) {
            state.PauseTiming();
            m2s::close(reader);
            m2s::openRead(reader, reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(m2s::readReal(reader));
        m2s::skipLine(reader);
        m2s::skipLine(reader);
    }
    m2s::close(reader);
    ::unlink(path.c_str());
    // ioErrorCode is global, so it is checked once after the loop rather than inside the timed
    // part.
    if (m2s::ioErrorCode != 0) state.SkipWithError("a stream failure");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReadReal);

void ConvertToken(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        const char* token = coordinates[i++ % 3];
        m2s::Extended value{};
        m2s::convertNumberToken(reinterpret_cast<const std::uint8_t*>(token), std::strlen(token), value);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ConvertToken);

void WriteReal(benchmark::State& state) {
    const m2s::Extended values[] = {parse(coordinates[0]), parse(coordinates[1]), parse(coordinates[2])};
    m2s::NumberMemory numbers{};
    m2s::ScriptTextWriter writer{.numbers = &numbers};
    // Writing to /dev/null keeps file growth out of the figure; sizeof minus one drops the
    // terminating zero from the name length.
    const char name[] = "/dev/null";
    m2s::createWrite(writer, reinterpret_cast<const std::uint8_t*>(name), sizeof name - 1);
    std::size_t i = 0;
    for (auto _ : state) {
        // Width 3 with 4 decimals, as in FormatReal, so the two figures differ by the writer's own
        // cost.
        m2s::writeReal(writer, values[i++ % 3], 3, 4);
        m2s::writeChar(writer, ',');
    }
    m2s::close(writer);
    if (m2s::ioErrorCode != 0) state.SkipWithError("a stream failure");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WriteReal);

void FormatReal(benchmark::State& state) {
    const m2s::Extended values[] = {parse(coordinates[0]), parse(coordinates[1]), parse(coordinates[2])};
    char text[255];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m2s::formatReal(values[i++ % 3], 3, 4, text));
        // ClobberMemory treats the bytes written into text as observed, so the formatting cannot
        // be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FormatReal);

}  // namespace

BENCHMARK_MAIN();
