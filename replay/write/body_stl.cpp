// The body as a binary STL, its triangles written as they are made.
#include "body_stl.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "stl_crossings.hpp"
#include "stl_mending.hpp"

namespace m2s::replay {
namespace {

void addToStl(void* stl, const double* corners) { addStlTriangle(*static_cast<StlStream*>(stl), corners); }

ExactTriangle exactOf(const float* single) {
    ExactTriangle t;
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < 3; ++i) {
            t.corner[k][i] = static_cast<double>(single[3 * k + i]);
        }
        std::memcpy(t.key[k].data(), single + 3 * k, 3 * sizeof(float));
    }
    return t;
}

// The direct body's triangles rounded as the file has them, those whose boxes meet a box.
struct NearTriangles {
    const double (&offset)[3];
    float low[3];
    float high[3];
    std::vector<ExactTriangle> triangles;
};

void addIfNear(void* target, const double* corners) {
    auto& near = *static_cast<NearTriangles*>(target);
    float single[9];
    double normal[3];
    roundTriangle(near.offset, corners, single, normal);
    for (std::size_t i = 0; i < 3; ++i) {
        const float low = std::min({single[i], single[3 + i], single[6 + i]});
        const float high = std::max({single[i], single[3 + i], single[6 + i]});
        if (high < near.low[i] || low > near.high[i]) {
            return;
        }
    }
    near.triangles.push_back(exactOf(single));
}

// Whether the mended triangles meet each other and the direct body only at shared edges and corners,
// as rounded: a corner that rounds onto another triangle's edge, or a fold, is a crossing.
bool meetProperly(const SingleTriangles& mended, const DirectBody& body, const double (&offset)[3]) {
    NearTriangles near{offset, {0, 0, 0}, {0, 0, 0}, {}};
    const std::size_t count = mended.corners.size() / 9;
    for (std::size_t i = 0; i < 3; ++i) {
        near.low[i] = near.high[i] = count > 0 ? mended.corners[i] : 0;
    }
    for (std::size_t c = 0; c < 3 * count; ++c) {
        for (std::size_t i = 0; i < 3; ++i) {
            near.low[i] = std::min(near.low[i], mended.corners[3 * c + i]);
            near.high[i] = std::max(near.high[i], mended.corners[3 * c + i]);
        }
    }
    emitTriangles(body, {&near, addIfNear});
    for (std::size_t t = 0; t < count; ++t) {
        near.triangles.push_back(exactOf(&mended.corners[9 * t]));
    }
    return findCrossings(near.triangles).count == 0;
}

}  // namespace

TriangleSink stlSink(StlStream& stl) { return {&stl, addToStl}; }

bool writeBodyStl(const char* path, const DirectBody& body, const std::vector<KernelUnion>& unions,
                  const JoinPlan& plan, StlStream& stl, std::string& error) {
    // The body is moved by the whole units of its lowest corner.
    double lowest[3] = {0, 0, 0};
    bool any = false;
    GridPoint corner;
    if (lowestCorner(body, corner)) {
        // Whole units below the corner, by integer division rounded down.
        const auto wholeUnits = [](std::int64_t units) {
            const std::int64_t quotient = units / 10000;
            return static_cast<double>(units % 10000 < 0 ? quotient - 1 : quotient);
        };
        lowest[0] = wholeUnits(corner.x);
        lowest[1] = wholeUnits(corner.y);
        lowest[2] = wholeUnits(corner.z);
        any = true;
    }
    for (const KernelUnion& u : unions) {
        for (std::size_t i = 0; i < u.triangles.size(); ++i) {
            const double whole = std::floor(u.triangles[i]);
            lowest[i % 3] = any ? std::min(lowest[i % 3], whole) : whole;
            any = any || i % 3 == 2;
        }
    }
    // Adding 0 turns a -0 into 0.
    const double offset[3] = {-lowest[0] + 0.0, -lowest[1] + 0.0, -lowest[2] + 0.0};
    if (!openStl(stl, path, offset, error)) {
        return false;
    }
    // The unions' triangles, where a union is joined those of the faces it keeps, their corners put back
    // on the grid; rounded, and mended where the rounding collapses some.
    std::vector<double> kept;
    for (std::size_t g = 0; g < unions.size(); ++g) {
        const KernelUnion& u = unions[g];
        const JoinedFaces& join = plan.joined[g];
        for (std::size_t t = 0; 9 * t + 9 <= u.triangles.size(); ++t) {
            if (join.faces == nullptr) {
                kept.insert(kept.end(), &u.triangles[9 * t], &u.triangles[9 * t] + 9);
            } else if (join.kept[u.triangleFaces[t]]) {
                for (std::size_t i = 0; i < 9; ++i) {
                    kept.push_back(onGrid(u.triangles[9 * t + i]));
                }
            }
        }
    }
    const SingleTriangles single = roundAndMend(kept, offset);
    kept = std::vector<double>();
    for (std::size_t t = 0; 9 * t + 9 <= single.corners.size(); ++t) {
        float corners[9];
        double normal[3];
        std::copy(&single.corners[9 * t], &single.corners[9 * t] + 9, corners);
        std::copy(&single.normals[3 * t], &single.normals[3 * t] + 3, normal);
        addSingleTriangle(stl, corners, normal);
    }
    stl.collapsed += single.unmended;
    if (single.mended > 0 && !meetProperly(single, body, offset)) {
        stl.collapsed += single.mended;
    } else {
        stl.mended += single.mended;
    }
    emitTriangles(body, stlSink(stl));
    return closeStl(stl, error);
}

}  // namespace m2s::replay
