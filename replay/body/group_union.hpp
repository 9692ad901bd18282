// The union of a group of overlapping solids, as the exact union (prism_union.cpp) and the geometry
// kernel's (kernel/kernel_union.cpp) give it: its faces (solid by solid), its surface as triangles (nine
// coordinates each, turned outwards, each with the number of its face, counting the faces solid by solid
// as faces lists them), and its number of separate solids.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "body_faces.hpp"
#include "script_reader.hpp"

namespace m2s::replay {

struct KernelUnion {
    BodyFaces faces;
    std::vector<double> triangles;
    std::vector<std::uint32_t> triangleFaces;
    int solids = 0;
    std::vector<std::uint32_t> faceBlocks;  // the exact union's: each face's block
    // The kernel's: each face's blocks, those of face f from faceSourceStart[f] to faceSourceStart[f + 1]
    // in faceSources, as the kernel's record of its fuse gives them (none where it gives none).
    std::vector<std::uint32_t> faceSources;
    std::vector<std::uint32_t> faceSourceStart;
};

// The kernel's union of the solids of these blocks (each known to give a solid), where a program has the
// kernel: the faces where wantFaces, the triangles where wantTriangles; apart: faces in one plane that
// meet are left apart, each within one block's footprint. False with the reason when the kernel fails.
using KernelUnite = bool (*)(const std::vector<FaceBlock>& blocks, bool wantFaces, bool wantTriangles, bool apart,
                             KernelUnion& result, std::string& error);

}  // namespace m2s::replay
