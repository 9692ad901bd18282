// Extended against a second, independent implementation: the host's x87 unit, where long double is the
// 80-bit format. Every result is compared bit for bit, and whether a fault was raised is compared with
// the hardware's exception flags (the host runs with every exception masked, so its results are the
// masked responses that our operations deliver when the fault handler returns). Elsewhere the tests
// are skipped.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "numeric/extended.hpp"
#include "numeric/extended_shortcuts.hpp"
#include "numeric_test_support.hpp"
#include "support/test_random.hpp"

namespace m2s::testing {
namespace {

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
// Defined only where long double has a 64-bit significand and the target is x86, which together
// mean the x87 80-bit format; every test that needs the host checks this through SKIP_UNLESS_X87.
#define M2S_HOST_X87 1
#endif

struct Outcome {
    Extended value;
    std::uint32_t fault;  // 0, or the run-time error number the operation raised
};

// sameBits compares the encodings, so NaN payloads, signed zeros and unnormal forms must match
// exactly, not just compare equal as values.
bool operator==(Outcome a, Outcome b) { return sameBits(a.value, b.value) && a.fault == b.fault; }

// Prints the bits, plus the fault number only when one was raised.
std::string describe(Outcome o) { return hex(o.value) + (o.fault != 0 ? " fault " + std::to_string(o.fault) : ""); }

// addQuick and subtractQuick stand for the sums with their inline shortcut; the host has only one way.
enum class Operation : std::uint8_t { add, subtract, multiply, divide, roundToIntegral, addQuick, subtractQuick };

// The first takeFault discards any fault left pending, so the one returned with the value belongs
// to this call alone.
Outcome viaExtended(Operation op, Extended a, Extended b) {
    takeFault();
    Extended value{};
    switch (op) {
        case Operation::add: value = add(a, b); break;
        case Operation::subtract: value = subtract(a, b); break;
        case Operation::multiply: value = multiply(a, b); break;
        case Operation::divide: value = divide(a, b); break;
        case Operation::roundToIntegral: value = roundToIntegral(a); break;
        case Operation::addQuick: value = addQuick(a, b); break;
        case Operation::subtractQuick: value = subtractQuick(a, b); break;
    }
    return Outcome{value, takeFault()};
}

#if defined(M2S_HOST_X87)

// Lays the significand into the low 8 bytes and the sign and exponent into the next 2, which is
// the x87 byte order on these little-endian targets. Any padding bytes beyond the 10 are zeroed
// first, so they are always the same.
long double toHost(Extended a) {
    long double x = 0;
    std::memset(&x, 0, sizeof x);
    std::memcpy(&x, &a.significand, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&x) + 8, &a.signExponent, 2);
    return x;
}

// The inverse of toHost; the padding bytes of x are not read.
Extended fromHost(long double x) {
    Extended a{};
    std::memcpy(&a.significand, &x, 8);
    std::memcpy(&a.signExponent, reinterpret_cast<const unsigned char*>(&x) + 8, 2);
    return a;
}

// Only one fault can be reported, so the order of these tests sets the priority: invalid before
// division by zero before overflow. Underflow and inexact are never reported as faults.
std::uint32_t hostFault() {
    const int flags = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    if ((flags & FE_INVALID) != 0) return faultInvalidOperation;
    if ((flags & FE_DIVBYZERO) != 0) return faultDivisionByZero;
    if ((flags & FE_OVERFLOW) != 0) return faultOverflow;
    return 0;
}

// Volatile operands and result keep the compiler from folding or moving the operation past the flag
// test; the 80-bit loads and stores themselves never raise anything.
Outcome viaHardware(Operation op, Extended a, Extended b) {
    // Clearing the flags after the loads and before the operation means only the operation itself
    // can set them.
    volatile long double x = toHost(a);
    volatile long double y = toHost(b);
    volatile long double r = 0;
    std::feclearexcept(FE_ALL_EXCEPT);
    switch (op) {
        case Operation::add:
        // Both forms of each sum map to the one host addition, so the quick forms are held to the
        // same bits.
        case Operation::addQuick: r = x + y; break;
        case Operation::subtract:
        case Operation::subtractQuick: r = x - y; break;
        case Operation::multiply: r = x * y; break;
        case Operation::divide: r = x / y; break;
        case Operation::roundToIntegral: {
            long double v = x;
            // FRNDINT rounds the top of the stack, which the "t" constraint names, using the
            // current rounding mode; SKIP_UNLESS_X87 has required round-to-nearest.
            __asm__ volatile("frndint" : "+t"(v));
            r = v;
            break;
        }
    }
    // Read right after the operation, before fromHost, whose byte copies touch no flags.
    const std::uint32_t fault = hostFault();
    return Outcome{fromHost(r), fault};
}

// The comparisons: FCOMI for the ordered ones, FUCOMI for equality, flags read straight off EFLAGS.
struct HostComparison {
    // The comparison's three EFLAGS results: CF for below, ZF for equal, PF for unordered.
    bool below;
    bool equal;
    bool unordered;
    std::uint32_t fault;
};

// x and y are loaded so that st(0) = x and st(1) = y; FCOMIP/FUCOMIP compares them and pops, and
// FSTP pops y. FCOMI raises invalid for any NaN, while FUCOMI raises it only for a signaling NaN,
// so quiet selects the equality form.
HostComparison compareOnHost(Extended a, Extended b, bool quiet) {
    const long double x = toHost(a);
    const long double y = toHost(b);
    unsigned char below = 0;
    unsigned char zero = 0;
    unsigned char parity = 0;
    std::feclearexcept(FE_ALL_EXCEPT);
    if (quiet) {
        __asm__ volatile(
            "fldt %4\n\tfldt %3\n\tfucomip %%st(1), %%st\n\tfstp %%st(0)\n\tsetb %0\n\tsete %1\n\tsetp %2"
            : "=q"(below), "=q"(zero), "=q"(parity)
            : "m"(x), "m"(y)
            : "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)", "cc");
    } else {
        __asm__ volatile(
            "fldt %4\n\tfldt %3\n\tfcomip %%st(1), %%st\n\tfstp %%st(0)\n\tsetb %0\n\tsete %1\n\tsetp %2"
            : "=q"(below), "=q"(zero), "=q"(parity)
            : "m"(x), "m"(y)
            : "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)", "cc");
    }
    const std::uint32_t fault = hostFault();
    // An unordered result sets CF, ZF and PF together, so parity is tested first; otherwise a NaN
    // would read as both below and equal.
    if (parity != 0) return HostComparison{false, false, true, fault};
    return HostComparison{below != 0, zero != 0, false, fault};
}

// FXAM's class of the value: C3 C2 C0 = 0 1 0 is a normal finite number.
bool hostClassifiesNormal(Extended a) {
    const long double x = toHost(a);
    std::uint16_t status = 0;
    // FXAM sets C3, C2 and C0 (bits 14, 10 and 8 of the status word) by class; the result is read
    // with FNSTSW into AX, and then the loaded value is popped.
    __asm__ volatile("fldt %1\n\tfxam\n\tfnstsw %0\n\tfstp %%st(0)"
                     : "=a"(status)
                     : "m"(x)
                     : "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)", "cc");
    // The mask keeps C3, C2 and C0; only C2 set means normal. C1 (the sign) is ignored.
    return (status & 0x4500) == 0x0400;
}

// Whether the host's sum needed no rounding: its inexact flag stays clear.
bool hostAddsExactly(Extended a, Extended b) {
    // Volatile keeps the addition from being folded or moved past the flag test, as in
    // viaHardware.
    volatile long double x = toHost(a);
    volatile long double y = toHost(b);
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile long double r = x + y;
    static_cast<void>(r);
    return std::fetestexcept(FE_INEXACT) == 0;
}

// FNSTCW stores the control word; bits 8 and 9 are precision control and bits 10 and 11 are
// rounding control.
bool hostIsExtendedPrecision() {
    std::uint16_t control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return (control & 0x0F00) == 0x0300;  // precision 64 bits, rounding to nearest
}

// Skips when the x87 is not at 64-bit precision with round-to-nearest, and otherwise sets the C
// library rounding mode to nearest, so both sides round the same way.
#define SKIP_UNLESS_X87()                                                           \
    do {                                                                            \
        if (!hostIsExtendedPrecision()) GTEST_SKIP() << "x87 not in extended mode"; \
        std::fesetround(FE_TONEAREST);                                              \
    } while (false)

#else

// Never reached, because every test skips first without x87, but it keeps viaHardware's callers
// compiling on every host.
Outcome viaHardware(Operation, Extended, Extended) { return Outcome{}; }

#define SKIP_UNLESS_X87() GTEST_SKIP() << "the host's long double is not the x87 80-bit format"

#endif

// Operands drawn across the whole encoding space, biased towards where arithmetic goes wrong.
std::uint64_t randomSignificand(Random& rng) {
    // Every case keeps the top (integer) bit set; for case 3 the shift is at most 63, so the
    // leading one survives.
    const std::uint64_t bits = rng.next();
    switch (rng.below(10)) {
        case 0: return ~std::uint64_t{0};                               // all ones
        case 1: return 0x8000000000000000u;                             // a power of two
        case 2: return 0x8000000000000000u | (bits & 0xFFu);            // just above one
        case 3: return ~std::uint64_t{0} << rng.below(64);              // ones, then zeros
        case 4: return 0x8000000000000000u | (bits >> rng.below(64));   // leading zeros in the fraction
        // The low 11 bits hold a single one and bits 53 to 63 come from bits, so the bits between
        // them are all zero.
        case 5: return 0x8000000000000000u | (1u << rng.below(11)) | (bits << 53);  // tie patterns
        default: return 0x8000000000000000u | bits;
    }
}

std::uint16_t randomExponent(Random& rng) {
    switch (rng.below(8)) {
        // The exponent is biased by 0x3FFF; results range from 1 to 0x7FFE, so none is the
        // all-ones exponent of infinities and NaNs.
        case 0: return static_cast<std::uint16_t>(0x7FFE - rng.below(70));  // near overflow
        case 1: return static_cast<std::uint16_t>(1 + rng.below(70));       // near underflow
        case 2: return static_cast<std::uint16_t>(0x3FFF - 40 + rng.below(80));
        default: return static_cast<std::uint16_t>(1 + rng.below(0x7FFE));
    }
}

Extended randomOperand(Random& rng) {
    const std::uint16_t sign = rng.below(2) != 0 ? 0x8000 : 0;
    const std::uint64_t bits = rng.next();
    // Out of 64 draws, 52 are ordinary numbers and the rest go to special encodings: zero (2),
    // infinity, quiet NaN (top two bits set), signaling NaN (second bit clear, nonzero fraction),
    // subnormal (4), pseudo-denormal, unnormal, and an all-ones exponent with the integer bit
    // clear.
    switch (rng.below(64)) {
        case 0: case 1: return Extended{sign, 0};                                              // zero
        case 2: return Extended{static_cast<std::uint16_t>(sign | 0x7FFF), 0x8000000000000000u};  // infinity
        case 3: return Extended{static_cast<std::uint16_t>(sign | 0x7FFF), 0xC000000000000000u | (bits >> 2)};
        // OR-ing in 1 keeps the fraction nonzero even when bits >> 2 is zero, so this case is
        // never an infinity.
        case 4: return Extended{static_cast<std::uint16_t>(sign | 0x7FFF), 0x8000000000000000u | ((bits >> 2) | 1u)};
        case 5: case 6: case 7: case 8:
            return Extended{sign, (bits >> rng.below(64)) & 0x7FFFFFFFFFFFFFFFu};          // subnormal
        case 9: return Extended{sign, 0x8000000000000000u | bits};                          // pseudo-denormal
        case 10: return Extended{static_cast<std::uint16_t>(sign | randomExponent(rng)), bits >> 1};  // unnormal
        case 11: return Extended{static_cast<std::uint16_t>(sign | 0x7FFF), (bits >> 1) >> rng.below(64)};
        default: return Extended{static_cast<std::uint16_t>(sign | randomExponent(rng)), randomSignificand(rng)};
    }
}

// A second operand related to the first as the operation makes interesting: close exponents for
// cancellation, exponents whose sum or difference lands near the ends of the range, near-copies.
Extended partnerOperand(Random& rng, Operation op, Extended a) {
    // Half of the draws (cases 3 to 5) fall through to the exponent-targeted partner below; two
    // sixths are unrelated and one sixth is a near-copy.
    const std::int32_t exponentA = a.signExponent & 0x7FFF;
    const std::uint16_t sign = rng.below(2) != 0 ? 0x8000 : 0;
    auto clampExponent = [](std::int32_t e) {
        return static_cast<std::uint16_t>(e < 0 ? 0 : e > 0x7FFE ? 0x7FFE : e);
    };
    switch (rng.below(6)) {
        case 0: case 1: return randomOperand(rng);
        case 2: {  // a near-copy
            // The XOR mask is shifted right at least once, so the integer bit of a survives unless
            // the optional single-bit flip below hits it.
            Extended b{static_cast<std::uint16_t>(sign | exponentA), a.significand ^ (rng.next() >> rng.below(64) >> 1)};
            if (rng.below(2) != 0) b.significand ^= std::uint64_t{1} << rng.below(64);
            return b;
        }
        default: break;
    }
    // delta lies in [-70, 69], wide enough to cover the alignment shifts beyond the 64-bit
    // significand.
    const std::int32_t delta = static_cast<std::int32_t>(rng.below(140)) - 70;
    std::int32_t exponentB = exponentA + delta;
    if (op == Operation::multiply) {
        // Aims the product exponent ea + eb - 0x3FFF at 0x7FFE or 0, give or take 3. For example,
        // ea = 0x5000 aiming at 0x7FFE gives eb near 0x6FFD, and 0x5000 + 0x6FFD - 0x3FFF =
        // 0x7FFE.
        exponentB = (rng.below(2) != 0 ? 0x7FFE : 0) - exponentA + 0x3FFF + static_cast<std::int32_t>(rng.below(6)) - 3;
    } else if (op == Operation::divide) {
        // Aims the quotient exponent ea - eb + 0x3FFF at 0x7FFE or 0, give or take 3.
        exponentB = exponentA - (rng.below(2) != 0 ? 0x7FFE : 0) + 0x3FFF + static_cast<std::int32_t>(rng.below(6)) - 3;
    } else if (rng.below(2) != 0) {
        // Exponents within two of each other, where subtraction cancels leading bits.
        exponentB = exponentA + static_cast<std::int32_t>(rng.below(5)) - 2;
    }
    std::uint64_t sig = randomSignificand(rng);
    std::uint16_t e = clampExponent(exponentB);
    // A clamped exponent of 0 with the integer bit set would be a pseudo-denormal; shifting right
    // 1 to 63 places clears that bit and leaves a nonzero subnormal.
    if (e == 0) sig >>= 1 + rng.below(63);
    return Extended{static_cast<std::uint16_t>(sign | e), sig};
}

// Counts every mismatch but keeps the text of only the first 12, so a broken operation cannot
// flood the failure message.
struct Mismatches {
    int count = 0;
    std::string shown;
    void note(const std::string& what) {
        if (++count <= 12) shown += what + "\n";
    }
};

// Runs our operation first and the host's second, so the host's flag clearing cannot disturb our
// recorded fault.
void compareOne(Operation op, Extended a, Extended b, Mismatches& mismatches) {
    const Outcome ours = viaExtended(op, a, b);
    const Outcome theirs = viaHardware(op, a, b);
    if (!(ours == theirs)) {
        mismatches.note(hex(a) + " " + hex(b) + ": ours " + describe(ours) + ", x87 " + describe(theirs));
    }
}

constexpr int randomPairsPerOperation = 1000000;

// startRecordingFaults makes faults recorded for takeFault to report rather than ending the run. A
// fixed seed per test keeps each failure reproducible.
void compareRandomPairs(Operation op, std::uint64_t seed) {
    startRecordingFaults();
    Random rng{seed};
    Mismatches mismatches;
    for (int i = 0; i < randomPairsPerOperation; ++i) {
        const Extended a = randomOperand(rng);
        const Extended b = partnerOperand(rng, op, a);
        compareOne(op, a, b, mismatches);
    }
    EXPECT_EQ(mismatches.count, 0) << mismatches.shown;
}

TEST(ExtendedAgainstX87, AddRandomPairs) {
    SKIP_UNLESS_X87();
    compareRandomPairs(Operation::add, 1);
}

TEST(ExtendedAgainstX87, SubtractRandomPairs) {
    SKIP_UNLESS_X87();
    compareRandomPairs(Operation::subtract, 2);
}

TEST(ExtendedAgainstX87, MultiplyRandomPairs) {
    SKIP_UNLESS_X87();
    compareRandomPairs(Operation::multiply, 3);
}

TEST(ExtendedAgainstX87, DivideRandomPairs) {
    SKIP_UNLESS_X87();
    compareRandomPairs(Operation::divide, 4);
}

TEST(ExtendedAgainstX87, RoundToIntegralRandomValues) {
    SKIP_UNLESS_X87();
    startRecordingFaults();
    Random rng{5};
    Mismatches mismatches;
    for (int i = 0; i < randomPairsPerOperation; ++i) {
        Extended a = randomOperand(rng);
        // Half of the values are moved into exponents 0x3FFD to 0x4040 with the integer bit forced
        // on, so they are normal. At these magnitudes the fraction bits decide the rounding.
        if (rng.below(2) != 0) {  // most interesting between 2^-2 and 2^64: halves, ties, carries
            a.signExponent = static_cast<std::uint16_t>((a.signExponent & 0x8000) | (0x3FFD + rng.below(68)));
            a.significand |= 0x8000000000000000u;
        }
        // roundToIntegral ignores its second operand; a zero stands in.
        compareOne(Operation::roundToIntegral, a, Extended{}, mismatches);
    }
    EXPECT_EQ(mismatches.count, 0) << mismatches.shown;
}

TEST(ExtendedAgainstX87, StructuredPairsForEveryOperation) {
    SKIP_UNLESS_X87();
    startRecordingFaults();
    const std::vector<Extended> values = structuredValues();
    // Each ordered pair of structured values for six operations, with a and b also equal. In a
    // failure message the operation shows as its enumerator index.
    const Operation operations[] = {Operation::add,    Operation::subtract, Operation::multiply,
                                    Operation::divide, Operation::addQuick, Operation::subtractQuick};
    for (const Operation op : operations) {
        Mismatches mismatches;
        for (const Extended a : values) {
            for (const Extended b : values) compareOne(op, a, b, mismatches);
        }
        EXPECT_EQ(mismatches.count, 0) << "operation " << static_cast<int>(op) << "\n" << mismatches.shown;
    }
    Mismatches rounding;
    // roundToIntegral takes one operand, so it runs once per value.
    for (const Extended a : values) compareOne(Operation::roundToIntegral, a, Extended{}, rounding);
    EXPECT_EQ(rounding.count, 0) << rounding.shown;
}

// Sums exactly half an ulp apart (ties), and sums and products just below, at and above the overflow
// threshold, built so that the exact result sits on the boundary.
TEST(ExtendedAgainstX87, TiesAndOverflowThreshold) {
    SKIP_UNLESS_X87();
    startRecordingFaults();
    Mismatches mismatches;
    const std::uint64_t ones = ~std::uint64_t{0};
    // a is 1 with its last two bits set to low, scaled through e = 0x3FFF, 0x43FE and onward while
    // below 0x7FFF. Its ulp has exponent e - 63, so half at d = 64 is exactly half an ulp, a tie
    // decided by the parity of low; d = 65 and 66 are a quarter and an eighth.
    for (std::uint16_t e = 0x3FFF; e < 0x7FFF; e = static_cast<std::uint16_t>(e + 0x3FF)) {
        for (std::uint64_t low = 0; low < 4; ++low) {
            const Extended a{e, 0x8000000000000000u | low};
            for (std::uint16_t d = 64; d <= 66; ++d) {
                const Extended half{static_cast<std::uint16_t>(e - d), 0x8000000000000000u};
                compareOne(Operation::add, a, half, mismatches);
                // With low = 0, a - half drops into the binade below, where the spacing halves.
                // For example, 2^k - 2^(k-64) is exact there.
                compareOne(Operation::subtract, a, half, mismatches);
                const Extended halfAndMore{static_cast<std::uint16_t>(e - d), 0x8000000000000001u};
                compareOne(Operation::add, a, halfAndMore, mismatches);
                compareOne(Operation::subtract, a, halfAndMore, mismatches);
            }
        }
    }
    // The largest finite value; its last significand bit is 1.
    const Extended largest{0x7FFE, ones};
    // At d = 64 with significand top, small is exactly half of largest's ulp, so ties-to-even
    // rounds the odd last bit up into overflow; d = 63 is a whole ulp, and d = 65 and 66 fall
    // below the tie.
    for (std::uint16_t d = 62; d <= 66; ++d) {
        for (std::uint64_t sig : {0x8000000000000000u, 0x8000000000000001u, 0xFFFFFFFFFFFFFFFFu}) {
            const Extended small{static_cast<std::uint16_t>(0x7FFE - d), sig};
            compareOne(Operation::add, largest, small, mismatches);
            compareOne(Operation::subtract, negate(largest), small, mismatches);
        }
    }
    // Factors from 0.25 to just under 4 push products and quotients of the largest value across
    // overflow, and quotients and products of the smallest normals across underflow.
    for (std::uint64_t sig : {0x8000000000000000u, 0x8000000000000001u, 0xFFFFFFFFFFFFFFFEu, ones}) {
        for (std::uint16_t e = 0x3FFD; e <= 0x4000; ++e) {
            const Extended factor{e, sig};
            compareOne(Operation::multiply, largest, factor, mismatches);
            compareOne(Operation::divide, largest, factor, mismatches);
            compareOne(Operation::divide, Extended{0x0001, 0x8000000000000000u}, Extended{e, sig}, mismatches);
            compareOne(Operation::multiply, Extended{0x0001, ones}, factor, mismatches);
        }
    }
    EXPECT_EQ(mismatches.count, 0) << mismatches.shown;
}

#if defined(M2S_HOST_X87)

// The ordered host comparison checks both isLess and isGreater, including the fault each raises.
// Greater is derived as neither below, equal nor unordered, since FCOMI has no flag of its own for
// it.
void compareComparisons(Extended a, Extended b, Mismatches& mismatches) {
    const HostComparison ordered = compareOnHost(a, b, false);
    // Discards the fault pending from before, so lessFault is isLess's own.
    takeFault();
    const bool less = isLess(a, b);
    const std::uint32_t lessFault = takeFault();
    const bool greater = isGreater(a, b);
    const std::uint32_t greaterFault = takeFault();
    const bool expectGreater = !ordered.below && !ordered.equal && !ordered.unordered;
    if (less != ordered.below || lessFault != ordered.fault || greater != expectGreater || greaterFault != ordered.fault) {
        mismatches.note(hex(a) + " " + hex(b) + ": ordered comparison differs");
    }
    // isAboveNormal is only defined for pairs of normal values, so it is checked only on those and
    // against the ordered result.
    if (isNormal(a) && isNormal(b) && isAboveNormal(a, b) != expectGreater) {
        mismatches.note(hex(a) + " " + hex(b) + ": isAboveNormal differs");
    }
    // Equality is held to FUCOMI, which raises invalid only for a signaling NaN.
    const HostComparison unordered = compareOnHost(a, b, true);
    const bool equal = isEqual(a, b);
    const std::uint32_t equalFault = takeFault();
    if (equal != unordered.equal || equalFault != unordered.fault) {
        mismatches.note(hex(a) + " " + hex(b) + ": equality differs");
    }
    const bool equalQuick = isEqualQuick(a, b);
    const std::uint32_t equalQuickFault = takeFault();
    if (equalQuick != unordered.equal || equalQuickFault != unordered.fault) {
        mismatches.note(hex(a) + " " + hex(b) + ": isEqualQuick differs");
    }
}

TEST(ExtendedAgainstX87, Comparisons) {
    SKIP_UNLESS_X87();
    startRecordingFaults();
    Mismatches mismatches;
    const std::vector<Extended> values = structuredValues();
    for (const Extended a : values) {
        for (const Extended b : values) compareComparisons(a, b, mismatches);
    }
    Random rng{6};
    for (int i = 0; i < 200000; ++i) {
        const Extended a = randomOperand(rng);
        // Partners drawn as for add bring close exponents and near-copies, where the comparisons
        // are decided by low bits.
        compareComparisons(a, partnerOperand(rng, Operation::add, a), mismatches);
    }
    EXPECT_EQ(mismatches.count, 0) << mismatches.shown;
}

// Each value's isNormal answer is compared with the FXAM class.
TEST(ExtendedAgainstX87, IsNormalAsFxamClassifies) {
    SKIP_UNLESS_X87();
    Mismatches mismatches;
    for (const Extended a : structuredValues()) {
        if (isNormal(a) != hostClassifiesNormal(a)) mismatches.note(hex(a));
    }
    Random rng{7};
    for (int i = 0; i < 200000; ++i) {
        const Extended a = randomOperand(rng);
        if (isNormal(a) != hostClassifiesNormal(a)) mismatches.note(hex(a));
    }
    EXPECT_EQ(mismatches.count, 0) << mismatches.shown;
}

// Normal operands a few binades apart, so that many sums need no rounding: the sums with their
// shortcut give the host's bits, and wherever addExactly applies the host did not round.
TEST(ExtendedAgainstX87, ShortcutSumsOfRandomNormalPairs) {
    SKIP_UNLESS_X87();
    startRecordingFaults();
    Random rng{8};
    Mismatches mismatches;
    int exact = 0;
    for (int i = 0; i < 300000; ++i) {
        // a's exponent lies in [-40, 39] and b's is up to 69 lower, so gaps of 64 or more, which
        // addExactly does not take, are also drawn.
        const int exponent = static_cast<int>(rng.below(80)) - 40;
        const Extended a = rng.normalNear(exponent);
        const Extended b = rng.normalNear(exponent - static_cast<int>(rng.below(70)));
        compareOne(Operation::addQuick, a, b, mismatches);
        compareOne(Operation::subtractQuick, a, b, mismatches);
        Extended sum{};
        // Whenever addExactly reports an exact sum, the host must have raised no inexact flag for
        // the same addition.
        if (addExactly(a, b, sum)) {
            ++exact;
            if (!hostAddsExactly(a, b)) mismatches.note(hex(a) + " " + hex(b) + ": addExactly applied, the x87 rounded");
        }
    }
    EXPECT_EQ(mismatches.count, 0) << mismatches.shown;
    // Guards against addExactly almost never applying, which would leave its path untried.
    EXPECT_GT(exact, 30000);
}

#endif

}  // namespace
}  // namespace m2s::testing
