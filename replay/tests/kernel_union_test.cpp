// The kernel's union as the core's writers receive it: the number of solids, faces whose loops close
// every solid's shell and enclose its volume with the outer loops counter-clockwise about outward
// normals, and outward triangles in the script's own coordinates, for columns that overlap, meet, stand
// apart or ring a hole.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "body_test_support.hpp"
#include "kernel_route.hpp"
#include "stl_writer.hpp"

namespace m2s::replay {
namespace {

struct Xy {
    double x, y;
};

GridPoint gridPoint(double x, double y, double z) {
    return {std::llround(x * 10000), std::llround(y * 10000), std::llround(z * 10000)};
}

// The number as the script reader keeps it: the decimal, digits and a power of ten.
ScriptPoint scriptPoint(const GridPoint& g) { return {{g.x, -4}, {g.y, -4}, {g.z, -4}}; }

// The block mesh2solid writes for a face: the prism over its footprint from the base up past its
// highest corner, sliced by the face's plane keeping the side below. Numbers have four decimals.
FaceBlock column(const std::array<Xy, 3>& footprint, double base, const std::array<double, 3>& top,
                 std::uint64_t firstLine = 1) {
    FaceBlock block;
    block.firstLine = firstLine;
    block.grid.onGrid = true;
    for (std::size_t i = 0; i < 3; ++i) {
        block.grid.outline[i] = gridPoint(footprint[i].x, footprint[i].y, base);
        block.grid.plane[0][i] = gridPoint(footprint[i].x, footprint[i].y, top[i]);
        block.outline[i] = scriptPoint(block.grid.outline[i]);
        block.slices[0].plane[i] = scriptPoint(block.grid.plane[0][i]);
    }
    const double height = *std::max_element(top.begin(), top.end()) - base + 2;
    block.grid.height = std::llround(height * 10000);
    block.height = {block.grid.height, -4};
    block.grid.keep[0] = block.grid.outline[0];
    block.slices[0].keep = block.outline[0];
    block.sliceCount = 1;
    return block;
}

std::array<double, 3> flat(double z) { return {z, z, z}; }

std::array<Xy, 3> moved(const std::array<Xy, 3>& footprint, double dx, double dy) {
    return {Xy{footprint[0].x + dx, footprint[0].y + dy}, Xy{footprint[1].x + dx, footprint[1].y + dy},
            Xy{footprint[2].x + dx, footprint[2].y + dy}};
}

const std::array<Xy, 3> leg10 = {Xy{0, 0}, Xy{10, 0}, Xy{0, 10}};

// The square ring between [0,30]² and the hole [10,20]², two triangles for each of its eight cells.
std::vector<FaceBlock> ringAroundAHole() {
    std::vector<FaceBlock> blocks;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (i == 1 && j == 1) {
                continue;
            }
            const double x = 10.0 * i;
            const double y = 10.0 * j;
            blocks.push_back(column({Xy{x, y}, Xy{x + 10, y}, Xy{x + 10, y + 10}}, -2, flat(5)));
            blocks.push_back(column({Xy{x, y}, Xy{x + 10, y + 10}, Xy{x, y + 10}}, -2, flat(5)));
        }
    }
    return blocks;
}

// Over the square [0,10]², two faces of one slanted plane z = 5 + 0.1x + 0.2y: one body, whose top the
// merge of coplanar faces makes one square.
std::vector<FaceBlock> twoHalvesOfASquare() {
    const auto plane = [](Xy p) { return 5 + 0.1 * p.x + 0.2 * p.y; };
    const std::array<Xy, 3> lower = {Xy{0, 0}, Xy{10, 0}, Xy{0, 10}};
    const std::array<Xy, 3> upper = {Xy{10, 0}, Xy{10, 10}, Xy{0, 10}};
    return {column(lower, -2, {plane(lower[0]), plane(lower[1]), plane(lower[2])}),
            column(upper, -2, {plane(upper[0]), plane(upper[1]), plane(upper[2])})};
}

struct UnionCase {
    const char* name;
    std::vector<FaceBlock> blocks;
    int solids;
    double volume;
    int holes;  // inner loops in all the faces
};

void PrintTo(const UnionCase& c, std::ostream* out) { *out << c.name; }

struct Vec {
    double x, y, z;
};

Vec operator-(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec cross(const Vec& a, const Vec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(const Vec& a) { return std::sqrt(dot(a, a)); }

Vec vecOf(const BodyPoint& p) { return {p.x, p.y, p.z}; }

// Twice a loop's area vector, taken about a point near the body so that survey coordinates cancel.
Vec loopAreaTwice(const BodyFaces& faces, const BodyLoop& loop, const Vec& origin) {
    Vec sum{0, 0, 0};
    for (std::uint32_t i = 0; i < loop.cornerCount; ++i) {
        const std::uint32_t next = (i + 1) % loop.cornerCount;
        const Vec a = vecOf(faces.points[faces.loopCorners[loop.firstCorner + i]]) - origin;
        const Vec b = vecOf(faces.points[faces.loopCorners[loop.firstCorner + next]]) - origin;
        const Vec c = cross(a, b);
        sum = {sum.x + c.x, sum.y + c.y, sum.z + c.z};
    }
    return sum;
}

std::string caseName(const ::testing::TestParamInfo<UnionCase>& info) { return info.param.name; }

class KernelUnionOf : public ::testing::TestWithParam<UnionCase> {};

TEST_P(KernelUnionOf, ClosedShellsAndOutwardTrianglesOfTheUnionsVolume) {
    const UnionCase& c = GetParam();
    KernelUnion result;
    std::string error;
    ASSERT_TRUE(unionInKernel(c.blocks, true, true, false, result, error)) << error;
    EXPECT_EQ(result.solids, c.solids);
    const BodyFaces& faces = result.faces;
    ASSERT_EQ(faces.solids.size(), static_cast<std::size_t>(c.solids));

    // The lowest corner of the blocks: the body keeps the script's coordinates.
    Vec lowest{1e300, 1e300, 1e300};
    for (const FaceBlock& block : c.blocks) {
        for (const ScriptPoint& p : block.outline) {
            lowest = {std::min(lowest.x, doubleOf(p.x)), std::min(lowest.y, doubleOf(p.y)),
                      std::min(lowest.z, doubleOf(p.z))};
        }
    }

    double loopsVolume = 0;
    int holes = 0;
    for (std::size_t s = 0; s < faces.solids.size(); ++s) {
        const BodySolid& solid = faces.solids[s];
        std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
        double solidVolume = 0;
        for (std::uint32_t f = solid.firstFace; f < solid.firstFace + solid.faceCount; ++f) {
            const BodyFace& face = faces.faces[f];
            const Vec normal{face.normal[0], face.normal[1], face.normal[2]};
            EXPECT_NEAR(length(normal), 1, 1e-12) << "face " << f;
            for (std::uint32_t l = face.firstLoop; l < face.firstLoop + face.loopCount; ++l) {
                const BodyLoop& loop = faces.loops[l];
                ASSERT_GE(loop.cornerCount, 3U);
                for (std::uint32_t i = 0; i < loop.cornerCount; ++i) {
                    const std::uint32_t a = faces.loopCorners[loop.firstCorner + i];
                    const std::uint32_t b = faces.loopCorners[loop.firstCorner + (i + 1) % loop.cornerCount];
                    ASSERT_LT(a, faces.points.size());
                    EXPECT_NE(a, b);
                    ++edges[{a, b}];
                }
                const Vec area = loopAreaTwice(faces, loop, lowest);
                // The outer loop turns counter-clockwise about the normal, a hole the other way.
                const bool outer = l == face.firstLoop;
                holes += outer ? 0 : 1;
                EXPECT_NEAR(dot(area, normal) / length(area), outer ? 1 : -1, 1e-9) << "face " << f << " loop " << l;
                solidVolume += dot(area, vecOf(faces.points[faces.loopCorners[loop.firstCorner]]) - lowest) / 6;
            }
        }
        EXPECT_GT(solidVolume, 0) << "solid " << s;
        loopsVolume += solidVolume;
        for (const auto& [edge, count] : edges) {
            EXPECT_EQ(count, 1) << "solid " << s << " edge " << edge.first << "-" << edge.second;
            const auto back = edges.find({edge.second, edge.first});
            EXPECT_TRUE(back != edges.end() && back->second == 1)
                << "solid " << s << " edge " << edge.first << "-" << edge.second << " has no way back";
        }
    }
    EXPECT_EQ(holes, c.holes);
    EXPECT_NEAR(loopsVolume, c.volume, c.volume * 1e-9);

    ASSERT_FALSE(result.triangles.empty());
    ASSERT_EQ(result.triangles.size() % 9, 0U);
    double trianglesVolume = 0;
    Vec lowestCorner{1e300, 1e300, 1e300};
    for (std::size_t t = 0; t < result.triangles.size(); t += 9) {
        const double* v = &result.triangles[t];
        const Vec p0 = Vec{v[0], v[1], v[2]} - lowest;
        const Vec p1 = Vec{v[3], v[4], v[5]} - lowest;
        const Vec p2 = Vec{v[6], v[7], v[8]} - lowest;
        trianglesVolume += dot(p0, cross(p1, p2)) / 6;
        for (int k = 0; k < 9; k += 3) {
            lowestCorner = {std::min(lowestCorner.x, v[k]), std::min(lowestCorner.y, v[k + 1]),
                            std::min(lowestCorner.z, v[k + 2])};
        }
    }
    EXPECT_NEAR(trianglesVolume, c.volume, c.volume * 1e-9);
    // As the STL has them, moved by the whole units of the lowest corner: closed, and meeting only at
    // shared edges and corners.
    const std::string path = bodytest::temporaryPath("union.stl");
    StlStream stl;
    const double offset[3] = {-std::floor(lowestCorner.x), -std::floor(lowestCorner.y), -std::floor(lowestCorner.z)};
    ASSERT_TRUE(openStl(stl, path.c_str(), offset, error)) << error;
    for (std::size_t t = 0; t < result.triangles.size(); t += 9) {
        addStlTriangle(stl, &result.triangles[t]);
    }
    ASSERT_TRUE(closeStl(stl, error)) << error;
    EXPECT_EQ(bodytest::faultsOf(bodytest::checkStl(bodytest::readBytes(path))), "");
    std::remove(path.c_str());
    EXPECT_NEAR(lowestCorner.x, lowest.x, 1e-6);
    EXPECT_NEAR(lowestCorner.y, lowest.y, 1e-6);
    EXPECT_NEAR(lowestCorner.z, lowest.z, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, KernelUnionOf,
    ::testing::Values(
        // Under part of the face (0,0) (10,0) (0,10) at height 10 lies the face (0,0) (12,0) (0,4) at 5:
        // prisms of 600 and 168 sharing 23 of footprint over 7 of height.
        UnionCase{"Overlapping",
                  {column(leg10, -2, flat(10)), column({Xy{0, 0}, Xy{12, 0}, Xy{0, 4}}, -2, flat(5))},
                  1, 607, 0},
        // The face (0,0,5) (10,0,6) (0,10,7) over the base -2: 50 of footprint, 8 high on average.
        UnionCase{"One", {column(leg10, -2, {5, 6, 7})}, 1, 400, 0},
        UnionCase{"Apart", {column(leg10, -2, flat(10)), column(moved(leg10, 100, 0), -2, flat(10))}, 2, 1200, 0},
        UnionCase{"SideBySide", twoHalvesOfASquare(), 1, 850, 0},
        // The top and the base are rings, each with the hole as an inner loop.
        UnionCase{"Ring", ringAroundAHole(), 1, 5600, 2},
        UnionCase{"AtSurveyCoordinates",
                  {column(moved(leg10, 512345.1216, 4612345.6043), 100, flat(110.1234))}, 1, 506.17, 0}),
    caseName);

TEST(KernelUnion, AFaceTheKernelRefusesFailsTheUnionNamingItsLine) {
    const std::vector<FaceBlock> blocks = {column(leg10, -2, flat(10)),
                                           column({Xy{0, 0}, Xy{10, 0}, Xy{20, 0}}, -2, flat(10), 18)};
    KernelUnion result;
    std::string error;
    EXPECT_FALSE(unionInKernel(blocks, true, true, false, result, error));
    EXPECT_NE(error.find("line 18"), std::string::npos) << error;
    EXPECT_NE(error.find("footprint of zero area"), std::string::npos) << error;
}

TEST(KernelUnion, NoBlocksIsAnEmptyBody) {
    KernelUnion result;
    result.solids = 5;
    result.triangles = {1, 2, 3};
    std::string error;
    EXPECT_TRUE(unionInKernel({}, true, true, false, result, error)) << error;
    EXPECT_EQ(result.solids, 0);
    EXPECT_TRUE(result.faces.solids.empty());
    EXPECT_TRUE(result.triangles.empty());
}

}  // namespace
}  // namespace m2s::replay
