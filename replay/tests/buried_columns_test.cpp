// Columns buried under overlapping ones are left out before the groups are formed, and only those: a
// table of small meshes, each with how many of its faces must go, and the overlapping union cases, whose
// faces under others go while the groups to unite keep what stands along the rims.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "body_test_support.hpp"
#include "direct_body.hpp"

namespace m2s::replay {
namespace {

using bodytest::Corner;
using bodytest::Mesh;
using bodytest::Triangle;

constexpr std::int64_t m = bodytest::unitsPerOne;

Triangle face(Corner a, Corner b, Corner c) { return Triangle{{a, b, c}}; }

Corner at(double x, double y, double z) {
    return {static_cast<std::int64_t>(x * m), static_cast<std::int64_t>(y * m), static_cast<std::int64_t>(z * m)};
}

struct BuriedCase {
    std::string name;
    std::vector<Triangle> faces;
    std::int64_t thickness;
    std::uint64_t buried;
};

void PrintTo(const BuriedCase& c, std::ostream* out) { *out << c.name; }

std::vector<BuriedCase> buriedCases() {
    const Triangle low = face(at(1, 1, 10), at(3, 1, 10), at(1, 3, 10));
    const Triangle wide = face(at(0, 0, 20), at(8, 0, 20), at(0, 8, 20));
    // A square 0..4 in two halves along its diagonal from (0, 0) to (4, 4), which crosses low.
    const Triangle south = face(at(0, 0, 20), at(4, 0, 20), at(4, 4, 20));
    const Triangle north = face(at(0, 0, 20), at(4, 4, 20), at(0, 4, 20));
    // The same square at 10 along its other diagonal, and along the first.
    const Triangle squareA = face(at(0, 0, 10), at(4, 0, 10), at(0, 4, 10));
    const Triangle squareB = face(at(4, 0, 10), at(4, 4, 10), at(0, 4, 10));
    const Triangle squareC = face(at(0, 0, 10), at(4, 0, 10), at(4, 4, 10));
    const Triangle squareD = face(at(0, 0, 10), at(4, 4, 10), at(0, 4, 10));
    // Over a face at 15 in plan, but tilted so that it passes under that face's corner (3, 1).
    const Triangle tilted = face(at(0, 0, 20), at(8, 0, 1), at(0, 8, 20));
    const Triangle low15 = face(at(1, 1, 15), at(3, 1, 15), at(1, 3, 15));
    const Triangle middle = face(at(0.5, 0.5, 15), at(5, 0.5, 15), at(0.5, 5, 15));
    const Triangle lowOutside = face(at(1, 1, 10), at(5, 1, 10), at(1, 5, 10));
    // Two neighbours along x = 2; the eastern one buried under two faces whose common corner (2, 2) lies
    // inside the edge the western one is left with.
    const Triangle west = face(at(0, 0, 10), at(2, 0, 10), at(2, 4, 10));
    const Triangle east = face(at(2, 0, 10), at(5, 2, 10), at(2, 4, 10));
    const Triangle coverSouth = face(at(2, -2, 20), at(9, -2, 20), at(2, 2, 20));
    const Triangle coverNorth = face(at(2, 2, 20), at(9, -2, 20), at(2, 6, 20));
    // A face under a grid of 30 x 30 squares at 20 that covers it: following what is left of it through
    // 1,800 small faces would take too many cuts, so it is kept for the union.
    std::vector<Triangle> underMany;
    for (int i = 0; i < 30; ++i) {
        for (int j = 0; j < 30; ++j) {
            underMany.push_back(face(at(i, j, 20), at(i + 1, j, 20), at(i + 1, j + 1, 20)));
            underMany.push_back(face(at(i, j, 20), at(i + 1, j + 1, 20), at(i, j + 1, 20)));
        }
    }
    underMany.push_back(face(at(1, 1, 10), at(28, 1, 10), at(1, 28, 10)));
    std::vector<Triangle> underFew = underMany;
    underFew.back() = face(at(1, 1, 10), at(3, 1, 10), at(1, 3, 10));
    return {
        {"UnderVeryManySmallFaces", underMany, 0, 0},
        {"UnderAFewOfThem", underFew, 0, 1},
        {"UnderAWiderFace", {low, wide}, 0, 1},
        {"UnderAWiderFaceWrittenFirst", {wide, low}, 0, 1},
        {"UnderTwoFacesTogether", {low, south, north}, 0, 1},
        {"PartlyOutsideTheFacesOver", {lowOutside, south, north}, 0, 0},
        {"UnderAFaceThatCrossesItsPlane", {low15, tilted}, 0, 0},
        {"UnderAFaceUnderAnother", {low, middle, wide}, 0, 2},
        {"BaringAnEdgeTouchedInItsMiddle", {west, east, coverSouth, coverNorth}, 0, 1},
        // The same ground drawn twice along either diagonal: the later drawing goes, the first stays.
        {"TheSameGroundTwice", {squareA, squareB, squareC, squareD}, 0, 2},
        // As slabs, a face over another leaves a gap under it: nothing is buried but the ground twice.
        {"UnderAWiderFaceAsASlab", {low, wide}, 15000, 0},
        {"TheSameGroundTwiceAsASlab", {squareA, squareB, squareC, squareD}, 15000, 2},
    };
}

DirectBody analysed(const Mesh& mesh) {
    BodySolids solids;
    const bodytest::ReadScript read = bodytest::readSolids(bodytest::scriptOf(mesh), solids);
    EXPECT_EQ(read.error, "");
    DirectBody body;
    analyseBody(solids, body, false);
    return body;
}

std::size_t unitedFaces(const DirectBody& body) {
    std::size_t faces = 0;
    for (const KernelGroup& group : body.kernelGroups) {
        faces += group.faces.size();
    }
    return faces;
}

class BuriedColumns : public ::testing::TestWithParam<BuriedCase> {};

TEST_P(BuriedColumns, AreTheFacesWhollyUnderOthers) {
    Mesh mesh;
    mesh.faces = GetParam().faces;
    mesh.base = 0;
    mesh.thickness = GetParam().thickness;
    const DirectBody body = analysed(mesh);
    EXPECT_EQ(body.buried, GetParam().buried);
    // A face under one other alone leaves nothing to unite.
    if (GetParam().faces.size() == 2 && GetParam().buried == 1) {
        EXPECT_TRUE(body.kernelGroups.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, BuriedColumns, ::testing::ValuesIn(buriedCases()),
                         [](const ::testing::TestParamInfo<BuriedCase>& c) { return c.param.name; });

// The union cases: over a roof's or a deck's inner part the terrain goes, the groups keep the rest.
TEST(BuriedColumns, LeaveTheRimsOfTheUnionCases) {
    for (const bodytest::UnionCase& c : bodytest::unionCases()) {
        if (c.name != "RoofOverATerrain" && c.name != "FacesAboveOthers") {
            continue;
        }
        SCOPED_TRACE(c.name);
        const DirectBody body = analysed(c.mesh);
        Mesh none = c.mesh;
        none.thickness = 15000;  // as slabs nothing lies within another
        const DirectBody slab = analysed(none);
        EXPECT_GT(body.buried, 0u);
        EXPECT_EQ(slab.buried, 0u);
        // The roof's slab lies apart from the terrain's, and is built as if alone.
        if (c.name == "RoofOverATerrain") {
            EXPECT_GT(unitedFaces(body), 0u);
            EXPECT_EQ(unitedFaces(slab), 0u);
        } else {
            EXPECT_LT(unitedFaces(body), unitedFaces(slab));
        }
    }
}

// Slabs whose footprints overlap but whose solids lie apart in height (the lower one's highest top under
// the upper one's lowest bottom) are built directly, each as if alone: nothing is united, and they are
// separate bodies. Where they meet in height, even at one corner, they are united.
TEST(SlabsApartInHeight, AreBuiltAsIfAlone) {
    const Triangle ground = face(at(0, 0, 10), at(8, 0, 12), at(0, 8, 11));
    struct Case {
        const char* name;
        Triangle upper;
        std::size_t united;
        long long bodies;
    };
    const Case cases[] = {
        // The ground's slab is 1.5 thick: 8.5 to 12 at most; the deck's bottom lies 12.5 to 13.5.
        {"a deck above", face(at(1, 1, 14), at(6, 1, 15), at(1, 6, 14)), 0, 2},
        // Its lowest bottom exactly at the ground's highest top, over the ground: they touch.
        {"a deck resting on the ground's highest corner", face(at(-1, -1, 13.5), at(9, -1, 13.5), at(-1, 9, 13.5)), 2, -1},
        // Its lowest bottom under the ground's highest top, though above the ground's top where it lies.
        {"a deck lower than the ground's highest corner", face(at(0, 4, 12.5), at(1, 4, 12.5), at(0, 5, 12.5)), 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh;
        mesh.faces = {ground, c.upper};
        mesh.base = 0;
        mesh.thickness = 15000;
        const DirectBody body = analysed(mesh);
        EXPECT_EQ(unitedFaces(body), c.united);
        if (c.bodies >= 0) {
            EXPECT_EQ(body.bodies, c.bodies);
        }
    }
}

}  // namespace
}  // namespace m2s::replay
