// Plan points found by their place: an open-addressed table over whole-unit coordinates (x, y), each
// slot the point's number + 1 (0 where free), kept at most half full. The plan vertices that the
// footprints' corners are welded into.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace m2s::replay {

constexpr std::uint32_t noPoint = 0xFFFFFFFFu;

// The first slot to try for (x, y) in a table of mask + 1 slots (a power of two).
inline std::size_t pointSlot(std::int64_t x, std::int64_t y, std::size_t mask) {
    std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15u ^ static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Fu;
    h ^= h >> 29;
    return static_cast<std::size_t>(h) & mask;
}

// The number of the point at (x, y), noPoint where there is none.
inline std::uint32_t findPoint(const std::vector<std::uint32_t>& table, const std::vector<std::int64_t>& pointX,
                               const std::vector<std::int64_t>& pointY, std::int64_t x, std::int64_t y) {
    if (table.empty()) {
        return noPoint;
    }
    const std::size_t mask = table.size() - 1;
    for (std::size_t slot = pointSlot(x, y, mask);; slot = (slot + 1) & mask) {
        const std::uint32_t held = table[slot];
        if (held == 0) {
            return noPoint;
        }
        if (pointX[held - 1] == x && pointY[held - 1] == y) {
            return held - 1;
        }
    }
}

// The number of the point at (x, y), added after the others where there is none yet.
inline std::uint32_t pointAt(std::vector<std::uint32_t>& table, std::vector<std::int64_t>& pointX,
                             std::vector<std::int64_t>& pointY, std::int64_t x, std::int64_t y) {
    if (2 * (pointX.size() + 1) > table.size()) {
        std::vector<std::uint32_t> grown(std::max<std::size_t>(1024, 2 * table.size()), 0);
        for (std::uint32_t v = 0; v < pointX.size(); ++v) {
            std::size_t slot = pointSlot(pointX[v], pointY[v], grown.size() - 1);
            while (grown[slot] != 0) {
                slot = (slot + 1) & (grown.size() - 1);
            }
            grown[slot] = v + 1;
        }
        table.swap(grown);
    }
    const std::size_t mask = table.size() - 1;
    for (std::size_t slot = pointSlot(x, y, mask);; slot = (slot + 1) & mask) {
        const std::uint32_t held = table[slot];
        if (held == 0) {
            pointX.push_back(x);
            pointY.push_back(y);
            table[slot] = static_cast<std::uint32_t>(pointX.size());
            return static_cast<std::uint32_t>(pointX.size() - 1);
        }
        if (pointX[held - 1] == x && pointY[held - 1] == y) {
            return held - 1;
        }
    }
}

}  // namespace m2s::replay
