// The body as a binary STL, its triangles written as they are made.
#include "body_stl.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "stl_crossings.hpp"
#include "stl_mending.hpp"

namespace m2s::replay {
namespace {

void addToStl(void* stl, const double* corners) { addStlTriangle(*static_cast<StlStream*>(stl), corners); }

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
    near.triangles.push_back(exactOfSingle(single));
}

// The direct body's triangles near the unions' mended ones.
struct Nearby {
    const DirectBody& body;
    const double (&offset)[3];
};

void directNearby(void* context, const float (&low)[3], const float (&high)[3], std::vector<ExactTriangle>& into) {
    const auto& nearby = *static_cast<const Nearby*>(context);
    NearTriangles near{nearby.offset, {low[0], low[1], low[2]}, {high[0], high[1], high[2]}, {}};
    emitTriangles(nearby.body, {&near, addIfNear});
    into = std::move(near.triangles);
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
    Nearby nearby{body, offset};
    const SingleTriangles single = roundAndMend(kept, offset, directNearby, &nearby);
    kept = std::vector<double>();
    for (std::size_t t = 0; 9 * t + 9 <= single.corners.size(); ++t) {
        float corners[9];
        double normal[3];
        std::copy(&single.corners[9 * t], &single.corners[9 * t] + 9, corners);
        std::copy(&single.normals[3 * t], &single.normals[3 * t] + 3, normal);
        addSingleTriangle(stl, corners, normal);
    }
    stl.collapsed += single.unmended;
    stl.mended += single.mended;
    emitTriangles(body, stlSink(stl));
    return closeStl(stl, error);
}

}  // namespace m2s::replay
