// What the numeric tests share: a fault handler that records instead of ending the run, and the values
// at the edges of the encoding that every operation meets.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/extended.hpp"
#include "support/extended_bits.hpp"

namespace m2s::testing {

struct FaultRecord {
    std::uint32_t last = 0;
    int count = 0;
};

inline FaultRecord& faultRecord() {
    static FaultRecord record;
    return record;
}

inline void recordFault(std::uint32_t number, const void*) {
    faultRecord().last = number;
    ++faultRecord().count;
}

// Installs the recording handler for one test and clears what an earlier operation left.
inline void startRecordingFaults() {
    setExtendedFaultHandler(recordFault);
    faultRecord() = FaultRecord{};
}

// The fault of the operation just done (0 when none), clearing it for the next one.
inline std::uint32_t takeFault() {
    const std::uint32_t number = faultRecord().last;
    faultRecord() = FaultRecord{};
    return number;
}

// Each of these and its negative: zeros, subnormals, the ends of the normal range, values where
// rounding and carries happen, infinities, NaNs and the encodings the x87 refuses.
inline std::vector<Extended> structuredValues() {
    std::vector<Extended> values;
    const std::uint64_t one = 0x8000000000000000u;
    const std::uint64_t ones = ~std::uint64_t{0};
    const Extended positives[] = {
        {0x0000, 0},                      // zero
        {0x0000, 1},                      // smallest subnormal
        {0x0000, 2},
        {0x0000, 3},
        {0x0000, 0x7FFFFFFFFFFFFFFFu},    // largest subnormal
        {0x0000, 0x4000000000000000u},
        {0x0000, one},                    // pseudo-denormal
        {0x0001, one},                    // smallest normal
        {0x0001, one | 1u},
        {0x0001, ones},
        {0x0002, one},
        {0x003F, one},
        {0x0040, ones},
        {0x3FBF, one},                    // 2^-64
        {0x3FC0, one},
        {0x3FFE, one},                    // 0.5
        {0x3FFE, ones},
        {0x3FFF, one},                    // 1
        {0x3FFF, one | 1u},
        {0x3FFF, ones},
        {0x4000, one},                    // 2
        {0x4000, 0xC000000000000000u},    // 3
        {0x4000, 0xA000000000000000u},    // 2.5
        {0x3FFF, 0xC000000000000000u},    // 1.5
        {0x403E, ones},                   // 2^64 - 1
        {0x403E, one},                    // 2^63
        {0x403D, ones},
        {0x403F, one},                    // 2^64
        {0x3FFD, 0xCCCCCCCCCCCCCCCDu},    // 0.2 rounded
        {0x4002, 0xA000000000000000u},    // 10
        {0x7FFE, ones},                   // the largest finite value
        {0x7FFE, ones - 1},
        {0x7FFE, one},
        {0x7FFD, ones},
        {0x7FFF, one},                    // infinity
        {0x7FFF, 0xC000000000000000u},    // quiet NaN
        {0x7FFF, 0xC000000000000001u},
        {0x7FFF, 0x8000000000000001u},    // signalling NaN
        {0x7FFF, 0xA000000000000000u},
        {0x7FFF, 0},                      // pseudo-infinity
        {0x7FFF, 0x4000000000000000u},    // pseudo-NaN
        {0x3FFF, 0x4000000000000000u},    // unnormal
        {0x0001, 0},                      // unnormal zero
    };
    for (const Extended v : positives) {
        values.push_back(v);
        values.push_back(Extended{static_cast<std::uint16_t>(v.signExponent | 0x8000), v.significand});
    }
    return values;
}

}  // namespace m2s::testing
