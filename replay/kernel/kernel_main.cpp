// mesh2solid-replay with the geometry kernel: checks a mesh2solid command script, builds its body, and
// hands the run the kernel for --kernel and for solids off the grid.
#include "kernel_route.hpp"
#include "replay_run.hpp"

int main(int argc, char** argv) {
    m2s::replay::ReplayHost host;
    host.kernelReplay = m2s::replay::runKernelReplay;
    host.kernelUnion = m2s::replay::unionInKernel;
    return m2s::replay::runReplay(argc, argv, host);
}
