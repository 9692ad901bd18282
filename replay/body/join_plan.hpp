// How the unions of overlapping solids meet the direct body.
//
// Input: the direct body (its groups of overlapping solids) and each group's union.
// Output: per union, the faces kept where it is joined to the direct body (empty for a union that stands
// apart); the body each of the direct body's solids joins; the number of separate bodies in all.
#pragma once

#include <cstdint>
#include <vector>

#include "body_mesh.hpp"
#include "direct_body.hpp"
#include "group_union.hpp"

namespace m2s::replay {

// How the kernel's unions meet the direct body: of a joined union, the faces over the columns it unites
// for itself are kept, those over the columns the direct body builds too are left out; and every solid,
// the direct body's and the unions', belongs to a body.
struct JoinPlan {
    std::vector<JoinedFaces> joined;      // per union; kept empty for a union that stands apart
    std::vector<std::uint32_t> bodyOfDirect;
    long long bodies = 0;
};

JoinPlan planJoin(const DirectBody& body, const std::vector<KernelUnion>& unions);

}  // namespace m2s::replay
