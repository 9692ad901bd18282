// Two surveys of the same points a hair apart in plan, the second a metre higher along a strip, as where
// one TIN's points were rounded again before it was merged with the other: their union has corners
// closer together than single precision keeps apart once the body reaches down to a base far below.
// Rounded as the STL writes them, some triangles collapse or turn over; mended, the triangles are closed,
// turned outwards, without flat or crossing triangles, and enclose the union's volume.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "body_test_support.hpp"
#include "prism_union.hpp"
#include "stl_mending.hpp"

namespace m2s::replay {
namespace {

struct HairCase {
    const char* name;
    std::int64_t dx;  // the second survey's points moved by this many units in plan
    std::int64_t dy;
    std::int64_t thickness;
    std::uint64_t seed;
};

void PrintTo(const HairCase& c, std::ostream* out) { *out << c.name; }

// The mended triangles as the STL file has them.
std::string stlBytes(const SingleTriangles& single) {
    std::string bytes(80, ' ');
    const auto count = static_cast<std::uint32_t>(single.corners.size() / 9);
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    for (std::size_t t = 0; t < count; ++t) {
        float values[12] = {};
        for (std::size_t i = 0; i < 3; ++i) {
            values[i] = static_cast<float>(single.normals[3 * t + i]);
        }
        std::memcpy(values + 3, &single.corners[9 * t], 9 * sizeof(float));
        bytes.append(reinterpret_cast<const char*>(values), sizeof values);
        bytes.append(2, '\0');
    }
    return bytes;
}

class SurveysAHairApart : public ::testing::TestWithParam<HairCase> {};

TEST_P(SurveysAHairApart, RoundedAndMendedTheUnionStaysClosedWithoutCrossings) {
    const std::vector<FaceBlock> blocks = bodytest::readBlocks(bodytest::scriptOf(bodytest::surveysAHairApart(GetParam().seed, GetParam().dx, GetParam().dy, GetParam().thickness)));
    KernelUnion u;
    std::string error;
    ASSERT_TRUE(unionOfPrisms(blocks, u, error)) << error;
    double offset[3];
    for (std::size_t i = 0; i < 3; ++i) {
        offset[i] = -std::floor(u.triangles[i]);
    }
    for (std::size_t i = 3; i < u.triangles.size(); ++i) {
        offset[i % 3] = std::max(offset[i % 3], -std::floor(u.triangles[i]));
    }
    const SingleTriangles single = roundAndMend(u.triangles, offset);
    ASSERT_EQ(single.unmended, 0u);
    EXPECT_GT(single.mended, 0u) << "single precision collapses none of these triangles: the case shows nothing";
    const bodytest::StlCheck check = bodytest::checkStl(stlBytes(single));
    EXPECT_EQ(bodytest::faultsOf(check), "");
    EXPECT_TRUE(check.crossingsTested);
    const double volume = bodytest::enclosedVolume(u.triangles);
    EXPECT_NEAR(check.volume, volume, 1e-6 * volume);
}

// Each case's triangles collapse or turn over somewhere when rounded (the test says so where not).
INSTANTIATE_TEST_SUITE_P(
    Shifts, SurveysAHairApart,
    ::testing::Values(HairCase{"TwoUnitsEast", 2, 0, 0, 10}, HairCase{"OneUnitEastSlab", 1, 0, 15000, 10},
                      HairCase{"OneUnitNorth", 0, 1, 0, 5}, HairCase{"OneUnitNorthSlab", 0, 1, 15000, 1},
                      HairCase{"OneUnitEastAgain", 1, 0, 0, 15}, HairCase{"ThreeUnitsNorthSlab", 0, 3, 15000, 14},
                      HairCase{"OneUnitNorthEast", 1, 1, 0, 10}),
    [](const ::testing::TestParamInfo<HairCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace m2s::replay

