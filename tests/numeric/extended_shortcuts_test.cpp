// The inline shortcuts against the general operations they stand in for: on every pair of edge values
// and on many random normal values, each gives the general operation's bits and fault, addExactly
// applies only where it gives add's bits and otherwise leaves the sum alone, and the comparison of two
// normal values by their bits answers as isGreater does. Runs on every host.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "numeric/extended.hpp"
#include "numeric/extended_shortcuts.hpp"
#include "numeric_test_support.hpp"
#include "support/test_random.hpp"

namespace m2s::testing {
namespace {

// The explicit integer bit of the 64-bit significand.
constexpr std::uint64_t top = 0x8000000000000000u;

// In these cases only a nonzero exponent below 0x7FFF with the integer bit set is normal; a set
// integer bit under exponent 0 (pseudo-denormal), a clear one under a nonzero exponent (unnormal)
// and every all-ones exponent are not.
TEST(ExtendedShortcuts, IsNormalByEncoding) {
    struct Case {
        const char* name;
        Extended value;
        bool normal;
    };
    const Case cases[] = {
        {"1", extendedFromBits(0x3FFF, top), true},
        {"-1", extendedFromBits(0xBFFF, top), true},
        {"the smallest normal", extendedFromBits(0x0001, top), true},
        {"the largest finite", extendedFromBits(0x7FFE, ~std::uint64_t{0}), true},
        {"+0", extendedFromBits(0x0000, 0), false},
        {"-0", extendedFromBits(0x8000, 0), false},
        {"a subnormal", extendedFromBits(0x0000, 1), false},
        {"a pseudo-denormal", extendedFromBits(0x0000, top), false},
        {"an unnormal", extendedFromBits(0x3FFF, 0x4000000000000000u), false},
        {"an unnormal zero", extendedFromBits(0x0001, 0), false},
        {"an infinity", extendedFromBits(0x7FFF, top), false},
        {"a quiet NaN", extendedFromBits(0xFFFF, 0xC000000000000000u), false},
        {"a pseudo-infinity", extendedFromBits(0x7FFF, 0), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isNormal(c.value), c.normal) << c.name;
    }
}

// The result and fault of one operation; faults are recorded, not ended on.
struct Outcome {
    Extended value;
    std::uint32_t fault;
};

// The leading takeFault drops any fault left pending, so the one paired with the value was raised
// by operation alone.
template <typename Operation>
Outcome outcomeOf(Operation operation) {
    takeFault();
    const Extended value = operation();
    return Outcome{value, takeFault()};
}

// Bits and fault are checked in one expectation, so a failure prints both outcomes side by side.
void expectSameOutcome(Outcome quick, Outcome general, const char* what, Extended a, Extended b) {
    EXPECT_TRUE(sameBits(quick.value, general.value) && quick.fault == general.fault)
        << what << " " << hex(a) << " " << hex(b) << ": " << hex(quick.value) << " fault " << quick.fault
        << " instead of " << hex(general.value) << " fault " << general.fault;
}

// Every shortcut on one pair of operands, against the general operation.
void expectShortcutsAgree(Extended a, Extended b) {
    expectSameOutcome(outcomeOf([&] { return addQuick(a, b); }), outcomeOf([&] { return add(a, b); }), "addQuick", a,
                      b);
    expectSameOutcome(outcomeOf([&] { return subtractQuick(a, b); }), outcomeOf([&] { return subtract(a, b); }),
                      "subtractQuick", a, b);

    // Clears any pending fault, so equalFault is isEqual's own; the takeFault inside the
    // expectation then reads isEqualQuick's.
    takeFault();
    const bool equal = isEqual(a, b);
    const std::uint32_t equalFault = takeFault();
    const bool equalQuick = isEqualQuick(a, b);
    EXPECT_TRUE(equalQuick == equal && takeFault() == equalFault) << "isEqualQuick " << hex(a) << " " << hex(b);

    // A marker in sum; when addExactly returns false, sum must still hold it.
    const Extended untouched = extendedFromBits(0x1234, 0x5678);
    Extended sum = untouched;
    if (addExactly(a, b, sum)) {
        const Outcome general = outcomeOf([&] { return add(a, b); });
        // An applied shortcut must give add's bits, and add must have raised no fault there.
        EXPECT_TRUE(sameBits(sum, general.value) && general.fault == 0)
            << "addExactly " << hex(a) << " " << hex(b) << ": " << hex(sum) << " instead of " << hex(general.value);
    } else {
        EXPECT_TRUE(sameBits(sum, untouched)) << "addExactly stood aside but wrote " << hex(a) << " " << hex(b);
    }

    // isAboveNormal is only required to agree for pairs of normal values.
    if (isNormal(a) && isNormal(b)) {
        EXPECT_EQ(isAboveNormal(a, b), isGreater(a, b)) << "isAboveNormal " << hex(a) << " " << hex(b);
    }
}

// Each ordered pair, a with itself included.
TEST(ExtendedShortcuts, EveryPairOfEdgeValuesAgreesWithTheGeneralOperations) {
    startRecordingFaults();
    const std::vector<Extended> values = structuredValues();
    for (const Extended a : values) {
        for (const Extended b : values) {
            expectShortcutsAgree(a, b);
        }
    }
}

// Normal values a few binades apart: many sums are exact (the shortcut applies) and many are not.
TEST(ExtendedShortcuts, RandomNormalPairsAgreeWithTheGeneralOperations) {
    startRecordingFaults();
    Random random;
    int exact = 0;
    for (int i = 0; i < 200000; ++i) {
        const int exponent = static_cast<int>(random.below(80)) - 40;
        const Extended a = random.normalNear(exponent);
        const Extended b = random.normalNear(exponent - static_cast<int>(random.below(70)));
        Extended sum{};
        exact += addExactly(a, b, sum) ? 1 : 0;
        expectShortcutsAgree(a, b);
        expectShortcutsAgree(b, a);
        // a with itself adds a carrying doubling and a subtraction that cancels to zero.
        expectShortcutsAgree(a, a);
        // Stops at the first failing iteration, so one bad pair does not repeat its messages
        // 200000 times.
        if (::testing::Test::HasFailure()) {
            return;  // one pair's messages are enough
        }
    }
    // 20000 is a tenth of the 200000 pairs.
    EXPECT_GT(exact, 20000);  // the shortcut is taken often enough to be tried
}

TEST(ExtendedShortcuts, AddExactlyAtItsEdges) {
    struct Case {
        const char* name;
        Extended a, b;
        bool applies;
    };
    // Traced cases: 2^63 + 1 needs exactly 64 significant bits and fits, while 2^64 + 1 needs 65
    // and does not. Smallest normal times (1 + 2^-63) minus smallest normal leaves a subnormal, so
    // addExactly stands aside.
    const Case cases[] = {
        {"1 + 1 carries a 0 bit out", extendedFromBits(0x3FFF, top), extendedFromBits(0x3FFF, top), true},
        {"a carry that drops a 1 bit", extendedFromBits(0x3FFF, ~std::uint64_t{0}), extendedFromBits(0x3FFF, top), false},
        {"x - x is +0", extendedFromBits(0x4005, 0xC90FDAA22168C235u), extendedFromBits(0xC005, 0xC90FDAA22168C235u), true},
        {"-x + x is +0", extendedFromBits(0xC005, 0xC90FDAA22168C235u), extendedFromBits(0x4005, 0xC90FDAA22168C235u), true},
        {"152.25 - 1.5 keeps its exponent", extendedFromBits(0x4006, 0x9840000000000000u), extendedFromBits(0xBFFF, 0xC000000000000000u), true},
        {"the smaller one's last bit below", extendedFromBits(0x4006, 0x9840000000000001u), extendedFromBits(0x3FFF, 0xC000000000000001u), false},
        {"63 places apart, fitting", extendedFromBits(0x403E, top), extendedFromBits(0x3FFF, top), true},
        {"64 places apart", extendedFromBits(0x403F, top), extendedFromBits(0x3FFF, top), false},
        {"cancelling down to a normal", extendedFromBits(0x3FFF, 0x8000000000000003u), extendedFromBits(0xBFFF, top), true},
        {"cancelling down to a subnormal", extendedFromBits(0x0001, 0x8000000000000001u), extendedFromBits(0x8001, top), false},
        {"a carry out of the largest exponent", extendedFromBits(0x7FFE, top), extendedFromBits(0x7FFE, top), false},
        {"the largest exponent, no carry", extendedFromBits(0x7FFE, top), extendedFromBits(0x7FFD, top), true},
        {"a zero", extendedFromBits(0, 0), extendedFromBits(0x3FFF, top), false},
        {"a subnormal", extendedFromBits(0, 1), extendedFromBits(0x3FFF, top), false},
        {"an unnormal", extendedFromBits(0x3FFF, 0x4000000000000000u), extendedFromBits(0x3FFF, top), false},
        {"an infinity", extendedFromBits(0x7FFF, top), extendedFromBits(0x3FFF, top), false},
        {"a NaN", extendedFromBits(0x7FFF, 0xC000000000000000u), extendedFromBits(0x3FFF, top), false},
    };
    for (const Case& c : cases) {
        // Each case runs in both operand orders, and addExactly must answer the same either way.
        for (const bool swapped : {false, true}) {
            const Extended a = swapped ? c.b : c.a;
            const Extended b = swapped ? c.a : c.b;
            // The marker is reset for each order, so a write in the first order cannot hide a
            // second one.
            Extended sum = extendedFromBits(0x1234, 0x5678);
            EXPECT_EQ(addExactly(a, b, sum), c.applies) << c.name;
            if (c.applies) {
                EXPECT_TRUE(sameBits(sum, add(a, b))) << c.name << ": " << hex(sum) << " instead of " << hex(add(a, b));
            } else {
                EXPECT_TRUE(sameBits(sum, extendedFromBits(0x1234, 0x5678))) << c.name;
            }
        }
    }
}

}  // namespace
}  // namespace m2s::testing
