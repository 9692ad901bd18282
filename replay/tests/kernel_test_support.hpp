// What the tests built with the kernel share: the built tools started in a folder as a user runs them,
// their input, output and error going through files there, and a STEP file read back by the kernel as
// written, without the shape healing that would hide a fault of the writer.
#pragma once

#include <sys/types.h>

#include <TopoDS_Shape.hxx>

#include <filesystem>
#include <string>
#include <vector>

#include "replay_run.hpp"

namespace m2s::replay::kerneltest {

// --- Running the tools ---

struct RunResult {
    int status = -1;  // the exit status, -1 when the process did not exit by itself
    std::string out;
    std::string err;
};

// A run started in dir, its standard input, output and error the files name.in, name.out and name.err
// there.
struct Started {
    pid_t pid = -1;
    std::filesystem::path dir;
    std::string name;
    bool inputWritten = false;  // name.in holds the input; without it the run fails to start and exits 127
};

// Starts command (the program's path first) in dir with input as its standard input, without waiting
// for it, so that several runs can go at once. With host, the replay runs in the started process itself
// with that host, as the program at the command's path would run it with its own.
Started start(const std::filesystem::path& dir, const std::string& name, const std::vector<std::string>& command,
              const std::string& input = "", const ReplayHost* host = nullptr);

// Waits for the run and reads what it wrote.
RunResult finish(const Started& run);

// --- The STEP file ---

// The file as written: the reader's shape healing would mend faces, loops and edges turned the wrong
// way, which a CAD application's reader may refuse. Its sequence of operations comes from a resource
// file (written to dir); one that names only DirectFaces (which leaves planes placed right-handed alone)
// replaces the healing. A null shape when the file cannot be read or gives other than one root.
TopoDS_Shape readUnhealed(const std::filesystem::path& dir, const std::filesystem::path& path);

}  // namespace m2s::replay::kerneltest
