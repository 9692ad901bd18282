// The script's numbers as the reader keeps them, and the checks on blocks whose numbers leave the grid.
// A number with at most four decimals is whole units of 0.0001; any other keeps its digits and power of
// ten exactly, and a block with one is checked on all its numbers brought to one power of ten: verdicts
// and volumes against the ones worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>

#include "body_test_support.hpp"
#include "face_check.hpp"
#include "script_reader.hpp"

namespace m2s::replay {
namespace {

// A block over the triangle (0,0) (10,0) (0,10) at the base 0, the given height and slices: each slice
// three plane points and a keep point, each "X,Y,Z" as written.
std::string blockText(const std::string& height, std::initializer_list<std::initializer_list<const char*>> slices) {
    std::string text = "_PLINE\r\n0,0,0\r\n10,0\r\n0,10\r\nc\r\n_EXTRUDE\r\nl\r\n\r\n" + height + "\r\n\r\n";
    for (const auto& slice : slices) {
        text += "_SLICE\r\nl\r\n\r\n";
        for (const char* point : slice) {
            text += std::string(point) + "\r\n";
        }
    }
    return text;
}

// The first block of a script, or the reader's error.
struct Read {
    BlockStatus status = BlockStatus::end;
    FaceBlock block;
    std::string error;
};

Read readFirst(const std::string& script) {
    Read read;
    const std::string path = bodytest::temporaryPath("numbers");
    if (!bodytest::writeBytes(path, script)) {
        read.error = "cannot write " + path;
        return read;
    }
    const auto reader = std::make_unique<ScriptReader>();
    if (openScript(*reader, path.c_str())) {
        read.status = readFaceBlock(*reader, read.block);
        read.error = reader->error;
        closeScript(*reader);
    }
    std::remove(path.c_str());
    return read;
}

const std::initializer_list<const char*> underFace = {"0,0,5", "10,0,6", "0,10,7", "0,10,0"};

struct NumberCase {
    const char* name;
    const char* written;
    bool onGrid;
    std::int64_t digits;  // units of 0.0001 on the grid
    int exponent;
    double value;
};

void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.name; }

class ScriptNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ScriptNumbers, AreKeptExactly) {
    const NumberCase& c = GetParam();
    const Read read = readFirst(blockText(c.written, {underFace}));
    ASSERT_EQ(read.status, BlockStatus::face) << read.error;
    EXPECT_EQ(read.block.grid.onGrid, c.onGrid);
    const Decimal height = withScriptPoints(read.block).height;
    if (c.onGrid) {
        EXPECT_EQ(read.block.grid.height, c.digits);
    } else {
        EXPECT_EQ(height.digits, c.digits);
        EXPECT_EQ(height.exponent, c.exponent);
    }
    EXPECT_EQ(doubleOf(height), c.value);
}

const NumberCase numbers[] = {
    {"FourDecimals", "512345.1216", true, 5123451216, -4, 512345.1216},
    {"FewerDecimals", "-2.5", true, -25000, -4, -2.5},
    {"FiveDecimals", "512345.12167", false, 51234512167, -5, 512345.12167},
    {"SmallAndNegative", "-0.00001", false, -1, -5, -0.00001},
    // 2^40 units of 0.0001: at the grid's limit, so kept as a decimal.
    {"AtTheGridsLimit", "109951162.7776", false, 1099511627776, -4, 109951162.7776},
    // Twenty significant digits: the last is dropped, the digits kept staying below 2^62.
    {"TwentyDigits", "0.12345678901234567891", false, 1234567890123456789, -19, 0.1234567890123456789},
    // Seventeen significant digits, as a double written in full: the nearest double to the decimal.
    {"ADoubleWrittenInFull", "4612345.6043000003", false, 46123456043000003, -10, 4612345.6043000003},
};

INSTANTIATE_TEST_SUITE_P(Numbers, ScriptNumbers, ::testing::ValuesIn(numbers),
                         [](const ::testing::TestParamInfo<NumberCase>& c) { return std::string(c.param.name); });

TEST(ScriptNumbers, MoreThanEighteenDigitsBeforeThePointDoNotFit) {
    const Read read = readFirst(blockText("12345678901234567890", {underFace}));
    EXPECT_EQ(read.status, BlockStatus::malformed);
    EXPECT_EQ(read.error, "line 9: expected the extrusion height, one number, found \"12345678901234567890\"");
}

TEST(ScriptNumbers, UnitsOfADecimalAreRoundedDown) {
    EXPECT_EQ(unitsOf(Decimal{512345121675, -6}), 5123451216);
    EXPECT_EQ(unitsOf(Decimal{-512345121675, -6}), -5123451217);
    EXPECT_EQ(unitsOf(Decimal{25, 0}), 250000);
}

// Blocks off the grid, checked on their numbers as written.
struct OffGridCase {
    const char* name;
    std::string script;
    FaceRefusal verdict;
    double volume;  // 0 when the face gives no solid
};

void PrintTo(const OffGridCase& c, std::ostream* out) { *out << c.name; }

class OffGridBlocks : public ::testing::TestWithParam<OffGridCase> {};

TEST_P(OffGridBlocks, TheVerdictAndVolumeOfTheNumbersAsWritten) {
    const OffGridCase& c = GetParam();
    const Read read = readFirst(c.script);
    ASSERT_EQ(read.status, BlockStatus::face) << read.error;
    ASSERT_FALSE(read.block.grid.onGrid);
    SolidVolume volume;
    EXPECT_STREQ(refusalText(checkFace(read.block, volume)), refusalText(c.verdict));
    // Each solid is counted in sixths of 1e-12 cubic units.
    EXPECT_NEAR(cubicUnits(volume), c.volume, 1e-12 * c.volume + 2e-13);
}

const OffGridCase offGrid[] = {
    // The column under the face, its height with five decimals: measured by clipping, 50 times 6.
    {"ColumnOfFiveDecimalHeight", blockText("10.00001", {underFace}), FaceRefusal::none, 300},
    // The upright plane x = 5.00001 keeps 50 - 4.99999^2 / 2 of the footprint, 10 high.
    {"UprightPlaneAtFiveDecimals", blockText("10", {{"5.00001,0,0", "5.00001,1,0", "5.00001,0,1", "0,0,0"}}),
     FaceRefusal::none, 10 * (50 - 4.99999 * 4.99999 / 2)},
    // A slab 0.00001 thick under the face: 50 times 0.00001.
    {"SlabOfATenthOfTheGrid",
     blockText("10", {underFace, {"0,0,4.99999", "10,0,5.99999", "0,10,6.99999", "0,10,10"}}), FaceRefusal::none,
     50 * 0.00001},
    // A keep point 1e-12 off a plane spanned over 10 units: within the tolerance, 1e-9 of 10.
    {"KeepPointWithinTheToleranceOffTheGrid",
     blockText("10", {{"0,0,5", "10,0,5", "0,10,5", "0,10,5.000000000001"}}), FaceRefusal::keepPointOnPlane, 0},
    // A height of 1e-12 over a footprint 14 units long: within the tolerance.
    {"HeightWithinTheToleranceOffTheGrid", blockText("0.000000000001", {underFace}), FaceRefusal::zeroHeight, 0},
    // The plane through the top at (0, 0) 0.00001 below it, keeping the wedge above: 50 times 0.00001 / 3.
    {"SliverOffTheGrid", blockText("10", {{"10,0,10", "0,10,10", "0,0,9.99999", "0,0,10"}}), FaceRefusal::none,
     50 * 0.00001 / 3},
    // The slab's two planes 1e-13 apart, beside a keep point 1e8 away: the block holds its numbers at
    // four decimals only, each rounded to them, and the slab has no thickness left.
    {"SlabThinnerThanTheBlockCanHold",
     blockText("10", {{"0,0,5", "10,0,6", "0,10,7", "0,10,0"},
                      {"0,0,4.9999999999999", "10,0,5.9999999999999", "0,10,6.9999999999999", "0,10,100000000"}}),
     FaceRefusal::nothingLeft, 0},
};

INSTANTIATE_TEST_SUITE_P(Blocks, OffGridBlocks, ::testing::ValuesIn(offGrid),
                         [](const ::testing::TestParamInfo<OffGridCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace m2s::replay
