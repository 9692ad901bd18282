// Fuzz target for mesh2solid-replay's script reader and direct body. The first byte chooses the input's
// kind: odd, the rest is a script as it is; even, the rest is a small mesh on a 16 x 16 grid, four bytes a
// face (three corners, one byte that lifts some corners off the common surface), made into the blocks the
// program writes, with a base and thickness chosen by the second byte. A small grid makes shared
// corners, corners on other faces' edges, overlaps and collinear corners common.
//
// What must hold: reading and checking never crash; every group of overlapping solids is united, its
// faces and triangles closed; where the body is built directly alone, its triangles are closed (every
// edge met by its reverse, compared as the STL's floats), none is flat, its faces are closed solid by
// solid (every edge of a solid in its loops as often one way as the other), and without repeated faces
// or columns within others its volume is the sum of the solids' volumes, and never more than that sum.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "body_mesh.hpp"
#include "body_stl.hpp"
#include "body_test_support.hpp"
#include "direct_body.hpp"
#include "face_check.hpp"
#include "fuzz_support.hpp"
#include "group_union.hpp"
#include "prism_union.hpp"
#include "script_reader.hpp"
#include "stl_writer.hpp"

namespace {

using m2s::fuzz::require;
using namespace m2s::replay;

// A number as the program writes it: four decimals.
void appendNumber(std::string& text, double value) {
    char number[64];
    std::snprintf(number, sizeof number, "%.4f", value);
    text += number;
}

void appendPoint(std::string& text, double x, double y, double z, bool withZ) {
    appendNumber(text, x);
    text += ',';
    appendNumber(text, y);
    if (withZ) {
        text += ',';
        appendNumber(text, z);
    }
    text += "\r\n";
}

// The blocks of a small mesh, as the program writes them.
std::string scriptOfMesh(const std::uint8_t* data, std::size_t size) {
    static const double bases[4] = {-10, 0, 2, -0.5};
    static const double thicknesses[4] = {0, 1.5, 0.25, -1};
    const std::uint8_t choice = size > 0 ? data[0] : 0;
    const double base = bases[choice & 3];
    const double thickness = thicknesses[(choice >> 2) & 3];
    std::string text;
    for (std::size_t at = 1; at + 4 <= size; at += 4) {
        double x[3];
        double y[3];
        double z[3];
        for (int k = 0; k < 3; ++k) {
            const std::uint8_t corner = data[at + static_cast<std::size_t>(k)];
            const int gx = corner & 15;
            const int gy = corner >> 4;
            x[k] = 512340 + gx * 0.25;
            y[k] = 4612340 + gy * 0.25;
            // One surface for all faces, so that neighbours meet alike, unless lifted.
            z[k] = 1 + ((gx * 7 + gy * 13) % 5) * 0.5;
            if ((data[at + 3] >> k) & 1) {
                z[k] += 0.75;
            }
        }
        const double top = std::max({z[0], z[1], z[2]});
        text += "_PLINE\r\n";
        appendPoint(text, x[0], y[0], base, true);
        appendPoint(text, x[1], y[1], 0, false);
        appendPoint(text, x[2], y[2], 0, false);
        text += "c\r\n_EXTRUDE\r\nl\r\n\r\n";
        appendNumber(text, top - base + 1);
        text += "\r\n\r\n_SLICE\r\nl\r\n\r\n";
        for (int k = 0; k < 3; ++k) {
            appendPoint(text, x[k], y[k], z[k], true);
        }
        appendPoint(text, x[2], y[2], base, true);
        if (thickness != 0) {
            text += "_SLICE\r\nl\r\n\r\n";
            for (int k = 0; k < 3; ++k) {
                appendPoint(text, x[k], y[k], z[k] - thickness, true);
            }
            appendPoint(text, x[2], y[2], top + thickness, true);
        }
    }
    return text;
}

void requireClosedTriangles(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    require(file != nullptr, "the STL can be read back");
    std::vector<unsigned char> bytes;
    unsigned char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) {
        bytes.insert(bytes.end(), block, block + n);
    }
    std::fclose(file);
    require(bytes.size() >= 84, "the STL has its header");
    std::uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 80, 4);
    require(bytes.size() == 84 + 50 * static_cast<std::size_t>(count), "the STL's size fits its count");
    using Corner = std::tuple<float, float, float>;
    std::map<std::pair<Corner, Corner>, int> edges;
    for (std::size_t t = 0; t < count; ++t) {
        float v[9];
        std::memcpy(v, bytes.data() + 84 + 50 * t + 12, sizeof v);
        const Corner c[3] = {{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}};
        require(c[0] != c[1] && c[1] != c[2] && c[2] != c[0], "no triangle has two equal corners");
        for (int k = 0; k < 3; ++k) {
            ++edges[{c[k], c[(k + 1) % 3]}];
        }
    }
    for (const auto& [edge, uses] : edges) {
        const auto reverse = edges.find({edge.second, edge.first});
        require(reverse != edges.end() && reverse->second == uses, "every STL edge is met by its reverse");
    }
}

// Every edge of a solid in two of its loops, once each way; returns the body's volume.
double requireClosedFaces(const BodyFaces& faces) {
    double volume = 0;
    for (const BodySolid& solid : faces.solids) {
        for (std::uint32_t f = solid.firstFace; f < solid.firstFace + solid.faceCount; ++f) {
            const BodyFace& face = faces.faces[f];
            for (std::uint32_t l = face.firstLoop; l < face.firstLoop + face.loopCount; ++l) {
                const BodyLoop& loop = faces.loops[l];
                require(loop.cornerCount >= 3, "a loop has three corners at least");
                // Each loop as a fan from its first corner: the tetrahedra from the origin over all the
                // fans of a closed surface add up to its volume. Near the mesh, to keep the digits.
                auto near = [&faces](std::uint32_t i) {
                    const BodyPoint& p = faces.points[faces.loopCorners[i]];
                    return BodyPoint{p.x - 512340, p.y - 4612340, p.z};
                };
                const BodyPoint apex = near(loop.firstCorner);
                for (std::uint32_t i = 0; i < loop.cornerCount; ++i) {
                    const std::uint32_t p = faces.loopCorners[loop.firstCorner + i];
                    const std::uint32_t q = faces.loopCorners[loop.firstCorner + (i + 1) % loop.cornerCount];
                    require(p != q, "a loop has no two equal corners in a row");
                    if (i >= 1 && i + 1 < loop.cornerCount) {
                        const BodyPoint b = near(loop.firstCorner + i);
                        const BodyPoint c = near(loop.firstCorner + i + 1);
                        volume += (apex.x * (b.y * c.z - b.z * c.y) - apex.y * (b.x * c.z - b.z * c.x) +
                                   apex.z * (b.x * c.y - b.y * c.x)) / 6;
                    }
                }
            }
        }
    }
    // Where the body touches itself along an edge (a hole meeting the outline at a corner), four faces
    // meet at it, two each way.
    require(bodytest::openLoopEdges(faces) == 0,
            "every edge of a solid is met by its reverse as often as it runs one way");
    return volume;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // A few hundred faces are plenty on a 16 x 16 grid; more large ones, each over all the others, only
    // slow every input down.
    constexpr std::size_t mostMeshBytes = 1 + 4 * 256;
    constexpr std::size_t mostScriptBytes = 1 << 16;
    const std::string script = (data[0] & 1) != 0
                                   ? std::string(reinterpret_cast<const char*>(data + 1), std::min(size - 1, mostScriptBytes))
                                   : scriptOfMesh(data + 1, std::min(size - 1, mostMeshBytes));
    ScriptReader reader;
    reader.file = fmemopen(const_cast<char*>(script.data()), script.size() + 1, "rb");
    if (reader.file == nullptr) {
        return 0;
    }
    // fmemopen in read mode reads up to the size given; the terminating zero is not part of the script.
    if (!script.empty()) {
        std::fclose(reader.file);
        reader.file = fmemopen(const_cast<char*>(script.data()), script.size(), "rb");
    } else {
        std::fclose(reader.file);
        return 0;
    }
    BodySolids solids;
    FaceBlock block;
    double checkVolume = 0;
    std::uint64_t faces = 0;
    while (readFaceBlock(reader, block) == BlockStatus::face) {
        SolidVolume volume;
        const FaceRefusal refusal = checkFace(block, volume);
        ++faces;
        if (refusal == FaceRefusal::none) {
            // A clipped solid's volume is rounded to sixths of 1e-12: a sliver may round to none.
            require(volume.sixfold > 0 || volume.clipped, "a solid has a volume");
            checkVolume += cubicUnits(volume);
            addSolid(solids, block, faces);
        }
    }
    closeScript(reader);
    DirectBody body;
    analyseBody(solids, body, false);
    if (!body.kernelGroups.empty()) {
        // Overlapping solids: each group's exact union is closed, solid by solid and as triangles, and
        // holds no more than its solids.
        for (const KernelGroup& group : body.kernelGroups) {
            KernelUnion united;
            std::string error;
            // Only a block off the grid (a script edited by hand) may be refused.
            const bool offGrid = std::any_of(group.blocks.begin(), group.blocks.end(),
                                             [](const FaceBlock& b) { return !b.grid.onGrid; });
            if (!unionOfPrisms(group.blocks, united, error)) {
                require(offGrid, "the union of an overlapping group on the grid is built", error);
                continue;
            }
            const auto cavities = static_cast<std::size_t>(
                std::count_if(united.faces.solids.begin(), united.faces.solids.end(),
                              [](const BodySolid& s) { return s.voidOf != UINT32_MAX; }));
            require(static_cast<std::size_t>(united.solids) + cavities == united.faces.solids.size(),
                    "one shell per body, and one per cavity");
            require(united.triangleFaces.size() * 9 == united.triangles.size(), "a face number per triangle");
            requireClosedFaces(united.faces);
            std::map<std::pair<std::tuple<double, double, double>, std::tuple<double, double, double>>, int> edges;
            for (std::size_t t = 0; 9 * t + 9 <= united.triangles.size(); ++t) {
                const double* v = &united.triangles[9 * t];
                const std::tuple<double, double, double> c[3] = {
                    {v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}};
                for (int k = 0; k < 3; ++k) {
                    ++edges[{c[k], c[(k + 1) % 3]}];
                    --edges[{c[(k + 1) % 3], c[k]}];
                }
            }
            for (const auto& [edge, balance] : edges) {
                require(balance == 0, "every edge of the union's triangles is met by its reverse");
            }
        }
        return 0;
    }
    char path[] = "/tmp/m2s-replay-fuzz-XXXXXX";
    const int descriptor = mkstemp(path);
    require(descriptor >= 0, "a temporary file");
    close(descriptor);
    StlStream stl;
    std::string error;
    const double offset[3] = {-512340, -4612340, 0};
    require(openStl(stl, path, offset, error), "the STL opens");
    emitTriangles(body, stlSink(stl));
    require(closeStl(stl, error), "the STL is written");
    requireClosedTriangles(path);
    std::remove(path);

    BodyFaces bodyFaces;
    appendFaces(body, bodyFaces);
    require(static_cast<long long>(bodyFaces.solids.size()) == body.bodies, "one solid of faces per body");
    const double volume = requireClosedFaces(bodyFaces);
    // Faces written twice are built once, and a column within another over the same corners, or within
    // overlapping columns, adds nothing: then the body holds less than its solids together.
    const double expected = static_cast<double>(checkVolume);
    const double slack = 1e-6 * std::max(1.0, std::fabs(expected));
    if (body.duplicates == 0 && body.inside == 0 && body.buried == 0) {
        require(std::fabs(volume - expected) <= slack, "the body's volume is the sum of its solids'");
    } else {
        require(volume <= expected + slack, "the body holds no more than its solids");
    }
    return 0;
}
