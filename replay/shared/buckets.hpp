// Items sorted into numbered buckets, all in one array (compressed rows): bucket b holds items[first[b]]
// up to items[first[b + 1]], in the order they were given. The columns at each plan vertex, the
// footprints in each cell of a grid, the contacts of each column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace m2s::replay {

struct Buckets {
    std::vector<std::uint32_t> first;  // one more than there are buckets
    std::vector<std::uint32_t> items;
};

// count buckets filled in two passes over the same entries: forEach(add) calls add(bucket, item) once
// for each entry, the same entries in the same order both times.
template <typename ForEach>
Buckets bucketsOf(std::size_t count, ForEach forEach) {
    Buckets b;
    b.first.assign(count + 1, 0);
    forEach([&b](std::size_t bucket, std::uint32_t /*item*/) { ++b.first[bucket + 1]; });
    std::partial_sum(b.first.begin(), b.first.end(), b.first.begin());
    b.items.resize(b.first[count]);
    std::vector<std::uint32_t> filled(b.first.begin(), b.first.end() - 1);
    forEach([&b, &filled](std::size_t bucket, std::uint32_t item) { b.items[filled[bucket]++] = item; });
    return b;
}

}  // namespace m2s::replay
