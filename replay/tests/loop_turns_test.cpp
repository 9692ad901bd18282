// The order in which a loop of the body's outline takes the ways out of a vertex: the sharpest right turn
// first, then straight on, the left turns, and back the way it came last. Each pair of ways is tried both
// ways round, at the edges that a rounded angle blurs: collinear ways, opposite ones, and turns that
// differ by one unit over the grid's whole width. The cross product beneath them is held to exact values.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "body_geometry.hpp"

namespace m2s::replay {
namespace {

struct Way {
    std::int64_t x, y;
};

struct TurnCase {
    const char* name;
    Way in;
    Way first;    // turns further right than second
    Way second;
};

void PrintTo(const TurnCase& c, std::ostream* out) { *out << c.name; }

class LoopTurns : public ::testing::TestWithParam<TurnCase> {};

TEST_P(LoopTurns, TheFurtherRightWayComesFirst) {
    const TurnCase& c = GetParam();
    EXPECT_TRUE(turnsFurtherRight(c.in.x, c.in.y, c.first.x, c.first.y, c.second.x, c.second.y));
    EXPECT_FALSE(turnsFurtherRight(c.in.x, c.in.y, c.second.x, c.second.y, c.first.x, c.first.y));
}

// Nearly the grid's limit: 2^40 units.
constexpr std::int64_t far = std::int64_t{1} << 40;

const TurnCase turns[] = {
    {"RightBeforeStraightOn", {1, 0}, {0, -1}, {5, 0}},
    {"StraightOnBeforeLeft", {1, 0}, {3, 0}, {0, 1}},
    {"LeftBeforeBack", {1, 0}, {-1, 1}, {-2, 0}},
    {"RightBeforeBack", {1, 0}, {-1, -1}, {-2, 0}},
    {"SharperRightFirst", {1, 0}, {-1, -1}, {1, -1}},
    {"LessLeftFirst", {1, 0}, {1, 1}, {-1, 1}},
    // A hair off straight on, one unit over the grid's width, to either side.
    {"AHairRightBeforeStraightOn", {far, 1}, {far, 0}, {far, 1}},
    {"StraightOnBeforeAHairLeft", {far, 0}, {far, 0}, {far, 1}},
    // A hair short of turning back, to the left: still before turning back.
    {"AHairShortOfBackOnTheLeft", {far, 0}, {-far, 1}, {-far, 0}},
    // Two right turns a hair apart, and two left turns a hair apart.
    {"TwoRightTurnsAHairApart", {far, 0}, {far - 1, -far}, {far, -far}},
    {"TwoLeftTurnsAHairApart", {far, 0}, {far, far}, {far - 1, far}},
};

INSTANTIATE_TEST_SUITE_P(Edges, LoopTurns, ::testing::ValuesIn(turns),
                         [](const ::testing::TestParamInfo<TurnCase>& c) { return std::string(c.param.name); });

TEST(LoopTurns, AlikeWaysAreNeitherFirst) {
    // The same direction at other lengths, straight on or back, and a right turn against itself.
    const Way in{3, 4};
    for (const auto& [p, q] : {std::pair<Way, Way>{{6, 8}, {3, 4}}, {{-3, -4}, {-6, -8}}, {{4, -3}, {8, -6}}}) {
        EXPECT_FALSE(turnsFurtherRight(in.x, in.y, p.x, p.y, q.x, q.y));
        EXPECT_FALSE(turnsFurtherRight(in.x, in.y, q.x, q.y, p.x, p.y));
    }
}

// The cross product, which multiplies in 64 bits while every side is below 2^30 and in 128 bits from
// there on, is exact on both sides of that edge, both signs, and out to the grid's whole width.
TEST(CrossProduct, IsExactOnEitherSideOfTheSixtyFourBitEdge) {
    struct CrossCase {
        std::int64_t ax, ay, bx, by;
        std::int64_t high;  // the exact product: high * 2^64 + low
        std::uint64_t low;
    };
    constexpr std::int64_t edge = std::int64_t{1} << 30;
    constexpr std::int64_t width = std::int64_t{1} << 40;
    const CrossCase cases[] = {
        {edge - 1, -(edge - 1), edge - 1, edge - 1, 0, 0x1fffffff00000002u},
        {edge - 1, edge - 1, edge - 1, -(edge - 1), -1, ~std::uint64_t{0x1fffffff00000002u} + 1},
        {-edge, edge - 1, -edge, -edge, 0, 0x1fffffffc0000000u},
        {edge, edge, -edge, edge, 0, 0x2000000000000000u},
        {2 * edge, 2 * edge, -2 * edge, 2 * edge, 0, 0x8000000000000000u},  // past what 64 bits hold
        {1, width, -width, 3, 65536, 3},
        {width, -width, width, width, 131072, 0},
        {width, width - 1, width, width - 1, 0, 0},
    };
    for (const CrossCase& c : cases) {
        const Wide expected = static_cast<Wide>(c.high) * (Wide{1} << 64) + static_cast<Wide>(c.low);
        EXPECT_TRUE(cross(c.ax, c.ay, c.bx, c.by) == expected) << c.ax << "," << c.ay << " x " << c.bx << "," << c.by;
    }
}

}  // namespace
}  // namespace m2s::replay
