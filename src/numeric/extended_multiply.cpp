// Multiplication: the exact 128-bit product of the two significands, rounded once.
#include "numeric/extended_internal.hpp"

namespace m2s {

using namespace numeric_detail;

bool numeric_detail::specialProduct(Extended a, Kind kindA, Extended b, Kind kindB, bool negative, Extended& result) {
    if (kindA >= Kind::quietNaN || kindB >= Kind::quietNaN) {
        result = propagateNaN(a, kindA, b, kindB);
    } else if (kindA == Kind::infinity || kindB == Kind::infinity) {
        result = kindA == Kind::zero || kindB == Kind::zero ? invalidResult() : signedInfinity(negative);
    } else if (kindA == Kind::zero || kindB == Kind::zero) {
        result = signedZero(negative);
    } else {
        return false;
    }
    return true;
}

Extended multiply(Extended a, Extended b) {
    const bool negative = ((a.signExponent ^ b.signExponent) & signBit) != 0;
    // Two normal operands, the common case, go straight on.
    Extended special{};
    if (!bothNormal(a, b) && specialProduct(a, kindOf(a), b, kindOf(b), negative, special)) {
        return special;
    }
    const Unpacked ua = unpackFinite(a);
    const Unpacked ub = unpackFinite(b);
    Wide product = multiplyWide(ua.sig, ub.sig);
    std::int32_t exponent = ua.exponent + ub.exponent - bias + 1;
    if ((product.high & integerBit) == 0) {  // the product of two values in [1, 2) lies in [1, 4)
        product.high = (product.high << 1) | (product.low >> 63);
        product.low <<= 1;
        --exponent;
    }
    return roundPack(negative, exponent, product.high, product.low);
}

}  // namespace m2s
