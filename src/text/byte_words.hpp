// Eight bytes of text at a time: a word read from any place, and which of its bytes lie below a bound.
// The line scans look for control bytes this way and the token key for the byte that ends a token.
// The word holds the first byte lowest, so the lowest flagged byte is the first in the text; a host
// that keeps the first byte highest in a word takes the byte-at-a-time ways instead.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace m2s::byteWords {

inline constexpr bool firstByteLowest = std::endian::native == std::endian::little;
inline constexpr std::uint64_t eachByte = 0x0101010101010101u;

// The 8 bytes at p, which must all be readable.
inline std::uint64_t wordAt(const std::uint8_t* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Bit 7 of each byte of word that is below bound (at most 128). A byte after one that is below may be
// flagged falsely (the borrow runs on into it); the lowest flagged byte is always a true one.
constexpr std::uint64_t bytesBelow(std::uint64_t word, std::uint8_t bound) {
    return (word - eachByte * bound) & ~word & (eachByte * 0x80);
}

// Which byte holds the lowest flag of bytesBelow (flags not 0), and its lowest bit.
constexpr std::uint32_t firstFlaggedByte(std::uint64_t flags) {
    return static_cast<std::uint32_t>(std::countr_zero(flags)) / 8;
}
constexpr std::uint32_t firstFlaggedBit(std::uint64_t flags) {
    return static_cast<std::uint32_t>(std::countr_zero(flags)) - 7;
}

// The first n bytes of word (n at most 7).
constexpr std::uint64_t firstBytes(std::uint64_t word, std::uint32_t n) {
    return word & ((std::uint64_t{1} << (8 * n)) - 1);
}

// The first n bytes (at most 8) at a and b are the same; the 8 bytes at each must be readable.
inline bool sameFirstBytes(const std::uint8_t* a, const char* b, std::size_t n) {
    if constexpr (firstByteLowest) {
        const std::uint64_t kept = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
        std::uint64_t wordB = 0;
        std::memcpy(&wordB, b, sizeof wordB);
        return ((wordAt(a) ^ wordB) & kept) == 0;
    }
    return std::memcmp(a, b, n) == 0;
}

static_assert(firstFlaggedByte(bytesBelow(0x2121212121200A21u, 33)) == 1, "the LF, not the blank after it");
static_assert(bytesBelow(0xFF80212121212121u, 33) == 0, "bytes from 128 up are never below");

}  // namespace m2s::byteWords
