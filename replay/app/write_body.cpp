// Writing the body: the direct body's triangles and the unions' as a binary STL, their faces as a STEP
// file, each a step with its progress and its message where it fails.
#include "write_body.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "stl_writer.hpp"

namespace m2s::replay {
namespace {

// Why no STL was written where single precision collapses triangles, and what to do.
std::string collapsedText(const StlStream& stl, const Outlying& outlying) {
    std::string text = "no STL written: over the body's span of " + unitsText(outlying.span) +
                       " units its single-precision numbers keep corners only to steps of " +
                       unitsText(singleStep(outlying.span)) + ", and " + std::to_string(stl.collapsed) +
                       (stl.collapsed == 1 ? " triangle would collapse" : " triangles would collapse") +
                       " (corners merged or on one line). ";
    if (outlying.faces > 0) {
        return text + outlyingText(outlying) + ". Remove " + (outlying.faces == 1 ? "it" : "them") +
               ", or write STEP (--step), which keeps the script's numbers";
    }
    return text + "Write STEP (--step), which keeps the script's numbers";
}

}  // namespace

bool writeStl(const ReplayOptions& options, const Progress& progress, const DirectBody& body,
              const std::vector<KernelUnion>& unions, const JoinPlan& plan, const Outlying& outlying) {
    const Clock::time_point start = beginStep(progress, "writing the STL file");
    // The body is moved by the whole units of its lowest corner.
    double lowest[3] = {0, 0, 0};
    bool any = false;
    GridPoint corner;
    if (lowestCorner(body, corner)) {
        lowest[0] = std::floor(static_cast<double>(corner.x) / 10000.0);
        lowest[1] = std::floor(static_cast<double>(corner.y) / 10000.0);
        lowest[2] = std::floor(static_cast<double>(corner.z) / 10000.0);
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
    StlStream stl;
    std::string error;
    if (!openStl(stl, options.stlPath, offset, error)) {
        failStep(progress, error);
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
    emitTriangles(body, stl);
    if (!closeStl(stl, error)) {
        failStep(progress, error);
        return false;
    }
    if (stl.collapsed != 0) {
        std::remove(options.stlPath);
        failStep(progress, collapsedText(stl, outlying));
        return false;
    }
    if (progress.shown) {
        std::fprintf(stderr, " (moved by %.0f,%.0f,%.0f)", offset[0], offset[1], offset[2]);
    }
    if (replayWatch != nullptr) {
        std::copy(offset, offset + 3, replayWatch->stlOffset);
    }
    endStep(progress, start);
    return true;
}

namespace {

// Adds the faces of a kernel union after those already there.
void appendUnionFaces(const BodyFaces& from, BodyFaces& to) {
    const auto points = static_cast<std::uint32_t>(to.points.size());
    const auto corners = static_cast<std::uint32_t>(to.loopCorners.size());
    const auto loops = static_cast<std::uint32_t>(to.loops.size());
    const auto faces = static_cast<std::uint32_t>(to.faces.size());
    to.points.insert(to.points.end(), from.points.begin(), from.points.end());
    for (std::uint32_t corner : from.loopCorners) {
        to.loopCorners.push_back(corner + points);
    }
    for (BodyLoop loop : from.loops) {
        loop.firstCorner += corners;
        to.loops.push_back(loop);
    }
    for (BodyFace face : from.faces) {
        face.firstLoop += loops;
        to.faces.push_back(face);
    }
    for (BodySolid solid : from.solids) {
        solid.firstFace += faces;
        to.solids.push_back(solid);
    }
}

}  // namespace

bool writeStep(const ReplayOptions& options, const Progress& progress, const DirectBody& body,
               const std::vector<KernelUnion>& unions, const JoinPlan& plan) {
    const Clock::time_point start = beginStep(progress, "writing the STEP file");
    BodyFaces faces;
    std::vector<JoinedFaces> joined;
    for (std::size_t g = 0; g < unions.size(); ++g) {
        if (plan.joined[g].faces == nullptr) {
            appendUnionFaces(unions[g].faces, faces);
        } else {
            joined.push_back(plan.joined[g]);
        }
    }
    appendFaces(body, faces, plan.bodyOfDirect, joined);
    std::string error;
    if (!writeStepFile(faces, options.stepPath, error, options.step)) {
        failStep(progress, error);
        return false;
    }
    endStep(progress, start);
    return true;
}

}  // namespace m2s::replay
