// Scaling by powers of ten, as number reading and writing use it: which factors of the table are taken
// in which order, the ends of the range, and the exact integer that a token's digits give before it is
// scaled.
#include <gtest/gtest.h>

#include <cstdint>

#include "numeric/extended.hpp"
#include "numeric/powers_of_ten.hpp"
#include "numeric_test_support.hpp"

namespace m2s {
namespace {

using testing::hex;
using testing::sameBits;
using testing::startRecordingFaults;
using testing::takeFault;

// The factors: n mod 32 always, then the multiple of 32 and of 512 when they are not 0; dividing takes
// the same factors in the same order.
TEST(ScaleByPowerOfTen, TakesAtMostThreeFactorsInOrder) {
    startRecordingFaults();
    const Extended three = extendedFromInt(3);
    struct Case {
        std::int32_t n;
        std::uint32_t units, thirtyTwos, fiveTwelves;
    };
    for (const Case& c : {Case{5, 5, 0, 0}, Case{32, 0, 32, 0}, Case{37, 5, 32, 0}, Case{544, 0, 32, 512},
                          Case{4931, 3, 320, 4608}, Case{5119, 31, 480, 4608}}) {
        for (const bool down : {false, true}) {
            auto step = [down](Extended x, std::uint32_t k) {
                return down ? divide(x, powerOfTen(k)) : multiply(x, powerOfTen(k));
            };
            Extended expected = step(three, c.units);
            if (c.thirtyTwos != 0) expected = step(expected, c.thirtyTwos);
            if (c.fiveTwelves != 0) expected = step(expected, c.fiveTwelves);
            takeFault();
            const std::int32_t n = down ? -c.n : c.n;
            const Extended got = scaleByPowerOfTen(three, n);
            EXPECT_TRUE(sameBits(got, expected)) << n << ": " << hex(got) << ", want " << hex(expected);
        }
    }
}

TEST(ScaleByPowerOfTen, EndsOfTheRange) {
    startRecordingFaults();
    const Extended three = extendedFromInt(3);
    const Extended zero = extendedFromBits(0, 0);
    const Extended infinity = extendedFromBits(0x7FFF, 0x8000000000000000u);
    struct Case {
        const char* what;
        Extended x;
        std::int32_t n;
        Extended expected;
    };
    const Case cases[] = {
        {"n = 0 leaves x as it is, even an unnormal", extendedFromBits(0x4000, 0x4000000000000000u), 0,
         extendedFromBits(0x4000, 0x4000000000000000u)},
        {"from 10^5120 up: infinity", three, 5120, infinity},
        {"even for a zero", zero, 5120, infinity},
        {"and for a negative value", negate(three), 99999, infinity},
        {"from 10^-5120 down: zero", three, -5120, zero},
        {"and for a negative value", negate(three), -99999, zero},
    };
    for (const Case& c : cases) {
        const Extended got = scaleByPowerOfTen(c.x, c.n);
        EXPECT_TRUE(sameBits(got, c.expected)) << c.what << ": " << hex(got);
        EXPECT_EQ(takeFault(), 0u) << c.what;
    }
    const Extended tiny = scaleByPowerOfTen(extendedFromInt(1), -4940);  // below the normal range, silently
    EXPECT_EQ(tiny.signExponent, 0u) << hex(tiny);
    EXPECT_NE(tiny.significand, 0u);
    EXPECT_EQ(takeFault(), 0u);
    // A product beyond the largest finite value is the overflow fault (masked here: an infinity).
    EXPECT_TRUE(sameBits(scaleByPowerOfTen(three, 4932), infinity));
    EXPECT_EQ(takeFault(), faultOverflow);
}

TEST(ExtendedFromUnsigned, EveryIntegerExactly) {
    struct Case {
        std::uint64_t value;
        Extended expected;
    };
    const Case cases[] = {
        {0, extendedFromBits(0, 0)},
        {1, extendedFromBits(0x3FFF, 0x8000000000000000u)},
        {10, extendedFromBits(0x4002, 0xA000000000000000u)},
        {0x8000000000000000u, extendedFromBits(0x403E, 0x8000000000000000u)},
        {0xFFFFFFFFFFFFFFFFu, extendedFromBits(0x403E, 0xFFFFFFFFFFFFFFFFu)},  // beyond a double's 53 bits
        {9999999999999999999u, extendedFromBits(0x403E, 0x8AC7230489E7FFFFu)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameBits(extendedFromUnsigned(c.value), c.expected)) << c.value;
    }
    for (const std::int32_t value : {1, 7, 65536, 2147483647}) {
        EXPECT_TRUE(sameBits(extendedFromUnsigned(static_cast<std::uint64_t>(value)), extendedFromInt(value)));
    }
    static_assert(extendedFromUnsigned(3).significand == 0xC000000000000000u);  // usable in constants
}

}  // namespace
}  // namespace m2s
