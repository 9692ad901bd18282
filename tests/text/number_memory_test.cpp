// The number memory: the key a token is known by, and what a memory holds after a store: a token's
// value by its bytes alone, a value's text by its bits, width and decimals alone; one place each, so a
// later store there replaces an earlier one, and an empty memory holds nothing.
#include <gtest/gtest.h>

#include <string>

#include "text_test_support.hpp"

namespace m2s::testing {
namespace {

TokenKey keyOf(const std::string& token) {
    std::string bytes = token + std::string(tokenKeyBytes, ' ');
    TokenKey key;
    EXPECT_TRUE(tokenKeyAt(asBytes(bytes), key)) << token;
    return key;
}

// A token's key is made eight bytes at a time, or from one 16-byte vector where the processor has
// them; both ways must give the same key for any bytes, including bytes above 127 and at 32 and 33.
TEST(TokenKey, BothWaysGiveTheSameKey) {
    Random next{0x2545F4914F6CDD1Du};
    const std::uint8_t choices[] = {0, 9, 10, 13, 26, 31, 32, 33, '-', '.', '0', '9', 'e', 127, 128, 160, 255};
    std::uint8_t bytes[16];
    for (int round = 0; round < 200000; ++round) {
        const std::uint64_t state = next();
        std::uint64_t bitsLeft = state;
        // Mostly token bytes, so every length from 0 to 16 comes up.
        const auto length = static_cast<std::size_t>(state % 17);
        for (std::size_t i = 0; i < sizeof bytes; ++i) {
            const auto pick = static_cast<std::size_t>(bitsLeft % sizeof choices);
            bitsLeft = bitsLeft / sizeof choices + (state >> 40);
            bytes[i] = i < length ? static_cast<std::uint8_t>(choices[pick] > 32 ? choices[pick] : '5') : choices[pick];
        }
        TokenKey byWords;
        const bool wordsFound = tokenKeyByWords(bytes, byWords);
        TokenKey key;
        const bool found = tokenKeyAt(bytes, key);
        ASSERT_EQ(found, wordsFound) << round;
        if (found) {
            ASSERT_EQ(key.low, byWords.low) << round;
            ASSERT_EQ(key.high, byWords.high) << round;
            std::size_t expectedLength = 0;
            while (bytes[expectedLength] > 32) ++expectedLength;
            ASSERT_EQ(key.length(), expectedLength) << round;
        }
    }
}

TEST(NumberMemory, AnEmptyMemoryHoldsNothing) {
    const NumberMemory memory{};
    Random next{7};
    for (int i = 0; i < 1000; ++i) {
        const std::string token = std::to_string(next() % 1000000) + "." + std::to_string(i);
        const TokenKey key = keyOf(token);
        EXPECT_FALSE(holds(memory.values[valueIndex(key)], key)) << token;
        const Extended x = extendedFromBits(static_cast<std::uint16_t>(next()), next());
        EXPECT_FALSE(holds(memory.texts[textIndex(x)], x, 3, 4));
        EXPECT_FALSE(holds(memory.texts[textIndex(x)], x, 0, 0));
    }
}

// Tokens that meet at one place: the later store replaces the earlier; a token that differs from a
// kept one only in a last byte or in its length is another token.
TEST(NumberMemory, AValueIsHeldForItsOwnTokenUntilAnotherTakesItsPlace) {
    NumberMemory memory{};
    const TokenKey first = keyOf("12345678.1000");
    std::string rival;
    for (int i = 1001; rival.empty(); ++i) {
        const std::string candidate = "12345678." + std::to_string(i);
        if (valueIndex(keyOf(candidate)) == valueIndex(first)) rival = candidate;
    }
    RememberedValue& place = valuePlace(memory, first);
    keepValue(place, first, extendedFromInt(1));
    EXPECT_TRUE(holds(valuePlace(memory, first), first));
    EXPECT_TRUE(sameBits(valuePlace(memory, first).value, extendedFromInt(1)));
    for (const char* other : {"12345678.100", "12345678.10000", "12345678.1001", "-12345678.1000"}) {
        EXPECT_FALSE(holds(valuePlace(memory, keyOf(other)), keyOf(other))) << other;
    }
    const TokenKey second = keyOf(rival);
    keepValue(valuePlace(memory, second), second, extendedFromInt(2));
    EXPECT_TRUE(holds(valuePlace(memory, second), second));
    EXPECT_FALSE(holds(valuePlace(memory, first), first)) << rival;
}

// A text is held for the value, width and decimals it was kept for. With decimals, every width up to
// 3 gives the same text; a negative value, another exponent, 132 decimals (which share their low
// seven bits with 4) and layouts beyond 255 characters or 127 decimals are never taken for it.
TEST(NumberMemory, ATextIsHeldForItsOwnValueAndLayoutOnly) {
    NumberMemory memory{};
    const Extended x = extendedFromBits(0x4002, 0x9FFFCB923A29C77Au);  // 9.99995
    char text[longestRealText] = "10.0000";
    keepText(textPlace(memory, x), x, 3, 4, text, 7);
    const RememberedText& place = textPlace(memory, x);
    EXPECT_EQ(std::string(place.text, place.length), "10.0000");
    for (const std::uint32_t width : {0u, 1u, 2u, 3u}) {
        EXPECT_TRUE(holds(place, x, width, 4)) << width;
    }
    struct Layout {
        Extended value;
        std::uint32_t width, decimals;
    };
    const Layout others[] = {{x, 4, 4},         {x, 3, 3},    {x, 3, 132},  {x, 259, 4}, {x, 3, 0},
                             {negate(x), 3, 4}, {extendedFromBits(0x4003, x.significand), 3, 4}};
    for (const Layout& o : others) {
        EXPECT_FALSE(holds(textPlace(memory, o.value), o.value, o.width, o.decimals)) << o.width << "/" << o.decimals;
    }
    // Nor are such layouts, or a text longer than 32 bytes, kept at all.
    const Extended y = extendedFromInt(1);
    for (const Layout& beyond : {Layout{y, 256, 4}, Layout{y, 3, 128}}) {
        keepText(textPlace(memory, y), y, beyond.width, beyond.decimals, text, 7);
        EXPECT_FALSE(holds(textPlace(memory, y), y, beyond.width, beyond.decimals));
    }
    keepText(textPlace(memory, y), y, 40, 0, text, 40);
    EXPECT_FALSE(holds(textPlace(memory, y), y, 40, 0));
}

}  // namespace
}  // namespace m2s::testing
