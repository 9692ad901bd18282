// The flips that take slivers out of a planar face's mesh: the sliver the mesher left in a wall goes,
// a flip that would fold a triangle over is never made, a mesh already well shaped stays as it is, and
// the face's outline, area and turn are kept, wherever the face lies in space and whichever way it
// faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "face_triangles.hpp"

namespace m2s::replay {
namespace {

struct Flat {
    double u;
    double v;
};

// Where a case's face lies: its plane's corner and two directions in it; turned, the face's corners go
// round the other way and its v direction is reversed, so that it faces the other side.
struct Placement {
    std::string name;
    std::array<double, 3> origin;
    std::array<double, 3> u;
    std::array<double, 3> v;
    bool turned;
};

struct FlipCase {
    std::string name;
    std::vector<Flat> nodes;
    std::vector<std::uint32_t> triangles;
    bool flips;            // some flip is expected; otherwise the triangles must stay as they are
    double lowestAfter;    // the lowest altitude after, at least (in the units of the nodes)
};

std::vector<FlipCase> flipCases() {
    return {
        // The wall of a face high above a terrain, as the mesher left it: the foot 1, 0, 5, 4 runs along
        // the terrain and bends by 0.0003 at node 5, 0.005 from the wall's corner 4; triangle 4, 0, 5 is
        // the sliver.
        {"SliverAtTheFootOfAWall",
         {{0, 0}, {1.506772, 0.227696}, {1.506772, -49.419161}, {-1.008529, -49.799261}, {-1.008529, -0.089533},
          {-1.003596, -0.088818}},
         {0, 2, 1, 4, 3, 2, 4, 0, 5, 4, 2, 0},
         true,
         0.004},
        // A square cut by one diagonal or the other: either is as good, so neither is flipped.
        {"SquareEitherDiagonal", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {0, 1, 2, 0, 2, 3}, false, 7},
        // A sliver a, b, c above a sliver b, a, d whose far corner d lies just past b: the quadrilateral
        // a, d, b, c is not convex at b, and the other diagonal would leave it.
        {"FlipThatWouldFoldOver", {{0, 0}, {10, 0}, {5, 0.001}, {11, -0.0001}}, {0, 1, 2, 1, 0, 3}, false, 0},
        // A fan of slivers from one corner along a side bent slightly outwards, the far corner high
        // above: every sliver goes.
        {"FanAlongABentSide",
         {{0, 0}, {1, -0.0002}, {2, -0.0003}, {3, -0.0002}, {4, 0}, {2, 30}},
         {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5},
         true,
         0.5},
    };
}

std::vector<Placement> placements() {
    return {
        {"InItsOwnPlane", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false},
        {"UprightAtSurveyCoordinates", {512345.1216, 4612345.6043, 1150}, {1, 0, 0}, {0, 0, 1}, false},
        {"TiltedAndTurned",
         {512345.1216, 4612345.6043, 150},
         {1.0 / 3, 2.0 / 3, 2.0 / 3},
         {2.0 / 3, 1.0 / 3, -2.0 / 3},
         true},
    };
}

struct Mesh3 {
    std::vector<double> points;
    std::vector<std::uint32_t> triangles;
};

Mesh3 placed(const FlipCase& c, const Placement& p) {
    Mesh3 mesh;
    for (const Flat& n : c.nodes) {
        const double v = p.turned ? -n.v : n.v;
        for (std::size_t i = 0; i < 3; ++i) {
            mesh.points.push_back(p.origin[i] + n.u * p.u[i] + v * p.v[i]);
        }
    }
    mesh.triangles = c.triangles;
    if (p.turned) {
        for (std::size_t t = 0; 3 * t + 3 <= mesh.triangles.size(); ++t) {
            std::swap(mesh.triangles[3 * t + 1], mesh.triangles[3 * t + 2]);
        }
    }
    return mesh;
}

// A triangle in the case's own plane: its twice signed area, turned as the case's triangles turn, and
// its lowest altitude.
double signedArea(const FlipCase& c, const Placement& p, const std::uint32_t* t) {
    const Flat& a = c.nodes[t[0]];
    const Flat& b = c.nodes[p.turned ? t[2] : t[1]];
    const Flat& d = c.nodes[p.turned ? t[1] : t[2]];
    return (b.u - a.u) * (d.v - a.v) - (b.v - a.v) * (d.u - a.u);
}

double lowestAltitude(const FlipCase& c, const std::vector<std::uint32_t>& triangles) {
    double lowest = std::numeric_limits<double>::infinity();
    for (std::size_t t = 0; 3 * t + 3 <= triangles.size(); ++t) {
        const Flat* k[3] = {&c.nodes[triangles[3 * t]], &c.nodes[triangles[3 * t + 1]], &c.nodes[triangles[3 * t + 2]]};
        double longest = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            longest = std::max(longest, std::hypot(k[(i + 1) % 3]->u - k[i]->u, k[(i + 1) % 3]->v - k[i]->v));
        }
        const double twice = std::fabs((k[1]->u - k[0]->u) * (k[2]->v - k[0]->v) - (k[1]->v - k[0]->v) * (k[2]->u - k[0]->u));
        lowest = std::min(lowest, twice / longest);
    }
    return lowest;
}

// The directed edges run once: the face's outline.
std::map<std::pair<std::uint32_t, std::uint32_t>, int> outline(const std::vector<std::uint32_t>& triangles) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> runs;
    for (std::size_t t = 0; 3 * t + 3 <= triangles.size(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            ++runs[{triangles[3 * t + k], triangles[3 * t + (k + 1) % 3]}];
        }
    }
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> once;
    for (const auto& [edge, count] : runs) {
        if (runs.count({edge.second, edge.first}) == 0) {
            once[edge] = count;
        }
    }
    return once;
}

class FaceFlips : public ::testing::TestWithParam<std::tuple<FlipCase, Placement>> {};

TEST_P(FaceFlips, TakeSliversOutAndKeepTheFace) {
    const auto& [c, p] = GetParam();
    Mesh3 mesh = placed(c, p);
    const std::vector<std::uint32_t> before = mesh.triangles;
    for (std::size_t t = 0; 3 * t + 3 <= before.size(); ++t) {
        ASSERT_GT(signedArea(c, p, &before[3 * t]), 0) << "the case's triangle " << t << " is folded over";
    }
    const std::size_t flips = improveFaceTriangles(mesh.points, mesh.triangles);

    ASSERT_EQ(mesh.triangles.size(), before.size());
    if (!c.flips) {
        EXPECT_EQ(flips, 0u);
        EXPECT_EQ(mesh.triangles, before);
        return;
    }
    EXPECT_GT(flips, 0u);
    EXPECT_EQ(outline(mesh.triangles), outline(before));
    double areaBefore = 0;
    double areaAfter = 0;
    for (std::size_t t = 0; 3 * t + 3 <= before.size(); ++t) {
        areaBefore += signedArea(c, p, &before[3 * t]);
        const double area = signedArea(c, p, &mesh.triangles[3 * t]);
        EXPECT_GT(area, 0) << "triangle " << t << " folded over";
        areaAfter += area;
    }
    EXPECT_NEAR(areaAfter, areaBefore, 1e-9 * areaBefore);
    // The altitudes in the case's own plane, with the corners in the order they turn there.
    std::vector<std::uint32_t> own = mesh.triangles;
    if (p.turned) {
        for (std::size_t t = 0; 3 * t + 3 <= own.size(); ++t) {
            std::swap(own[3 * t + 1], own[3 * t + 2]);
        }
    }
    EXPECT_GE(lowestAltitude(c, own), c.lowestAfter);
}

std::string flipCaseName(const ::testing::TestParamInfo<FaceFlips::ParamType>& param) {
    return std::get<0>(param.param).name + std::get<1>(param.param).name;
}

INSTANTIATE_TEST_SUITE_P(Faces, FaceFlips,
                         ::testing::Combine(::testing::ValuesIn(flipCases()), ::testing::ValuesIn(placements())),
                         flipCaseName);

}  // namespace
}  // namespace m2s::replay
