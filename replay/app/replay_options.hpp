// The replay's options, as its command line gives them, and its exit statuses.
#pragma once

#include "step_writer.hpp"

namespace m2s::replay {

// Exit statuses.
constexpr int everyFaceGaveSolid = 0;
constexpr int someFacesRefused = 1;
constexpr int scriptUnreadable = 2;  // also a command line that cannot be used
constexpr int outputFailed = 3;      // the body or an output file failed

struct ReplayOptions {
    const char* scriptPath = nullptr;
    const char* stepPath = nullptr;
    const char* stlPath = nullptr;
    StepFileOptions step;  // the STEP file's unit (--units) and time (SOURCE_DATE_EPOCH)
    bool fuse = false;
    bool kernel = false;  // every solid and every fuse in the kernel, the slow way
    bool help = false;
};

// Whether the run keeps its solids: for a union or an output file.
inline bool keepsSolids(const ReplayOptions& options) {
    return options.fuse || options.stepPath != nullptr || options.stlPath != nullptr;
}

}  // namespace m2s::replay
