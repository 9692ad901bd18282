// The replay built without the geometry kernel: the check and the direct body work in full; what needs
// the kernel is refused before it is asked for.
#include "kernel_route.hpp"

namespace m2s::replay {

bool kernelAvailable() { return false; }

int runKernelReplay(const ReplayOptions& /*options*/) { return 2; }

bool unionInKernel(const std::vector<FaceBlock>& /*blocks*/, bool /*wantFaces*/, bool /*wantTriangles*/,
                   bool /*apart*/, KernelUnion& /*result*/, std::string& error) {
    error = "this build has no geometry kernel";
    return false;
}

}  // namespace m2s::replay
