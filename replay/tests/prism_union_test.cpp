// The union of overlapping solids without the kernel: for every mesh of the table, flat and as a slab,
// and for random overlapping faces, the surface is closed and turned outwards, no two triangles cross,
// every solid's faces close their shell, and where the union's volume or bodies are known without the
// kernel they are those. The same tests run in the Windows build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "body_test_support.hpp"
#include "prism_union.hpp"

namespace m2s::replay {
namespace {

using bodytest::UnionCase;

struct Built {
    bool ok = false;
    std::string error;
    KernelUnion body;
    bodytest::StlCheck stl;
};

Built build(const bodytest::Mesh& mesh) {
    Built built;
    const std::vector<FaceBlock> blocks = bodytest::readBlocks(bodytest::scriptOf(mesh));
    built.ok = unionOfPrisms(blocks, built.body, built.error);
    built.stl = bodytest::checkStl(bodytest::stlOf(built.body.triangles));
    return built;
}

class PrismUnion : public ::testing::TestWithParam<UnionCase> {};

TEST_P(PrismUnion, IsAClosedOutwardSurfaceWithoutCrossings) {
    const UnionCase& c = GetParam();
    const Built built = build(c.mesh);
    ASSERT_TRUE(built.ok) << built.error;
    EXPECT_TRUE(bodytest::faultsOf(built.stl).empty()) << bodytest::faultsOf(built.stl);
    EXPECT_TRUE(built.stl.crossingsTested);
    EXPECT_GT(built.stl.volume, 0);
    EXPECT_EQ(bodytest::openLoopEdges(built.body.faces), 0u);
    // One shell per body, and one per cavity, which names the body around it.
    std::size_t cavities = 0;
    for (const BodySolid& solid : built.body.faces.solids) {
        if (solid.voidOf != UINT32_MAX) {
            ++cavities;
            ASSERT_LT(solid.voidOf, built.body.faces.solids.size());
            EXPECT_EQ(built.body.faces.solids[solid.voidOf].voidOf, UINT32_MAX);
        }
    }
    EXPECT_EQ(built.body.faces.solids.size(), static_cast<std::size_t>(built.body.solids) + cavities);
    EXPECT_EQ(cavities > 0, c.name == "ACavityBetweenSlabs");
    if (c.bodies >= 0) {
        EXPECT_EQ(built.body.solids, c.bodies);
    }
    if (c.volumeKnown) {
        const double exact = static_cast<double>(bodytest::exactVolume(c.disjoint));
        EXPECT_NEAR(built.stl.volume, exact, exact * 1e-6);
    }
}

std::string caseName(const ::testing::TestParamInfo<UnionCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Meshes, PrismUnion, ::testing::ValuesIn(bodytest::unionCases()), caseName);

// Random overlapping faces: the same guarantee, and a volume no smaller than the largest solid's and no
// larger than their sum.
TEST(PrismUnionOnRandomOverlaps, KeepsTheGuarantee) {
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        const bodytest::Mesh mesh = bodytest::randomOverlaps(seed);
        const Built built = build(mesh);
        SCOPED_TRACE("seed " + std::to_string(seed));
        ASSERT_TRUE(built.ok) << built.error;
        ASSERT_TRUE(bodytest::faultsOf(built.stl).empty()) << bodytest::faultsOf(built.stl);
        ASSERT_EQ(bodytest::openLoopEdges(built.body.faces), 0u);
        double largest = 0;
        for (const bodytest::Triangle& t : mesh.faces) {
            bodytest::Mesh one{{t}, mesh.base, mesh.thickness};
            largest = std::max(largest, static_cast<double>(bodytest::exactVolume(one)));
        }
        const double sum = static_cast<double>(bodytest::exactVolume(mesh));
        EXPECT_GE(built.stl.volume, largest * (1 - 1e-6));
        EXPECT_LE(built.stl.volume, sum * (1 + 1e-6));
    }
}

// A large group is cut by two threads side by side, each taking runs of solids: the union is the same, to
// the last face, point and triangle, as one thread makes it, whole and with some solids only cutting (a
// joined group's outer ring). The crowd: 400 random overlapping meshes side by side, some overlapping,
// over a thousand solids.
TEST(PrismUnionInTwoThreads, IsTheSameUnionAsInOne) {
    bodytest::Mesh crowd;
    for (std::uint64_t seed = 1; seed <= 400; ++seed) {
        bodytest::Mesh mesh = bodytest::randomOverlaps(seed);
        mesh.thickness = seed % 3 == 0 ? bodytest::tableThickness : 0;
        mesh = bodytest::moved(mesh, static_cast<std::int64_t>(seed % 20) * 90000,
                               static_cast<std::int64_t>(seed / 20) * 90000);
        crowd.faces.insert(crowd.faces.end(), mesh.faces.begin(), mesh.faces.end());
        crowd.base = mesh.base;
    }
    const std::vector<FaceBlock> blocks = bodytest::readBlocks(bodytest::scriptOf(crowd));
    ASSERT_GE(blocks.size(), 1000u);
    std::vector<std::uint8_t> ring(blocks.size(), 1);
    for (std::size_t b = 0; b < ring.size(); b += 7) {
        ring[b] = 0;
    }
    for (const bool cutters : {false, true}) {
        SCOPED_TRACE(cutters ? "some only cutting" : "whole");
        const std::vector<std::uint8_t> keep = cutters ? ring : std::vector<std::uint8_t>{};
        KernelUnion one;
        KernelUnion two;
        std::string error;
        ASSERT_TRUE(unionOfPrisms(blocks, one, error, {}, keep, false)) << error;
        ASSERT_TRUE(unionOfPrisms(blocks, two, error, {}, keep, true)) << error;
        EXPECT_EQ(one.solids, two.solids);
        EXPECT_EQ(one.faceBlocks, two.faceBlocks);
        EXPECT_EQ(one.faces.loopCorners, two.faces.loopCorners);
        ASSERT_EQ(one.faces.points.size(), two.faces.points.size());
        for (std::size_t p = 0; p < one.faces.points.size(); ++p) {
            ASSERT_EQ(one.faces.points[p].x, two.faces.points[p].x);
            ASSERT_EQ(one.faces.points[p].y, two.faces.points[p].y);
            ASSERT_EQ(one.faces.points[p].z, two.faces.points[p].z);
        }
        EXPECT_EQ(one.triangles, two.triangles);
        EXPECT_EQ(one.triangleFaces, two.triangleFaces);
        if (!cutters) {
            const bodytest::StlCheck stl = bodytest::checkStl(bodytest::stlOf(two.triangles));
            EXPECT_TRUE(bodytest::faultsOf(stl).empty()) << bodytest::faultsOf(stl);
        }
    }
}

// A point on the grid comes out exactly as the direct body writes it: units / 10000.
TEST(PrismUnionPoints, OnTheGridAreTheGridsValues) {
    const bodytest::Mesh mesh = bodytest::unionCases().front().mesh;
    const Built built = build(mesh);
    ASSERT_TRUE(built.ok);
    std::size_t matched = 0;
    for (const bodytest::Triangle& t : mesh.faces) {
        for (const bodytest::Corner& c : t.corner) {
            const BodyPoint want{static_cast<double>(c.x) / 10000.0, static_cast<double>(c.y) / 10000.0,
                                 static_cast<double>(c.z) / 10000.0};
            for (const BodyPoint& p : built.body.faces.points) {
                if (p.x == want.x && p.y == want.y && p.z == want.z) {
                    ++matched;
                    break;
                }
            }
        }
    }
    EXPECT_GT(matched, mesh.faces.size());
}

}  // namespace
}  // namespace m2s::replay
