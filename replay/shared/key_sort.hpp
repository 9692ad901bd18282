// Items sorted by a 64-bit key, stably (items of equal keys keep their order), a byte of the key at a
// time from the lowest: a pass over the items per byte in place of some twenty comparisons per item, and
// no pass for a byte that every key shares (the high bytes of small numbers). The edges between plan
// vertices, keyed by their two ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace m2s::replay {

template <typename Item, typename KeyOf>
void sortByKey(std::vector<Item>& items, KeyOf keyOf) {
    const std::size_t n = items.size();
    // A short run is sorted as quickly by comparing, without the passes' fixed cost.
    constexpr std::size_t shortest = 256;
    if (n < shortest) {
        std::stable_sort(items.begin(), items.end(),
                         [&keyOf](const Item& p, const Item& q) { return keyOf(p) < keyOf(q); });
        return;
    }
    constexpr unsigned bytes = 8;
    std::vector<std::size_t> counts(bytes * 256, 0);
    for (const Item& item : items) {
        const std::uint64_t key = keyOf(item);
        for (unsigned b = 0; b < bytes; ++b) {
            ++counts[256 * b + ((key >> (8 * b)) & 0xFF)];
        }
    }
    std::vector<Item> moved;
    for (unsigned b = 0; b < bytes; ++b) {
        std::size_t* count = counts.data() + 256 * b;
        if (count[(keyOf(items[0]) >> (8 * b)) & 0xFF] == n) {
            continue;  // every key has this byte
        }
        if (moved.empty()) {
            moved.resize(n);
        }
        std::size_t start = 0;
        for (unsigned d = 0; d < 256; ++d) {
            const std::size_t c = count[d];
            count[d] = start;
            start += c;
        }
        for (const Item& item : items) {
            moved[count[(keyOf(item) >> (8 * b)) & 0xFF]++] = item;
        }
        items.swap(moved);
    }
}

}  // namespace m2s::replay
