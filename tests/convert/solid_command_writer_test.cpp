// The command block of one face, captured through a real script writer on a temporary file: the worked
// face with and without a thickness byte for byte, the highest corner (ties, nothing above -1e30), the
// keep-side points taken under and over corner 3 whichever corner is highest, and which thickness
// values add the second slice.
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/face_corners.hpp"
#include "convert/solid_command_writer.hpp"
#include "convert_test_support.hpp"
#include "support/test_random.hpp"
#include "text/number_formatting.hpp"
#include "text/script_text_writer.hpp"

namespace m2s {
namespace {

using testing::hex;
using testing::Random;
using testing::readFile;
using testing::real;
using testing::TempDir;

// Each value is real(token), the bits the program would read from that token, so expected script
// lines follow from the tokens as written.
FaceCorners face(const char* const (&values)[12]) {
    FaceCorners f{};
    Extended* const fields[] = {&f.x1, &f.y1, &f.z1, &f.x2, &f.y2, &f.z2, &f.x3, &f.y3, &f.z3, &f.x4, &f.y4, &f.z4};
    for (int i = 0; i < 12; ++i) {
        *fields[i] = real(values[i]);
    }
    return f;
}

// The script text of the given faces, all with the same zBase and thickness.
std::string scriptOf(const std::vector<FaceCorners>& faces, Extended zBase, Extended thickness) {
    // The temporary directory lasts only for this call; the file is read back after close, so the
    // result is what the file holds once the writer has closed it.
    const TempDir dir;
    const std::string path = dir.file("out.scr");
    NumberMemory numbers{};
    // The number memory is on this frame; the writer points at it and is closed before the memory
    // goes away.
    ScriptTextWriter script{.numbers = &numbers};
    createWrite(script, reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
    for (const FaceCorners& f : faces) {
        writeFace(script, f, zBase, thickness);
    }
    close(script);
    return readFile(path);
}

// The token form: zBase and thickness go through real, as the face values do.
std::string scriptOf(const std::vector<FaceCorners>& faces, const char* zBase, const char* thickness) {
    return scriptOf(faces, real(zBase), real(thickness));
}

std::vector<std::string> linesOf(const std::string& script) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits only on CR LF: a lone CR or LF stays inside a line, and bytes after the last CR LF
    // fail the check below rather than becoming a line.
    for (std::size_t end = script.find("\r\n"); end != std::string::npos; end = script.find("\r\n", start)) {
        lines.push_back(script.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(start, script.size()) << "the script ends inside a line";
    return lines;
}

// The face of the worked example: (10, 20, 5), (30, 20, 9.5), (20, 40, 7), corner 4 repeating corner 3.
const FaceCorners workedFace = face({"10.0", "20.0", "5.0", "30.0", "20.0", "9.5", "20.0", "40.0", "7.0", "20.0",
                                     "40.0", "7.0"});

// Worked with zBase -2: the polyline starts at corner 1 lowered to -2; the extrusion height is the
// highest z less the base plus 1, 9.5 - (-2) + 1 = 12.5; the slice takes the three corners as they
// are, then corner 3 at the base, (20, 40, -2).
const char* const workedBlock =
    "_PLINE\r\n"
    "10.0000,20.0000,-2.0000\r\n"
    "30.0000,20.0000\r\n"
    "20.0000,40.0000\r\n"
    "c\r\n"
    "_EXTRUDE\r\n"
    "l\r\n"
    "\r\n"
    "12.5000\r\n"
    "\r\n"
    "_SLICE\r\n"
    "l\r\n"
    "\r\n"
    "10.0000,20.0000,5.0000\r\n"
    "30.0000,20.0000,9.5000\r\n"
    "20.0000,40.0000,7.0000\r\n"
    "20.0000,40.0000,-2.0000\r\n";

// For thickness 1.5, each corner's z less 1.5 (5 to 3.5, 9.5 to 8, 7 to 5.5), then corner 3's x,y
// at the highest z plus 1.5, 9.5 + 1.5 = 11.
const char* const workedSecondSlice =
    "_SLICE\r\n"
    "l\r\n"
    "\r\n"
    "10.0000,20.0000,3.5000\r\n"
    "30.0000,20.0000,8.0000\r\n"
    "20.0000,40.0000,5.5000\r\n"
    "20.0000,40.0000,11.0000\r\n";

TEST(SolidCommandWriter, WorkedFaceWithoutThicknessIsTheSeventeenLineBlock) {
    EXPECT_EQ(scriptOf({workedFace}, "-2", "0"), workedBlock);
}

TEST(SolidCommandWriter, WorkedFaceWithThicknessAddsTheSecondSlice) {
    EXPECT_EQ(scriptOf({workedFace}, "-2", "1.5"), std::string(workedBlock) + workedSecondSlice);
}

TEST(SolidCommandWriter, FacesFollowEachOtherWithNothingBetweenThem) {
    // No blank line or other separator: the script is simply the two blocks joined.
    EXPECT_EQ(scriptOf({workedFace, workedFace}, "-2", "0"), std::string(workedBlock) + workedBlock);
}

TEST(SolidCommandWriter, CornerFourTakesNoPart) {
    FaceCorners fourCorners = workedFace;
    fourCorners.x4 = real("1000");
    fourCorners.y4 = real("-1000");
    // Corner 4 lies far away and above every corner, yet the height stays 12.5, so corner 4 is
    // never counted as the highest.
    fourCorners.z4 = real("500");
    EXPECT_EQ(scriptOf({fourCorners}, "-2", "1.5"), std::string(workedBlock) + workedSecondSlice);
}

struct HighestCornerCase {
    const char* name;
    const char* z1;
    const char* z2;
    const char* z3;
    const char* zBase;
    const char* height;  // line 9
};

class HighestCorner : public ::testing::TestWithParam<HighestCornerCase> {};

TEST_P(HighestCorner, GivesTheExtrusionHeight) {
    const HighestCornerCase& c = GetParam();
    const FaceCorners f = face({"1", "2", c.z1, "3", "4", c.z2, "5", "6", c.z3, "7", "8", "9999"});
    const std::vector<std::string> lines = linesOf(scriptOf({f}, c.zBase, "0"));
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[8], c.height);
}

// Traced: TwoTiedHighest gives 7.25 - (-2) + 1 = 10.25; OneJustAboveStart gives -0.9e30 - (-1e30)
// + 1, where the 1 is lost, so 1e29; MarginAfterSubtraction gives 2^64 - (2^64 - 2) + 1 = 3.
INSTANTIATE_TEST_SUITE_P(
    SolidCommandWriter, HighestCorner,
    ::testing::Values(
        HighestCornerCase{"FirstHighest", "9", "3", "4", "0", "10.0000"},
        HighestCornerCase{"SecondHighest", "3", "9", "4", "0", "10.0000"},
        HighestCornerCase{"ThirdHighest", "3", "4", "9", "0", "10.0000"},
        HighestCornerCase{"TwoTiedHighest", "7.25", "2", "7.25", "-2", "10.2500"},
        HighestCornerCase{"AllThreeTied", "7.25", "7.25", "7.25", "-2", "10.2500"},
        // -0 is not greater than +0: the first one stays, and the height is the same either way.
        HighestCornerCase{"SignedZeros", "-0", "0", "-0", "-1", "2.0000"},
        // Nothing lies above the start value: it stays, and the height is -1e30 - zBase + 1.
        HighestCornerCase{"AllBelowStart", "-3e30", "-5e31", "-1e35", "-2e30", "1000000000000000000000000000000.0000"},
        HighestCornerCase{"AllAtStart", "-1e30", "-1e30", "-1e30", "-1e30", "1.0000"},
        HighestCornerCase{"OneJustAboveStart", "-3e30", "-0.9e30", "-1e35", "-1e30",
                          "100000000000000000000000000000.0000"},
        // Subtraction first, then the margin: 2^64 + 1 would round back to 2^64 and lose the margin.
        HighestCornerCase{"MarginAfterSubtraction", "18446744073709551616", "0", "0", "18446744073709551614",
                          "3.0000"}),
    [](const ::testing::TestParamInfo<HighestCornerCase>& testCase) { return std::string(testCase.param.name); });

// line17 is the first slice's last point, corner 3's x,y at the base -5; line24 is corner 3's x,y
// at the highest z plus the thickness, 40 + 2 = 42, whichever corner holds the 40.
struct KeepSideCase {
    const char* name;
    const char* z1;
    const char* z2;
    const char* z3;
    const char* line17;
    const char* line24;  // thickness 2
};

class KeepSidePoints : public ::testing::TestWithParam<KeepSideCase> {};

TEST_P(KeepSidePoints, StandUnderAndOverCornerThree) {
    const KeepSideCase& c = GetParam();
    // Corner 3's x,y (-31.125, 32.0625) differ from those of the other corners, so the expected
    // lines show that these points stand at corner 3 and not at the highest corner.
    const FaceCorners f = face({"11.5", "-12.25", c.z1, "21", "22", c.z2, "-31.125", "32.0625", c.z3, "0", "0", "0"});
    const std::vector<std::string> lines = linesOf(scriptOf({f}, "-5", "2"));
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[16], c.line17);
    EXPECT_EQ(lines[23], c.line24);
}

INSTANTIATE_TEST_SUITE_P(
    SolidCommandWriter, KeepSidePoints,
    ::testing::Values(KeepSideCase{"CornerOneHighest", "40", "10", "20", "-31.1250,32.0625,-5.0000",
                                   "-31.1250,32.0625,42.0000"},
                      KeepSideCase{"CornerTwoHighest", "10", "40", "20", "-31.1250,32.0625,-5.0000",
                                   "-31.1250,32.0625,42.0000"},
                      KeepSideCase{"CornerThreeHighest", "10", "20", "40", "-31.1250,32.0625,-5.0000",
                                   "-31.1250,32.0625,42.0000"}),
    [](const ::testing::TestParamInfo<KeepSideCase>& testCase) { return std::string(testCase.param.name); });

TEST(SolidCommandWriter, NegativeZeroThicknessCountsAsZero) {
    // Both tokens read as zero, the first as a negative zero, and each gives the 17-line block
    // with no second slice.
    EXPECT_EQ(scriptOf({workedFace}, "-2", "-0"), workedBlock);
    EXPECT_EQ(scriptOf({workedFace}, "-2", "0e5"), workedBlock);
}

TEST(SolidCommandWriter, NegativeThicknessGivesTheSecondSliceAboveTheFace) {
    // Subtracting -1.5 raises the corners: 5 to 6.5, 9.5 to 11, 7 to 8.5; the last point is 9.5 +
    // (-1.5) = 8, below the raised corners.
    const std::vector<std::string> lines = linesOf(scriptOf({workedFace}, "-2", "-1.5"));
    ASSERT_EQ(lines.size(), 24u);
    const std::vector<std::string> secondSlice(lines.begin() + 17, lines.end());
    EXPECT_EQ(secondSlice, (std::vector<std::string>{"_SLICE", "l", "", "10.0000,20.0000,6.5000",
                                                     "30.0000,20.0000,11.0000", "20.0000,40.0000,8.5000",
                                                     "20.0000,40.0000,8.0000"}));
}

TEST(SolidCommandWriter, TinyThicknessStillAddsTheSecondSlice) {
    // Too small to show in four decimals, yet not 0.
    const std::vector<std::string> lines = linesOf(scriptOf({workedFace}, "-2", "1e-4000"));
    // Only the count of 24 lines rather than 17 shows the slice; its values print as the plain
    // corners, e.g. 5 less the tiny value still prints as 5.0000.
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[20], "10.0000,20.0000,5.0000");
    EXPECT_EQ(lines[23], "20.0000,40.0000,9.5000");
}

TEST(SolidCommandWriter, ValuesAreWrittenUnjudged) {
    // A base above the face and an edge-on face (collinear X,Y) give their lines all the same.
    const FaceCorners edgeOn = face({"0", "0", "1", "1", "1", "2", "2", "2", "3", "2", "2", "3"});
    // The height is 3 - 10 + 1 = -6, written just as computed, and the first slice ends at corner
    // 3, (2, 2), at the base 10.
    const std::vector<std::string> lines = linesOf(scriptOf({edgeOn}, "10", "0"));
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[1], "0.0000,0.0000,10.0000");
    EXPECT_EQ(lines[8], "-6.0000");
    EXPECT_EQ(lines[16], "2.0000,2.0000,10.0000");
}

// The block's heights, lowered planes and keep-side points against the same values computed step by
// step with the arithmetic: faces of every kind of corner, so that both the shortcuts and the general
// way are taken.
TEST(SolidCommandWriter, ComputedLinesAgreeWithTheArithmetic) {
    Random random;
    const Extended odd[] = {extendedFromBits(0, 0), extendedFromBits(0x8000, 0), extendedFromBits(0, 5),
                            extendedFromBits(0x8000, 0x8000000000000000u), real("-1e30"), real("-3e30")};
    // Each face keeps fixed x,y and corner 4 left zero; only the three z values, the base and the
    // thickness vary.
    for (int i = 0; i < 3000; ++i) {
        Extended z[3];
        for (Extended& v : z) {
            const std::uint64_t r = random.next();
            // One draw in ten (r % 10 == 0) takes a value from odd; the others take normalNear
            // with an argument from -4 to 19, as r / 10 % 24 - 4.
            v = r % 10 == 0 ? odd[r / 10 % std::size(odd)] : random.normalNear(static_cast<int>(r / 10 % 24) - 4);
        }
        if (i % 7 == 0) {
            // Every seventh face copies corner 1 or corner 2 (by the parity of i) into corner 3,
            // so ties with corner 3 occur.
            z[2] = z[i % 2];  // ties
        }
        // Every third base is -1000 and every fourth thickness is 1.5; the rest come from
        // normalNear with arguments 0 to 11 and -3 to 4.
        const Extended zBase = i % 3 == 0 ? real("-1000") : random.normalNear(static_cast<int>(random.next() % 12));
        const Extended thickness = i % 4 == 0 ? real("1.5") : random.normalNear(static_cast<int>(random.next() % 8) - 3);
        FaceCorners f{};
        f.x1 = real("1");
        f.y1 = real("2");
        f.z1 = z[0];
        f.x2 = real("3");
        f.y2 = real("4");
        f.z2 = z[1];
        f.x3 = real("5");
        f.y3 = real("6");
        f.z3 = z[2];
        const std::vector<std::string> lines = linesOf(scriptOf({f}, zBase, thickness));
        ASSERT_EQ(lines.size(), 24u);

        // The highest z is found by the rule the HighestCorner cases show: start from a fixed
        // value and replace it only with a strictly greater z, so on a tie or on signed zeros the
        // earlier value stays.
        Extended zTop = extendedFromBits(0xC062, 0xC9F2C9CD04674EDF);
        for (const Extended v : z) {
            if (isGreater(v, zTop)) {
                zTop = v;
            }
        }
        // Formats as faceText does; comparing text checks agreement at the printed precision.
        const auto text = [](Extended v) {
            char out[255];
            return std::string(out, formatReal(v, 3, 4, out));
        };
        const std::string where = hex(z[0]) + " " + hex(z[1]) + " " + hex(z[2]) + " base " + hex(zBase) +
                                  " thickness " + hex(thickness);
        // lines[8] is the height, lines[20] to [22] the corners less the thickness, and lines[23]
        // corner 3's x,y at the highest z plus the thickness; subtracting before adding 1 is the
        // order that MarginAfterSubtraction pins down.
        EXPECT_EQ(lines[8], text(add(subtract(zTop, zBase), extendedFromInt(1)))) << where;
        EXPECT_EQ(lines[20], "1.0000,2.0000," + text(subtract(z[0], thickness))) << where;
        EXPECT_EQ(lines[21], "3.0000,4.0000," + text(subtract(z[1], thickness))) << where;
        EXPECT_EQ(lines[22], "5.0000,6.0000," + text(subtract(z[2], thickness))) << where;
        EXPECT_EQ(lines[23], "5.0000,6.0000," + text(add(zTop, thickness))) << where;
    }
}

}  // namespace
}  // namespace m2s
