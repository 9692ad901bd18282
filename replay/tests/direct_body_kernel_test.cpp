// The direct body held to the kernel's: every mesh of the table and random terrains with refused faces
// (some with a face above others) run through the built tools as a user runs them, the direct way
// (mesh2solid-replay --fuse --stl --step), the kernel's way (--kernel --fuse --step) and the build
// without the kernel. The same report and summary, the same separate bodies, both STEP files read back
// by the kernel as valid solids of the same volume, the STL closed, and the build without the kernel
// writing the same files, overlapping solids included.
#include <BRepAdaptor_Surface.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Pln.hxx>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "body_test_support.hpp"
#include "direct_body.hpp"
#include "kernel_route.hpp"
#include "kernel_test_support.hpp"
#include "prism_union.hpp"

namespace m2s::replay {
namespace {

namespace fs = std::filesystem;
using bodytest::BodyCase;
using bodytest::Mesh;
using kerneltest::finish;
using kerneltest::readUnhealed;
using kerneltest::RunResult;
using kerneltest::start;
using kerneltest::Started;

// --- Running the tools ---

// A fresh directory, removed with everything in it.
struct ScratchDir {
    fs::path path;
    ScratchDir() {
        const fs::path base = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
        std::string pattern = (base / "m2s-direct-kernel-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

// --- What the runs give ---

struct Summary {
    long long faces = -1, solids = -1, refused = -1, bodies = -1;
    double volume = -1;
};

std::string lastLine(const std::string& out) {
    const std::size_t end = !out.empty() && out.back() == '\n' ? out.size() - 1 : out.size();
    const std::size_t start = end == 0 ? std::string::npos : out.rfind('\n', end - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    return out.substr(from, end - from);
}

std::string allButTheLastLine(const std::string& out) { return out.substr(0, out.size() - lastLine(out).size()); }

bool readSummary(const std::string& out, Summary& s) {
    return std::sscanf(lastLine(out).c_str(), "faces %lld, solids %lld, refused %lld, volume %lf, bodies %lld",
                       &s.faces, &s.solids, &s.refused, &s.volume, &s.bodies) == 5;
}

// A STEP file as the kernel reads it back: its solids, whether each is valid, their volume, and the
// faces of each that look straight down (the flat base) with their inner loops.
struct StepBody {
    bool read = false;
    bool valid = true;
    int solids = 0;
    double volume = 0;
    std::vector<int> baseFaces;
    int baseHoles = 0;
};

StepBody readStep(const fs::path& dir, const fs::path& path, const gp_Pnt& near) {
    StepBody body;
    const TopoDS_Shape shape = readUnhealed(dir, path);
    if (shape.IsNull()) {
        return body;
    }
    body.read = true;
    for (TopExp_Explorer solid(shape, TopAbs_SOLID); solid.More(); solid.Next()) {
        ++body.solids;
        body.valid = body.valid && BRepCheck_Analyzer(solid.Current()).IsValid();
        // About a point near the body, so that survey coordinates do not cost the volume its digits.
        GProp_GProps properties(near);
        BRepGProp::VolumeProperties(solid.Current(), properties);
        body.volume += properties.Mass();
        int base = 0;
        for (TopExp_Explorer face(solid.Current(), TopAbs_FACE); face.More(); face.Next()) {
            const TopoDS_Face& f = TopoDS::Face(face.Current());
            const BRepAdaptor_Surface surface(f, Standard_False);
            if (surface.GetType() != GeomAbs_Plane) {
                continue;
            }
            const gp_Ax3 placement = surface.Plane().Position();
            gp_Dir normal = placement.XDirection().Crossed(placement.YDirection());
            if (f.Orientation() == TopAbs_REVERSED) {
                normal.Reverse();
            }
            if (normal.Z() < -1 + 1e-12) {
                ++base;
                int wires = 0;
                for (TopoDS_Iterator wire(f); wire.More(); wire.Next()) {
                    ++wires;
                }
                body.baseHoles += wires - 1;
            }
        }
        body.baseFaces.push_back(base);
    }
    return body;
}

// A STEP file after its header, which holds the time it was written.
std::string stepData(const fs::path& path) {
    const std::string text = bodytest::readBytes(path.string());
    const std::size_t data = text.find("\nDATA;");
    return data == std::string::npos ? text : text.substr(data);
}

// --- One mesh, three ways ---

// What a mesh's body must be, beyond agreeing with the kernel's: -1 or unknown where only the kernel
// knows it.
struct Expected {
    long long bodies = -1;
    bool volumeKnown = false;
    long double volume = 0;
    bool flat = true;
    int baseHoles = -1;
    long long sharedEdges = -1;  // the STL's edges that bodies share (where one touches itself too)
    std::uint64_t duplicates = 0;
};

bool near(double a, double b, double relative, double absolute = 0) {
    return std::fabs(a - b) <= std::max(relative * std::max(std::fabs(a), std::fabs(b)), absolute);
}

std::string figure(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9f", value);
    return text;
}

// A mesh's script and the three tools started on it, each in a folder of the mesh's scratch directory;
// the build without the kernel in a folder of its own, so that its files have the same names as the
// direct way's.
struct MeshRun {
    const Mesh* mesh = nullptr;
    ScratchDir dir;
    bodytest::ReadScript read;
    DirectBody analysis;  // what the core makes of it: whether the kernel has a part, which face is named
    Started kernel, direct, plain, joined;
};

std::unique_ptr<MeshRun> launch(const Mesh& mesh) {
    auto run = std::make_unique<MeshRun>();
    run->mesh = &mesh;
    const std::string script = bodytest::scriptOf(mesh);
    BodySolids solids;
    run->read = bodytest::readSolids(script, solids);
    analyseBody(solids, run->analysis, false);
    const fs::path& dir = run->dir.path;
    if (dir.empty() || !bodytest::writeBytes((dir / "mesh.scr").string(), script) ||
        !fs::create_directory(dir / "plain") || !fs::create_directory(dir / "joined")) {
        return run;
    }
    // Where the kernel has a part, once more with every group of its joined to the direct body, as only
    // large ones are otherwise: its union's part over the faces around is left out, the direct body builds
    // them, and the two meet along their edges.
    if (!run->analysis.kernelGroups.empty()) {
        ReplayHost joinedHost;
        joinedHost.kernelReplay = runKernelReplay;
        joinedHost.kernelUnion = unionInKernel;
        joinedHost.largestWholeGroup = 0;
        run->joined = start(dir / "joined", "joined",
                            {M2S_REPLAY, "../mesh.scr", "--fuse", "--stl", "joined.stl", "--step", "joined.step"}, "",
                            &joinedHost);
    }
    run->kernel = start(dir, "kernel", {M2S_REPLAY, "mesh.scr", "--kernel", "--fuse", "--step", "kernel.step"});
    run->direct =
        start(dir, "direct", {M2S_REPLAY, "mesh.scr", "--fuse", "--stl", "direct.stl", "--step", "direct.step"});
    run->plain = start(dir / "plain", "plain",
                       {M2S_REPLAY_PLAIN, "../mesh.scr", "--fuse", "--stl", "direct.stl", "--step", "direct.step"});
    return run;
}

// Waits for the three runs and lists every way the direct body differs from the kernel's or from what
// it must be; empty when they agree.
std::vector<std::string> differences(MeshRun& run, const Expected& expected) {
    std::vector<std::string> found;
    auto differ = [&found](const std::string& what) { found.push_back(what); };
    const RunResult plain = finish(run.plain);
    const RunResult joined = run.joined.pid > 0 ? finish(run.joined) : RunResult{};
    const RunResult direct = finish(run.direct);
    const RunResult kernel = finish(run.kernel);
    if (run.kernel.pid <= 0) {
        return {"the runs could not be started in " + run.dir.path.string()};
    }
    const Mesh& mesh = *run.mesh;
    const fs::path& dir = run.dir.path;
    const bodytest::ReadScript& read = run.read;
    const DirectBody& analysis = run.analysis;
    const bool needsKernel = !analysis.kernelGroups.empty();

    const int status = read.solids == read.faces ? 0 : 1;
    if (direct.status != status || kernel.status != status) {
        differ("exit statuses " + std::to_string(direct.status) + " direct, " + std::to_string(kernel.status) +
               " kernel, where " + std::to_string(status) + " is due: " + direct.err + kernel.err);
    }
    if (allButTheLastLine(direct.out) != allButTheLastLine(kernel.out)) {
        differ("the reports differ:\n" + direct.out + "against\n" + kernel.out);
    }
    Summary d;
    Summary k;
    if (!readSummary(direct.out, d) || !readSummary(kernel.out, k)) {
        differ("no summary: " + direct.out + kernel.out);
        return found;
    }
    if (d.faces != k.faces || d.solids != k.solids || d.refused != k.refused || d.bodies != k.bodies ||
        !near(d.volume, k.volume, 1e-9, 1.5e-6)) {
        differ("the summaries differ: " + lastLine(direct.out) + " against " + lastLine(kernel.out));
    }
    if (expected.bodies >= 0 && d.bodies != expected.bodies) {
        differ(std::to_string(d.bodies) + " bodies, not " + std::to_string(expected.bodies));
    }

    // The notes on standard error: a face written twice, the kernel's part; nothing else.
    const bool noteDuplicates = direct.err.find("repeat another exactly and are built once") != std::string::npos;
    const bool noteKernel = direct.err.find("united as overlapping solids") != std::string::npos;
    if (noteDuplicates != (expected.duplicates > 0) || noteKernel != needsKernel ||
        (!noteDuplicates && !noteKernel && !direct.err.empty())) {
        differ("standard error: \"" + direct.err + "\"");
    }

    // Both STEP files, read back by the kernel.
    const bodytest::Corner& corner = mesh.faces.front().corner[0];
    const gp_Pnt origin(static_cast<double>(corner.x) / 10000, static_cast<double>(corner.y) / 10000,
                        static_cast<double>(mesh.base) / 10000);
    const StepBody ours = readStep(dir, dir / "direct.step", origin);
    const StepBody theirs = readStep(dir, dir / "kernel.step", origin);
    if (!ours.read || !ours.valid || ours.solids != d.bodies) {
        differ("our STEP file: read " + std::to_string(ours.read) + ", valid " + std::to_string(ours.valid) + ", " +
               std::to_string(ours.solids) + " solids");
    }
    if (!theirs.read || !theirs.valid || theirs.solids != k.bodies) {
        differ("the kernel's STEP file: read " + std::to_string(theirs.read) + ", valid " +
               std::to_string(theirs.valid) + ", " + std::to_string(theirs.solids) + " solids");
    }
    if (!near(ours.volume, theirs.volume, 1e-9)) {
        differ("STEP volumes " + figure(ours.volume) + " direct, " + figure(theirs.volume) + " kernel");
    }
    const double exact = expected.volumeKnown ? static_cast<double>(expected.volume) : theirs.volume;
    if (expected.volumeKnown && !near(ours.volume, exact, 1e-9)) {
        differ("our STEP volume " + figure(ours.volume) + ", not " + figure(exact));
    }
    if (expected.flat && !needsKernel) {
        if (ours.baseFaces != std::vector<int>(static_cast<std::size_t>(ours.solids), 1)) {
            differ("the flat base is not one face per body");
        }
        if (expected.baseHoles >= 0 && ours.baseHoles != expected.baseHoles) {
            differ(std::to_string(ours.baseHoles) + " holes in the base, not " + std::to_string(expected.baseHoles));
        }
    }

    // Our STL.
    const bodytest::StlCheck stl = bodytest::checkStl(bodytest::readBytes((dir / "direct.stl").string()));
    if (!bodytest::faultsOf(stl).empty()) {
        differ("our STL: " + bodytest::faultsOf(stl));
    }
    if (!needsKernel && expected.sharedEdges >= 0 &&
        stl.sharedEdges != static_cast<std::size_t>(expected.sharedEdges)) {
        differ("our STL has " + std::to_string(stl.sharedEdges) + " edges that bodies share, not " +
               std::to_string(expected.sharedEdges));
    }
    if (!near(stl.volume, exact, 1e-6)) {
        differ("our STL's volume " + figure(stl.volume) + ", not " + figure(exact));
    }

    // The kernel's union joined to the direct body: the kernel's body all the same.
    if (run.joined.pid > 0) {
        Summary j;
        if (joined.status != direct.status || !readSummary(joined.out, j) || j.bodies != k.bodies ||
            !near(j.volume, k.volume, 1e-9, 1.5e-6)) {
            differ("joined: status " + std::to_string(joined.status) + ", " + joined.out + joined.err);
        }
        const StepBody joinedStep = readStep(dir / "joined", dir / "joined" / "joined.step", origin);
        if (!joinedStep.read || !joinedStep.valid || joinedStep.solids != k.bodies ||
            !near(joinedStep.volume, theirs.volume, 1e-9)) {
            differ("joined STEP file: read " + std::to_string(joinedStep.read) + ", valid " +
                   std::to_string(joinedStep.valid) + ", " + std::to_string(joinedStep.solids) + " solids, volume " +
                   figure(joinedStep.volume) + " against " + figure(theirs.volume));
        }
        const bodytest::StlCheck joinedStl =
            bodytest::checkStl(bodytest::readBytes((dir / "joined" / "joined.stl").string()));
        if (!bodytest::faultsOf(joinedStl).empty() || !near(joinedStl.volume, exact, 1e-6)) {
            differ("joined STL: " + bodytest::faultsOf(joinedStl) + " volume " + figure(joinedStl.volume));
        }
    }

    // The build without the kernel: the same, overlapping solids included.
    if (plain.status != direct.status || plain.out != direct.out || plain.err != direct.err ||
        bodytest::readBytes((dir / "plain" / "direct.stl").string()) !=
            bodytest::readBytes((dir / "direct.stl").string()) ||
        stepData(dir / "plain" / "direct.step") != stepData(dir / "direct.step")) {
        differ("the build without the kernel does otherwise: " + plain.out + plain.err);
    }
    return found;
}

std::string listed(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "\n  " + line;
    }
    return text;
}

// --- The scripts ---

// The mesh as a DXF of 3DFACEs, its fourth corner the third, as exports write triangles.
std::string dxfOf(const Mesh& mesh) {
    std::string dxf = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
    for (const bodytest::Triangle& face : mesh.faces) {
        dxf += "  0\r\n3DFACE\r\n  8\r\nTERRAIN\r\n";
        for (int corner = 0; corner < 4; ++corner) {
            const bodytest::Corner& c = face.corner[corner < 3 ? corner : 2];
            const std::int64_t xyz[3] = {c.x, c.y, c.z};
            for (int axis = 0; axis < 3; ++axis) {
                char code[16];
                std::snprintf(code, sizeof code, " %d\r\n", 10 * (axis + 1) + corner);
                dxf.append(code).append(bodytest::numberText(xyz[axis])).append("\r\n");
            }
        }
    }
    return dxf + "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
}

// The tests' scripts are the ones mesh2solid writes, byte for byte, flat, as a slab and with a negative
// thickness, for a terrain with refused faces and faces turned either way.
TEST(DirectBodyScripts, AreWhatMesh2solidWrites) {
    bodytest::TerrainShape shape;
    shape.refused = 0.1;
    Mesh mesh = bodytest::randomTerrain(77, shape);
    bodytest::turnCorners(mesh, 78);
    mesh.base = bodytest::tableBase;
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(bodytest::writeBytes((dir.path / "mesh.dxf").string(), dxfOf(mesh)));
    for (const std::int64_t thickness : {std::int64_t{0}, bodytest::tableThickness, -bodytest::tableThickness}) {
        mesh.thickness = thickness;
        SCOPED_TRACE("thickness " + bodytest::numberText(thickness));
        const std::string answers = "mesh.dxf\r\nmesh.scr\r\n" + bodytest::numberText(mesh.base) + "\r\n" +
                                    bodytest::numberText(thickness) + "\r\n";
        const RunResult converted = finish(start(dir.path, "convert", {M2S_PROGRAM}, answers));
        ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
        EXPECT_EQ(bodytest::readBytes((dir.path / "mesh.scr").string()), bodytest::scriptOf(mesh));
    }
}

// --- The table ---

std::string caseName(const ::testing::TestParamInfo<BodyCase>& info) { return info.param.name; }

class DirectBodyAgainstKernel : public ::testing::TestWithParam<BodyCase> {};

TEST_P(DirectBodyAgainstKernel, IsTheBodyOfTheKernelsFuse) {
    const BodyCase& c = GetParam();
    Expected expected;
    expected.bodies = c.bodies;
    expected.volumeKnown = c.wholeKnown;
    expected.volume = bodytest::exactVolume(c.whole);
    expected.flat = c.flat;
    expected.baseHoles = c.baseHoles;
    expected.sharedEdges = static_cast<long long>(c.sharedEdges);
    expected.duplicates = c.duplicates;
    const std::vector<std::string> found = differences(*launch(c.mesh), expected);
    EXPECT_TRUE(found.empty()) << listed(found);
}

INSTANTIATE_TEST_SUITE_P(Meshes, DirectBodyAgainstKernel, ::testing::ValuesIn(bodytest::bodyCases(true)), caseName);

// --- The kernel's union joined to the direct body ---

// A group with a number off the grid is united by the kernel, whose fused faces each learn their block
// from the kernel's record of the fuse. A roof over a terrain, one roof corner 0.00004 higher than the
// grid allows, flat and as a slab, joined to the direct body: the bodies and the volume of the kernel's
// whole fuse, every file closed and no triangles crossing.
TEST(KernelUnionJoined, IsTheKernelsBodyForARoofOffTheGrid) {
    const std::vector<bodytest::UnionCase> cases = bodytest::unionCases();
    const auto roof = std::find_if(cases.begin(), cases.end(),
                                   [](const bodytest::UnionCase& c) { return c.name == "RoofOverATerrain"; });
    ASSERT_NE(roof, cases.end());
    for (const std::int64_t thickness : {std::int64_t{0}, bodytest::tableThickness}) {
        SCOPED_TRACE("thickness " + bodytest::numberText(thickness));
        Mesh mesh = roof->mesh;
        mesh.thickness = thickness;
        std::string script = bodytest::scriptOf(mesh);
        const std::string onGrid = ",160.0000\r\n";
        std::size_t moved = 0;
        for (std::size_t at = script.find(onGrid); at != std::string::npos; at = script.find(onGrid, at)) {
            script.replace(at, onGrid.size(), ",160.00004\r\n");
            ++moved;
        }
        ASSERT_GT(moved, 0U);
        ScratchDir dir;
        ASSERT_FALSE(dir.path.empty());
        ASSERT_TRUE(bodytest::writeBytes((dir.path / "mesh.scr").string(), script));
        ReplayHost joinedHost;
        joinedHost.kernelReplay = runKernelReplay;
        joinedHost.kernelUnion = unionInKernel;
        joinedHost.largestWholeGroup = 0;
        const RunResult joined = finish(start(dir.path, "joined",
                                              {M2S_REPLAY, "mesh.scr", "--fuse", "--stl", "joined.stl", "--step",
                                               "joined.step"},
                                              "", &joinedHost));
        const RunResult kernel =
            finish(start(dir.path, "kernel", {M2S_REPLAY, "mesh.scr", "--kernel", "--fuse", "--step", "kernel.step"}));
        ASSERT_EQ(joined.status, 0) << joined.out << joined.err;
        ASSERT_EQ(kernel.status, 0) << kernel.out << kernel.err;
        EXPECT_NE(joined.err.find("united as overlapping solids"), std::string::npos) << joined.err;
        Summary j;
        Summary k;
        ASSERT_TRUE(readSummary(joined.out, j)) << joined.out;
        ASSERT_TRUE(readSummary(kernel.out, k)) << kernel.out;
        EXPECT_EQ(j.bodies, k.bodies);
        // Flat, the roof's column stands on the terrain's; as slabs the two lie apart.
        EXPECT_EQ(j.bodies, thickness == 0 ? 1 : 2);
        EXPECT_TRUE(near(j.volume, k.volume, 1e-9, 1.5e-6)) << lastLine(joined.out) << " against " << lastLine(kernel.out);
        const bodytest::Corner& corner = mesh.faces.front().corner[0];
        const gp_Pnt origin(static_cast<double>(corner.x) / 10000, static_cast<double>(corner.y) / 10000,
                            static_cast<double>(mesh.base) / 10000);
        const StepBody ours = readStep(dir.path, dir.path / "joined.step", origin);
        const StepBody theirs = readStep(dir.path, dir.path / "kernel.step", origin);
        EXPECT_TRUE(ours.read && ours.valid);
        EXPECT_EQ(ours.solids, theirs.solids);
        EXPECT_TRUE(near(ours.volume, theirs.volume, 1e-9)) << figure(ours.volume) << " against " << figure(theirs.volume);
        const bodytest::StlCheck stl = bodytest::checkStl(bodytest::readBytes((dir.path / "joined.stl").string()));
        EXPECT_EQ(bodytest::faultsOf(stl), "");
        EXPECT_TRUE(near(stl.volume, theirs.volume, 1e-6)) << figure(stl.volume) << " against " << figure(theirs.volume);
    }
}

// --- A roof over a large terrain ---

// A gabled roof drawn over part of a terrain on a grid of its own, as the benchmark's roof: with 3,200
// terrain faces the tool unites only the roof's rim with two rings of faces around it, the outer ring only
// cutting, and joins that to the direct body. The union's shells are then open where the outer ring's
// faces are not made, and a column's faces may lie in several of them: they are one body all the same, one
// valid solid in the STEP file, with the volume of the union of every solid.
bodytest::Mesh roofOverTerrain(int n) {
    bodytest::Mesh mesh;
    mesh.base = bodytest::tableBase;
    const std::int64_t x0 = bodytest::surveyX;
    const std::int64_t y0 = bodytest::surveyY;
    constexpr std::int64_t step = 25000;
    auto ground = [&](std::int64_t i, std::int64_t j) {
        const std::int64_t z = 1500000 + 180 * i - 95 * j + ((i * 7919 + j * 104729) % 1201) - 600;
        return bodytest::Corner{x0 + i * step + (j % 3) * 700, y0 + j * step + (i % 4) * 500, z};
    };
    for (std::int64_t j = 0; j < n; ++j) {
        for (std::int64_t i = 0; i < n; ++i) {
            mesh.faces.push_back({{ground(i, j), ground(i + 1, j), ground(i + 1, j + 1)}});
            mesh.faces.push_back({{ground(i, j), ground(i + 1, j + 1), ground(i, j + 1)}});
        }
    }
    constexpr std::int64_t side = 23700;
    const std::int64_t nx = n / 3;
    const std::int64_t ny = n / 6;
    auto roof = [&](std::int64_t i, std::int64_t j) {
        const std::int64_t up = j <= ny ? j : 2 * ny - j;
        return bodytest::Corner{x0 + n * 8500 + i * side, y0 + n * 8500 + j * side, 1700000 + up * 7110};
    };
    for (std::int64_t j = 0; j < 2 * ny; ++j) {
        for (std::int64_t i = 0; i < nx; ++i) {
            mesh.faces.push_back({{roof(i, j), roof(i + 1, j), roof(i + 1, j + 1)}});
            mesh.faces.push_back({{roof(i, j), roof(i + 1, j + 1), roof(i, j + 1)}});
        }
    }
    return mesh;
}

TEST(ARoofOverALargeTerrain, IsOneBodyInBothFiles) {
    const Mesh mesh = roofOverTerrain(40);
    const std::string script = bodytest::scriptOf(mesh);
    KernelUnion all;
    std::string error;
    ASSERT_TRUE(unionOfPrisms(bodytest::readBlocks(script), all, error)) << error;
    ASSERT_EQ(all.solids, 1);
    const double volume = bodytest::enclosedVolume(all.triangles);
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(bodytest::writeBytes((dir.path / "mesh.scr").string(), script));
    const RunResult run = finish(
        start(dir.path, "plain", {M2S_REPLAY_PLAIN, "mesh.scr", "--fuse", "--stl", "body.stl", "--step", "body.step"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("united as overlapping solids"), std::string::npos) << run.err;
    Summary summary;
    ASSERT_TRUE(readSummary(run.out, summary)) << run.out;
    EXPECT_EQ(summary.bodies, 1);
    const bodytest::StlCheck stl = bodytest::checkStl(bodytest::readBytes((dir.path / "body.stl").string()));
    EXPECT_EQ(bodytest::faultsOf(stl), "");
    EXPECT_TRUE(near(stl.volume, volume, 1e-6)) << figure(stl.volume) << " against " << figure(volume);
    const bodytest::Corner& corner = mesh.faces.front().corner[0];
    const gp_Pnt origin(static_cast<double>(corner.x) / 10000, static_cast<double>(corner.y) / 10000,
                        static_cast<double>(mesh.base) / 10000);
    const StepBody step = readStep(dir.path, dir.path / "body.step", origin);
    EXPECT_TRUE(step.read && step.valid);
    EXPECT_EQ(step.solids, 1);
    EXPECT_TRUE(near(step.volume, volume, 1e-6)) << figure(step.volume) << " against " << figure(volume);
}

// --- A cavity ---

// Slabs that close air in between: one body with a void, as the kernel's fuse has it. The tool writes it
// so, whole and joined to the direct body: the summary counts one body, and the STEP file reads back as
// one valid solid with the kernel's volume.
TEST(ACavityBetweenSlabs, IsOneSolidWithAVoid) {
    const std::vector<bodytest::UnionCase> cases = bodytest::unionCases();
    const auto cavity = std::find_if(cases.begin(), cases.end(),
                                     [](const bodytest::UnionCase& c) { return c.name == "ACavityBetweenSlabs"; });
    ASSERT_NE(cavity, cases.end());
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(bodytest::writeBytes((dir.path / "mesh.scr").string(), bodytest::scriptOf(cavity->mesh)));
    const RunResult kernel =
        finish(start(dir.path, "kernel", {M2S_REPLAY, "mesh.scr", "--kernel", "--fuse", "--step", "kernel.step"}));
    ASSERT_EQ(kernel.status, 0) << kernel.out << kernel.err;
    const bodytest::Corner& corner = cavity->mesh.faces.front().corner[0];
    const gp_Pnt origin(static_cast<double>(corner.x) / 10000, static_cast<double>(corner.y) / 10000,
                        static_cast<double>(cavity->mesh.base) / 10000);
    const StepBody theirs = readStep(dir.path, dir.path / "kernel.step", origin);
    ASSERT_TRUE(theirs.read);
    EXPECT_EQ(theirs.solids, 1);
    for (const bool joined : {false, true}) {
        SCOPED_TRACE(joined ? "joined to the direct body" : "whole");
        const std::string name = joined ? "joined" : "whole";
        ReplayHost host;
        host.kernelReplay = runKernelReplay;
        host.kernelUnion = unionInKernel;
        host.largestWholeGroup = joined ? 0 : defaultWholeGroup;
        const RunResult run = finish(start(dir.path, name,
                                           {M2S_REPLAY, "mesh.scr", "--fuse", "--stl", name + ".stl", "--step",
                                            name + ".step"},
                                           "", &host));
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        Summary summary;
        ASSERT_TRUE(readSummary(run.out, summary)) << run.out;
        EXPECT_EQ(summary.bodies, 1);
        const StepBody ours = readStep(dir.path, dir.path / (name + ".step"), origin);
        EXPECT_TRUE(ours.read && ours.valid);
        EXPECT_EQ(ours.solids, 1);
        EXPECT_TRUE(near(ours.volume, theirs.volume, 1e-9)) << figure(ours.volume) << " against " << figure(theirs.volume);
        const bodytest::StlCheck stl = bodytest::checkStl(bodytest::readBytes((dir.path / (name + ".stl")).string()));
        EXPECT_EQ(bodytest::faultsOf(stl), "");
        EXPECT_TRUE(near(stl.volume, theirs.volume, 1e-6)) << figure(stl.volume) << " against " << figure(theirs.volume);
    }
}

// Crowds of faces whose solids cross, touch and close air in between, through the tool, united whole and
// joined to the direct body: the union of all their blocks at once (the same separate solids and volume),
// the STL closed, outward and without crossings, and the STEP file one valid solid per body, each cavity
// a void of the solid around it, with the STL's volume. Seeds 160 to 219 hold both of the meshes where a
// cavity was first given to another solid than its own.
TEST(CrowdsThroughTheTool, GiveTheUnionOfAllTheirSolidsInBothFiles) {
    int withCavities = 0;
    for (std::uint64_t seed = 160; seed < 220; ++seed) {
        SCOPED_TRACE("crowd " + std::to_string(seed));
        const Mesh mesh = bodytest::randomCrowd(seed);
        const std::string script = bodytest::scriptOf(mesh);
        const std::vector<FaceBlock> blocks = bodytest::readBlocks(script);
        if (blocks.empty()) {
            continue;
        }
        KernelUnion all;
        std::string error;
        ASSERT_TRUE(unionOfPrisms(blocks, all, error)) << error;
        withCavities += all.faces.solids.size() > static_cast<std::size_t>(all.solids) ? 1 : 0;
        const double volume = bodytest::enclosedVolume(all.triangles);
        ScratchDir dir;
        ASSERT_FALSE(dir.path.empty());
        ASSERT_TRUE(bodytest::writeBytes((dir.path / "mesh.scr").string(), script));
        for (const bool joined : {false, true}) {
            SCOPED_TRACE(joined ? "joined" : "whole");
            const std::string name = joined ? "joined" : "whole";
            ReplayHost host;
            host.largestWholeGroup = joined ? 0 : defaultWholeGroup;
            const RunResult run = finish(start(
                dir.path, name, {M2S_REPLAY_PLAIN, "mesh.scr", "--fuse", "--stl", name + ".stl", "--step", name + ".step"},
                "", &host));
            Summary summary;
            ASSERT_TRUE(readSummary(run.out, summary)) << run.out << run.err;
            EXPECT_EQ(summary.bodies, all.solids);
            const bodytest::StlCheck stl = bodytest::checkStl(bodytest::readBytes((dir.path / (name + ".stl")).string()));
            EXPECT_EQ(bodytest::faultsOf(stl), "");
            EXPECT_TRUE(near(stl.volume, volume, 1e-6)) << figure(stl.volume) << " against " << figure(volume);
            if (summary.bodies == 0) {
                continue;
            }
            const bodytest::Corner& corner = mesh.faces.front().corner[0];
            const gp_Pnt origin(static_cast<double>(corner.x) / 10000, static_cast<double>(corner.y) / 10000,
                                static_cast<double>(mesh.base) / 10000);
            const StepBody step = readStep(dir.path, dir.path / (name + ".step"), origin);
            EXPECT_TRUE(step.read && step.valid);
            EXPECT_EQ(step.solids, summary.bodies);
            EXPECT_TRUE(near(step.volume, volume, 1e-6)) << figure(step.volume) << " against " << figure(volume);
        }
    }
    std::printf("%d of 60 crowds close air in\n", withCavities);
    EXPECT_GT(withCavities, 3);
}

// --- Overlapping meshes through the tool ---

// The tool builds an overlapping mesh in parts: it leaves out the faces whose columns lie wholly under
// overlapping ones, unites each group of the rest apart and builds the others directly; where the parts
// touch at a point, a vertical edge of one is split at the other's corners. On the table's overlapping
// meshes (flat, as slabs, a negative thickness), on 300 random overlapping meshes and on 60 of them, flat,
// under one more tilted face, its body is the union of every solid, as the exact union of all the blocks
// at once gives it (held to the kernel's fuse by its own tests): the same separate solids and volume, the
// STL closed, turned outwards and without crossing triangles.
TEST(OverlappingMeshesThroughTheTool, GiveTheUnionOfAllTheirSolids) {
    std::vector<std::pair<std::string, Mesh>> meshes;
    for (const bodytest::UnionCase& c : bodytest::unionCases()) {
        meshes.emplace_back(c.name, c.mesh);
    }
    meshes.emplace_back("an edge bared by a face under two, touched in its middle", bodytest::edgeBaredUnderTwoFaces());
    // 300 seeds, and further ones: three where a union's wall met a corner beside it only along the
    // vertical line through that corner, its heights above and below the wall's; two where a column
    // beside a group runs along part of an edge that two of the group's footprints lying over one
    // another share, which joins it to them; four where edges of two solids cross inside both.
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        meshes.emplace_back("random overlaps " + std::to_string(seed), bodytest::randomOverlaps(seed));
    }
    for (const std::uint64_t seed : {939U, 1308U, 2204U, 932U, 1580U, 423U, 640U, 1416U, 1543U}) {
        meshes.emplace_back("random overlaps " + std::to_string(seed), bodytest::randomOverlaps(seed));
    }
    // The same with a tilted face over about half of them, from 153 to 160 m: it buries some, crosses the
    // planes of others and leaves the rest.
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        Mesh covered = bodytest::randomOverlaps(seed);
        covered.thickness = 0;  // as slabs, a face over others buries none
        const std::int64_t x = bodytest::surveyX;
        const std::int64_t y = bodytest::surveyY;
        covered.faces.push_back(bodytest::Triangle{{{x - 10000, y - 10000, 1530000},
                                                    {x + 100000, y - 10000, 1600000},
                                                    {x - 10000, y + 100000, 1590000}}});
        meshes.emplace_back("random overlaps under a face " + std::to_string(seed), covered);
    }
    int withBuried = 0;
    int agreeing = 0;
    for (const auto& [name, mesh] : meshes) {
        SCOPED_TRACE(name);
        const std::string script = bodytest::scriptOf(mesh);
        KernelUnion all;
        std::string error;
        const std::vector<FaceBlock> blocks = bodytest::readBlocks(script);
        if (blocks.empty()) {
            continue;
        }
        ASSERT_TRUE(unionOfPrisms(blocks, all, error)) << error;
        BodySolids solids;
        bodytest::readSolids(script, solids);
        DirectBody analysis;
        analyseBody(solids, analysis, false);
        withBuried += analysis.buried > 0 ? 1 : 0;

        ScratchDir dir;
        ASSERT_FALSE(dir.path.empty());
        ASSERT_TRUE(bodytest::writeBytes((dir.path / "mesh.scr").string(), script));
        const double volume = bodytest::enclosedVolume(all.triangles);
        bool agrees = true;
        // Whole, as the tool unites such small groups, and joined to the direct body, as it unites a large
        // one: only the faces that need it and two rings around them, the outer ring only cutting.
        for (const bool joined : {false, true}) {
            SCOPED_TRACE(joined ? "joined" : "whole");
            const std::string stlName = joined ? "joined.stl" : "body.stl";
            ReplayHost host;
            host.largestWholeGroup = joined ? 0 : defaultWholeGroup;
            const RunResult run = finish(start(dir.path, joined ? "joined" : "plain",
                                               {M2S_REPLAY_PLAIN, "mesh.scr", "--fuse", "--stl", stlName}, "", &host));
            Summary summary;
            ASSERT_TRUE(readSummary(run.out, summary)) << run.out << run.err;
            const bodytest::StlCheck stl = bodytest::checkStl(bodytest::readBytes((dir.path / stlName).string()));
            const bool agreesHere = summary.bodies == all.solids && bodytest::faultsOf(stl).empty() &&
                                    stl.crossingsTested && near(stl.volume, volume, 1e-6);
            EXPECT_TRUE(agreesHere) << summary.bodies << " bodies against " << all.solids << ", STL "
                                    << bodytest::faultsOf(stl) << ", volume " << figure(stl.volume) << " against "
                                    << figure(volume) << ", " << analysis.buried << " faces left out";
            agrees = agrees && agreesHere;
        }
        agreeing += agrees ? 1 : 0;
    }
    std::printf("%d of %zu overlapping meshes agree, %d with faces left out\n", agreeing, meshes.size(), withBuried);
    // The case must show something: many of these meshes have faces wholly under others.
    EXPECT_GT(withBuried, 40);
}

// --- Random terrains ---

// A terrain of 50 to 400 faces, some refused, some left out, in random order with corners turned at
// random, flat or as a slab; with aboveOthers one more face over some of the others.
Mesh randomCase(std::uint64_t seed, bool slab, bool aboveOthers) {
    bodytest::Random random{seed};
    bodytest::TerrainShape shape;
    shape.columns = static_cast<int>(random.between(5, 14));
    shape.rows = static_cast<int>(random.between(5, 14));
    shape.refused = 0.04;
    shape.leftOut = 0.02;
    Mesh mesh = bodytest::randomTerrain(seed, shape);
    mesh.base = bodytest::tableBase;
    mesh.thickness = slab ? bodytest::tableThickness : 0;
    if (aboveOthers) {
        const bodytest::Triangle& under = mesh.faces[mesh.faces.size() / 2];
        bodytest::Triangle above;
        for (std::size_t k = 0; k < 3; ++k) {
            const bodytest::Corner& c = under.corner[k];
            above.corner[k] = {c.x + (k == 0 ? 12000 : -3000), c.y + (k == 2 ? 12000 : -3000),
                               bodytest::highestCorner(mesh) + 5000};
        }
        mesh.faces.push_back(above);
    }
    bodytest::shuffleOrder(mesh, seed + 1);
    bodytest::turnCorners(mesh, seed + 2);
    return mesh;
}

TEST(DirectBodyAgainstKernelOnRandomTerrains, AgreeInEveryFigure) {
    constexpr int terrains = 30;
    constexpr int aboveOthers = 3;
    constexpr int total = terrains + aboveOthers;
    std::vector<Mesh> meshes;
    for (int t = 0; t < total; ++t) {
        meshes.push_back(randomCase(static_cast<std::uint64_t>(1000 + t), t % 2 == 1, t >= terrains));
    }
    // Two meshes at a time: the kernel's fuse of one keeps one processor busy.
    int agreeing = 0;
    for (std::size_t t = 0; t < meshes.size(); t += 2) {
        std::vector<std::unique_ptr<MeshRun>> runs;
        for (std::size_t m = t; m < std::min(t + 2, meshes.size()); ++m) {
            runs.push_back(launch(meshes[m]));
        }
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const std::size_t m = t + r;
            const Mesh& mesh = meshes[m];
            Expected expected;
            expected.flat = mesh.thickness == 0;
            expected.volumeKnown = static_cast<int>(m) < terrains;
            expected.volume = bodytest::exactVolume(mesh);
            const std::vector<std::string> found = differences(*runs[r], expected);
            EXPECT_TRUE(found.empty()) << "terrain " << 1000 + m << (expected.flat ? " flat" : " as a slab") << ", "
                                       << mesh.faces.size() << " faces:" << listed(found);
            agreeing += found.empty() ? 1 : 0;
        }
    }
    std::printf("direct body and kernel agree on %d of %d random terrains\n", agreeing, total);
    RecordProperty("agreeing", agreeing);
    RecordProperty("terrains", total);
}

}  // namespace
}  // namespace m2s::replay
