// mesh2solid-replay run as a user runs it: scripts made by mesh2solid from the bundled example and from
// meshes with broken faces, hand-written blocks that the CAD application would refuse, and scripts that
// are no sequence of blocks; its command line with and without the kernel. The body it writes is read
// back by the kernel and measured against the volume under the surface, worked out here from the
// mesh's corners.
#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Shape.hxx>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "body_test_support.hpp"
#include "kernel_test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace bodytest = m2s::replay::bodytest;
using m2s::replay::kerneltest::finish;
using m2s::replay::kerneltest::RunResult;
using m2s::replay::kerneltest::start;
using m2s::replay::kerneltest::Started;

// Binary mode writes the bytes exactly as given, so the CRLF line ends of the DXFs and scripts
// reach the tools unchanged.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    // A short write is reported, but the file is still closed, so a later run reads whatever part
    // did get written.
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
}

// A fresh directory per test, removed afterwards.
class ReplayTest : public ::testing::Test {
protected:
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable array and not a
    // string literal; the name it makes becomes the test's directory.
    void SetUp() override {
        char pattern[] = "/tmp/m2s-replay-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    // Removes the directory and everything the tools and the test wrote into it, even after a
    // failed test.
    void TearDown() override { fs::remove_all(dir); }

    // Runs a command in the directory with the given standard input, through the files .in, .out and
    // .err there.
    RunResult run(const std::vector<std::string>& command, const std::string& input = "") const {
        // Each command runs inside the test's directory, so the relative script, DXF and output
        // names used by the tests all resolve there.
        const Started started = start(dir, "", command, input);
        // If the standard input was not written, the failure names the .in file and the run still
        // goes through finish.
        EXPECT_TRUE(started.inputWritten) << dir / ".in";
        return finish(started);
    }

    // Converts a DXF in the directory to a script with mesh2solid, answering its four questions.
    void convert(const std::string& dxf, const std::string& script, const std::string& zBase,
                 const std::string& thickness) const {
        // The four answers go in as one standard input, each ended by CRLF: the DXF name, the
        // script name, the base height, then the thickness, where "0" gives a flat body.
        const RunResult r = run({program}, dxf + "\r\n" + script + "\r\n" + zBase + "\r\n" + thickness + "\r\n");
        // Inside this void helper a failed ASSERT returns only from convert, so the calling test
        // goes on and then fails on the missing script.
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }

    // The command is the replay tool, the script's name relative to the directory, then the
    // options in the order given.
    RunResult replayScript(const std::string& script, const std::vector<std::string>& options = {}) const {
        std::vector<std::string> command = {replay, script};
        command.insert(command.end(), options.begin(), options.end());
        return run(command);
    }

    // Made fresh by SetUp for each test; every relative path a test names points into it.
    fs::path dir;
    // The tool paths come from compile-time macros, so the same tests run whichever build
    // directory the binaries are in.
    std::string program = M2S_PROGRAM;
    std::string replay = M2S_REPLAY;
    std::string replayPlain = M2S_REPLAY_PLAIN;  // the same tool built without the kernel
};

// The summary line's figures.
struct Summary {
    // -1 stays wherever the summary line gives no figure; bodies only appears with --fuse, so
    // without it bodies stays -1.
    long long faces = -1, solids = -1, refused = -1, bodies = -1;
    double volume = -1;
};

// Returns the last line without its newline, e.g. "a\nb\n": end is 3, the newline before it is at
// 1, so the result is "b"; for "x\n" no newline comes before, so the result is "x", and "" gives
// "".
std::string lastLine(const std::string& out) {
    // A final newline is left out, so the search starts at the line before it.
    const std::size_t end = out.size() > 0 && out.back() == '\n' ? out.size() - 1 : out.size();
    // With end 0 the search starts at 0, so a single line gives npos and the whole text is taken.
    const std::size_t start = out.rfind('\n', end == 0 ? 0 : end - 1);
    return out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// Reads the summary that the replay tool prints last on standard output, whatever report lines
// come before it.
Summary summaryOf(const std::string& out) {
    Summary s;
    const std::string line = lastLine(out);
    // sscanf returns how many fields matched: 4 when the line stops before ", bodies", 5 with
    // --fuse.
    const int read = std::sscanf(line.c_str(), "faces %lld, solids %lld, refused %lld, volume %lf, bodies %lld",
                                 &s.faces, &s.solids, &s.refused, &s.volume, &s.bodies);
    // An EXPECT rather than an ASSERT: a missing summary fails the test but still returns the -1
    // figures, which the caller's checks then also reject.
    EXPECT_GE(read, 4) << "no summary line: " << out;
    return s;
}

// What the kernel reads back from a STEP file, in millimetres: its separate solids, their volume and
// the box around them.
struct StepContents {
    // The count of solids, one per solid the explorer finds in the file's shape.
    int solids = 0;
    double volume = 0;
    // Left at zero when the box is void, that is, when the file holds no geometry.
    double low[3] = {0, 0, 0};
    double high[3] = {0, 0, 0};
};

// A file the kernel cannot read or transfer records a failure and gives zero solids and volume, so
// every comparison the caller makes fails as well.
StepContents readStep(const fs::path& path) {
    StepContents contents;
    STEPControl_Reader reader;
    // TransferRoots returns how many roots it turned into shapes; 0 means nothing could be used.
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone || reader.TransferRoots() == 0) {
        ADD_FAILURE() << "the kernel cannot read " << path;
        return contents;
    }
    // Each solid is measured on its own and the volumes are added, so two solids that are separate
    // bodies still sum to their total.
    for (TopExp_Explorer solid(reader.OneShape(), TopAbs_SOLID); solid.More(); solid.Next()) {
        ++contents.solids;
        GProp_GProps properties;
        // With the default unit density, Mass is the solid's volume in the file's length unit
        // cubed.
        BRepGProp::VolumeProperties(solid.Current(), properties);
        contents.volume += properties.Mass();
    }
    Bnd_Box box;
    // Both flags off: the box comes from the exact geometry, not from a triangulation or widened
    // by tolerances, which the 1e-6 comparisons against corner coordinates need.
    BRepBndLib::AddOptimal(reader.OneShape(), box, false, false);
    if (!box.IsVoid()) {
        box.Get(contents.low[0], contents.low[1], contents.low[2], contents.high[0], contents.high[1],
                contents.high[2]);
    }
    return contents;
}

// The faces of a DXF: corners 1 to 3 of every 3DFACE, read from its group codes.
struct Corner {
    // long double keeps the decimals of survey coordinates in the millions when footprint areas
    // are formed from differences.
    long double x, y, z;
};
using Face = std::vector<Corner>;

// A DXF is a series of line pairs: a group code, then its value.
std::vector<Face> facesOf(const std::string& dxf) {
    std::vector<std::string> lines;
    std::istringstream in(dxf);
    for (std::string line; std::getline(in, line);) {
        // The files use CRLF, and getline leaves the CR in place, so it is removed before the code
        // is parsed or the value compared.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    std::vector<Face> faces;
    // Steps over pairs; a final unpaired line is ignored.
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        // Code 0 with the value 3DFACE starts a new face with three corners at zero.
        if (std::stoi(lines[i]) == 0 && lines[i + 1] == "3DFACE") {
            // Group codes that come before the first 3DFACE, like the section header, have no face
            // to fill and are skipped.
            faces.emplace_back(3, Corner{0, 0, 0});
        } else if (!faces.empty()) {
            const int code = std::stoi(lines[i]);
            // The last digit picks the corner and the tens digit picks the axis, e.g. code 21 is
            // the y of corner 1, the second corner; codes 13, 23 and 33, the fourth corner, fail
            // corner < 3 and are dropped.
            const auto corner = static_cast<std::size_t>(code % 10);
            // Codes below 10, such as 0 and the layer code 8, are not coordinates and are skipped.
            if (code >= 10 && code < 40 && corner < 3) {
                long double& value = code < 20 ? faces.back()[corner].x
                                               : code < 30 ? faces.back()[corner].y : faces.back()[corner].z;
                value = std::strtold(lines[i + 1].c_str(), nullptr);
            }
        }
    }
    return faces;
}

long double footprintArea(const Face& f) {
    // Half the absolute cross product of two edges in x and y, so z plays no part: (0,0) (10,0)
    // (0,10) gives |10·10 − 0·0| / 2 = 50.
    return std::fabs((f[1].x - f[0].x) * (f[2].y - f[0].y) - (f[2].x - f[0].x) * (f[1].y - f[0].y)) / 2;
}

// The volume between the surface and the base, flat: each face's footprint area times its mean corner
// height above the base; as a slab: the footprint area times the thickness.
long double volumeUnder(const std::vector<Face>& faces, long double zBase, long double thickness) {
    // For a prism cut by the face's own plane, footprint area times the mean corner height gives
    // the exact volume.
    long double volume = 0;
    for (const Face& f : faces) {
        const long double area = footprintArea(f);
        // Flat: area 50 with corners at z 5, 6, 7 over base -10 gives 50 · (6 + 10) = 800; slab
        // with thickness 1.5 gives 50 · 1.5 = 75.
        volume += thickness == 0 ? area * ((f[0].z + f[1].z + f[2].z) / 3 - zBase) : area * thickness;
    }
    return volume;
}

// A binary STL: an 80-byte header, the triangle count, 50 bytes per triangle (a normal, three
// corners, two bytes). Its triangle count, and the largest magnitude of its corners' coordinates.
struct StlContents {
    // The count as written in the header, read even if the file's size does not match it.
    std::uint32_t triangles = 0;
    // The largest absolute value among all corner coordinates, kept in single precision like the
    // STL itself.
    float largest = 0;
};

StlContents readStl(const std::string& stl) {
    StlContents contents;
    // Under 84 bytes there is no count, so it stays 0, and the size check below then fails unless
    // the file is empty.
    if (stl.size() >= 84) {
        // Copies the four raw bytes into the count as they lie in memory.
        std::memcpy(&contents.triangles, stl.data() + 80, 4);
    }
    // The size has to match the count exactly: 84 + 50 per triangle, e.g. 10 triangles make 584
    // bytes.
    EXPECT_EQ(stl.size(), 84 + 50 * static_cast<std::size_t>(contents.triangles)) << "not a binary STL";
    // Each record starts at 84 + 50·i; the 12 bytes of its normal are skipped, and at + 38 ≤ size
    // makes sure the 36 bytes of corners and the 2 trailing bytes are all there.
    for (std::size_t at = 84 + 12; at + 38 <= stl.size(); at += 50) {
        for (std::size_t k = 0; k < 9; ++k) {
            float value;
            std::memcpy(&value, stl.data() + at + 4 * k, 4);
            // All nine floats of a record are corner coordinates: three corners, each x, y and z.
            contents.largest = std::max(contents.largest, std::fabs(value));
        }
    }
    return contents;
}

// The example DXF path comes from a compile-time macro, so the test reads the same bundled file
// the user gets.
std::string exampleDxf() { return bodytest::readBytes(M2S_EXAMPLE_DXF); }

template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    // gtest accepts only letters, digits and underscores in parameter names; every name given here
    // uses only those.
    return info.param.name;
}

// --- The bundled example, flat and as a slab ---

struct BodyCase {
    // The name labels the instance, such as ExampleBody/FlatAndSlab.flat.
    const char* name;
    // The thickness as typed in answer to the converter's question.
    const char* thickness;
    // The same thickness as a number, for computing the volume expected.
    long double thicknessValue;
};

// Makes failure messages show the case's name and not the struct's raw bytes.
void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

// Each case gets its own directory from ReplayTest and reads its parameter through GetParam.
class ExampleBody : public ReplayTest, public ::testing::WithParamInterface<BodyCase> {};

// Every figure is checked against an independent volume computed from the DXF's corners, never
// against another output of the replay tool.
TEST_P(ExampleBody, EveryFaceGivesASolidAndTheBodyHasTheVolumeUnderTheSurface) {
    const BodyCase& c = GetParam();
    // The DXF is read twice: converted by mesh2solid, and parsed here for the expected volume.
    const std::string dxf = exampleDxf();
    writeFile(dir / "terrain.dxf", dxf);
    convert("terrain.dxf", "terrain.scr", "-10", c.thickness);
    const std::vector<Face> faces = facesOf(dxf);
    // The example holds 32 faces; this guards the parser and the counts checked below.
    ASSERT_EQ(faces.size(), 32u);
    // The base -10 must match the answer given to convert on the line above.
    const long double expected = volumeUnder(faces, -10, c.thicknessValue);

    // The solids one by one, written as they are.
    const RunResult single = replayScript("terrain.scr", {"--step", "solids.step"});
    // Status 0 means every face gave a solid.
    EXPECT_EQ(single.status, 0) << single.out << single.err;
    const Summary s = summaryOf(single.out);
    EXPECT_EQ(s.faces, 32);
    EXPECT_EQ(s.solids, 32);
    EXPECT_EQ(s.refused, 0);
    // Without --fuse the summary stops after the volume, so the parser leaves bodies at -1.
    EXPECT_EQ(s.bodies, -1) << "no bodies without --fuse";
    // The whole standard output must be the summary line and its newline, with no report lines
    // before it.
    EXPECT_EQ(single.out, lastLine(single.out) + "\n") << "nothing but the summary";
    // The summary's 6 decimals: within their rounding, and 1e-9 of the volume.
    EXPECT_NEAR(s.volume, static_cast<double>(expected), 5e-7 + 1e-9 * static_cast<double>(expected));
    // The solids written one by one come back as 32 separate solids whose volumes add up to the
    // expected total.
    const StepContents solids = readStep(dir / "solids.step");
    EXPECT_EQ(solids.solids, 32);
    EXPECT_NEAR(solids.volume, static_cast<double>(expected), 1e-9 * static_cast<double>(expected));

    // Fused: one body, the same volume, and its mesh.
    const RunResult fused = replayScript("terrain.scr", {"--fuse", "--step", "body.step", "--stl", "body.stl"});
    // Status 0 with --fuse: every face was accepted and the outputs were written.
    EXPECT_EQ(fused.status, 0) << fused.out << fused.err;
    // No standard error at all: the prisms only share walls, and the tool reports nothing about
    // overlaps for this mesh.
    EXPECT_EQ(fused.err, "") << "the prisms meet at their walls only, glued at once";
    const Summary f = summaryOf(fused.out);
    EXPECT_EQ(f.solids, 32);
    EXPECT_EQ(f.bodies, 1);
    // Exact equality: fusing leaves the summary's volume unchanged, so both runs print the same
    // six decimals.
    EXPECT_EQ(f.volume, s.volume);
    // Fused, the kernel reads one solid with the same volume to 1e-9.
    const StepContents body = readStep(dir / "body.step");
    EXPECT_EQ(body.solids, 1);
    EXPECT_NEAR(body.volume, static_cast<double>(expected), 1e-9 * static_cast<double>(expected));
    // The top alone needs a triangle per face; walls and base add more. The survey coordinates are
    // moved near the origin, where single precision keeps their decimals.
    const StlContents stl = readStl(bodytest::readBytes((dir / "body.stl").string()));
    // At least one top triangle per face, so 32 triangles or fewer cannot be a closed body.
    EXPECT_GT(stl.triangles, 32u);
    // Coordinates stay under 200 in magnitude, so the tool wrote the STL near the origin and not
    // at the survey's place.
    EXPECT_LT(stl.largest, 200.0f);
    // The STL is checked the way the kernel-free union tests check theirs: closed, turned
    // outwards, no crossings.
    EXPECT_EQ(bodytest::faultsOf(bodytest::checkStl(bodytest::readBytes((dir / "body.stl").string()))), "");
}

// Flat ("0") and slab ("1.5") run the same checks; only the answer to the thickness question and
// the volume formula differ.
INSTANTIATE_TEST_SUITE_P(FlatAndSlab, ExampleBody,
                         ::testing::Values(BodyCase{"flat", "0", 0}, BodyCase{"slab", "1.5", 1.5L}),
                         caseName<BodyCase>);

// --- Broken faces in a mesh, converted by mesh2solid ---

std::string dxfOf(const std::vector<Face>& faces) {
    // An ENTITIES section holding only 3DFACE entities, with CRLF line ends like the converter's
    // input.
    std::string dxf = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
    // 64 bytes hold a group code and a value with four decimals even at survey coordinates.
    char value[64];
    for (const Face& f : faces) {
        // Each face goes on layer TEST, group code 8.
        dxf += "  0\r\n3DFACE\r\n  8\r\nTEST\r\n";
        for (int corner = 0; corner < 4; ++corner) {
            // A 3DFACE always has four corners; a triangle repeats its third corner as the fourth.
            const Corner& c = f[static_cast<std::size_t>(corner < 3 ? corner : 2)];
            const long double xyz[3] = {c.x, c.y, c.z};
            for (int axis = 0; axis < 3; ++axis) {
                // The group code is 10·(axis + 1) + corner, e.g. 22 for y of corner 2; the leading
                // space right-aligns it, and %.4Lf keeps four decimals.
                std::snprintf(value, sizeof value, " %d\r\n%.4Lf\r\n", 10 * (axis + 1) + corner, xyz[axis]);
                dxf += value;
            }
        }
    }
    // Closes the section and the file.
    return dxf + "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
}

struct MeshFace {
    // The three corners of the face, at survey coordinates.
    Face corners;
    // The reason the tool is expected to print when it refuses this face.
    const char* reason;  // nullptr: a good face
};

// Survey coordinates, as real exports have them, around good faces on either side of each broken one.
const std::vector<MeshFace> brokenMesh = {
    {{{512345.1216L, 4612345.6043L, 152.8615L}, {512347.6117L, 4612345.5715L, 153.2140L},
      {512347.6141L, 4612348.0868L, 153.5941L}}, nullptr},
    {{{512350.0000L, 4612345.0000L, 152.0000L}, {512350.0000L, 4612345.0000L, 152.0000L},
      {512352.5000L, 4612347.5000L, 153.0000L}}, "footprint of zero area"},  // two equal corners
    {{{512345.1216L, 4612345.6043L, 152.8615L}, {512347.6141L, 4612348.0868L, 153.5941L},
      {512345.1300L, 4612348.1200L, 153.0500L}}, nullptr},
    {{{512360.0000L, 4612345.0000L, 150.0000L}, {512362.5000L, 4612347.5000L, 150.0000L},
      {512361.2500L, 4612346.2500L, 156.0000L}}, "footprint of zero area"},  // a vertical face
    {{{512347.6117L, 4612345.5715L, 153.2140L}, {512350.1000L, 4612345.5500L, 152.9000L},
      {512347.6141L, 4612348.0868L, 153.5941L}}, nullptr},
    {{{512370.0000L, 4612345.0000L, 151.0000L}, {512370.0000L, 4612345.0000L, 151.0000L},
      {512370.0000L, 4612345.0000L, 151.0000L}}, "footprint of zero area"},  // three equal corners
    {{{512340.0000L, 4612340.0000L, 151.0000L}, {512342.5000L, 4612340.0000L, 152.0000L},
      {512341.0000L, 4612342.5000L, -10.0000L}}, "keep point on the slicing plane"},  // corner 3 on the base
    {{{512350.1000L, 4612345.5500L, 152.9000L}, {512347.6141L, 4612348.0868L, 153.5941L},
      {512350.0900L, 4612348.1000L, 153.3000L}}, nullptr},
};

// The name labels the case.
struct BrokenCase {
    // The thickness as typed in answer to the converter's question.
    const char* name;
    const char* thickness;
    // Lines of script per face: 17 matches one block with one slice (10 + 7 lines as block() below
    // writes them), 24 one with two slices.
    std::size_t linesPerBlock;
};

// Shows the case's name in failure messages.
void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

// Each case gets its own directory and reads its parameter through GetParam.
class BrokenFaces : public ReplayTest, public ::testing::WithParamInterface<BrokenCase> {};

// Report lines must list exactly the refused faces, in order; the good faces' volume is checked
// independently.
TEST_P(BrokenFaces, ExactlyTheBrokenFacesAreNamedAndTheGoodOnesGiveSolids) {
    const BrokenCase& c = GetParam();
    std::vector<Face> faces;
    std::vector<Face> good;
    std::string expected;
    for (std::size_t i = 0; i < brokenMesh.size(); ++i) {
        // All faces go into the DXF in table order, broken ones included, so face numbers and
        // script lines follow the table.
        faces.push_back(brokenMesh[i].corners);
        if (brokenMesh[i].reason == nullptr) {
            good.push_back(brokenMesh[i].corners);
        } else {
            expected += "face " + std::to_string(i + 1) + " (line " + std::to_string(i * c.linesPerBlock + 1) +
                        "): " + brokenMesh[i].reason + "\n";
        }
    }
    writeFile(dir / "broken.dxf", dxfOf(faces));
    convert("broken.dxf", "broken.scr", "-10", c.thickness);

    // --fuse is given so the summary also reports bodies.
    const RunResult r = replayScript("broken.scr", {"--fuse"});
    // Status 1 means faces were refused while the rest still ran.
    EXPECT_EQ(r.status, 1) << r.err;
    // Cuts the summary line and its newline off the end, leaving only the report lines, which must
    // equal the expected text exactly.
    EXPECT_EQ(r.out.substr(0, r.out.size() - lastLine(r.out).size() - 1), expected);
    const Summary s = summaryOf(r.out);
    EXPECT_EQ(s.faces, static_cast<long long>(brokenMesh.size()));
    EXPECT_EQ(s.solids, static_cast<long long>(good.size()));
    // Refused and accepted faces add up to the number of faces in the table.
    EXPECT_EQ(s.refused, static_cast<long long>(brokenMesh.size() - good.size()));
    // The good faces form one connected patch.
    EXPECT_EQ(s.bodies, 1);
    // The thickness string is parsed again so flat and slab use the same volume formula the
    // example test uses.
    const long double volume = volumeUnder(good, -10, std::strtold(c.thickness, nullptr));
    EXPECT_NEAR(s.volume, static_cast<double>(volume), 5e-7 + 1e-9 * static_cast<double>(volume));
}

// The slab case passes 24 lines per block for its two slices.
INSTANTIATE_TEST_SUITE_P(FlatAndSlab, BrokenFaces,
                         ::testing::Values(BrokenCase{"flat", "0", 17}, BrokenCase{"slab", "1.5", 24}),
                         caseName<BrokenCase>);

// --- Hand-written blocks the CAD application would refuse ---

std::string point(double x, double y, double z) {
    // A full vertex or plane point: X,Y,Z to four decimals, CRLF ended.
    char text[128];
    std::snprintf(text, sizeof text, "%.4f,%.4f,%.4f\r\n", x, y, z);
    return text;
}

// Later polyline vertices carry only X,Y, as the malformed cases' "X,Y" message expects.
std::string point(double x, double y) {
    char text[96];
    std::snprintf(text, sizeof text, "%.4f,%.4f\r\n", x, y);
    return text;
}

struct Slice {
    // Three points that span the slicing plane.
    double plane[3][3];
    // A point on the side of the plane that is kept.
    double keep[3];
};

std::string sliceLines(const Slice& s) {
    // Seven lines: _SLICE, l for the last object, a blank line to end the selection, the plane's
    // three points, and the point to keep.
    return "_SLICE\r\nl\r\n\r\n" + point(s.plane[0][0], s.plane[0][1], s.plane[0][2]) +
           point(s.plane[1][0], s.plane[1][1], s.plane[1][2]) + point(s.plane[2][0], s.plane[2][1], s.plane[2][2]) +
           point(s.keep[0], s.keep[1], s.keep[2]);
}

struct Outline {
    // The default outline is the triangle (0,0) (10,0) (0,10), with area 50.
    double x2 = 10, y2 = 0, x3 = 0, y3 = 10;
};

// A block over the triangle (0,0) (10,0) (0,10) at z = -2, or another outline from (0,0), with the given
// height and slices.
std::string block(double height, const std::vector<Slice>& slices, const Outline& outline = {}) {
    // Ten lines: _PLINE, three vertices, c to close, _EXTRUDE, l, a blank line, the height and a
    // blank line; with one slice that makes 17.
    char heightLine[64];
    std::snprintf(heightLine, sizeof heightLine, "%.4f\r\n", height);
    // The base sits at z = -2, so height 10 puts the top at 8 and height 12 puts it at 10.
    std::string text = "_PLINE\r\n" + point(0, 0, -2) + point(outline.x2, outline.y2) + point(outline.x3, outline.y3) +
                       "c\r\n_EXTRUDE\r\nl\r\n\r\n" + heightLine + "\r\n";
    for (const Slice& s : slices) {
        text += sliceLines(s);
    }
    return text;
}

// The face's own plane, keeping the part below.
const Slice underFace = {{{0, 0, 5}, {10, 0, 6}, {0, 10, 7}}, {0, 10, -2}};

struct RefusalCase {
    const char* name;
    // The middle block, which the tool has to refuse.
    std::string block;
    const char* reason;
};

// Shows the case's name in failure messages.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

// Each case gets its own directory and reads its parameter through GetParam.
class RefusedBlocks : public ReplayTest, public ::testing::WithParamInterface<RefusalCase> {};

// The refused block lies between two good ones: the refusal has to be reported and the scanning
// has to go on to the third block.
TEST_P(RefusedBlocks, TheFaceIsNamedWithItsReasonAndTheNextFaceStillGivesASolid) {
    const RefusalCase& c = GetParam();
    // underFace is the plane z = 5 + 0.1x + 0.2y, kept below; over the base at -2 it gives 50 · (6
    // + 2) = 400.
    const std::string good = block(10, {underFace});
    writeFile(dir / "blocks.scr", good + c.block + good);
    const RunResult r = replayScript("blocks.scr");
    EXPECT_EQ(r.status, 1) << r.err;
    // Standard output is the single report line followed by the summary, nothing else.
    EXPECT_EQ(r.out, std::string("face 2 (line 18): ") + c.reason + "\n" + lastLine(r.out) + "\n");
    const Summary s = summaryOf(r.out);
    EXPECT_EQ(s.faces, 3);
    EXPECT_EQ(s.solids, 2);
    // Of three faces, exactly the middle one is refused.
    EXPECT_EQ(s.refused, 1);
}

// Each case breaks one rule for outline, height or slices; the two "nothing left" cases keep the
// side of a plane where none of the prism lies.
INSTANTIATE_TEST_SUITE_P(
    Reasons, RefusedBlocks,
    ::testing::Values(
        RefusalCase{"CollinearCorners", block(10, {underFace}, {10, 0, 20, 0}), "footprint of zero area"},
        // 0.1 mm off the line over 200 km: half the tolerance.
        RefusalCase{"CollinearWithinTheTolerance", block(10, {underFace}, {200000, 0, 100000, 0.0001}),
                    "footprint of zero area"},
        RefusalCase{"ZeroHeight", block(0, {underFace}), "extrusion of zero height"},
        RefusalCase{"CollinearSlicingPoints", block(10, {{{{0, 0, 5}, {10, 0, 6}, {20, 0, 7}}, {0, 10, -2}}}),
                    "collinear slicing points"},
        RefusalCase{"TwoEqualSlicingPoints", block(10, {{{{0, 0, 5}, {0, 0, 5}, {0, 10, 7}}, {0, 10, -2}}}),
                    "collinear slicing points"},
        RefusalCase{"CollinearSecondSlice",
                    block(10, {underFace, {{{0, 0, 3}, {5, 5, 3}, {10, 10, 3}}, {0, 10, 9}}}),
                    "collinear slicing points"},
        RefusalCase{"KeepPointOnThePlane", block(10, {{{{0, 0, 5}, {10, 0, 6}, {0, 10, 7}}, {0, 10, 7}}}),
                    "keep point on the slicing plane"},
        RefusalCase{"PlaneAboveThePrismKeepingAbove",
                    block(10, {{{{0, 0, 50}, {10, 0, 50}, {0, 10, 50}}, {0, 10, 60}}}),
                    "nothing left after slicing"},
        RefusalCase{"SecondPlaneAboveTheFirstKeepingAbove",
                    block(10, {underFace, {{{0, 0, 20}, {10, 0, 21}, {0, 10, 22}}, {0, 10, 30}}}),
                    "nothing left after slicing"}),
    caseName<RefusalCase>);

// The tolerance is 1e-9 times the longest side: 20000 gives 2e-5, far below the 0.002 offset, so
// the footprint is not flat.
TEST_F(ReplayTest, AThinFaceWellAboveTheToleranceGivesASolid) {
    // 2 mm off the line over 20 km: a hundred times the tolerance.
    writeFile(dir / "thin.scr", block(10, {underFace}, {20000, 0, 10000, 0.002}));
    // Without --fuse only the solids are checked and counted.
    const RunResult r = replayScript("thin.scr");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(summaryOf(r.out).solids, 1);
}

// The summary adds up the solids' volumes, 600 + 168 = 768, while the fused body is their union:
// 768 − 23·7 = 607.
TEST_F(ReplayTest, OverlappingSolidsFuseToTheirUnion) {
    // Under part of the face (0,0) (10,0) (0,10) at height 10 lies the face (0,0) (12,0) (0,4) at 5:
    // prisms of 600 and 168 sharing 23 of footprint over 7 of height.
    const Slice at10 = {{{0, 0, 10}, {10, 0, 10}, {0, 10, 10}}, {0, 10, -2}};
    const Slice at5 = {{{0, 0, 5}, {12, 0, 5}, {0, 4, 5}}, {0, 4, -2}};
    // Height 12 from -2 reaches 10, and at10 cuts nothing: 50 · 12 = 600; the second, height 10
    // cut at 5: 24 · 7 = 168.
    writeFile(dir / "over.scr", block(12, {at10}) + block(10, {at5}, {12, 0, 0, 4}));
    const RunResult r = replayScript("over.scr", {"--fuse", "--step", "body.step"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The summary line is compared whole.
    EXPECT_EQ(r.out, "faces 2, solids 2, refused 0, volume 768.000000, bodies 1\n");
    // The tool names the overlap on standard error and still exits 0.
    EXPECT_NE(r.err.find("are united as overlapping solids, first face 1"), std::string::npos) << r.err;
    const StepContents body = readStep(dir / "body.step");
    EXPECT_EQ(body.solids, 1);
    // The kernel's volume of the union, to 1e-9.
    EXPECT_NEAR(body.volume, 607, 607e-9);
}

// From z 8 down by 10 to -2; the slice at z 4 keeps the top part, so the volume is 50 · 4 = 200.
TEST_F(ReplayTest, ABlockOfOddButValidPlaybackGivesASolid) {
    // Clockwise corners, a downward extrusion, LF line ends alone, a slice keeping the upper part.
    std::string text = "_PLINE\n0.0000,0.0000,8.0000\n0.0000,10.0000\n10.0000,0.0000\nc\n_EXTRUDE\nl\n\n-10.0000\n\n"
                       "_SLICE\nl\n\n0.0000,0.0000,4.0000\n10.0000,0.0000,4.0000\n0.0000,10.0000,4.0000\n"
                       "0.0000,0.0000,8.0000\n";
    // Written unchanged, LF alone, which the tool must accept just as it accepts CRLF.
    writeFile(dir / "odd.scr", text);
    const RunResult r = replayScript("odd.scr");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Exactly one face and one solid, and no report line.
    EXPECT_EQ(r.out, "faces 1, solids 1, refused 0, volume 200.000000\n");
}

// --- Scripts that are no sequence of blocks ---

struct MalformedCase {
    // The name labels the case.
    const char* name;
    // The whole script, made by changing one line of a valid script.
    std::string script;
    const char* message;  // what standard error must hold
    // How many faces the summary still counts from blocks complete before the error.
    int facesBefore;
};

// Shows the case's name in failure messages.
void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

// Each case gets its own directory and reads its parameter through GetParam.
class MalformedScripts : public ReplayTest, public ::testing::WithParamInterface<MalformedCase> {};

// Status 2 stops the run at the first bad line: one line on standard error, and the summary still
// printed on standard output.
TEST_P(MalformedScripts, StatusTwoAndTheLineAndWhatWasExpected) {
    const MalformedCase& c = GetParam();
    writeFile(dir / "bad.scr", c.script);
    const RunResult r = replayScript("bad.scr");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Exactly one newline on standard error: one message and nothing after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one message: " << r.err;
    EXPECT_EQ(summaryOf(r.out).faces, c.facesBefore);
}

// The first count lines, each with its own line end; count must not exceed the number of lines in
// the text.
std::string firstLines(const std::string& text, int count) {
    std::size_t end = 0;
    for (int n = 0; n < count; ++n) {
        // Moves past the next newline; a CRLF text keeps its CR because the cut follows the '\n'.
        end = text.find('\n', end) + 1;
    }
    // The cut falls right after a newline, so the last line kept is whole.
    return text.substr(0, end);
}

// Numbering starts at 1; getline removes only the '\n', so every other line keeps its CR and gets
// its CRLF back once the "\n" is appended.
std::string withLine(const std::string& text, int number, const std::string& replacement, bool remove = false) {
    std::string result;
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        if (n == number) {
            if (!remove) {
                // A replacement is given CRLF like the lines around it.
                result += replacement + "\r\n";
            }
        } else {
            result += line + "\n";
        }
    }
    // With remove set, every line after the removed one moves up by one.
    return result;
}

const std::string twoBlocks = block(10, {underFace}) + block(10, {underFace});

// Script line numbers are counted within one block: 2 and 3 are vertices, 5 is "c", 9 the height,
// 15 the second plane point; the same positions plus 17 fall in the second block.
INSTANTIATE_TEST_SUITE_P(
    Lines, MalformedScripts,
    ::testing::Values(
        MalformedCase{"LineMissing", withLine(twoBlocks, 5, "", true),
                      "line 5: expected \"c\" (the polyline closes), found \"_EXTRUDE\"", 0},
        MalformedCase{"DecimalComma", withLine(twoBlocks, 26, "12,5000"),
                      "line 26: expected the extrusion height, one number, found \"12,5000\"", 1},
        MalformedCase{"Letters", withLine(twoBlocks, 2, "0.0000,zero,-2.0000"),
                      "line 2: expected the first vertex, X,Y,Z, found \"0.0000,zero,-2.0000\"", 0},
        MalformedCase{"ExponentForm", withLine(twoBlocks, 9, "1e3"),
                      "line 9: expected the extrusion height, one number, found \"1e3\"", 0},
        MalformedCase{"TwoCoordinatesForThree", withLine(twoBlocks, 15, "10.0000,0.0000"),
                      "line 15: expected the second point of the slicing plane, X,Y,Z, found \"10.0000,0.0000\"", 0},
        MalformedCase{"BlankAfterComma", withLine(twoBlocks, 3, "10.0000, 0.0000"),
                      "line 3: expected the second vertex, X,Y, found \"10.0000, 0.0000\"", 0},
        MalformedCase{"EndInsideABlock", firstLines(twoBlocks, 32),
                      "line 33: expected the third point of the slicing plane, X,Y,Z, found the end of the script", 1},
        MalformedCase{"SomethingElseAfterABlock", block(10, {underFace}) + "_LINE\r\n",
                      "line 18: expected \"_SLICE\" (a second slice), \"_PLINE\" (the next face's block) or the "
                      "end of the script, found \"_LINE\"", 1},
        MalformedCase{"SomethingElseAfterTwoSlices", block(10, {underFace, underFace}) + "\r\n",
                      "line 25: expected \"_PLINE\" (a face's block) or the end of the script, found \"\"", 1}),
    caseName<MalformedCase>);

// --- Faces far from the rest ---

// A fine survey at UTM coordinates, corners half a unit apart, and with a stray face at the origin: over
// a span of ten million units single precision keeps whole units only, and the STL would lose corners.
struct FarCase {
    // The name labels the case.
    const char* name;
    // 0 for flat; otherwise the slab's thickness in the mesh's own units.
    std::int64_t thickness;
    // Whether a face far from the survey is added.
    bool stray;
};

// Shows the case's name in failure messages.
void PrintTo(const FarCase& c, std::ostream* out) { *out << c.name; }

// Each case gets its own directory and reads its parameter through GetParam.
class FacesFarApart : public ReplayTest, public ::testing::WithParamInterface<FarCase> {};

// The STEP file must always keep every body, while an STL is refused where single precision cannot
// keep the corners apart, with the stray face named.
TEST_P(FacesFarApart, NoStlThatCannotKeepTheCornersApartAndTheFacesNamed) {
    const FarCase& c = GetParam();
    bodytest::TerrainShape shape;
    shape.columns = 10;
    shape.rows = 10;
    shape.spacing = 5000;
    // A 10 by 10 terrain, moved far along x; only the stray face stays near the origin.
    bodytest::Mesh mesh = bodytest::moved(bodytest::randomTerrain(21, shape), 98765501216 - bodytest::surveyX, 0);
    // The base comes from the shared table constant so these meshes match the other tests'
    // geometry.
    mesh.base = bodytest::tableBase;
    mesh.thickness = c.thickness;
    // Inserted before index 57, so it becomes face 58.
    constexpr std::size_t strayAt = 57;
    if (c.stray) {
        // One triangle near the origin, far from the terrain moved above.
        mesh.faces.insert(mesh.faces.begin() + strayAt, {{{0, 0, 1510000}, {25000, 0, 1520000}, {0, 25000, 1530000}}});
    }
    writeFile(dir / "far.scr", bodytest::scriptOf(mesh));
    // Script line of the stray face: 1 + 57·17 = 970 flat, 1 + 57·24 = 1369 as a slab.
    const std::string named =
        "face " + std::to_string(strayAt + 1) + " (line " + std::to_string(1 + strayAt * (c.thickness == 0 ? 17 : 24)) + ")";

    // A plain check with no outputs, then a fused run that writes both files.
    const RunResult check = replayScript("far.scr");
    EXPECT_EQ(check.status, 0) << check.err;
    const RunResult body = replayScript("far.scr", {"--fuse", "--stl", "body.stl", "--step", "body.step"});
    // The stray face is a body of its own, so the STEP file holds two solids, one without it.
    EXPECT_EQ(readStep(dir / "body.step").solids, c.stray ? 2 : 1) << "the STEP file keeps the script's numbers";
    if (!c.stray) {
        // Without the stray face nothing lies far away, and neither run writes to standard error.
        EXPECT_EQ(check.err, "");
        EXPECT_EQ(body.status, 0) << body.err;
        EXPECT_EQ(body.err, "");
        EXPECT_EQ(bodytest::faultsOf(bodytest::checkStl(bodytest::readBytes((dir / "body.stl").string()))), "");
        return;
    }
    // The plain check already warns, naming the stray face against the 200 faces of the terrain,
    // while still exiting 0.
    EXPECT_NE(check.err.find("1 face lies far from the other 200: " + named), std::string::npos) << check.err;
    EXPECT_NE(check.err.find("span 9876555 units"), std::string::npos) << check.err;
    // Status 3: an output could not be written, here the STL.
    EXPECT_EQ(body.status, 3);
    // The refused STL leaves no partial file behind.
    EXPECT_FALSE(fs::exists(dir / "body.stl")) << "no STL is left behind";
    EXPECT_NE(body.err.find("no STL written: over the body's span of 9876555 units"), std::string::npos) << body.err;
    EXPECT_NE(body.err.find("triangles would collapse"), std::string::npos) << body.err;
    // The advice names the face to remove or STEP to write instead.
    EXPECT_NE(body.err.find("1 face lies far from the other 200: " + named + ". Remove it, or write STEP"),
              std::string::npos)
        << body.err;
    // The fused summary still counts both bodies.
    EXPECT_EQ(summaryOf(body.out).bodies, 2);
}

// 15000 is the slab thickness in the mesh's units; flat and slab run with and without the stray
// face.
INSTANTIATE_TEST_SUITE_P(UtmSurveys, FacesFarApart,
                         ::testing::Values(FarCase{"Survey", 0, false}, FarCase{"SurveySlab", 15000, false},
                                           FarCase{"StrayFace", 0, true}, FarCase{"StrayFaceSlab", 15000, true}),
                         caseName<FarCase>);

// Two surveys a hair apart: the union's triangles that single precision collapses are mended, and the
// STL is written, closed and without crossings; where a mend cannot keep that, no STL is written.
TEST_F(ReplayTest, SurveysAHairApartGiveAnStlWhereTheRoundingCanBeMended) {
    // The seed, the shift between the two surveys, the thickness, and whether an STL is expected.
    struct Case {
        std::uint64_t seed;
        std::int64_t dx;
        std::int64_t thickness;
        bool written;
    };
    // Three cases: two where the mends succeed, and a flat one a single unit apart where no STL
    // can be written.
    for (const Case& c : {Case{10, 2, 0, true}, Case{10, 1, 15000, true}, Case{10, 1, 0, false}}) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ", dx " + std::to_string(c.dx));
        writeFile(dir / "hair.scr", bodytest::scriptOf(bodytest::surveysAHairApart(c.seed, c.dx, 0, c.thickness)));
        // Clears the file from the case before, so the exists check judges this run alone.
        fs::remove(dir / "hair.stl");
        const RunResult body = replayScript("hair.scr", {"--fuse", "--stl", "hair.stl"});
        // Expected refusal: status 3, no file, and the reason on standard error.
        if (!c.written) {
            EXPECT_EQ(body.status, 3);
            EXPECT_FALSE(fs::exists(dir / "hair.stl"));
            EXPECT_NE(body.err.find("no STL written"), std::string::npos) << body.err;
            continue;
        }
        EXPECT_EQ(body.status, 0) << body.err;
        // The written STL comes with a note that triangles were taken out or split.
        EXPECT_NE(body.err.find("that single precision collapsed or turned over are taken out or split"),
                  std::string::npos)
            << body.err;
        const bodytest::StlCheck stl = bodytest::checkStl(bodytest::readBytes((dir / "hair.stl").string()));
        EXPECT_EQ(bodytest::faultsOf(stl), "");
        // The crossing test must actually have run for the STL check to count.
        EXPECT_TRUE(stl.crossingsTested);
        // Even mended, the two surveys make one body.
        EXPECT_EQ(summaryOf(body.out).bodies, 1);
    }
}

// An empty script is a valid script with no blocks: every figure is zero and, with --fuse, bodies
// 0.
TEST_F(ReplayTest, AnEmptyScriptIsNoFacesAndStatusZero) {
    writeFile(dir / "empty.scr", "");
    const RunResult r = replayScript("empty.scr", {"--fuse"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole summary is checked, bodies included.
    EXPECT_EQ(r.out, "faces 0, solids 0, refused 0, volume 0.000000, bodies 0\n");
}

// An unreadable script ends with status 2, its name is reported, and the summary is printed
// without bodies since there was no --fuse.
TEST_F(ReplayTest, AScriptThatCannotBeReadIsStatusTwo) {
    const RunResult r = replayScript("missing.scr");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("missing.scr"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "faces 0, solids 0, refused 0, volume 0.000000\n");
}

// The script is valid, but the STEP path lies in a directory that does not exist.
TEST_F(ReplayTest, AnOutputThatCannotBeWrittenIsStatusThree) {
    writeFile(dir / "one.scr", block(10, {underFace}));
    const RunResult r = replayScript("one.scr", {"--step", "no/such/dir/body.step"});
    // Status 3 comes after the work: the summary still shows the one solid and its volume of 400.
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("no/such/dir/body.step"), std::string::npos) << r.err;
    // Only the last line is checked, so the summary has to be the last thing on standard output.
    EXPECT_EQ(lastLine(r.out), "faces 1, solids 1, refused 0, volume 400.000000");
}

// The help states the tolerance and --kernel, and both builds reject the same command lines.
TEST_F(ReplayTest, TheCommandLine) {
    const RunResult help = run({replay, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("1e-9 times its longest side"), std::string::npos) << "the tolerance is stated";
    EXPECT_NE(help.out.find("--kernel"), std::string::npos);
    // Both builds must reject each wrong command line with status 2 and the usage, with nothing on
    // standard output.
    for (const std::string& tool : {replay, replayPlain}) {
        for (const std::vector<std::string>& wrong :
             {std::vector<std::string>{tool}, {tool, "a.scr", "--step"}, {tool, "a.scr", "--fast"},
              {tool, "a.scr", "b.scr"}}) {
            const RunResult r = run(wrong);
            EXPECT_EQ(r.status, 2) << tool << " " << wrong.back();
            EXPECT_NE(r.err.find("Usage: mesh2solid-replay SCRIPT"), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
    // Both builds print the same help text.
    EXPECT_EQ(run({replayPlain, "--help"}).out, help.out) << "the same text without the kernel";

    // --kernel takes the kernel's way to the same report; without the kernel it cannot be asked for.
    writeFile(dir / "one.scr", block(10, {underFace}));
    // The direct way, with no --kernel.
    const RunResult direct = run({replay, "one.scr", "--fuse"});
    const RunResult kernel = run({replay, "one.scr", "--fuse", "--kernel"});
    EXPECT_EQ(direct.status, 0) << direct.err;
    EXPECT_EQ(direct.out, "faces 1, solids 1, refused 0, volume 400.000000, bodies 1\n");
    EXPECT_EQ(kernel.status, 0) << kernel.err;
    // The kernel's way must print the same summary byte for byte.
    EXPECT_EQ(kernel.out, direct.out);
    // The plain build refuses --kernel with status 2 and its own message.
    const RunResult plain = run({replayPlain, "one.scr", "--kernel"});
    EXPECT_EQ(plain.status, 2);
    EXPECT_EQ(plain.err, "mesh2solid-replay: --kernel needs the geometry kernel, which this build does not have\n");
    EXPECT_EQ(plain.out, "");
}

// --- The STEP file's unit and time ---

// The bundled example at survey coordinates, in mm as before and declared in metres, both ways: the
// kernel reads lengths in millimetres, so the metres' body comes back a thousand times as large, at the
// place the script's numbers name in metres.
TEST_F(ReplayTest, AStepFileInMetresIsReadBackAThousandTimesAsLarge) {
    // Converted flat over base -10, with no --units, so the mm file uses the script's numbers as
    // millimetres.
    const std::string dxf = exampleDxf();
    writeFile(dir / "terrain.dxf", dxf);
    convert("terrain.dxf", "terrain.scr", "-10", "0");
    // The lowest z is the base, -10, since every prism reaches down to it; the other bounds start
    // at extremes the loop replaces.
    double low[3] = {1e300, 1e300, -10};
    double high[3] = {-1e300, -1e300, -1e300};
    for (const Face& face : facesOf(dxf)) {
        for (const Corner& c : face) {
            const double corner[3] = {static_cast<double>(c.x), static_cast<double>(c.y), static_cast<double>(c.z)};
            for (int k = 0; k < 3; ++k) {
                // The low z stays fixed at the base; the high z takes the highest corner.
                low[k] = k == 2 ? low[k] : std::min(low[k], corner[k]);
                high[k] = std::max(high[k], corner[k]);
            }
        }
    }
    // The same checks run for the direct writer and the kernel's.
    for (const bool kernel : {false, true}) {
        SCOPED_TRACE(kernel ? "the kernel's way" : "the direct way");
        std::vector<std::string> options = {"--fuse", "--step", "mm.step"};
        if (kernel) {
            options.push_back("--kernel");
        }
        // First the run in millimetres, the default unit.
        ASSERT_EQ(replayScript("terrain.scr", options).status, 0);
        // Same options with another file name and --units m added.
        options[2] = "m.step";
        options.insert(options.end(), {"--units", "m"});
        const RunResult metres = replayScript("terrain.scr", options);
        ASSERT_EQ(metres.status, 0) << metres.err;
        const StepContents inMillimetres = readStep(dir / "mm.step");
        const StepContents inMetres = readStep(dir / "m.step");
        // The fused body is one solid in metres too.
        EXPECT_EQ(inMetres.solids, 1);
        // A length 1000 times larger gives a volume 1000³ = 1e9 times larger.
        EXPECT_NEAR(inMetres.volume, 1e9 * inMillimetres.volume, 1e-9 * 1e9 * inMillimetres.volume);
        // The summary keeps the script's units and six decimals, so this match is looser, 1e-6.
        EXPECT_NEAR(inMetres.volume, 1e9 * summaryOf(metres.out).volume, 1e-6 * 1e9 * summaryOf(metres.out).volume);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE("axis " + std::to_string(k));
            // In millimetres the box matches the DXF's corners.
            EXPECT_NEAR(inMillimetres.low[k], low[k], 1e-6);
            EXPECT_NEAR(inMillimetres.high[k], high[k], 1e-6);
            // In metres every bound is 1000 times larger.
            EXPECT_NEAR(inMetres.low[k], 1000 * low[k], 1e-3);
            EXPECT_NEAR(inMetres.high[k], 1000 * high[k], 1e-3);
        }
    }
}

// A unit off the list, a unit the kernel lacks and a SOURCE_DATE_EPOCH that is not whole seconds stop
// the run before any work: status 2, a message saying what is wrong, and no file.
TEST_F(ReplayTest, AUnitOffTheListOrAMalformedTimeWritesNoFile) {
    // The one valid block used by every case; only the options and the environment differ.
    writeFile(dir / "one.scr", block(10, {underFace}));
    struct WrongCase {
        std::vector<std::string> options;
        // The SOURCE_DATE_EPOCH value to set, or null for none.
        const char* epoch;  // SOURCE_DATE_EPOCH, null for none
        // A part of the message that standard error must hold.
        const char* message;
    };
    // Four unit problems and three malformed or out-of-range epochs.
    const WrongCase cases[] = {
        {{"--units", "yd"}, nullptr, "unknown unit \"yd\" for --units: use mm, cm, m, km, in, ft or us-ft"},
        {{"--units", "M"}, nullptr, "unknown unit \"M\""},
        {{"--units"}, nullptr, "--units needs a unit"},
        {{"--kernel", "--units", "us-ft"}, nullptr, "the geometry kernel knows no US survey foot"},
        {{}, "1.7e9", "SOURCE_DATE_EPOCH must be whole seconds since 1970-01-01 UTC"},
        {{}, "-1", "found \"-1\""},
        {{}, "253402300800", "up to the end of 9999"},
    };
    for (const WrongCase& c : cases) {
        SCOPED_TRACE(c.message);
        for (const std::string& tool : {replay, replayPlain}) {
            // A case that asks for --kernel is skipped for the plain build, which would refuse
            // --kernel itself with another message.
            if (tool == replayPlain && std::find(c.options.begin(), c.options.end(), "--kernel") != c.options.end()) {
                continue;
            }
            if (c.epoch != nullptr) {
                // Set only for this one run and unset right after, so no later case or test
                // inherits it.
                setenv("SOURCE_DATE_EPOCH", c.epoch, 1);
            }
            // Every command asks for a STEP file, which is what makes the time and unit checked.
            std::vector<std::string> command = {tool, "one.scr", "--step", "body.step"};
            command.insert(command.end(), c.options.begin(), c.options.end());
            const RunResult r = run(command);
            unsetenv("SOURCE_DATE_EPOCH");
            EXPECT_EQ(r.status, 2) << tool;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            // Nothing on standard output: the run stops before any work or summary.
            EXPECT_EQ(r.out, "");
            // Checked after each tool, so neither may leave a file.
            EXPECT_FALSE(fs::exists(dir / "body.step")) << tool;
        }
    }
    // Without a STEP file there is no time to give, and the check runs.
    setenv("SOURCE_DATE_EPOCH", "soon", 1);
    const RunResult check = replayScript("one.scr");
    unsetenv("SOURCE_DATE_EPOCH");
    // The plain check succeeds anyway.
    EXPECT_EQ(check.status, 0) << check.err;
}

// With SOURCE_DATE_EPOCH the header gives that moment in UTC, and two runs give the same bytes, both
// ways; an empty value counts as none.
TEST_F(ReplayTest, SourceDateEpochMakesTheStepFileTheSameBytes) {
    // Two blocks fused, written in feet so the unit's name shows in the header.
    writeFile(dir / "two.scr", block(10, {underFace}) + block(10, {underFace}));
    for (const bool kernel : {false, true}) {
        SCOPED_TRACE(kernel ? "the kernel's way" : "the direct way");
        // Feet must appear as 'FOOT' in the file.
        std::vector<std::string> options = {"--fuse", "--step", "body.step", "--units", "ft"};
        if (kernel) {
            options.push_back("--kernel");
        }
        // Holds the first run's bytes for this writer; it is declared inside the loop, so each way
        // is compared only with itself.
        std::string first;
        // Two runs with the same epoch must match byte for byte; the third, empty, must fall back
        // to the time of writing.
        for (const char* epoch : {"1700000000", "1700000000", ""}) {
            setenv("SOURCE_DATE_EPOCH", epoch, 1);
            const RunResult r = replayScript("two.scr", options);
            unsetenv("SOURCE_DATE_EPOCH");
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string text = bodytest::readBytes((dir / "body.step").string());
            if (*epoch == 0) {
                // With an empty value the header must not carry the epoch's moment.
                EXPECT_EQ(text.find("2023-11-14T22:13:20"), std::string::npos) << "the time of writing";
            } else if (first.empty()) {
                first = text;
                // The moment the epoch names appears as a quoted field in the header, in UTC.
                EXPECT_NE(text.find("','2023-11-14T22:13:20',"), std::string::npos) << text.substr(0, 400);
                EXPECT_NE(text.find("'FOOT'"), std::string::npos);
            } else {
                // The second run must reproduce the first run's file exactly.
                EXPECT_EQ(text, first);
            }
        }
    }
}

}  // namespace
