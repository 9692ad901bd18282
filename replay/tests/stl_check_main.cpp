// m2s_stl_check FILE: the body tests' STL check as a command, for tests that get their STL elsewhere (the
// page's, in the browser). Prints the triangles, the volume and any fault; the exit status is 0 for a
// closed, consistently turned STL without flat or crossing triangles, 1 otherwise.
#include <cstdio>

#include "body_test_support.hpp"

int main(int argc, char** argv) {
    namespace bodytest = m2s::replay::bodytest;
    if (argc != 2) {
        std::fputs("usage: m2s_stl_check FILE.stl\n", stderr);
        return 2;
    }
    const bodytest::StlCheck check = bodytest::checkStl(bodytest::readBytes(argv[1]));
    const std::string faults = bodytest::faultsOf(check);
    std::printf("triangles %u, volume %.6f, crossings %s\n", check.triangles, check.volume,
                check.crossingsTested ? "tested" : "not tested");
    if (!faults.empty()) {
        std::printf("%s\n", faults.c_str());
        return 1;
    }
    return 0;
}
