// What the benchmark drivers share: a monotonic clock in seconds, a file's size, and a child process run
// with its standard streams on files, timed, with its peak memory and processor times.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

struct ChildRun {
    int status;  // the exit status, -1 where the child did not exit
    double seconds;
    long peakKilobytes;
    double userSeconds;
    double systemSeconds;
};

inline double secondsOf(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// Runs argv (argv[0] a path) with standard input from input and standard output to output; standard error
// to errors unless that is null.
inline ChildRun runChild(const char* const* argv, const std::string& input, const std::string& output,
                         const char* errors) {
    const double start = now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = errors == nullptr ? 2 : open(errors, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, now() - start, usage.ru_maxrss,
            secondsOf(usage.ru_utime), secondsOf(usage.ru_stime)};
}

}  // namespace m2s::bench
