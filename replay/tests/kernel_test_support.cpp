// The runs of the built tools and the STEP reader without healing that the kernel's tests share. The
// runs use fork (and exec, or the replay run in the child): the kernel's tests are built for POSIX hosts
// only.
#include "kernel_test_support.hpp"

#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Reader.hxx>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "body_test_support.hpp"

namespace m2s::replay::kerneltest {

namespace fs = std::filesystem;

Started start(const fs::path& dir, const std::string& name, const std::vector<std::string>& command,
              const std::string& input, const ReplayHost* host) {
    const std::string in = (dir / (name + ".in")).string();
    const std::string out = (dir / (name + ".out")).string();
    const std::string err = (dir / (name + ".err")).string();
    const bool inputWritten = bodytest::writeBytes(in, input);
    // What the test has written so far is not the child's to write again.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int i = open(in.c_str(), O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(dir.c_str()) != 0 || i < 0 || o < 0 || e < 0 || dup2(i, 0) < 0 || dup2(o, 1) < 0 ||
            dup2(e, 2) < 0) {
            _exit(127);
        }
        std::vector<char*> arguments;
        for (const std::string& word : command) {
            arguments.push_back(const_cast<char*>(word.c_str()));
        }
        arguments.push_back(nullptr);
        if (host != nullptr) {
            const int status = runReplay(static_cast<int>(command.size()), arguments.data(), *host);
            std::fflush(nullptr);
            _exit(status);
        }
        execv(arguments[0], arguments.data());
        _exit(127);
    }
    return {child, dir, name, inputWritten};
}

RunResult finish(const Started& run) {
    RunResult result;
    int wait = 0;
    if (run.pid > 0 && waitpid(run.pid, &wait, 0) == run.pid && WIFEXITED(wait)) {
        result.status = WEXITSTATUS(wait);
    }
    result.out = bodytest::readBytes((run.dir / (run.name + ".out")).string());
    result.err = bodytest::readBytes((run.dir / (run.name + ".err")).string());
    return result;
}

TopoDS_Shape readUnhealed(const fs::path& dir, const fs::path& path) {
    const char* resource = "M2sUnhealed";
    if (std::FILE* file = std::fopen((dir / resource).c_str(), "wb")) {
        std::fputs("Unhealed.exec.op : DirectFaces\n", file);
        std::fclose(file);
    }
    setenv((std::string("CSF_") + resource + "Defaults").c_str(), dir.c_str(), 1);
    STEPControl_Reader reader;
    const std::string healingResource = Interface_Static::CVal("read.step.resource.name");
    const std::string healingSequence = Interface_Static::CVal("read.step.sequence");
    Interface_Static::SetCVal("read.step.resource.name", resource);
    Interface_Static::SetCVal("read.step.sequence", "Unhealed");
    TopoDS_Shape shape;
    if (reader.ReadFile(path.c_str()) == IFSelect_RetDone && reader.TransferRoots() == 1) {
        shape = reader.OneShape();
    }
    // Put back, so that other readers in the same process heal as usual.
    Interface_Static::SetCVal("read.step.resource.name", healingResource.c_str());
    Interface_Static::SetCVal("read.step.sequence", healingSequence.c_str());
    return shape;
}

}  // namespace m2s::replay::kerneltest
