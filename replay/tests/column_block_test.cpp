// Which blocks are columns, at the edges of the shape the program writes: a corner on the prism's top
// or on the base, a slab whose lowered plane reaches the base or passes below it, keep points off their
// places. The check and the body must take every such block the same way: the check measures a column
// exactly and clips any other block, the body builds a column directly and hands any other block to the
// union.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "column_block.hpp"
#include "direct_body.hpp"
#include "face_check.hpp"

namespace m2s::replay {
namespace {

// Heights in whole units of 0.0001 over the triangle (0,0) (10,0) (0,10) in units of 1: base -2.
constexpr std::int64_t unit = 10000;
constexpr std::int64_t base = -2 * unit;

struct ColumnCase {
    const char* name;
    std::int64_t top[3];       // the first slice's corners' Z
    std::int64_t height;       // the extrusion height
    std::int64_t thickness;    // 0: one slice
    std::int64_t keepZ[2];     // the keep points' Z, under and over corner 3
    std::int64_t keepX;        // the first keep point's X (corner 3 has X 0)
    bool column;
    double volume;             // the solid's, where it gives one
};

FaceBlock blockOf(const ColumnCase& c) {
    FaceBlock block;
    block.firstLine = 1;
    const std::int64_t xy[3][2] = {{0, 0}, {10 * unit, 0}, {0, 10 * unit}};
    GridBlock& g = block.grid;
    g.onGrid = true;
    for (int k = 0; k < 3; ++k) {
        g.outline[k] = {xy[k][0], xy[k][1], base};
        g.plane[0][k] = {xy[k][0], xy[k][1], c.top[k]};
        g.plane[1][k] = {xy[k][0], xy[k][1], c.top[k] - c.thickness};
    }
    g.height = c.height;
    g.keep[0] = {c.keepX, 10 * unit, c.keepZ[0]};
    g.keep[1] = {0, 10 * unit, c.keepZ[1]};
    block.sliceCount = c.thickness != 0 ? 2 : 1;
    return block;
}

void PrintTo(const ColumnCase& c, std::ostream* out) { *out << c.name; }

class ColumnBlocks : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(ColumnBlocks, TheCheckAndTheBodyTakeTheBlockAlike) {
    const ColumnCase& c = GetParam();
    const FaceBlock block = blockOf(c);
    Column column{};
    EXPECT_EQ(columnOf(block, column), c.column);

    SolidVolume volume;
    ASSERT_EQ(checkFace(block, volume), FaceRefusal::none);
    EXPECT_EQ(volume.clipped, !c.column) << "the check measured it as " << (volume.clipped ? "clipped" : "a column");
    EXPECT_NEAR(cubicUnits(volume), c.volume, 1e-9 * c.volume);

    BodySolids solids;
    addSolid(solids, block, 1);
    ASSERT_EQ(solids.columnOther.size(), 1u);
    EXPECT_EQ(solids.columnOther[0] < 0, c.column) << "the body took it as " << (solids.columnOther[0] < 0 ? "a column" : "another shape");
}

// The face (0,0,5) (10,0,6) (0,10,7) over the footprint of area 50: the column 50 times the mean of 7, 8
// and 9, that is 400; as a slab 1.5 thick, 75.
constexpr std::int64_t z5 = 5 * unit, z6 = 6 * unit, z7 = 7 * unit;
constexpr std::int64_t slab = 15000;

const ColumnCase cases[] = {
    {"AsTheProgramWritesIt", {z5, z6, z7}, 10 * unit, 0, {base, 0}, 0, true, 400},
    {"ASlabAsTheProgramWritesIt", {z5, z6, z7}, 10 * unit, slab, {base, z7 + 2 * unit + slab}, 0, true, 75},
    // The prism's top at the highest corner: the plane touches the top there and leaves the column whole.
    {"ACornerOnThePrismsTop", {z5, z6, z7}, 9 * unit, 0, {base, 0}, 0, true, 400},
    {"ASlabWithACornerOnThePrismsTop", {z5, z6, z7}, 9 * unit, slab, {base, z7 + slab}, 0, true, 75},
    // Every corner on the top: the plane is the top itself.
    {"TheFaceOnThePrismsTop", {z7, z7, z7}, 9 * unit, 0, {base, 0}, 0, true, 450},
    // One unit less: the top cuts the corner (0,10) off: 400 less the tetrahedron 50/3 · 1/... of the
    // corner above the top, (1/6) · 10 · 5 · 1 = 25/3.
    {"ACornerAboveThePrismsTop", {z5, z6, z7}, 8 * unit, 0, {base, 0}, 0, false, 400.0 - 25.0 / 3},
    // A corner on the base: a column of another shape, though its volume is the same.
    {"ACornerOnTheBase", {base, z6, z7}, 10 * unit, 0, {base, 0}, 0, false, 50.0 * (0 + 8 + 9) / 3},
    // The lowered plane through the base at corner 1: still a slab.
    {"ASlabDownToTheBase", {z5, z6, z7}, 10 * unit, z5 - base, {base, z7 + unit}, 0, true, 350},
    // Lowered a unit more, it passes below the base there: 350 less what lies under the base.
    {"ASlabThroughTheBase", {z5, z6, z7}, 10 * unit, z5 - base + unit, {base, z7 + unit}, 0, false,
     400.0 - 25.0 / 3},
    // The keep point elsewhere on the base (under corner 1): the same solid, not the program's block.
    {"TheKeepPointUnderAnotherCorner", {z5, z6, z7}, 10 * unit, 0, {base, 0}, 10 * unit, false, 400},
};

INSTANTIATE_TEST_SUITE_P(Edges, ColumnBlocks, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<ColumnCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace m2s::replay
