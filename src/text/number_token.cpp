// Converting a number token's decimal text to an extended real: the general way for any token, and a
// quick way for the usual plain token that gives the same bits. Every step of the value goes through
// the Extended operations; the powers of ten come from their one table.
#include "text/number_token.hpp"

#include "numeric/powers_of_ten.hpp"

namespace m2s {

namespace {

constexpr std::size_t maxExactDigits = 19;  // 10^19 - 1 < 2^64
constexpr std::size_t mostTextDigits = 15;  // see PlainTokenValue
// An exponent part keeps growing only up to here: anything beyond already gives infinity or zero, and
// its digits can then never overflow an integer.
constexpr std::int32_t exponentCeiling = 100000;

constexpr Extended positiveZero = extendedFromBits(0, 0);

bool isDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// Passes over the digits from p (a byte that is no digit must follow them), folding them into whole
// as whole x 10 + d, which wraps around beyond 64 bits; returns where they end.
inline const std::uint8_t* takeDigits(const std::uint8_t* p, std::uint64_t& whole) {
    std::uint32_t digit = 0;
    while ((digit = static_cast<std::uint32_t>(*p) - '0') <= 9) {
        whole = whole * 10 + digit;
        ++p;
    }
    return p;
}

}  // namespace

bool convertNumberToken(const std::uint8_t* token, std::size_t length, Extended& value) {
    std::size_t i = 0;
    // An optional sign, "-" or "+"; true for "-".
    const auto takeSign = [&] {
        const bool negativeSign = i < length && token[i] == '-';
        if (i < length && (token[i] == '-' || token[i] == '+')) {
            ++i;
        }
        return negativeSign;
    };
    const bool negative = takeSign();
    if (i != 0 && i == length) {
        return false;  // a sign alone
    }

    // The significand: M := M x 10 + d for every digit. While M x 10 + d fits 64 bits each of those
    // extended steps is exact, so the integer gives the same bits; past that the extended steps round.
    constexpr std::uint64_t wholeLimit = (UINT64_MAX - 9) / 10;
    constexpr std::uint64_t inExtended = UINT64_MAX;  // whole from then on: never below the limit again
    std::uint64_t whole = 0;
    Extended significand = positiveZero;
    std::int32_t fractionDigits = 0;
    const auto takeDigits = [&](std::int32_t countsAsFraction) {
        for (; i < length; ++i) {
            const std::uint32_t digit = static_cast<std::uint32_t>(token[i]) - '0';
            if (digit > 9) {
                break;
            }
            if (whole <= wholeLimit) {
                whole = whole * 10 + digit;
            } else {
                if (whole != inExtended) {
                    significand = extendedFromUnsigned(whole);
                    whole = inExtended;
                }
                significand = add(multiply(significand, powersOfTen[1]),
                                  extendedFromInt(static_cast<std::int32_t>(digit)));
            }
            fractionDigits += countsAsFraction;
        }
    };
    takeDigits(0);
    if (i < length && token[i] == '.') {
        ++i;
        takeDigits(1);
    }
    if (whole != inExtended) {
        significand = extendedFromUnsigned(whole);
    }

    std::int32_t exponent = 0;
    if (i < length && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        const bool exponentNegative = takeSign();
        if (i == length) {
            return false;
        }
        for (; i < length; ++i) {
            if (!isDigit(token[i])) {
                return false;
            }
            if (exponent < exponentCeiling) {
                exponent = exponent * 10 + (token[i] - '0');
            }
        }
        if (exponentNegative) {
            exponent = -exponent;
        }
    }
    if (i != length) {
        return false;
    }

    value = scaleByPowerOfTen(significand, exponent - fractionDigits);
    if (negative) {
        value = negate(value);
    }
    return true;
}

const std::uint8_t* convertPlainToken(const std::uint8_t* p, PlainTokenValue& result) {
    const bool negative = *p == '-';
    const bool plus = *p == '+';
    if (negative || plus) {
        ++p;
    }
    std::uint64_t whole = 0;  // only used when it cannot have overflowed
    const std::uint8_t* const digits = p;
    p = takeDigits(p, whole);
    const auto integerDigits = static_cast<std::size_t>(p - digits);
    std::size_t fractionDigits = 0;
    if (*p == '.') {
        const std::uint8_t* const fraction = ++p;
        p = takeDigits(p, whole);
        fractionDigits = static_cast<std::size_t>(p - fraction);
    }
    const std::size_t digitCount = integerDigits + fractionDigits;
    if (digitCount < 1 || digitCount > maxExactDigits) {
        return nullptr;
    }
    // At most 19 digits: the integer is exact, and so is every extended step that would have built it.
    Extended value = fractionDigits == 0 ? extendedFromUnsigned(whole)
                                         : divideByPowerOfTen(whole, static_cast<std::uint32_t>(fractionDigits));
    if (negative) {
        value = negate(value);
    }
    const bool ownText = !plus && integerDigits >= 1 && (integerDigits == 1 || *digits != '0') &&
                         fractionDigits >= 1 && digitCount <= mostTextDigits;
    result = PlainTokenValue{value, ownText ? static_cast<std::uint32_t>(fractionDigits) : 0};
    return p;
}


}  // namespace m2s
