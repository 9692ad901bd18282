// The exact union held to the kernel's fuse of the same solids: for every mesh of the table, flat and as
// a slab, and for random overlapping faces, the same volume (within 1e-9 relative, or 1e-8 on the
// smallest bodies) and the same number of separate solids, with the exact union's surface closed,
// outward and without crossing triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "body_test_support.hpp"
#include "kernel_route.hpp"
#include "prism_union.hpp"

namespace m2s::replay {
namespace {

using bodytest::UnionCase;

// Every way the exact union differs from the kernel's; empty when they agree.
std::string differences(const bodytest::Mesh& mesh) {
    const std::vector<FaceBlock> blocks = bodytest::readBlocks(bodytest::scriptOf(mesh));
    KernelUnion ours;
    KernelUnion theirs;
    std::string error;
    if (!unionOfPrisms(blocks, ours, error)) {
        return "the exact union failed: " + error;
    }
    if (!unionInKernel(blocks, false, true, false, theirs, error)) {
        return "the kernel failed: " + error;
    }
    std::string found;
    const bodytest::StlCheck stl = bodytest::checkStl(bodytest::stlOf(ours.triangles));
    if (!bodytest::faultsOf(stl).empty() || !stl.crossingsTested) {
        found += " our STL: " + bodytest::faultsOf(stl);
    }
    if (ours.solids != theirs.solids) {
        found += " solids " + std::to_string(ours.solids) + " against the kernel's " + std::to_string(theirs.solids);
    }
    const double v = bodytest::enclosedVolume(ours.triangles);
    const double k = bodytest::enclosedVolume(theirs.triangles);
    // The kernel places its corners within its own tolerance of 1e-7: on a body of a few cubic units
    // that is a few 1e-9 of its volume.
    if (!(std::fabs(v - k) <= 1e-9 * std::fabs(k) + 1e-8)) {
        char figures[96];
        std::snprintf(figures, sizeof figures, " volume %.17g against the kernel's %.17g", v, k);
        found += figures;
    }
    return found;
}

class PrismUnionAgainstKernel : public ::testing::TestWithParam<UnionCase> {};

TEST_P(PrismUnionAgainstKernel, IsTheKernelsFuse) {
    const std::string found = differences(GetParam().mesh);
    EXPECT_TRUE(found.empty()) << found;
}

std::string caseName(const ::testing::TestParamInfo<UnionCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Meshes, PrismUnionAgainstKernel, ::testing::ValuesIn(bodytest::unionCases()), caseName);

TEST(PrismUnionAgainstKernelOnRandomOverlaps, AgreeInVolumeAndSolids) {
    int agreeing = 0;
    constexpr int meshes = 300;
    std::vector<std::uint64_t> seeds;
    for (std::uint64_t seed = 1; seed <= meshes; ++seed) {
        seeds.push_back(seed);
    }
    // Slabs where an edge of one solid's top crosses an edge of another's bottom inside both: the two
    // touch at a point that is a corner of neither, which both walls must take as one.
    for (const std::uint64_t seed : {423U, 640U, 1416U, 1543U}) {
        seeds.push_back(seed);
    }
    for (const std::uint64_t seed : seeds) {
        const std::string found = differences(bodytest::randomOverlaps(seed));
        EXPECT_TRUE(found.empty()) << "seed " << seed << ":" << found;
        agreeing += found.empty() ? 1 : 0;
    }
    RecordProperty("agreeing", agreeing);
}

}  // namespace
}  // namespace m2s::replay
