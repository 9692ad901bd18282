// The DXF face scanner over small DXF files read by a real line reader: which lines count as keywords,
// how a face's values are taken line by line, where the input may end, and where its end (or a bad
// number) ends the run.
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/dxf_scanner.hpp"
#include "convert/face_corners.hpp"
#include "convert_test_support.hpp"
#include "text/number_formatting.hpp"
#include "text/text_line_reader.hpp"

namespace m2s {
namespace {

using testing::real;
using testing::sameBits;
using testing::TempDir;
using testing::writeFile;

using Values = std::vector<std::string>;  // twelve tokens, in the order of FaceCorners

// The faces the scanner delivers from a DXF of these bytes, in order; the file is made in dir.
std::vector<FaceCorners> scan(const std::string& dxfBytes, const TempDir& dir) {
    // The file holds exactly dxfBytes; the reader is given the path's bytes with their length, so
    // no terminating zero is needed, and a path longer than 259 bytes would record 206 and open
    // nothing.
    const std::string path = dir.file("mesh.dxf");
    writeFile(path, dxfBytes);
    // The number memory and the reader live only on this frame; the reader keeps a pointer to the
    // memory, which readRealLine needs set, and both are gone once close below has run.
    NumberMemory numbers{};
    TextLineReader dxf{.numbers = &numbers};
    openRead(dxf, reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
    // dxf is set before findEntities, and findEntities runs once before the first nextFace; in the
    // failure cases the scan does not return here but ends the process with its status (see
    // ScanEndsTheRun).
    DxfScanner scanner;
    scanner.dxf = &dxf;
    findEntities(scanner);
    std::vector<FaceCorners> faces;
    // One FaceCorners is reused: nextFace fills it and push_back stores a copy, so each delivered
    // face keeps its own values.
    FaceCorners face{};
    while (nextFace(scanner, face)) {
        faces.push_back(face);
    }
    // Once at the end, the scan stays there.
    EXPECT_FALSE(nextFace(scanner, face));
    // Closed only after the extra nextFace above, so that call also reads from an open reader.
    close(dxf);
    return faces;
}

// The directory belongs to this call; the failure cases make theirs in the parent process instead,
// since there scan ends the process and never returns.
std::vector<FaceCorners> scan(const std::string& dxfBytes) {
    const TempDir dir;
    return scan(dxfBytes, dir);
}

// Lines joined with CR LF, each one ended.
std::string dxfLines(const std::vector<std::string>& lines, const char* lineEnd = "\r\n") {
    // Every line, the last one included, gets lineEnd, so a file whose last line is unended is
    // made by cutting bytes afterwards (see lastValueUnended).
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
        bytes += lineEnd;
    }
    return bytes;
}

// One face as a Release 12 writer lists it, from "  0" to the value of group 33.
std::vector<std::string> faceLines(const Values& v) {
    // 28 lines: four of entity header, then group-code lines at indexes 4, 6, ..., 26, each
    // followed by its value at 5, 7, ..., 27, so v[k] sits at index 5 + 2k; the cases below edit
    // lines by these indexes.
    return {"  0", "3DFACE", "  8", "0",    " 10", v[0], " 20", v[1],  " 30", v[2],  " 11", v[3],  " 21", v[4],
            " 31", v[5],     " 12", v[6], " 22", v[7], " 32", v[8], " 13", v[9], " 23", v[10], " 33", v[11]};
}

// Takes a by value and appends b to that copy, so line lists chain as entitiesStart +
// faceLines(...) + sectionEnd without changing any operand.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Line lists, not bytes; dxfLines gives them their line ends.
const std::vector<std::string> sectionEnd = {"  0", "ENDSEC", "  0", "EOF"};
const std::vector<std::string> entitiesStart = {"  0", "SECTION", "  2", "ENTITIES"};

// The face of the worked example.
const Values worked = {"10.0", "20.0", "5.0", "30.0", "20.0", "9.5", "20.0", "40.0", "7.0", "20.0", "40.0", "7.0"};
// fourCorners differs from second only in the signs of corner 4, so its corner 4 can be told apart
// both from its corner 3 and from the other faces.
const Values second = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
const Values fourCorners = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "-10", "-11", "-12"};

// formatReal writes into out and returns the count of bytes written, which is how much of out is
// appended; the text serves failure messages and LineEndsDoNotChangeTheFaces.
std::string faceText(const FaceCorners& f) {
    const Extended fields[] = {f.x1, f.y1, f.z1, f.x2, f.y2, f.z2, f.x3, f.y3, f.z3, f.x4, f.y4, f.z4};
    std::string text;
    for (const Extended& v : fields) {
        char out[255];
        text.append(out, formatReal(v, 3, 4, out));
        text += ' ';
    }
    return text;
}

// name becomes the test's name; faces lists, for each expected face in order, the twelve tokens
// its values must read as.
struct ScanCase {
    const char* name;
    std::string dxf;
    std::vector<Values> faces;
};

class ScanDelivers : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanDelivers, TheseFaces) {
    const ScanCase& c = GetParam();
    const std::vector<FaceCorners> faces = scan(c.dxf);
    ASSERT_EQ(faces.size(), c.faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const Values& v = c.faces[i];
        const FaceCorners& f = faces[i];
        const Extended got[] = {f.x1, f.y1, f.z1, f.x2, f.y2, f.z2, f.x3, f.y3, f.z3, f.x4, f.y4, f.z4};
        for (std::size_t k = 0; k < 12; ++k) {
            // Compared bit for bit with what the token converts to, with no tolerance: each value
            // line must read exactly as the program reads a real.
            EXPECT_TRUE(sameBits(got[k], real(v[k].c_str())))
                << "face " << i << ", value " << k << " should be " << v[k] << "; the face reads " << faceText(f);
        }
    }
}

std::vector<ScanCase> scanCases() {
    const std::string workedFile = dxfLines(entitiesStart + faceLines(worked) + sectionEnd);
    // A byte 26 after the first face ends the input there, so the second face written after it is
    // never delivered.
    std::string withEndOfFile = dxfLines(entitiesStart + faceLines(worked));
    withEndOfFile += '\x1A';
    withEndOfFile += dxfLines(faceLines(second));
    std::string lastValueUnended = dxfLines(entitiesStart + faceLines(worked) + faceLines(second));
    // Dropping the final two bytes removes the CR LF after the second face's z4 value, so that
    // value ends at the end of the file.
    lastValueUnended.resize(lastValueUnended.size() - 2);

    // The value line of y1 holds only blanks: y1 comes from the group-code line after it, and every
    // later value from the line after the one it belongs to.
    std::vector<std::string> blankValue = faceLines(second);
    // Index 7 is y1's value line. Traced through the expected values: y1 = 30 from the " 30" line,
    // z1 = 11 from " 11", and so on down, until z4 = 0 comes from the "  0" of the section end.
    blankValue[7] = "   ";

    const std::vector<std::string> secondFace = faceLines(second);
    // Index 6 (the " 20" code line) and index 8 (the " 30" one) change, yet the face reads as
    // worked; index 4, the " 10" line, stays, since GroupCodesWithoutLeadingBlank shows that this
    // line must keep its exact form.
    std::vector<std::string> unblankedGroupCode = faceLines(worked);
    unblankedGroupCode[6] = "20";
    unblankedGroupCode[8] = "anything at all";

    // In GroupCodeTenMustMatchExactly, the lines "10", "  10", " 10 " and "010" are passed over
    // together with their values 99 to 96, and the face starts at the " 10" taken from index 4 of
    // secondFace.
    return {
        {"WorkedExample", workedFile, {worked}},
        {"FirstLineIsEntities", dxfLines(std::vector<std::string>{"ENTITIES"} + faceLines(worked)), {worked}},
        {"HeaderAndTablesBefore",
         dxfLines({"  0", "SECTION", "  2", "HEADER", "  9", "$ACADVER", "  1", "AC1009", "  0", "ENDSEC"}) + workedFile,
         {worked}},
        {"FaceBeforeEntitiesIsNotAFace",
         dxfLines(std::vector<std::string>{"  0", "SECTION", "  2", "BLOCKS"} + faceLines(second) + entitiesStart +
                  faceLines(worked)),
         {worked}},
        {"EntitiesMustMatchExactly",
         dxfLines(std::vector<std::string>{"entities", "ENTITIES ", " ENTITIES", "ENTITIE"} + faceLines(second) +
                  std::vector<std::string>{"ENTITIES"} + faceLines(worked)),
         {worked}},
        {"FaceKeywordMustMatchExactly",
         dxfLines(entitiesStart + std::vector<std::string>{"3DFACE ", "3dface", " 3DFACE", "3DFACE\t", " 10", "1"} +
                  faceLines(worked)),
         {worked}},
        {"GroupCodeTenMustMatchExactly",
         dxfLines(entitiesStart + std::vector<std::string>{"  0", "3DFACE", "  8", "0", "10", "99", "  10", "98",
                                                           " 10 ", "97", "010", "96"} +
                  std::vector<std::string>(secondFace.begin() + 4, secondFace.end())),
         {second}},
        {"GroupCodeLinesAreNeverLookedAt", dxfLines(entitiesStart + unblankedGroupCode + sectionEnd), {worked}},
        {"FourCornersAreAllRead", dxfLines(entitiesStart + faceLines(fourCorners) + sectionEnd), {fourCorners}},
        {"FacesInFileOrder", dxfLines(entitiesStart + faceLines(worked) + faceLines(second) + sectionEnd),
         {worked, second}},
        {"OtherEntitiesIgnored",
         dxfLines(entitiesStart + std::vector<std::string>{"  0", "LINE", "  8", "0", " 10", "5", " 20", "6"} +
                  faceLines(worked) + std::vector<std::string>{"  0", "POINT", " 10", "1"} + sectionEnd),
         {worked}},
        {"FaceAfterSectionEndStillRead", dxfLines(entitiesStart + sectionEnd + faceLines(second)), {second}},
        {"ValuesTakeTheirFirstTokenOnly",
         dxfLines(entitiesStart + faceLines({"  10.0 rest", "20.0\tx", "5.0", "30.0", "20.0", "9.5", "20.0", "40.0",
                                             "7.0", "20.0", "40.0", "7.0 trailing"})),
         {worked}},
        {"BlankValueLineReadsOneLineOutOfStep", dxfLines(entitiesStart + blankValue + sectionEnd),
         {{"1", "30", "11", "21", "31", "12", "22", "32", "13", "23", "33", "0"}}},
        {"CrOnlyLineEnds", dxfLines(entitiesStart + faceLines(worked) + sectionEnd, "\r"), {worked}},
        {"LfOnlyLineEnds", dxfLines(entitiesStart + faceLines(worked) + sectionEnd, "\n"), {worked}},
        {"EndOfFileByteEndsTheInput", withEndOfFile, {worked}},
        {"LastValueWithLineEnd", dxfLines(entitiesStart + faceLines(worked) + faceLines(second)), {worked, second}},
        {"LastValueWithoutLineEnd", lastValueUnended, {worked, second}},
        {"EntitiesWithNoFace", dxfLines(entitiesStart + sectionEnd), {}},
        {"EntitiesIsTheLastLine", dxfLines(entitiesStart), {}},
        {"EntitiesWithoutLineEnd", "ENTITIES", {}},
    };
}

// The case name is the test's name, so each must be unique and hold only letters, digits and
// underscores, as gtest requires of parameterized names.
INSTANTIATE_TEST_SUITE_P(DxfScanner, ScanDelivers, ::testing::ValuesIn(scanCases()),
                         [](const ::testing::TestParamInfo<ScanCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

// The same bytes with each line end written three ways read as the same faces.
TEST(DxfScanner, LineEndsDoNotChangeTheFaces) {
    // Compared as formatted text rather than bits; fourCorners makes corner 4 differ from corner 3
    // in every file.
    const std::vector<std::string> lines = entitiesStart + faceLines(worked) + faceLines(fourCorners) + sectionEnd;
    const std::vector<FaceCorners> crLf = scan(dxfLines(lines, "\r\n"));
    for (const char* lineEnd : {"\n", "\r"}) {
        const std::vector<FaceCorners> other = scan(dxfLines(lines, lineEnd));
        ASSERT_EQ(other.size(), crLf.size());
        for (std::size_t i = 0; i < crLf.size(); ++i) {
            EXPECT_EQ(faceText(other[i]), faceText(crLf[i]));
        }
    }
}

// status is the exit code the process must end with: 100 here, or 106 for a value token that is
// not a well-formed number.
struct FailureCase {
    const char* name;
    std::string dxf;
    int status;
};

class ScanEndsTheRun : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ScanEndsTheRun, WithThisNumber) {
    const FailureCase& c = GetParam();
    const TempDir dir;  // made here, so that this process removes it when the run has ended
    // scan runs in the death-test child; the empty pattern matches any output, so only the exit
    // code is checked.
    EXPECT_EXIT(scan(c.dxf, dir), ::testing::ExitedWithCode(c.status), "");
}

// The input cut right after each of the 28 lines of a face (and inside its last line), from the
// "3DFACE" line on: every cut before the value of group 33 is a truncated face.
std::vector<FailureCase> truncatedFaces() {
    std::vector<FailureCase> cases;
    static const char* const names[] = {
        "AfterFaceKeyword", "AfterLayerCode", "AfterLayerName", "AfterCode10", "AfterX1", "AfterCode20", "AfterY1",
        "AfterCode30",      "AfterZ1",        "AfterCode11",    "AfterX2",     "AfterCode21", "AfterY2",  "AfterCode31",
        "AfterZ2",          "AfterCode12",    "AfterX3",        "AfterCode22", "AfterY3",     "AfterCode32",
        "AfterZ3",          "AfterCode13",    "AfterX4",        "AfterCode23", "AfterY4",     "AfterCode33"};
    const std::vector<std::string> lines = faceLines(worked);
    // kept runs from 2 to 27: the head always holds "  0" and "3DFACE" and never all 28 lines,
    // giving 26 cuts for the 26 names; kept 2 is AfterFaceKeyword, and kept 27 ends on the " 33"
    // line, AfterCode33.
    for (std::size_t kept = 2; kept < lines.size(); ++kept) {
        const std::vector<std::string> head(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(kept));
        // A complete face comes first, so each cut falls after one face has been delivered;
        // dxfLines also ends the head's last line, so each cut leaves whole lines missing rather
        // than half a line.
        cases.push_back({names[kept - 2], dxfLines(entitiesStart + faceLines(second) + head), 100});
    }
    return cases;
}

std::vector<FailureCase> failureCases() {
    std::vector<FailureCase> cases = truncatedFaces();
    // The 26 after x1's value ends the input inside the face; the " 20" and later lines after it
    // are never read, and the face is truncated.
    std::string endOfFileInFace = dxfLines(entitiesStart + std::vector<std::string>{"  0", "3DFACE", " 10", "1"});
    endOfFileInFace += '\x1A';
    endOfFileInFace += dxfLines({" 20", "2", " 30", "3"});
    // The last line, z4's value, is dropped and three blanks with no line end stand in its place:
    // a blank value at the end of input exits with 100, not 106.
    std::vector<std::string> withoutLastValue = faceLines(worked);
    withoutLastValue.pop_back();
    std::vector<std::string> noLeadingBlank = faceLines(worked);
    // From index 4 on, every group-code line loses its blank, " 10" included; compare
    // GroupCodeLinesAreNeverLookedAt, which leaves index 4 alone and reads the face.
    for (std::size_t i = 4; i < noLeadingBlank.size(); i += 2) {
        noLeadingBlank[i].erase(0, 1);  // "10", "20", ... as some exporters write them
    }
    std::vector<FailureCase> more = {
        {"EmptyFile", "", 100},
        {"NoEntities", dxfLines(std::vector<std::string>{"  0", "SECTION", "  2", "HEADER"} + faceLines(worked)), 100},
        {"EntitiesInLowerCaseOnly", dxfLines(std::vector<std::string>{"entities"} + faceLines(worked)), 100},
        {"EndOfFileByteBeforeEntities", "  0\r\nSECTION\r\n  2\r\n\x1A" "ENTITIES\r\n", 100},
        {"EndOfFileByteInsideFace", endOfFileInFace, 100},
        {"LastValueLineBlank", dxfLines(entitiesStart + withoutLastValue) + "   ", 100},
        {"GroupCodesWithoutLeadingBlank", dxfLines(entitiesStart + noLeadingBlank + sectionEnd), 100},
        {"MalformedValue", dxfLines(entitiesStart + faceLines({"10.0", "abc", "5.0", "30.0", "20.0", "9.5", "20.0",
                                                               "40.0", "7.0", "20.0", "40.0", "7.0"})),
         106},
        {"DecimalCommaValue", dxfLines(entitiesStart + faceLines({"10.0", "20.0", "5.0", "30.0", "20.0", "9,5", "20.0",
                                                                  "40.0", "7.0", "20.0", "40.0", "7.0"})),
         106},
    };
    // Truncations first, then these; each name is unique across both lists, as the instantiation
    // below needs.
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

INSTANTIATE_TEST_SUITE_P(DxfScanner, ScanEndsTheRun, ::testing::ValuesIn(failureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

}  // namespace
}  // namespace m2s
