// What the benchmark drivers share: a monotonic clock in seconds and a file's size.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <string>

namespace m2s::bench {

inline double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The size in bytes, -1 where there is no such file.
inline long fileSize(const std::string& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0 ? static_cast<long>(s.st_size) : -1;
}

}  // namespace m2s::bench
