// The verdict on a face's block and its solid's volume from the points alone: blocks as the program
// writes them (a column, a slab), odd but valid ones that only the clipping gets right, and each reason
// a face gives no solid. Every block is judged on its grid numbers and once more off the grid, where the
// column's shortcut is not taken, so that the clipping is held to the same verdicts and volumes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>

#include "face_check.hpp"

namespace m2s::replay {
namespace {

struct Numbers {
    long double x, y, z;
};

struct SliceNumbers {
    Numbers plane[3];
    Numbers keep;
};

// A number written with four decimals as the reader takes it: as a decimal and as whole units of 0.0001.
void take(long double written, Decimal& value, std::int64_t& units) {
    units = std::llround(written * 10000);
    value = {units, -4};
}

void take(const Numbers& written, ScriptPoint& point, GridPoint& grid) {
    take(written.x, point.x, grid.x);
    take(written.y, point.y, grid.y);
    take(written.z, point.z, grid.z);
}

// A block as the reader makes it from its lines: the polyline's corners (X,Y) at the base, the
// extrusion height and one or two slices.
FaceBlock blockOf(const long double (&corners)[3][2], long double base, long double height,
                  std::initializer_list<SliceNumbers> slices) {
    FaceBlock block;
    block.firstLine = 1;
    for (int i = 0; i < 3; ++i) {
        take({corners[i][0], corners[i][1], base}, block.outline[i], block.grid.outline[i]);
    }
    take(height, block.height, block.grid.height);
    for (const SliceNumbers& s : slices) {
        const int n = block.sliceCount++;
        for (int i = 0; i < 3; ++i) {
            take(s.plane[i], block.slices[n].plane[i], block.grid.plane[n][i]);
        }
        take(s.keep, block.slices[n].keep, block.grid.keep[n]);
    }
    block.grid.onGrid = true;
    return block;
}

// The block the program writes for a face: its prism up to one unit above the highest corner, sliced
// by the face's plane keeping the part below and, with a thickness, by that plane lowered keeping above.
FaceBlock programBlock(const Numbers (&face)[3], long double base, long double thickness) {
    const long double top = std::fmax(face[0].z, std::fmax(face[1].z, face[2].z));
    const long double corners[3][2] = {{face[0].x, face[0].y}, {face[1].x, face[1].y}, {face[2].x, face[2].y}};
    const SliceNumbers under = {{face[0], face[1], face[2]}, {face[2].x, face[2].y, base}};
    if (thickness == 0) {
        return blockOf(corners, base, top - base + 1, {under});
    }
    const auto lowered = [thickness](const Numbers& p) { return Numbers{p.x, p.y, p.z - thickness}; };
    const SliceNumbers slab = {{lowered(face[0]), lowered(face[1]), lowered(face[2])},
                               {face[2].x, face[2].y, top + thickness}};
    return blockOf(corners, base, top - base + 1, {under, slab});
}

struct FaceCase {
    const char* name;
    FaceBlock block;
    FaceRefusal verdict;
    long double volume;  // 0 when the face gives no solid
};

void PrintTo(const FaceCase& c, std::ostream* out) { *out << c.name; }

std::string caseName(const ::testing::TestParamInfo<FaceCase>& c) { return c.param.name; }

class FaceVerdicts : public ::testing::TestWithParam<FaceCase> {};

TEST_P(FaceVerdicts, TheSameVerdictAndVolumeOnTheGridAndOffIt) {
    const FaceCase& c = GetParam();
    for (const bool onGrid : {true, false}) {
        SCOPED_TRACE(onGrid ? "on the grid" : "off the grid");
        FaceBlock block = c.block;
        block.grid.onGrid = onGrid;
        SolidVolume volume;
        volume.sixfold = -1;
        EXPECT_STREQ(refusalText(checkFace(block, volume)), refusalText(c.verdict));
        // Far above the rounding of survey coordinates read as decimals (1e-13), far below any
        // mistake in the geometry.
        EXPECT_NEAR(cubicUnits(volume), static_cast<double>(c.volume),
                    1e-12 * static_cast<double>(c.volume));
    }
}

// A corner of the survey area, where the script's numbers have ten significant digits and more.
constexpr long double X = 512345.1216L;
constexpr long double Y = 5412345.6789L;

// The triangle (0,0) (10,0) (0,10), its plane through (0,0,5) (10,0,6) (0,10,7), base -2, top 8.
constexpr long double corners10[3][2] = {{0, 0}, {10, 0}, {0, 10}};
constexpr SliceNumbers underFace = {{{0, 0, 5}, {10, 0, 6}, {0, 10, 7}}, {0, 10, -2}};

const FaceCase solids[] = {
    // The column under the face: footprint 50 times the mean of its heights 7, 8 and 9.
    {"ProgramBlockFlat", programBlock({{0, 0, 5}, {10, 0, 6}, {0, 10, 7}}, -2, 0), FaceRefusal::none, 400},
    {"ProgramBlockSlab", programBlock({{0, 0, 5}, {10, 0, 6}, {0, 10, 7}}, -2, 1.5L), FaceRefusal::none, 75},
    {"ProgramBlockClockwise", programBlock({{0, 0, 5}, {0, 10, 7}, {10, 0, 6}}, -2, 0), FaceRefusal::none, 400},
    // Footprint 3.84, heights 20.0001, 30.0002 and 25.0003 over the base 100.
    {"ProgramBlockSurveyFlat",
     programBlock({{X, Y, 120.0001L}, {X + 3.2L, Y + 0.4L, 130.0002L}, {X + 0.8L, Y + 2.5L, 125.0003L}}, 100, 0),
     FaceRefusal::none, 96.000768L},
    {"ProgramBlockSurveySlab",
     programBlock({{X, Y, 120.0001L}, {X + 3.2L, Y + 0.4L, 130.0002L}, {X + 0.8L, Y + 2.5L, 125.0003L}}, 100,
                  0.25L),
     FaceRefusal::none, 0.96L},
    // 2 mm wide over 20 km, a hundred times the tolerance: footprint 20.
    {"ProgramBlockThinFace", programBlock({{0, 0, 5}, {20000, 0, 6}, {10000, 0.002L, 7}}, -2, 0),
     FaceRefusal::none, 160},
    // The slab's lower plane touches the base at one corner: still the slab, 50 times 7.
    {"ProgramBlockSlabDownToTheBase", programBlock({{0, 0, 5}, {10, 0, 6}, {0, 10, 7}}, -2, 8 - 1),
     FaceRefusal::none, 350},
    // The prism's top exactly at the highest corner (a script edited by hand): the column all the same.
    {"CornerOnThePrismsTop", blockOf(corners10, -2, 9, {underFace}), FaceRefusal::none, 400},
    {"SlabWithACornerOnThePrismsTop",
     blockOf(corners10, -2, 9, {underFace, {{{0, 0, 3.5L}, {10, 0, 4.5L}, {0, 10, 5.5L}}, {0, 10, 8.5L}}}),
     FaceRefusal::none, 75},
    // Clockwise corners, extruded downwards from 8 to -2, the slice at 4 keeping the upper part.
    {"OddButValid", blockOf({{0, 0}, {0, 10}, {10, 0}}, 8, -10, {{{{0, 0, 4}, {10, 0, 4}, {0, 10, 4}}, {0, 0, 8}}}),
     FaceRefusal::none, 200},
    {"ExtrudedDownwardsUnderTheFace", blockOf(corners10, 8, -10, {underFace}), FaceRefusal::none, 400},
    // The upright plane x = 5 keeps 37.5 of the footprint.
    {"UprightPlaneAcross", blockOf(corners10, 0, 10, {{{{5, 0, 0}, {5, 1, 0}, {5, 0, 1}}, {0, 0, 0}}}),
     FaceRefusal::none, 375},
    {"UprightPlaneAcrossAtSurveyCoordinates",
     blockOf({{X, Y}, {X + 10, Y}, {X, Y + 10}}, 100.5L, 10,
             {{{{X + 5, Y, 100}, {X + 5, Y + 1, 100}, {X + 5, Y, 101}}, {X, Y, 100}}}),
     FaceRefusal::none, 375},
    // z = x + y - 5 over the base 0: the integral of max(0, s - 5)·s ds from 5 to 10.
    {"PlaneThroughTheBase", blockOf(corners10, 0, 10, {{{{0, 0, -5}, {10, 0, 5}, {0, 10, 5}}, {0, 10, 0}}}),
     FaceRefusal::none, 625.0L / 6},
    // z = 5 + y under the top 10.
    {"PlaneThroughTheTop", blockOf(corners10, 0, 10, {{{{0, 0, 5}, {10, 0, 5}, {0, 10, 15}}, {0, 10, 0}}}),
     FaceRefusal::none, 2375.0L / 6},
    // The face's plane lowered by 8 passes below the base at the first corner: 400 less 25/3.
    {"SlabThroughTheBase",
     blockOf(corners10, -2, 10, {underFace, {{{0, 0, -3}, {10, 0, -2}, {0, 10, -1}}, {0, 10, 15}}}),
     FaceRefusal::none, 1175.0L / 3},
    // A negative thickness: the second plane above the first, keeping the part below, cuts nothing.
    {"RaisedSecondPlaneKeepingBelow",
     blockOf(corners10, -2, 10, {underFace, {{{0, 0, 6}, {10, 0, 7}, {0, 10, 8}}, {0, 10, -2}}}),
     FaceRefusal::none, 400},
    // The same as the program would write it for a negative thickness: its keep point lies under the
    // raised plane.
    {"ProgramBlockOfNegativeThickness", programBlock({{0, 0, 5}, {10, 0, 6}, {0, 10, 7}}, -2, -1),
     FaceRefusal::none, 400},
    {"TwoPlanesAcross",
     blockOf(corners10, 0, 10,
             {{{{5, 0, 0}, {5, 1, 0}, {5, 0, 1}}, {0, 0, 0}}, {{{0, 0, 4}, {1, 0, 4}, {0, 1, 4}}, {0, 0, 0}}}),
     FaceRefusal::none, 150},
    // Planes on the prism's own faces, keeping the prism.
    {"PlaneOnTheTopKeepingBelow", blockOf(corners10, 0, 10, {{{{0, 0, 10}, {10, 0, 10}, {0, 10, 10}}, {0, 0, 0}}}),
     FaceRefusal::none, 500},
    {"PlaneOnTheBaseKeepingAbove",
     blockOf(corners10, 0, 10, {{{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {0, 0, 10}}}), FaceRefusal::none, 500},
    {"PlaneOnAWallKeepingInside", blockOf(corners10, 0, 10, {{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 1, 0}}}),
     FaceRefusal::none, 500},
    {"PlaneAboveThePrismKeepingBelow",
     blockOf(corners10, 0, 10, {{{{0, 0, 50}, {10, 0, 50}, {0, 10, 50}}, {0, 10, 0}}}), FaceRefusal::none, 500},    // The base exactly at the first corner: not a column; 50 times the mean of 0, 6 and 7.
    {"BaseExactlyAtACorner", programBlock({{0, 0, 0}, {10, 0, 6}, {0, 10, 7}}, 0, 0), FaceRefusal::none,
     650.0L / 3},
    // The upright plane x = y through the prism's edge at (0, 0): corners exactly on the plane.
    {"UprightPlaneThroughACorner", blockOf(corners10, 0, 10, {{{{0, 0, 0}, {5, 5, 0}, {0, 0, 1}}, {10, 0, 0}}}),
     FaceRefusal::none, 250},
    // A plane through the top's far edge, 0.0001 below the top at (0, 0), keeping the wedge above it:
    // 50 times the mean of 0.0001, 0 and 0.
    {"SliverUnderTheTop",
     blockOf(corners10, 0, 10, {{{{10, 0, 10}, {0, 10, 10}, {0, 0, 9.9999L}}, {0, 0, 10}}}), FaceRefusal::none,
     1.0L / 600},
    // The upright plane x = 9.9999 keeping the tip of the footprint at (10, 0): 0.0001 squared over 2
    // times 10.
    {"SliverAtACorner", blockOf(corners10, 0, 10, {{{{9.9999L, 0, 0}, {9.9999L, 1, 0}, {9.9999L, 0, 1}}, {10, 0, 0}}}),
     FaceRefusal::none, 5e-8L},
    // A slab whose lower plane touches the prism's bottom at the first corner and lies below it
    // elsewhere: it cuts nothing off, and the solid is the column under the face, 50 times 8.
    {"SlabLowerPlaneTouchingTheBottomAtACorner",
     blockOf(corners10, -2, 10, {underFace, {{{0, 0, -2}, {10, 0, -3}, {0, 10, -4}}, {0, 10, 15}}}),
     FaceRefusal::none, 400},
    // PlaneThroughTheBase at survey coordinates.
    {"PlaneThroughTheBaseAtSurveyCoordinates",
     blockOf({{X, Y}, {X + 10, Y}, {X, Y + 10}}, 100, 10,
             {{{{X, Y, 95}, {X + 10, Y, 105}, {X, Y + 10, 105}}, {X, Y + 10, 100}}}),
     FaceRefusal::none, 625.0L / 6},
};

INSTANTIATE_TEST_SUITE_P(Solids, FaceVerdicts, ::testing::ValuesIn(solids),
                         caseName);

const FaceCase refusals[] = {
    {"CollinearCorners", blockOf({{0, 0}, {10, 0}, {20, 0}}, -2, 10, {underFace}), FaceRefusal::zeroFootprint, 0},
    {"TwoEqualCorners", blockOf({{0, 0}, {10, 0}, {10, 0}}, -2, 10, {underFace}), FaceRefusal::zeroFootprint, 0},
    // 0.1 mm off the line over 200 km: half the tolerance.
    {"CollinearWithinTheTolerance", blockOf({{0, 0}, {200000, 0}, {100000, 0.0001L}}, -2, 10, {underFace}),
     FaceRefusal::zeroFootprint, 0},
    {"ZeroFootprintBeforeCollinearSlicingPoints",
     blockOf({{0, 0}, {10, 0}, {20, 0}}, -2, 10, {{{{0, 0, 5}, {10, 0, 6}, {20, 0, 7}}, {0, 10, -2}}}),
     FaceRefusal::zeroFootprint, 0},
    {"ZeroHeight", blockOf(corners10, -2, 0, {underFace}), FaceRefusal::zeroHeight, 0},
    // 0.1 mm over a footprint 283 km long: a third of the tolerance.
    {"ZeroHeightWithinTheTolerance", blockOf({{0, 0}, {200000, 0}, {0, 200000}}, -2, 0.0001L, {underFace}),
     FaceRefusal::zeroHeight, 0},
    {"CollinearSlicingPoints", blockOf(corners10, -2, 10, {{{{0, 0, 5}, {10, 0, 6}, {20, 0, 7}}, {0, 10, -2}}}),
     FaceRefusal::collinearSlicingPoints, 0},
    {"TwoEqualSlicingPoints", blockOf(corners10, -2, 10, {{{{0, 0, 5}, {0, 0, 5}, {0, 10, 7}}, {0, 10, -2}}}),
     FaceRefusal::collinearSlicingPoints, 0},
    {"CollinearSecondSlice",
     blockOf(corners10, -2, 10, {underFace, {{{0, 0, 3}, {5, 5, 3}, {10, 10, 3}}, {0, 10, 9}}}),
     FaceRefusal::collinearSlicingPoints, 0},
    {"KeepPointOnThePlane", blockOf(corners10, -2, 10, {{{{0, 0, 5}, {10, 0, 6}, {0, 10, 7}}, {0, 10, 7}}}),
     FaceRefusal::keepPointOnPlane, 0},
    // 0.1 mm off a plane spanned over 283 km: a third of the tolerance.
    {"KeepPointOnThePlaneWithinTheTolerance",
     blockOf(corners10, -2, 10, {{{{0, 0, 5}, {200000, 0, 5}, {0, 200000, 5}}, {0, 10, 5.0001L}}}),
     FaceRefusal::keepPointOnPlane, 0},
    {"KeepPointOnTheSecondPlane",
     blockOf(corners10, -2, 10, {underFace, {{{0, 0, 3}, {10, 0, 4}, {0, 10, 5}}, {10, 0, 4}}}),
     FaceRefusal::keepPointOnPlane, 0},
    {"PlaneAboveThePrismKeepingAbove",
     blockOf(corners10, -2, 10, {{{{0, 0, 50}, {10, 0, 50}, {0, 10, 50}}, {0, 10, 60}}}), FaceRefusal::nothingLeft,
     0},
    {"SecondPlaneAboveTheFirstKeepingAbove",
     blockOf(corners10, -2, 10, {underFace, {{{0, 0, 20}, {10, 0, 21}, {0, 10, 22}}, {0, 10, 30}}}),
     FaceRefusal::nothingLeft, 0},
    // The second plane on the first, keeping above: a slab of no thickness.
    {"SlabOfNoThickness", blockOf(corners10, -2, 10, {underFace, {{{0, 0, 5}, {10, 0, 6}, {0, 10, 7}}, {0, 10, 30}}}),
     FaceRefusal::nothingLeft, 0},
    // Planes on the prism's own faces, keeping the outside.
    {"PlaneOnTheTopKeepingAbove", blockOf(corners10, 0, 10, {{{{0, 0, 10}, {10, 0, 10}, {0, 10, 10}}, {0, 0, 20}}}),
     FaceRefusal::nothingLeft, 0},
    {"PlaneOnAWallKeepingOutside", blockOf(corners10, 0, 10, {{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {-1, 0, 0}}}),
     FaceRefusal::nothingLeft, 0},
    // The plane touches the prism at one edge of its top only.
    {"PlaneTouchingAnEdgeKeepingOutside",
     blockOf(corners10, 0, 10, {{{{10, 0, 10}, {0, 10, 10}, {20, 0, 0}}, {20, 20, 0}}}), FaceRefusal::nothingLeft,
     0},
    // The first slice is made before the second's points are looked at.
    {"NothingLeftBeforeACollinearSecondSlice",
     blockOf(corners10, -2, 10,
             {{{{0, 0, 50}, {10, 0, 50}, {0, 10, 50}}, {0, 10, 60}},
              {{{0, 0, 3}, {5, 5, 3}, {10, 10, 3}}, {0, 10, 9}}}),
     FaceRefusal::nothingLeft, 0},
};

INSTANTIATE_TEST_SUITE_P(Refusals, FaceVerdicts, ::testing::ValuesIn(refusals),
                         caseName);

}  // namespace
}  // namespace m2s::replay
