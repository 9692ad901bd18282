// The shared helpers beneath the checks and the body: the exact product, which multiplies in 64 bits only
// where both factors are small enough, the nearest double to a wide integer, and the sort by a 64-bit key,
// which must give what a stable sort by that key gives, however the keys' bytes fall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "exact_predicates.hpp"
#include "key_sort.hpp"

namespace m2s::replay {
namespace {

Wide wideOfParts(std::int64_t high, std::uint64_t low) {
    return static_cast<Wide>(high) * (Wide{1} << 64) + static_cast<Wide>(low);
}

// Both sides of the 64-bit edge at 2^31, both signs, and far past it (a wide factor out to 2^84).
TEST(ExactProduct, IsExactOnEitherSideOfTheSixtyFourBitEdge) {
    struct ProductCase {
        Wide a;
        std::int64_t b;
        std::int64_t high;  // the exact product: high * 2^64 + low
        std::uint64_t low;
    };
    constexpr std::int64_t edge = std::int64_t{1} << 31;
    const ProductCase cases[] = {
        {edge - 1, edge - 1, 0, 0x3fffffff00000001u},
        {-edge, -edge, 0, 0x4000000000000000u},            // the largest the 64-bit way gives
        {-edge, edge - 1, -1, 0xc000000080000000u},
        {edge, edge, 0, 0x4000000000000000u},              // just past the edge: the wide way
        {edge, -edge, -1, 0xc000000000000000u},
        {2 * edge, 2 * edge, 1, 0},                        // past what 64 bits hold
        {-(edge + 1), edge - 1, -1, 0xc000000000000001u},
        {Wide{1} << 84, 3, 3 << 20, 0},
        {-(Wide{1} << 84), -(std::int64_t{1} << 40), std::int64_t{1} << 60, 0},
        {0, INT64_MIN, 0, 0},
        {-1, INT64_MIN, 0, 0x8000000000000000u},
    };
    for (const ProductCase& c : cases) {
        const Wide expected = wideOfParts(c.high, c.low);
        EXPECT_TRUE(product(c.a, c.b) == expected) << static_cast<double>(c.a) << " * " << c.b;
        EXPECT_TRUE(product(c.a, Wide{c.b}) == expected) << static_cast<double>(c.a) << " * " << c.b;
        EXPECT_TRUE(product(Wide{c.b}, c.a) == expected) << c.b << " * " << static_cast<double>(c.a);
        if (c.a >= INT64_MIN && c.a <= INT64_MAX) {
            EXPECT_TRUE(product(static_cast<std::int64_t>(c.a), c.b) == expected) << static_cast<double>(c.a) << " * " << c.b;
            EXPECT_TRUE(product(c.b, static_cast<std::int64_t>(c.a)) == expected) << c.b << " * " << static_cast<double>(c.a);
        }
    }
}

// Fractions compared without dividing: over one denominator, over others, and with products past 64 bits.
TEST(ExactFractions, CompareAsTheirValues) {
    struct FractionCase {
        Wide pNumerator, pDenominator, qNumerator, qDenominator;
        int order;  // -1: p below q, 0: equal, 1: above
    };
    constexpr Wide big = Wide{1} << 70;
    const FractionCase cases[] = {
        {5, 1, 5, 1, 0},
        {-5, 1, 4, 1, -1},
        {10, 4, 5, 2, 0},
        {7, 3, 9, 4, 1},                                 // 28 against 27
        {-7, 3, -9, 4, -1},
        {big, 3, big, 3, 0},
        {big + 1, 3, big, 3, 1},
        {big, (Wide{1} << 40) + 1, big - 1, Wide{1} << 40, -1},  // 2^110 against 2^110 + 2^70 - 2^40 - 1
        {3 * (Wide{1} << 40), 1 << 30, 3 << 10, 1, 0},
        {(Wide{1} << 31) + 1, 1 << 30, 2, 1, 1},
    };
    for (const FractionCase& c : cases) {
        const std::string shown = std::to_string(static_cast<double>(c.pNumerator)) + "/" +
                                  std::to_string(static_cast<double>(c.pDenominator));
        EXPECT_EQ(sameFraction(c.pNumerator, c.pDenominator, c.qNumerator, c.qDenominator), c.order == 0) << shown;
        EXPECT_EQ(lowerFraction(c.pNumerator, c.pDenominator, c.qNumerator, c.qDenominator), c.order < 0) << shown;
        EXPECT_EQ(lowerFraction(c.qNumerator, c.qDenominator, c.pNumerator, c.pDenominator), c.order > 0) << shown;
    }
}

// The nearest double, ties to even, on either side of the 64-bit edge.
TEST(NearestDouble, RoundsAsTheWideConversionDoes) {
    const Wide values[] = {0,
                           -1,
                           (Wide{1} << 53) + 1,   // a tie: to even, below
                           (Wide{1} << 53) + 3,   // a tie: to even, above
                           -((Wide{1} << 62) + (Wide{1} << 9) + 1),
                           INT64_MAX,
                           INT64_MIN,
                           Wide{INT64_MAX} + 1,
                           Wide{INT64_MIN} - 1,
                           (Wide{1} << 100) + (Wide{1} << 47)};
    const double expected[] = {0,
                               -1,
                               std::ldexp(1.0, 53),
                               std::ldexp(1.0, 53) + 4,
                               -(std::ldexp(1.0, 62) + 1024),  // 513 above 2^62, where the step is 1024
                               std::ldexp(1.0, 63),
                               -std::ldexp(1.0, 63),
                               std::ldexp(1.0, 63),
                               -std::ldexp(1.0, 63),
                               std::ldexp(1.0, 100)};          // a tie at a step of 2^48: to even
    for (std::size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        EXPECT_EQ(nearestDouble(values[i]), expected[i]) << i;
    }
}

struct Tagged {
    std::uint64_t key;
    std::uint32_t order;  // the place it was given in
};

// The keys of each case, in many items, against a stable sort by the same key.
TEST(KeySort, GivesTheStableOrderByKey) {
    struct SortCase {
        std::string name;
        std::size_t count;
        std::uint64_t (*key)(std::mt19937_64& random);
    };
    const SortCase cases[] = {
        {"empty", 0, [](std::mt19937_64& r) { return r(); }},
        {"short, compared", 40, [](std::mt19937_64& r) { return r() % 7; }},
        {"all keys equal", 1000, [](std::mt19937_64&) { return std::uint64_t{0x0123456789abcdef}; }},
        {"random over 64 bits", 5000, [](std::mt19937_64& r) { return r(); }},
        {"many repeats", 5000, [](std::mt19937_64& r) { return r() % 13; }},
        {"two vertex numbers", 5000,
         [](std::mt19937_64& r) { return (r() % 300) << 32 | (r() % 300); }},
        {"the highest byte only", 3000, [](std::mt19937_64& r) { return (r() % 256) << 56; }},
        {"a middle byte only", 3000, [](std::mt19937_64& r) { return (r() % 256) << 24 | 0xff00000000000000u; }},
    };
    for (const SortCase& c : cases) {
        std::mt19937_64 random(7);
        std::vector<Tagged> items(c.count);
        for (std::size_t i = 0; i < c.count; ++i) {
            items[i] = {c.key(random), static_cast<std::uint32_t>(i)};
        }
        std::vector<Tagged> expected = items;
        std::stable_sort(expected.begin(), expected.end(), [](const Tagged& p, const Tagged& q) { return p.key < q.key; });
        sortByKey(items, [](const Tagged& t) { return t.key; });
        ASSERT_EQ(items.size(), expected.size()) << c.name;
        for (std::size_t i = 0; i < items.size(); ++i) {
            ASSERT_EQ(items[i].key, expected[i].key) << c.name << " at " << i;
            ASSERT_EQ(items[i].order, expected[i].order) << c.name << " at " << i;
        }
    }
}

}  // namespace
}  // namespace m2s::replay
