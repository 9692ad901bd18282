// The STEP writer's files read back by the kernel as written, without its healing: prisms built here by
// hand (a cube, a sloped triangle at survey coordinates, a ring whose top and bottom have a hole, an L
// with corners along its straight edges, a polygon of 24 corners, two solids sharing an edge) must come
// back as valid closed solids of the exact volume, every corner exactly where it was, the numbers in
// the text as given; bodies that are no closed shells and paths that cannot be written give false and a
// message naming the file. In each length unit the same numbers come back at that unit's scale, a time
// given for the header makes the file the same bytes every time, and so do numbers laid out from the
// page's own conversion.
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Vertex.hxx>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "body_test_support.hpp"
#include "kernel_test_support.hpp"
#include "step_writer.hpp"

namespace {

using m2s::replay::BodyFaces;
using m2s::replay::BodyPoint;
using m2s::replay::LengthUnit;
using m2s::replay::StepFileOptions;
using m2s::replay::writeStepFile;
using m2s::replay::bodytest::readBytes;
using m2s::replay::kerneltest::readUnhealed;
namespace fs = std::filesystem;

// A corner of a prism's footprint and its height on top. A corner on top only lies on the straight edge
// between its neighbours: the top face has it, the bottom face does not, and the wall below it is one
// face with a corner along its top edge.
struct FootprintCorner {
    double x;
    double y;
    double top;
    bool topOnly = false;
};

// The outer loop counter-clockwise seen from above, holes clockwise; each loop starts at a corner that
// is not on top only.
using Footprint = std::vector<std::vector<FootprintCorner>>;

// Builds bodies of prisms; points at the same place are one point, as in the body the replay builds,
// so that solids touching one another share corners.
struct BodyBuilder {
    BodyFaces body;
    std::map<std::tuple<double, double, double>, std::uint32_t> pointAt;

    std::uint32_t point(double x, double y, double z) {
        const auto [place, added] =
            pointAt.emplace(std::make_tuple(x, y, z), static_cast<std::uint32_t>(body.points.size()));
        if (added) {
            body.points.push_back({x, y, z});
        }
        return place->second;
    }

    // A face from its loops; the normal by Newell's rule on the outer loop, about its first corner so
    // that survey coordinates lose nothing.
    void face(const std::vector<std::vector<std::uint32_t>>& loops) {
        m2s::replay::BodyFace face;
        face.firstLoop = static_cast<std::uint32_t>(body.loops.size());
        face.loopCount = static_cast<std::uint32_t>(loops.size());
        for (const std::vector<std::uint32_t>& loop : loops) {
            body.loops.push_back({static_cast<std::uint32_t>(body.loopCorners.size()),
                                  static_cast<std::uint32_t>(loop.size())});
            body.loopCorners.insert(body.loopCorners.end(), loop.begin(), loop.end());
        }
        const std::vector<std::uint32_t>& outer = loops.front();
        const BodyPoint origin = body.points[outer.front()];
        double n[3] = {0, 0, 0};
        for (std::size_t i = 0; i < outer.size(); ++i) {
            const BodyPoint& a = body.points[outer[i]];
            const BodyPoint& b = body.points[outer[(i + 1) % outer.size()]];
            const double ay = a.y - origin.y, az = a.z - origin.z, ax = a.x - origin.x;
            const double by = b.y - origin.y, bz = b.z - origin.z, bx = b.x - origin.x;
            n[0] += (ay - by) * (az + bz);
            n[1] += (az - bz) * (ax + bx);
            n[2] += (ax - bx) * (ay + by);
        }
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int i = 0; i < 3; ++i) {
            face.normal[i] = n[i] / length;
        }
        body.faces.push_back(face);
    }

    // A prism from the bottom height up to the corners' tops, as one solid; returns its exact volume:
    // the tops lie in one plane, so over each triangle of a fan the mean height of its corners is exact.
    double prism(const Footprint& footprint, double bottom) {
        m2s::replay::BodySolid solid;
        solid.firstFace = static_cast<std::uint32_t>(body.faces.size());
        std::vector<std::vector<std::uint32_t>> topLoops;
        std::vector<std::vector<std::uint32_t>> bottomLoops;
        for (const std::vector<FootprintCorner>& loop : footprint) {
            topLoops.emplace_back();
            bottomLoops.emplace_back();
            for (const FootprintCorner& c : loop) {
                topLoops.back().push_back(point(c.x, c.y, c.top));
            }
            for (auto c = loop.rbegin(); c != loop.rend(); ++c) {
                if (!c->topOnly) {
                    bottomLoops.back().push_back(point(c->x, c->y, bottom));
                }
            }
        }
        face(topLoops);
        face(bottomLoops);
        // A wall under each footprint edge between two corners that reach the bottom, counter-clockwise
        // seen from outside: along the bottom, up, back along the top through the corners on top only.
        for (const std::vector<FootprintCorner>& loop : footprint) {
            for (std::size_t a = 0; a < loop.size();) {
                std::size_t b = a + 1;
                while (loop[b % loop.size()].topOnly) {
                    ++b;
                }
                std::vector<std::uint32_t> wall = {point(loop[a].x, loop[a].y, bottom)};
                for (std::size_t c = b + 1; c-- > a;) {
                    const FootprintCorner& corner = loop[c % loop.size()];
                    if (c == b) {
                        wall.push_back(point(corner.x, corner.y, bottom));
                    }
                    wall.push_back(point(corner.x, corner.y, corner.top));
                }
                face({wall});
                a = b;
            }
        }
        solid.faceCount = static_cast<std::uint32_t>(body.faces.size()) - solid.firstFace;
        body.solids.push_back(solid);

        double volume = 0;
        for (const std::vector<FootprintCorner>& loop : footprint) {
            for (std::size_t i = 1; i + 1 < loop.size(); ++i) {
                const FootprintCorner& p = loop[0];
                const FootprintCorner& q = loop[i];
                const FootprintCorner& r = loop[i + 1];
                const double area = ((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y)) / 2;
                volume += area * ((p.top + q.top + r.top) / 3 - bottom);
            }
        }
        return volume;
    }
};

struct WrittenCase {
    const char* name;
    BodyFaces body;
    std::vector<double> volumes;      // each solid's, in order
    std::vector<std::string> texts;   // numbers that must stand in the file as written in the script
};

Footprint square(double x0, double y0, double side, double top) {
    return {{{x0, y0, top}, {x0 + side, y0, top}, {x0 + side, y0 + side, top}, {x0, y0 + side, top}}};
}

std::vector<WrittenCase> writtenCases() {
    std::vector<WrittenCase> cases;
    {
        BodyBuilder cube;
        const double volume = cube.prism(square(0, 0, 1, 1), 0);
        cases.push_back({"unit cube", cube.body, {volume}, {"(0.,0.,0.)", "(1.,1.,1.)"}});
    }
    {
        // A terrain's prism: a sloped top over a triangle, at survey coordinates.
        BodyBuilder prism;
        const double volume = prism.prism({{{512345.1216, 4612345.6043, 112.3456},
                                            {512355.9871, 4612347.0002, 118.0007},
                                            {512349.5, 4612360.25, 109.9}}},
                                          -2);
        cases.push_back({"sloped triangular prism at survey coordinates", prism.body, {volume},
                         {"(512345.1216,4612345.6043,112.3456)", "(512355.9871,4612347.0002,-2.)",
                          "(512349.5,4612360.25,109.9)"}});
    }
    {
        // A square ring: a hole in the top and the bottom; corners along straight edges, on top only
        // (the wall under them one face) and on both (the wall split in two).
        BodyBuilder ring;
        const double top = 2.5;
        const double volume = ring.prism({{{0, 0, top}, {5, 0, top, true}, {10, 0, top}, {10, 5, top},
                                           {10, 10, top}, {0, 10, top}},
                                          {{3, 3, top}, {3, 7, top}, {5, 7, top, true}, {7, 7, top},
                                           {7, 5, top}, {7, 3, top}}},
                                         -0.75);
        cases.push_back({"ring with a hole and corners along its edges", ring.body, {volume}, {"-0.75", "2.5"}});
    }
    {
        BodyBuilder l;
        const double top = 7.25;
        const double volume = l.prism({{{0, 0, top}, {1.5, 0, top, true}, {3, 0, top}, {3, 1, top}, {1, 1, top},
                                        {1, 3, top}, {0, 3, top}, {0, 1.5, top}}},
                                      1e-5);
        cases.push_back({"L with corners along its edges", l.body, {volume}, {"1.E-05", "7.25", "1.5"}});
    }
    {
        // A prism over a polygon of 24 corners: loops longer than a line of references, and corners
        // whose numbers take up to 17 digits.
        BodyBuilder polygon;
        std::vector<FootprintCorner> corners;
        for (int i = 0; i < 24; ++i) {
            const double angle = 2 * std::numbers::pi * i / 24;
            corners.push_back({100 + 30 * std::cos(angle), -50 + 30 * std::sin(angle), 4});
        }
        const double volume = polygon.prism({corners}, -3.5);
        cases.push_back({"prism over a polygon of 24 corners", polygon.body, {volume}, {"(130.,-50.,4.)"}});
    }
    {
        // Two cubes that share a vertical edge and its corners.
        BodyBuilder pair;
        const double first = pair.prism(square(0, 0, 1, 1), 0);
        const double second = pair.prism(square(1, 1, 1, 1), 0);
        cases.push_back({"two solids sharing an edge", pair.body, {first, second}, {"(2.,2.,1.)"}});
    }
    return cases;
}

class StepWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/m2s-step-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

TEST_F(StepWriterTest, KernelReadsBackValidClosedSolidsOfTheExactVolume) {
    for (const WrittenCase& written : writtenCases()) {
        SCOPED_TRACE(written.name);
        const fs::path path = dir / "body.step";
        std::string error;
        ASSERT_TRUE(writeStepFile(written.body, path.c_str(), error)) << error;

        const std::string text = readBytes(path.string());
        EXPECT_NE(text.find("FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));"), std::string::npos);
        for (const std::string& number : written.texts) {
            EXPECT_NE(text.find(number), std::string::npos) << number;
        }

        const TopoDS_Shape shape = readUnhealed(dir, path);
        ASSERT_FALSE(shape.IsNull());
        std::size_t s = 0;
        for (TopExp_Explorer solid(shape, TopAbs_SOLID); solid.More(); solid.Next(), ++s) {
            SCOPED_TRACE("solid " + std::to_string(s + 1));
            ASSERT_LT(s, written.volumes.size());
            EXPECT_TRUE(BRepCheck_Analyzer(solid.Current()).IsValid());
            int shells = 0;
            for (TopExp_Explorer shell(solid.Current(), TopAbs_SHELL); shell.More(); shell.Next(), ++shells) {
                EXPECT_TRUE(BRep_Tool::IsClosed(shell.Current()));
            }
            EXPECT_EQ(shells, 1);
            int faces = 0;
            for (TopExp_Explorer face(solid.Current(), TopAbs_FACE); face.More(); face.Next()) {
                ++faces;
            }
            EXPECT_EQ(faces, static_cast<int>(written.body.solids[s].faceCount));
            // About a corner of the body, so that survey coordinates do not cost the volume its digits.
            const BodyPoint& corner = written.body.points.front();
            GProp_GProps properties(gp_Pnt(corner.x, corner.y, corner.z));
            BRepGProp::VolumeProperties(solid.Current(), properties);
            EXPECT_NEAR(properties.Mass(), written.volumes[s], 1e-9 * written.volumes[s]);
        }
        EXPECT_EQ(s, written.volumes.size());

        // Every corner comes back exactly: the numbers and the length unit are read as written.
        for (const BodyPoint& point : written.body.points) {
            bool found = false;
            for (TopExp_Explorer vertex(shape, TopAbs_VERTEX); vertex.More() && !found; vertex.Next()) {
                const gp_Pnt p = BRep_Tool::Pnt(TopoDS::Vertex(vertex.Current()));
                found = p.X() == point.x && p.Y() == point.y && p.Z() == point.z;
            }
            EXPECT_TRUE(found) << point.x << " " << point.y << " " << point.z;
        }
    }
}

// The page's numbers: its library has no shortest conversion of a double, so the page gives the shortest
// form with an exponent (JavaScript's toExponential()) and the writer lays it out. Given the same digits
// from the library here, every file comes out the same bytes as with the library's own conversion.
int libraryExponentialForm(double magnitude, char* out, int capacity) {
    const std::to_chars_result written =
        std::to_chars(out, out + capacity - 1, magnitude, std::chars_format::scientific);
    *written.ptr = 0;
    return static_cast<int>(written.ptr - out);
}

TEST_F(StepWriterTest, NumbersLaidOutFromTheHostsFormAreTheLibrarysBytes) {
    for (const WrittenCase& written : writtenCases()) {
        SCOPED_TRACE(written.name);
        const fs::path path = dir / "body.step";
        StepFileOptions options;
        options.time = 0;
        std::string error;
        ASSERT_TRUE(writeStepFile(written.body, path.c_str(), error, options)) << error;
        const std::string library = readBytes(path.string());
        options.exponentialForm = libraryExponentialForm;
        ASSERT_TRUE(writeStepFile(written.body, path.c_str(), error, options)) << error;
        EXPECT_EQ(readBytes(path.string()), library);
    }
}

TEST_F(StepWriterTest, RefusesBodiesThatAreNoClosedShells) {
    struct FaultCase {
        const char* name;
        std::function<void(BodyFaces&)> spoil;
        const char* reason;
    };
    const FaultCase faults[] = {
        {"a face missing", [](BodyFaces& body) { body.solids[0].faceCount -= 1; },
         "is not in faces two by two, one each way"},
        {"a face turned inside out",
         [](BodyFaces& body) {
             const m2s::replay::BodyLoop& loop = body.loops[body.faces[2].firstLoop];
             std::reverse(body.loopCorners.begin() + loop.firstCorner,
                          body.loopCorners.begin() + loop.firstCorner + loop.cornerCount);
         },
         "runs the same way in both faces"},
        {"two corners at one place",
         [](BodyFaces& body) { body.points[body.loopCorners[0]] = body.points[body.loopCorners[1]]; },
         "has an edge of no length"},
        {"a normal that is not a number",
         [](BodyFaces& body) { body.faces[0].normal[2] = std::numeric_limits<double>::quiet_NaN(); },
         "not a finite number"},
        {"a loop beyond the corners", [](BodyFaces& body) { body.loops.back().cornerCount += 1; },
         "beyond the body's corners"},
        {"a solid without faces", [](BodyFaces& body) { body.solids.push_back({0, 0}); }, "a solid has no faces"},
    };
    for (const FaultCase& fault : faults) {
        SCOPED_TRACE(fault.name);
        BodyBuilder cube;
        cube.prism(square(0, 0, 1, 1), 0);
        fault.spoil(cube.body);
        const fs::path path = dir / "spoilt.step";
        std::string error;
        EXPECT_FALSE(writeStepFile(cube.body, path.c_str(), error));
        EXPECT_EQ(error.rfind("cannot write " + path.string() + ": the body is malformed: ", 0), 0u) << error;
        EXPECT_NE(error.find(fault.reason), std::string::npos) << error;
    }
}

TEST_F(StepWriterTest, NamesThePathThatCannotBeWritten) {
    struct PathCase {
        const char* name;
        std::string path;
        const char* reason;
    };
    const PathCase paths[] = {
        {"a directory that does not exist", (dir / "missing" / "body.step").string(), "No such file or directory"},
        {"a full disk", "/dev/full", "No space left on device"},
    };
    BodyBuilder cube;
    cube.prism(square(0, 0, 1, 1), 0);
    for (const PathCase& unwritable : paths) {
        SCOPED_TRACE(unwritable.name);
        if (unwritable.path == "/dev/full" && !fs::exists(unwritable.path)) {
            continue;
        }
        std::string error;
        EXPECT_FALSE(writeStepFile(cube.body, unwritable.path.c_str(), error));
        EXPECT_EQ(error, "cannot write " + unwritable.path + ": " + unwritable.reason);
    }
}

TEST_F(StepWriterTest, EachUnitIsReadBackAtItsScale) {
    struct UnitCase {
        const char* name;
        double millimetres;  // in one unit: the kernel reads lengths in millimetres
    };
    const UnitCase units[] = {
        {"mm", 1}, {"cm", 10}, {"m", 1000}, {"km", 1e6}, {"in", 25.4}, {"ft", 304.8}, {"us-ft", 1200000.0 / 3937},
    };
    // A prism at survey coordinates, whose numbers the kernel would read a thousand times too small in
    // millimetres where the drawing is in metres.
    BodyBuilder prism;
    const double volume = prism.prism(
        {{{512345.1216, 4612345.6043, 112.3456}, {512355.9871, 4612347.0002, 118.0007}, {512349.5, 4612360.25, 109.9}}},
        -2);
    const BodyFaces& body = prism.body;
    const fs::path path = dir / "body.step";
    std::string error;
    ASSERT_TRUE(writeStepFile(body, path.c_str(), error)) << error;
    const std::string millimetreText = readBytes(path.string());
    for (const UnitCase& unit : units) {
        SCOPED_TRACE(unit.name);
        StepFileOptions options;
        ASSERT_TRUE(m2s::replay::lengthUnitNamed(unit.name, options.unit));
        ASSERT_TRUE(writeStepFile(body, path.c_str(), error, options)) << error;
        const std::string text = readBytes(path.string());
        EXPECT_NE(text.find("(512345.1216,4612345.6043,112.3456)"), std::string::npos) << "the numbers as they are";
        if (options.unit == LengthUnit::millimetre) {
            // Only the header's second may differ from a file written without options.
            EXPECT_EQ(text.substr(text.find("DATA;")), millimetreText.substr(millimetreText.find("DATA;")));
        }

        // The shape as written; whether it is valid is asked in millimetres above: a thousand or a million
        // times as far from the origin the kernel's fixed tolerance lies below the spacing of doubles.
        const TopoDS_Shape shape = readUnhealed(dir, path);
        ASSERT_FALSE(shape.IsNull());
        for (const BodyPoint& point : body.points) {
            bool found = false;
            for (TopExp_Explorer vertex(shape, TopAbs_VERTEX); vertex.More() && !found; vertex.Next()) {
                const gp_Pnt p = BRep_Tool::Pnt(TopoDS::Vertex(vertex.Current()));
                const auto near = [&](double read, double number) {
                    return std::fabs(read - number * unit.millimetres) <= 1e-14 * std::fabs(number * unit.millimetres);
                };
                found = near(p.X(), point.x) && near(p.Y(), point.y) && near(p.Z(), point.z);
            }
            EXPECT_TRUE(found) << point.x << " " << point.y << " " << point.z << " times " << unit.millimetres;
        }
        const BodyPoint& corner = body.points.front();
        GProp_GProps properties(
            gp_Pnt(corner.x * unit.millimetres, corner.y * unit.millimetres, corner.z * unit.millimetres));
        BRepGProp::VolumeProperties(shape, properties);
        const double scaled = volume * unit.millimetres * unit.millimetres * unit.millimetres;
        EXPECT_NEAR(properties.Mass(), scaled, 1e-9 * scaled);
    }
}

TEST_F(StepWriterTest, AGivenTimeIsTheHeadersTimeAndTheFileTheSameBytes) {
    struct TimeCase {
        std::int64_t seconds;
        const char* text;
    };
    const TimeCase times[] = {
        {0, "1970-01-01T00:00:00"},
        {951868799, "2000-02-29T23:59:59"},
        {1700000000, "2023-11-14T22:13:20"},
        {4107542400, "2100-03-01T00:00:00"},
        {253402300799, "9999-12-31T23:59:59"},
    };
    BodyBuilder cube;
    cube.prism(square(0, 0, 1, 1), 0);
    for (const TimeCase& time : times) {
        SCOPED_TRACE(time.text);
        StepFileOptions options;
        options.time = time.seconds;
        std::string first;
        for (int run = 0; run < 2; ++run) {
            const fs::path path = dir / "cube.step";
            std::string error;
            ASSERT_TRUE(writeStepFile(cube.body, path.c_str(), error, options)) << error;
            const std::string text = readBytes(path.string());
            if (run == 0) {
                first = text;
                EXPECT_NE(text.find(std::string("FILE_NAME('cube.step','") + time.text + "',"), std::string::npos)
                    << text.substr(0, 300);
            } else {
                EXPECT_EQ(text, first);
            }
        }
    }
}

TEST(StepWriterNames, UnitsAndTimesFromText) {
    for (const char* name : {"mm", "cm", "m", "km", "in", "ft", "us-ft"}) {
        LengthUnit unit = LengthUnit::kilometre;
        EXPECT_TRUE(m2s::replay::lengthUnitNamed(name, unit)) << name;
    }
    for (const char* name : {"", "MM", "mm ", "yd", "ft-us", "metre", "inch"}) {
        LengthUnit unit = LengthUnit::kilometre;
        EXPECT_FALSE(m2s::replay::lengthUnitNamed(name, unit)) << name;
        EXPECT_EQ(unit, LengthUnit::kilometre) << name;
    }
    for (const auto& [text, seconds] : std::vector<std::pair<const char*, std::int64_t>>{
             {"0", 0}, {"1700000000", 1700000000}, {"0001700000000", 1700000000}, {"253402300799", 253402300799}}) {
        std::int64_t read = -1;
        EXPECT_TRUE(m2s::replay::epochSecondsFromText(text, read)) << text;
        EXPECT_EQ(read, seconds) << text;
    }
    for (const char* text : {"", "-1", "+5", " 5", "5 ", "1.5", "1e9", "0x10", "253402300800", "99999999999999999999"}) {
        std::int64_t read = -1;
        EXPECT_FALSE(m2s::replay::epochSecondsFromText(text, read)) << text;
    }
}

}  // namespace
