// The page's WebAssembly module: the program's own run on a DXF in memory, and mesh2solid-replay's check
// and body on a script in the module's file system. The page's worker calls these through the exports
// below and reads the results back out of the module's memory.
#include <emscripten/emscripten.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/conversion_run.hpp"
#include "platform/memory_files.hpp"
#include "replay_run.hpp"

namespace {

m2s::ConversionRun conversion;

// The run's results, kept until the next run.
const std::uint8_t* scriptBytes = nullptr;
std::size_t scriptSize = 0;

// clang-format off
EM_JS(void, reportReadProgress, (double done, double total), {
    if (Module["onReadProgress"]) Module["onReadProgress"](done, total);
});
// clang-format on

void onRead(std::size_t done, std::size_t total) {
    reportReadProgress(static_cast<double>(done), static_cast<double>(total));
}

}  // namespace

extern "C" {

// Runs the program once: the DXF under the name typed as the first answer, the four answers (each
// ended as the Enter key ends it) as the console's input. Returns the exit status.
EMSCRIPTEN_KEEPALIVE int m2s_convert(const std::uint8_t* dxf, std::size_t dxfSize, const char* dxfName,
                                     const std::uint8_t* typed, std::size_t typedSize) {
    namespace memory = m2s::platform::memory;
    memory::reset(typed, typedSize);
    memory::setReadProgress(onRead);
    scriptBytes = nullptr;
    scriptSize = 0;
    if (dxfName[0] != '\0') {
        memory::addFile(dxfName, dxf, dxfSize);
    }
    conversion = m2s::ConversionRun{};
    if (setjmp(memory::runEnd.point) == 0) {
        memory::runEnd.armed = true;
        m2s::run(conversion);
    }
    memory::createdFile(scriptBytes, scriptSize);
    return static_cast<int>(memory::runEnd.status);
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* m2s_console_bytes() { return m2s::platform::memory::consoleBytes(); }
EMSCRIPTEN_KEEPALIVE std::size_t m2s_console_size() { return m2s::platform::memory::consoleSize(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* m2s_script_bytes() { return scriptBytes; }
EMSCRIPTEN_KEEPALIVE std::size_t m2s_script_size() { return scriptSize; }

// Frees what the last run kept (the DXF's copy stays the caller's).
EMSCRIPTEN_KEEPALIVE void m2s_forget() {
    m2s::platform::memory::reset(nullptr, 0);
    scriptBytes = nullptr;
    scriptSize = 0;
}

// mesh2solid-replay with its command line; its report goes to the module's standard output and error.
EMSCRIPTEN_KEEPALIVE int m2s_replay(int argc, char** argv) { return m2s::replay::runReplay(argc, argv); }

}  // extern "C"
