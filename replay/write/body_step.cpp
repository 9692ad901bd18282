// The body as a STEP file, its faces gathered solid by solid.
#include "body_step.hpp"

#include <cstdint>

#include "body_mesh.hpp"

namespace m2s::replay {
namespace {

// Adds the faces of a kernel union after those already there.
void appendUnionFaces(const BodyFaces& from, BodyFaces& to) {
    // The sizes taken before appending become offsets, because the indices in from refer to its
    // own arrays; with 100 points already in to, from's corner index 3 becomes 103.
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
    // Counted before the loop so that voidOf, an index of another solid in from, moves into to's
    // numbering; UINT32_MAX marks no enclosing solid and is left unshifted.
    const auto solids = static_cast<std::uint32_t>(to.solids.size());
    for (BodySolid solid : from.solids) {
        solid.firstFace += faces;
        if (solid.voidOf != UINT32_MAX) {
            solid.voidOf += solids;
        }
        to.solids.push_back(solid);
    }
}

}  // namespace

bool writeBodyStep(const char* path, const DirectBody& body, const std::vector<KernelUnion>& unions,
                   const JoinPlan& plan, const StepFileOptions& options, std::string& error) {
    BodyFaces faces;
    std::vector<JoinedFaces> joined;
    // plan.joined needs an entry for every union. Unions whose entry has faces are not copied raw;
    // they go to appendFaces, together with the direct body.
    for (std::size_t g = 0; g < unions.size(); ++g) {
        if (plan.joined[g].faces == nullptr) {
            appendUnionFaces(unions[g].faces, faces);
        } else {
            joined.push_back(plan.joined[g]);
        }
    }
    appendFaces(body, faces, plan.bodyOfDirect, joined);
    return writeStepFile(faces, path, error, options);
}

}  // namespace m2s::replay
