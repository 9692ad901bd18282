// A disjoint-set forest over the numbers 0 to n - 1 (columns, squares of the plan, pieces of a face,
// solids): find halves the path as it goes, and a join makes the smaller root the root of both, so that
// each set's root is its smallest member and sets numbered by their roots come out the same on every run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace m2s::replay {

struct DisjointSets {
    std::vector<std::uint32_t> parent;  // a root is its own parent
};

// n sets of one member each.
inline DisjointSets disjointSets(std::size_t n) {
    DisjointSets sets;
    sets.parent.assign(n, 0);
    std::iota(sets.parent.begin(), sets.parent.end(), 0u);
    return sets;
}

// One more set of one member, numbered after the others.
inline std::uint32_t addSet(DisjointSets& sets) {
    const auto added = static_cast<std::uint32_t>(sets.parent.size());
    sets.parent.push_back(added);
    return added;
}

inline std::uint32_t findSet(DisjointSets& sets, std::uint32_t a) {
    while (sets.parent[a] != a) {
        sets.parent[a] = sets.parent[sets.parent[a]];
        a = sets.parent[a];
    }
    return a;
}

inline void joinSets(DisjointSets& sets, std::uint32_t a, std::uint32_t b) {
    a = findSet(sets, a);
    b = findSet(sets, b);
    if (a != b) {
        sets.parent[std::max(a, b)] = std::min(a, b);
    }
}

}  // namespace m2s::replay
