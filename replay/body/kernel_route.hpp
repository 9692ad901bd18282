// What the replay asks of the geometry kernel, where it is built with one: the per-face replay of
// --kernel, and the union of the solids whose footprints overlap, which the direct body cannot build.
// Built without the kernel (no_kernel.cpp), kernelAvailable() is false and the rest is never called.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "body_faces.hpp"
#include "script_reader.hpp"

namespace m2s::replay {

struct ReplayOptions;

bool kernelAvailable();

// The whole replay in the kernel, as --kernel asks: every face's solid built by the kernel, fused and
// written by it. Returns the exit status; prints the report and the summary itself.
int runKernelReplay(const ReplayOptions& options);

// The union of the solids of these blocks (each known to give a solid), built and fused by the kernel:
// its faces (points as the kernel computed them, solid by solid), its surface as triangles (nine
// coordinates each, turned outwards, each with the number of its face, counting the faces solid by solid
// as faces lists them), and its number of separate solids. Apart: faces in one plane that meet are left
// apart, each within one block's footprint. False with the reason when the kernel fails.
struct KernelUnion {
    BodyFaces faces;
    std::vector<double> triangles;
    std::vector<std::uint32_t> triangleFaces;
    int solids = 0;
    std::vector<std::uint32_t> faceBlocks;  // each face's block, where the union knows it (not the kernel's)
};
bool unionInKernel(const std::vector<FaceBlock>& blocks, bool wantFaces, bool wantTriangles, bool apart,
                   KernelUnion& result, std::string& error);

}  // namespace m2s::replay
