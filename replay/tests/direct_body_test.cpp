// The direct body as the core builds it from scripts written as mesh2solid writes them, over a table of
// small meshes flat and as a slab: terrains with holes and islands, T-junctions, faces turned either way,
// in random order or written twice, and meshes that the kernel must finish. Each body is held to what
// the kernel's union of the prisms is: its separate bodies and its exact volume, and a closed surface
// turned outwards both as the STL's triangles and as the STEP writer's faces, every face planar, every
// loop simple, and the flat base one face per body with its holes as inner loops. The STL check itself
// is held to small solids whose faults are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "body_faces.hpp"
#include "body_test_support.hpp"
#include "body_mesh.hpp"
#include "body_stl.hpp"
#include "direct_body.hpp"
#include "stl_crossings.hpp"
#include "stl_writer.hpp"

namespace m2s::replay {
namespace {

using bodytest::BodyCase;

// The body's STL as the replay writes it, moved by the whole units of its lowest corner, and checked.
bodytest::StlCheck stlOf(const DirectBody& body) {
    double offset[3] = {0, 0, 0};
    GridPoint lowest;
    if (lowestCorner(body, lowest)) {
        offset[0] = -std::floor(static_cast<double>(lowest.x) / 10000.0);
        offset[1] = -std::floor(static_cast<double>(lowest.y) / 10000.0);
        offset[2] = -std::floor(static_cast<double>(lowest.z) / 10000.0);
    }
    const std::string path = bodytest::temporaryPath("body.stl");
    StlStream stl;
    std::string error;
    if (!openStl(stl, path.c_str(), offset, error)) {
        ADD_FAILURE() << error;
        return {};
    }
    emitTriangles(body, stlSink(stl));
    EXPECT_TRUE(closeStl(stl, error)) << error;
    bodytest::StlCheck check = bodytest::checkStl(bodytest::readBytes(path));
    std::remove(path.c_str());
    return check;
}

// --- The STL check itself ---

struct Xyz {
    float x, y, z;
};

// A binary STL of these triangles, as the writer lays it out.
std::string stlBytes(const std::vector<std::vector<Xyz>>& triangles) {
    std::string bytes(80, '\0');
    auto put32 = [&bytes](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes += static_cast<char>(value >> (8 * i) & 0xFF);
        }
    };
    auto putFloat = [&put32](float value) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        put32(bits);
    };
    put32(static_cast<std::uint32_t>(triangles.size()));
    for (const std::vector<Xyz>& t : triangles) {
        for (int i = 0; i < 3; ++i) {
            putFloat(0);
        }
        for (const Xyz& c : t) {
            putFloat(c.x);
            putFloat(c.y);
            putFloat(c.z);
        }
        bytes += std::string(2, '\0');
    }
    return bytes;
}

// The tetrahedron on (ox, oy, oz) with legs of 2, its faces turned outwards.
std::vector<std::vector<Xyz>> tetrahedron(float ox, float oy, float oz) {
    const Xyz a{ox, oy, oz};
    const Xyz b{ox + 2, oy, oz};
    const Xyz c{ox, oy + 2, oz};
    const Xyz d{ox, oy, oz + 2};
    return {{a, c, b}, {a, b, d}, {a, d, c}, {b, c, d}};
}

std::vector<std::vector<Xyz>> joined(std::vector<std::vector<Xyz>> a, const std::vector<std::vector<Xyz>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every corner welded into the one plan vertex at its place, however far apart in the script the faces
// that name it are: a terrain of more vertices than the recent ones kept in front of the table, its
// faces in random order, each corner found at its place and each place one vertex.
TEST(PlanVertices, OneVertexPerPlaceWhateverTheOrderOfTheFaces) {
    constexpr std::int64_t cells = 120;
    constexpr std::int64_t step = 10000;
    std::vector<std::array<GridPoint, 3>> triangles;
    for (std::int64_t i = 0; i < cells; ++i) {
        for (std::int64_t j = 0; j < cells; ++j) {
            const GridPoint a{5123450000 + i * step, 46123450000 + j * step, 0};
            const GridPoint b{a.x + step, a.y, 0};
            const GridPoint c{a.x, a.y + step, 0};
            const GridPoint d{a.x + step, a.y + step, 0};
            triangles.push_back({a, b, d});
            triangles.push_back({a, c, d});  // clockwise: its corners are turned
        }
    }
    std::mt19937 random(5);
    std::shuffle(triangles.begin(), triangles.end(), random);
    BodySolids solids;
    for (std::size_t f = 0; f < triangles.size(); ++f) {
        FaceBlock block;
        block.grid.onGrid = true;
        block.sliceCount = 1;
        block.grid.height = 20000;
        for (std::size_t k = 0; k < 3; ++k) {
            const GridPoint& p = triangles[f][k];
            block.grid.outline[k] = {p.x, p.y, -10000};
            block.grid.plane[0][k] = {p.x, p.y, 1000 + (p.x + p.y) % 7};
        }
        block.grid.keep[0] = block.grid.outline[2];
        addSolid(solids, block, f + 1);
    }
    ASSERT_EQ(solids.columns.size(), triangles.size());
    EXPECT_EQ(solids.vertexX.size(), static_cast<std::size_t>((cells + 1) * (cells + 1)));
    std::vector<std::pair<std::int64_t, std::int64_t>> places;
    for (std::size_t v = 0; v < solids.vertexX.size(); ++v) {
        places.emplace_back(solids.vertexX[v], solids.vertexY[v]);
    }
    std::sort(places.begin(), places.end());
    EXPECT_TRUE(std::adjacent_find(places.begin(), places.end()) == places.end()) << "a place with two vertices";
    for (std::size_t f = 0; f < triangles.size(); ++f) {
        std::vector<std::pair<std::int64_t, std::int64_t>> given, welded;
        for (std::size_t k = 0; k < 3; ++k) {
            given.emplace_back(triangles[f][k].x, triangles[f][k].y);
            const std::uint32_t v = solids.columns[f].vertex[k];
            welded.emplace_back(solids.vertexX[v], solids.vertexY[v]);
        }
        std::sort(given.begin(), given.end());
        std::sort(welded.begin(), welded.end());
        ASSERT_EQ(given, welded) << "face " << f + 1;
    }
}

TEST(StlCheck, FindsOpenEdgesFacesTurnedInwardsFlatTrianglesAndCrossings) {
    const auto closed = tetrahedron(10, 20, 5);
    struct Fault {
        const char* name;
        std::vector<std::vector<Xyz>> triangles;
        std::size_t openEdges, flatTriangles, crossingPairs, sharedEdges;
        double volume;
    };
    auto without = [](std::vector<std::vector<Xyz>> t, std::size_t i) {
        t.erase(t.begin() + static_cast<std::ptrdiff_t>(i));
        return t;
    };
    auto turned = [](std::vector<std::vector<Xyz>> t, std::size_t i) {
        std::swap(t[i][1], t[i][2]);
        return t;
    };
    // The second tetrahedron turned round its first face: they share it, back to back.
    auto mirrored = [](std::vector<std::vector<Xyz>> t) {
        for (std::vector<Xyz>& triangle : t) {
            for (Xyz& c : triangle) {
                c.z = 10 - c.z;
            }
            std::swap(triangle[1], triangle[2]);
        }
        return t;
    };
    const Fault faults[] = {
        {"closed", closed, 0, 0, 0, 0, 4.0 / 3},
        {"two apart", joined(closed, tetrahedron(20, 20, 5)), 0, 0, 0, 0, 8.0 / 3},
        {"a triangle missing", without(closed, 3), 3, 0, 0, 0, 0},
        {"a triangle turned inwards", turned(closed, 1), 6, 0, 0, 3, 0},
        {"crossing", joined(closed, tetrahedron(10.5f, 20.5f, 5.5f)), 0, 0, 1, 0, 8.0 / 3},
        {"a wall inside", joined(closed, mirrored(closed)), 0, 0, 1, 6, 8.0 / 3},
        {"a flat triangle", joined(closed, {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}), 3, 1, 0, 0, 0},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        const bodytest::StlCheck check = bodytest::checkStl(stlBytes(f.triangles));
        ASSERT_TRUE(check.readable);
        EXPECT_EQ(check.triangles, f.triangles.size());
        EXPECT_EQ(check.openEdges, f.openEdges) << check.firstFault;
        EXPECT_EQ(check.flatTriangles, f.flatTriangles) << check.firstFault;
        EXPECT_EQ(check.sharedEdges, f.sharedEdges) << check.firstFault;
        if (f.flatTriangles == 0) {
            EXPECT_TRUE(check.crossingsTested);
            EXPECT_GE(check.crossingPairs, f.crossingPairs) << check.firstFault;
            EXPECT_EQ(check.crossingPairs == 0, f.crossingPairs == 0) << check.firstFault;
        }
        if (f.openEdges == 0) {
            EXPECT_NEAR(check.volume, f.volume, 1e-12);
        }
        EXPECT_EQ(bodytest::faultsOf(check).empty(), f.openEdges + f.flatTriangles + f.crossingPairs == 0);
    }
    EXPECT_FALSE(bodytest::checkStl(stlBytes(closed).substr(0, 100)).readable) << "cut short";
}

// The exact test behind the crossings: pairs of triangles that meet properly or not, in and out of one
// plane, at coordinates where the orientations are exact zeros on oblique lines.
TEST(StlCrossings, TrianglesMeetOnlyAtASharedEdgeOrCorner) {
    using P = std::array<double, 3>;
    auto triangle = [](const P& a, const P& b, const P& c) {
        ExactTriangle t;
        const P corners[3] = {a, b, c};
        for (std::size_t k = 0; k < 3; ++k) {
            t.corner[k] = corners[k];
            for (std::size_t i = 0; i < 3; ++i) {
                const auto value = static_cast<float>(corners[k][i]);
                std::memcpy(&t.key[k][i], &value, sizeof value);
            }
        }
        return t;
    };
    const ExactTriangle base = triangle({0, 0, 0}, {4, 0, 0}, {0, 4, 0});
    // An oblique edge, far from the origin: from (1000003, 2000001) to (1000009, 2000005).
    const ExactTriangle oblique = triangle({1000003, 2000001, 7}, {1000009, 2000005, 7}, {1000003, 2000005, 9});
    struct Pair {
        const char* name;
        ExactTriangle s, t;
        bool improper;
    };
    const Pair pairs[] = {
        {"a shared edge, folded up", base, triangle({4, 0, 0}, {0, 0, 0}, {1, 1, 3}), false},
        {"a shared edge, in one plane on either side", base, triangle({4, 0, 0}, {0, 0, 0}, {1, -1, 0}), false},
        {"a shared edge, in one plane on the same side", base, triangle({4, 0, 0}, {0, 0, 0}, {1, 1, 0}), true},
        {"the same corners", base, triangle({0, 4, 0}, {4, 0, 0}, {0, 0, 0}), true},
        {"a shared corner alone", base, triangle({0, 0, 0}, {-1, -3, 0}, {-3, -1, 5}), false},
        {"a shared corner, the other edge through the inside", base, triangle({0, 0, 0}, {1, 1, 2}, {1, 1, -2}), true},
        {"a shared corner, edges along one line, one longer",
         triangle({0, 0, 0}, {0, 0, 10}, {1, 0, 0}), triangle({0, 0, 12}, {0, 0, 0}, {0, 1, 0}), true},
        {"a shared corner, in one plane, edges overlapping", base, triangle({0, 0, 0}, {2, 0, 0}, {2, -1, 0}), true},
        {"apart", base, triangle({5, 5, 0}, {6, 5, 0}, {5, 6, 1}), false},
        {"boxes meeting, triangles apart", base, triangle({3, 3, -1}, {3, 3, 1}, {1, 4, 0}), false},
        {"a corner inside the other", base, triangle({1, 1, 0}, {1, 1, 3}, {2, 2, 3}), true},
        {"a corner on the other's edge", base, triangle({2, 0, 0}, {2, -1, 2}, {3, -1, -2}), true},
        {"a corner on an oblique edge", oblique, triangle({1000006, 2000003, 7}, {1000010, 2000000, 7}, {1000010, 2000000, 8}),
         true},
        {"a corner just off an oblique edge", oblique,
         triangle({1000006, 2000002.875, 7}, {1000010, 2000000, 7}, {1000010, 2000000, 8}), false},
        {"edges crossing in one plane", base, triangle({1, -1, 0}, {1, 1, 0}, {-1, 1, 0}), true},
        {"one inside the other in one plane", base, triangle({0.5, 0.5, 0}, {1, 0.5, 0}, {0.5, 1, 0}), true},
        {"a face pierced", base, triangle({1, 1, -1}, {1, 1, 1}, {1.5, 1, 0}), true},
        {"a wall standing on the face", base, triangle({1, 1, 0}, {2, 1, 0}, {1, 1, 3}), true},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        EXPECT_EQ(meetImproperly(pair.s, pair.t), pair.improper);
        EXPECT_EQ(meetImproperly(pair.t, pair.s), pair.improper);
    }
    EXPECT_TRUE(flatTriangle(triangle({1000003, 2000001, 7}, {1000006, 2000003, 8}, {1000009, 2000005, 9})));
    EXPECT_FALSE(flatTriangle(triangle({1000003, 2000001, 7}, {1000006, 2000003.125, 8}, {1000009, 2000005, 9})));
}

// --- The faces for the STEP writer ---

struct Vector {
    double x, y, z;
};

Vector operator-(const BodyPoint& a, const BodyPoint& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// What the faces of each solid must be, counted: every directed edge between two corners met by its
// reverse within its solid as often as it runs (once, or twice where the solid touches itself along
// it, as the kernel's solids do); every loop a simple one, no corner in it twice, in the plane its
// face's normal gives (within 1e-9 of the face's size); outer loops counter-clockwise about the normal
// and holes the other way; and the volume the loops enclose.
struct FacesCheck {
    std::size_t openEdges = 0;
    std::size_t touchingEdges = 0;  // directed edges a solid runs twice
    std::size_t repeatedCorners = 0;  // corners a loop passes twice
    std::size_t offPlane = 0;       // corners off their face's plane
    std::size_t wronglyTurned = 0;  // loops turned against their place
    std::size_t notUnit = 0;        // normals that are not of length 1
    double volume = 0;
    std::vector<int> baseFaces;     // per solid: faces whose normal points straight down
    int baseHoles = 0;              // their inner loops
    std::string firstFault;
};

BodyPoint cornerOf(const BodyFaces& f, const BodyLoop& loop, std::uint32_t i) {
    return f.points[f.loopCorners[loop.firstCorner + i % loop.cornerCount]];
}

FacesCheck checkFaces(const BodyFaces& f) {
    FacesCheck check;
    auto fault = [&check](const std::string& text) {
        if (check.firstFault.empty()) {
            check.firstFault = text;
        }
    };
    const BodyPoint origin = f.points.empty() ? BodyPoint{} : f.points[0];
    for (std::size_t s = 0; s < f.solids.size(); ++s) {
        const BodySolid& solid = f.solids[s];
        std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
        int base = 0;
        for (std::uint32_t i = 0; i < solid.faceCount; ++i) {
            const BodyFace& face = f.faces[solid.firstFace + i];
            const Vector normal{face.normal[0], face.normal[1], face.normal[2]};
            if (std::fabs(dot(normal, normal) - 1) > 1e-12) {
                ++check.notUnit;
            }
            const bool down = std::fabs(normal.x) < 1e-12 && std::fabs(normal.y) < 1e-12 && normal.z < 0;
            base += down ? 1 : 0;
            check.baseHoles += down ? static_cast<int>(face.loopCount) - 1 : 0;
            const BodyPoint reference = cornerOf(f, f.loops[face.firstLoop], 0);
            double size = 0;
            for (std::uint32_t l = 0; l < face.loopCount; ++l) {
                const BodyLoop& loop = f.loops[face.firstLoop + l];
                for (std::uint32_t k = 0; k < loop.cornerCount; ++k) {
                    const Vector d = cornerOf(f, loop, k) - reference;
                    size = std::max(size, std::sqrt(dot(d, d)));
                }
            }
            for (std::uint32_t l = 0; l < face.loopCount; ++l) {
                const BodyLoop& loop = f.loops[face.firstLoop + l];
                std::vector<std::uint32_t> corners(f.loopCorners.begin() + loop.firstCorner,
                                                   f.loopCorners.begin() + loop.firstCorner + loop.cornerCount);
                std::sort(corners.begin(), corners.end());
                if (std::adjacent_find(corners.begin(), corners.end()) != corners.end()) {
                    ++check.repeatedCorners;
                    const BodyPoint& p = f.points[*std::adjacent_find(corners.begin(), corners.end())];
                    char text[160];
                    std::snprintf(text, sizeof text,
                                  "a loop of %u corners of solid %zu passes (%.4f, %.4f, %.4f) twice",
                                  loop.cornerCount, s, p.x, p.y, p.z);
                    fault(text);
                }
                Vector area{0, 0, 0};
                for (std::uint32_t k = 0; k < loop.cornerCount; ++k) {
                    const std::uint32_t from = f.loopCorners[loop.firstCorner + k];
                    const std::uint32_t to = f.loopCorners[loop.firstCorner + (k + 1) % loop.cornerCount];
                    edges.emplace_back(from, to);
                    const BodyPoint corner = cornerOf(f, loop, k);
                    if (std::fabs(dot(corner - reference, normal)) > 1e-9 * size) {
                        ++check.offPlane;
                        fault("a corner lies " + std::to_string(dot(corner - reference, normal)) +
                              " off its face's plane");
                    }
                    const Vector a = cornerOf(f, loop, k) - reference;
                    const Vector b = cornerOf(f, loop, k + 1) - reference;
                    const Vector c = cross(a, b);
                    area = {area.x + c.x, area.y + c.y, area.z + c.z};
                    // The divergence theorem over the loop's fan from its first corner; holes, turned the
                    // other way, take their part off.
                    if (k >= 1 && k + 1 < loop.cornerCount) {
                        check.volume += dot(cornerOf(f, loop, 0) - origin,
                                            cross(cornerOf(f, loop, k) - origin, cornerOf(f, loop, k + 1) - origin)) /
                                        6;
                    }
                }
                if ((dot(area, normal) > 0) != (l == 0)) {
                    ++check.wronglyTurned;
                    fault(l == 0 ? "an outer loop runs clockwise about its normal" : "a hole runs counter-clockwise");
                }
            }
        }
        check.baseFaces.push_back(base);
        std::sort(edges.begin(), edges.end());
        for (auto edge = edges.begin(); edge != edges.end(); ++edge) {
            const auto same = std::equal_range(edges.begin(), edges.end(), *edge);
            const auto reverse =
                std::equal_range(edges.begin(), edges.end(), std::make_pair(edge->second, edge->first));
            if (same.second - same.first > 1 && same.first == edge) {
                ++check.touchingEdges;
            }
            if (same.second - same.first != reverse.second - reverse.first) {
                ++check.openEdges;
                const BodyPoint& p = f.points[edge->first];
                const BodyPoint& q = f.points[edge->second];
                char text[160];
                std::snprintf(text, sizeof text, "the edge (%.4f, %.4f, %.4f) to (%.4f, %.4f, %.4f) of solid %zu", p.x,
                              p.y, p.z, q.x, q.y, q.z, s);
                fault(std::string(text) + " is not met by its reverse as often as it runs");
            }
        }
    }
    return check;
}

// --- The table ---

std::string caseName(const ::testing::TestParamInfo<BodyCase>& info) { return info.param.name; }

class DirectBodyOf : public ::testing::TestWithParam<BodyCase> {};

TEST_P(DirectBodyOf, IsTheUnionOfItsColumnsClosedAndTurnedOutwards) {
    const BodyCase& c = GetParam();
    BodySolids solids;
    const bodytest::ReadScript read = bodytest::readSolids(bodytest::scriptOf(c.mesh), solids);
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.faces, c.mesh.faces.size());
    ASSERT_EQ(read.solids, bodytest::solidFaces(c.mesh)) << "the faces with a footprint give a solid";
    EXPECT_EQ(bodytest::tJunctions(c.mesh) > 0, c.tJunctions) << "the mesh holds T-junctions as its name says";
    DirectBody body;
    analyseBody(solids, body, false);

    EXPECT_EQ(body.bodies, c.directBodies);
    EXPECT_EQ(body.duplicates, c.duplicates);
    EXPECT_EQ(body.inside, c.inside);
    ASSERT_EQ(body.kernelGroups.size(), c.kernelGroups);
    std::size_t kernelFaces = 0;
    for (const KernelGroup& group : body.kernelGroups) {
        kernelFaces += group.faces.size();
        EXPECT_EQ(group.blocks.size(), group.faces.size());
        EXPECT_NE(std::find(group.faces.begin(), group.faces.end(), group.firstFace), group.faces.end());
    }
    EXPECT_EQ(kernelFaces, bodytest::solidFaces(c.mesh) - bodytest::solidFaces(c.direct) - c.duplicates - c.inside)
        << "the faces the direct body leaves out go to the kernel, but for those within another's column";
    const long double exact = bodytest::exactVolume(c.direct);

    const bodytest::StlCheck stl = stlOf(body);
    ASSERT_TRUE(stl.readable) << stl.firstFault;
    EXPECT_EQ(bodytest::faultsOf(stl), "");
    EXPECT_TRUE(stl.crossingsTested);
    EXPECT_EQ(stl.sharedEdges, c.sharedEdges);
    EXPECT_NEAR(stl.volume, static_cast<double>(exact), 1e-6 * static_cast<double>(exact));

    BodyFaces faces;
    appendFaces(body, faces);
    const FacesCheck f = checkFaces(faces);
    EXPECT_EQ(faces.solids.size(), static_cast<std::size_t>(c.directBodies));
    EXPECT_EQ(f.openEdges, 0u) << f.firstFault;
    EXPECT_EQ(f.touchingEdges, c.touchingEdges) << "where the body touches itself";
    EXPECT_EQ(f.repeatedCorners, 0u) << f.firstFault;
    EXPECT_EQ(f.offPlane, 0u) << f.firstFault;
    EXPECT_EQ(f.wronglyTurned, 0u) << f.firstFault;
    EXPECT_EQ(f.notUnit, 0u);
    EXPECT_NEAR(f.volume, static_cast<double>(exact), 1e-9 * static_cast<double>(exact));
    if (c.flat) {
        EXPECT_EQ(f.baseFaces, std::vector<int>(static_cast<std::size_t>(c.directBodies), 1))
            << "the flat base is one face per body";
        EXPECT_EQ(f.baseHoles, c.baseHoles);
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, DirectBodyOf, ::testing::ValuesIn(bodytest::bodyCases(true)), caseName);

}  // namespace
}  // namespace m2s::replay
