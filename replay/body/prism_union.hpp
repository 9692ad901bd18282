// The union of solids whose footprints overlap, built exactly in plain C++: what the direct body cannot
// build (a face above others, a face written twice or turned over, neighbours meeting at other heights,
// blocks of another shape).
//
// Input: the blocks, each known to give a solid, with their numbers on the 0.0001 grid.
// Output: the union's faces solid by solid with shared corners (for the STEP writer), its surface as
// outward triangles with their face numbers (for the STL writer), and its number of separate solids, in
// the same record the kernel's union fills. The surface is closed (every directed edge met by its
// reverse as often as it runs), turned outwards, and no two triangles meet other than at a shared edge
// or corner. Corners on the grid come out exactly as units / 10000; the others are rounded to the
// nearest double only there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "group_union.hpp"
#include "script_reader.hpp"

namespace m2s::replay {

// False with the reason where a block's numbers are off the grid (only in a script edited by hand).
// touching: corners of solids outside the group (on the grid) that may lie on the union's walls, where a
// solid beside it touches it at a point: each becomes a corner of the union's surface where it lies on it.
// keep, where given, one per block: the solids of blocks with keep 0 only take their part away from the
// others' faces and give no faces of their own (a joined group's outer ring, which the direct body
// builds). The surface is then closed only together with theirs: a shell left open is never a cavity.
// With threads, a large group's faces are cut in two halves side by side.
bool unionOfPrisms(const std::vector<FaceBlock>& blocks, KernelUnion& result, std::string& error,
                   const std::vector<GridPoint>& touching = {}, const std::vector<std::uint8_t>& keep = {},
                   bool threads = false);

}  // namespace m2s::replay
