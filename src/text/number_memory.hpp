// The run's memory of numbers: the values of the short plain tokens read lately, by their bytes, and
// the texts of values written lately, by value, width and decimals. A mesh names each corner in
// several faces, and a triangle's fourth corner repeats its third, so the same token comes back again
// and again; and each corner's coordinates stand in several lines of a face's block. A value depends
// on its token's bytes alone and a text on its value, width and decimals alone, so what the memory
// gives is always what converting again would give: it only saves the work.
//
// Each table is probed at one place, found by a hash; a store replaces whatever was there. A number
// read from a token that already is its value's text at its decimals (see PlainTokenValue) leaves
// that text too, so a coordinate written as it was read needs no digit string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "numeric/extended.hpp"
#include "text/byte_words.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace m2s {

// A token of at most 15 bytes by its bytes: 0 to 7 in low, 8 to 14 in high with the length in high's
// top byte, zeros beyond the token's end. Two equal keys are the same token.
struct TokenKey {
    std::uint64_t low = 0;
    std::uint64_t high = 0;  // 0: no token (every token has at least one byte)
    std::uint32_t length() const { return static_cast<std::uint32_t>(high >> 56); }
};

// The bytes a key is made from: from a token's first byte on, these must be readable.
inline constexpr std::size_t tokenKeyBytes = 16;

// The key of the token at start: the bytes up to the first of 32 or less, when that comes within 16
// bytes; false otherwise, and on a host that keeps the first byte highest in a word. Whether the byte
// that ends the token is a true one is the caller's to know. Two ways, the same keys: eight bytes at a
// time in 64-bit words, and sixteen at once where the processor has 16-byte vectors.
inline bool tokenKeyByWords(const std::uint8_t* start, TokenKey& key) {
    if constexpr (!byteWords::firstByteLowest) {
        return false;
    }
    const std::uint64_t low = byteWords::wordAt(start);
    const std::uint64_t high = byteWords::wordAt(start + 8);
    const std::uint64_t lowEnds = byteWords::bytesBelow(low, 33);
    const std::uint64_t highEnds = byteWords::bytesBelow(high, 33);
    if (lowEnds != 0) {
        const std::uint32_t length = byteWords::firstFlaggedByte(lowEnds);  // 0 is no token: never asked
        key.low = byteWords::firstBytes(low, length);
        key.high = std::uint64_t{length} << 56;
        return true;
    }
    if (highEnds == 0) {
        return false;
    }
    const std::uint32_t length = 8 + byteWords::firstFlaggedByte(highEnds);
    if (length >= tokenKeyBytes) {
        return false;
    }
    key.low = low;
    key.high = byteWords::firstBytes(high, length - 8) | (std::uint64_t{length} << 56);
    return true;
}

#if defined(__SSE2__)
// 16 bytes kept, then 16 cleared: from byte 16 - n on, the mask that keeps a vector's first n bytes.
alignas(32) inline constexpr std::uint8_t keepFirstBytes[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline bool tokenKeyByVector(const std::uint8_t* start, TokenKey& key) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start));
    const __m128i blank = _mm_set1_epi8(32);
    const auto ends = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(bytes, blank), blank)));
    const auto length = static_cast<std::uint32_t>(std::countr_zero(ends | 0x10000u));
    if (length >= tokenKeyBytes) {
        return false;
    }
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keepFirstBytes + 16 - length));
    const __m128i token = _mm_and_si128(bytes, keep);
    key.low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(token));
    key.high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(token, token))) |
               (std::uint64_t{length} << 56);
    return true;
}
#endif

inline bool tokenKeyAt(const std::uint8_t* start, TokenKey& key) {
#if defined(__SSE2__)
    return tokenKeyByVector(start, key);
#else
    return tokenKeyByWords(start, key);
#endif
}

struct RememberedValue {
    TokenKey key;
    Extended value{};
};

struct RememberedText {
    std::uint64_t significand = 0;
    std::uint32_t layout = 0;  // see textLayout; 0: empty
    std::uint8_t length = 0;
    char text[32] = {};        // stored and copied out whole, so each copy is of a fixed size
};

// The memory of one run (or of one test, one fuzz input): its owner starts it empty (all zeros, as
// NumberMemory{} is) and gives it to the streams that read and write the numbers.
struct NumberMemory {
    static constexpr std::uint32_t placeBits = 8;
    static constexpr std::size_t places = std::size_t{1} << placeBits;
    RememberedValue values[places];
    RememberedText texts[places];
};

// Texts are remembered only for the layouts that fit one word with the sign and exponent.
inline constexpr std::uint32_t widestRememberedWidth = 255;
inline constexpr std::uint32_t mostRememberedDecimals = 127;

// The sign and exponent of x, the width and the decimals in one word, its top bit set so that no
// filled place holds 0: one compare besides the significand's tells a text kept for them. With
// decimals every text has at least 3 characters ("0.0", "Nan"), and the exponent form has as many
// digits for every width up to 10, so a width of 3 or less never changes the text: it counts as 0.
constexpr std::uint32_t textLayout(Extended x, std::uint32_t width, std::uint32_t decimals) {
    const std::uint32_t telling = decimals != 0 && width <= 3 ? 0 : width;
    return x.signExponent | telling << 16 | decimals << 24 | 0x80000000u;
}

// Where a token's value and where a value's text is kept: the top bits of a product that mixes all
// bits of the key (2^64 divided by the golden ratio).
inline std::size_t valueIndex(const TokenKey& key) {
    return static_cast<std::size_t>(((key.low ^ (key.high << 3)) * 0x9E3779B97F4A7C15u) >> (64 - NumberMemory::placeBits));
}
inline std::size_t textIndex(Extended x) {
    return static_cast<std::size_t>(((x.significand ^ x.signExponent) * 0x9E3779B97F4A7C15u) >>
                                    (64 - NumberMemory::placeBits));
}

// The one place where the value of key's token is kept, or would be: a find looks there, a store
// replaces what is there.
inline RememberedValue& valuePlace(NumberMemory& memory, const TokenKey& key) {
    return memory.values[valueIndex(key)];
}
inline bool holds(const RememberedValue& place, const TokenKey& key) {
    return place.key.low == key.low && place.key.high == key.high;
}
inline void keepValue(RememberedValue& place, const TokenKey& key, Extended value) { place = RememberedValue{key, value}; }

// The one place where a text of x is kept, or would be, whatever its width and decimals.
inline RememberedText& textPlace(NumberMemory& memory, Extended x) { return memory.texts[textIndex(x)]; }
inline bool holds(const RememberedText& place, Extended x, std::uint32_t width, std::uint32_t decimals) {
    return width <= widestRememberedWidth && decimals <= mostRememberedDecimals &&
           place.significand == x.significand && place.layout == textLayout(x, width, decimals);
}

// Keeps text (length bytes, but 32 must be readable) at place as the text of x with this width and
// these decimals; a text longer than 32 bytes, or a layout beyond the remembered ones, is not kept.
inline void keepText(RememberedText& place, Extended x, std::uint32_t width, std::uint32_t decimals, const void* text,
                     std::size_t length) {
    if (length > sizeof place.text || width > widestRememberedWidth || decimals > mostRememberedDecimals) {
        return;
    }
    place.significand = x.significand;
    place.layout = textLayout(x, width, decimals);
    place.length = static_cast<std::uint8_t>(length);
    std::memcpy(place.text, text, sizeof place.text);
}

}  // namespace m2s
