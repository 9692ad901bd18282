// What single precision does to an STL's triangles, and the faces far from the rest that make it do so:
// triangles that rounding collapses (corners merged or on one line, exactly, far from the origin too),
// and the clusters of faces in squares of the plan, the main one and the faces outside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "face_places.hpp"
#include "stl_writer.hpp"

namespace m2s::replay {
namespace {

TEST(StlPrecision, TrianglesThatRoundingCollapses) {
    struct Case {
        const char* name;
        float corners[9];
        bool collapsed;
    };
    const Case cases[] = {
        {"a plain triangle", {0, 0, 0, 1, 0, 0, 0, 1, 0}, false},
        {"two corners alike", {5, 5, 1, 7, 5, 1, 5, 5, 1}, true},
        {"-0 and 0 alike", {0, 0, 0, 1, 1, 1, -0.0f, 0, 0}, true},
        {"on one oblique line far out", {1000003, 2000001, 7, 1000006, 2000003, 8, 1000009, 2000005, 9}, true},
        {"one last place off that line", {1000003, 2000001, 7, 1000006, 2000003.125f, 8, 1000009, 2000005, 9}, false},
        {"a sliver a millionth high", {0, 0, 0, 1000, 0, 0, 500, 0.000001f, 0}, false},
        {"on one line, sizes far apart", {0x1.0p-30f, 0, 0, 1, 0, 0, 2, 0, 0}, true},
        {"just off one line, sizes far apart", {0x1.0p-30f, 0x1.0p-40f, 0, 1, 0, 0, 2, 0, 0}, false},
        {"a vertical wall", {10, 20, 0, 12, 21, 0, 12, 21, 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collapsedInSingle(c.corners), c.collapsed);
    }
}

// A block with the polyline over the corners and one slice through them, as far as the places see it.
FaceBlock blockAt(long double x, long double y) {
    FaceBlock block;
    const long double corners[3][2] = {{x, y}, {x + 2, y}, {x, y + 2}};
    block.grid.onGrid = true;
    block.sliceCount = 1;
    for (std::size_t k = 0; k < 3; ++k) {
        const auto units = [](long double v) { return static_cast<std::int64_t>(v * 10000); };
        block.outline[k] = {{units(corners[k][0]), -4}, {units(corners[k][1]), -4}, {140, 0}};
        block.slices[0].plane[k] = {{units(corners[k][0]), -4}, {units(corners[k][1]), -4}, {150, 0}};
        block.grid.outline[k] = {units(corners[k][0]), units(corners[k][1]), 1400000};
        block.grid.plane[0][k] = {units(corners[k][0]), units(corners[k][1]), 1500000};
    }
    return block;
}

struct Placed {
    long double x, y;
};

Outlying outlyingOf(const std::vector<Placed>& faces, std::size_t split = 0) {
    // The faces read in two parts, as the script's halves are, when split is given.
    FacePlaces first;
    FacePlaces second;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const bool later = split != 0 && f >= split;
        const std::uint64_t number = later ? f - split + 1 : f + 1;
        addFacePlace(later ? second : first, blockAt(faces[f].x, faces[f].y), number, 17 * (number - 1) + 1);
    }
    if (split != 0) {
        mergePlaces(first, second, split, 17 * split);
    }
    return outlyingFaces(first);
}

TEST(FacePlaces, TheFacesOutsideTheMainClusterAreFarFromTheRest) {
    // A survey of 30 faces over 60 units at UTM coordinates.
    std::vector<Placed> survey;
    for (int i = 0; i < 30; ++i) {
        survey.push_back({9876500 + 2.0L * i, 4612300 + (i % 3) * 2.0L});
    }
    const Outlying alone = outlyingOf(survey);
    EXPECT_EQ(alone.faces, 0u);
    EXPECT_EQ(alone.others, 30u);
    EXPECT_FALSE(outliersCoarsenStl(alone));

    std::vector<Placed> stray = survey;
    stray.insert(stray.begin() + 12, {0, 0});
    for (const std::size_t split : {std::size_t{0}, std::size_t{20}}) {
        SCOPED_TRACE(split);
        const Outlying far = outlyingOf(stray, split);
        EXPECT_EQ(far.faces, 1u);
        EXPECT_EQ(far.others, 30u);
        ASSERT_EQ(far.first.size(), 1u);
        EXPECT_EQ(far.first[0], std::make_pair(std::uint64_t{13}, std::uint64_t{205}));
        EXPECT_NEAR(static_cast<double>(far.span), 9876558, 1);
        EXPECT_LT(far.mainSpan, 64);
        EXPECT_TRUE(outliersCoarsenStl(far));
        EXPECT_EQ(singleStep(far.span), 1);
        EXPECT_EQ(outlyingText(far), "1 face lies far from the other 30: face 13 (line 205)");
    }

    // Squares that touch, or that one face reaches across a gap, are one cluster.
    std::vector<Placed> adjoining = survey;
    adjoining.push_back({9876500 + 1500, 4612300});
    adjoining.push_back({9876500 + 2500, 4612300});
    EXPECT_EQ(outlyingOf(adjoining).faces, 0u);

    // A second patch 5,000 units away: far from the rest, and it takes the STL below the ten-thousandths.
    std::vector<Placed> patches = survey;
    for (int i = 0; i < 7; ++i) {
        patches.push_back({9881500 + 2.0L * i, 4612300});
    }
    const Outlying apart = outlyingOf(patches);
    EXPECT_EQ(apart.faces, 7u);
    EXPECT_EQ(apart.first.size(), 5u);
    EXPECT_TRUE(outliersCoarsenStl(apart));
    EXPECT_EQ(outlyingText(apart).substr(0, 49), "7 faces lie far from the other 30: faces 31 (line");
    EXPECT_NE(outlyingText(apart).find("and 2 more"), std::string::npos);

    EXPECT_EQ(outlyingOf({}).faces, 0u);
}

}  // namespace
}  // namespace m2s::replay
