// The body as a binary STL, its triangles written as they are made.
#include "body_stl.hpp"

#include <algorithm>
#include <cmath>

namespace m2s::replay {
namespace {

void addToStl(void* stl, const double* corners) { addStlTriangle(*static_cast<StlStream*>(stl), corners); }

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
    for (std::size_t g = 0; g < unions.size(); ++g) {
        const KernelUnion& u = unions[g];
        const JoinedFaces& join = plan.joined[g];
        for (std::size_t t = 0; 9 * t + 9 <= u.triangles.size(); ++t) {
            if (join.faces == nullptr) {
                addStlTriangle(stl, &u.triangles[9 * t]);
            } else if (join.kept[u.triangleFaces[t]]) {
                double corners[9];
                for (std::size_t i = 0; i < 9; ++i) {
                    corners[i] = onGrid(u.triangles[9 * t + i]);
                }
                addStlTriangle(stl, corners);
            }
        }
    }
    emitTriangles(body, stlSink(stl));
    return closeStl(stl, error);
}

}  // namespace m2s::replay
