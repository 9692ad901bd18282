// A token's value as a function of its bytes alone: which tokens are numbers, where the quick way for
// plain tokens stops and what it answers (the value, and whether the token already is its value's
// text), and that both ways give the same bits.
#include <gtest/gtest.h>

#include <string>

#include "text_test_support.hpp"

namespace m2s::testing {
namespace {

Extended converted(const std::string& token) {
    Extended value = extendedFromBits(0, 0);
    EXPECT_TRUE(convertNumberToken(asBytes(token), token.size(), value)) << token;
    return value;
}

TEST(NumberToken, OnlyTheNumberFormIsAccepted) {
    struct Case {
        const char* token;
        bool accepted;
    };
    const Case cases[] = {
        {"12.5", true}, {"-3", true},     {"+7.", true},  {".5", true},   {".", true},     {"-.", true},
        {"e5", true},   {".E2", true},    {"1e3", true},  {"1E+3", true}, {"2.5e-03", true}, {"-0", true},
        {"1,5", false}, {"1.5x", false},  {"1e", false},  {"1e+", false}, {"-", false},    {"+", false},
        {"e", false},   {"0x1A", false},  {"INF", false}, {"NAN", false}, {"1.2.3", false}, {"--1", false},
        {"1d3", false}, {"+-1", false},   {"1e5.0", false}, {"5-", false}, {"1e--5", false}, {"1 5", false},
    };
    for (const Case& c : cases) {
        Extended value = extendedFromBits(0, 0);
        const std::string token = c.token;
        EXPECT_EQ(convertNumberToken(asBytes(token), token.size(), value), c.accepted) << token;
    }
}

// The quick way reads up to the first byte that is not part of a plain token and leaves it to the
// caller; a token that is its value's text (an optional "-", "0" or a digit other than 0 first, a
// point, 1 to 14 decimals, at most 15 digits) says at how many decimals.
TEST(NumberToken, APlainTokenSaysWhereItEndsAndWhetherItIsItsOwnText) {
    struct Case {
        const char* bytes;  // the token and what follows it
        int length;         // where the quick way stops; -1: no plain token
        std::uint32_t textDecimals;
    };
    const Case cases[] = {
        {"12.50 ", 5, 2},
        {"-0.0000\r", 7, 4},
        {"0.5\n", 3, 1},
        {"512345.1216 tail", 11, 4},
        {"12345678901234.5 ", 16, 1},        // 15 digits
        {"123456789012345.6 ", 17, 0},       // 16 digits: too many for a kept text
        {"+1.5 ", 4, 0},                      // a plus sign is never written
        {"05.1 ", 4, 0},                      // nor a leading zero
        {"-.5 ", 3, 0},                       // nor a point without an integer digit
        {"5. ", 2, 0},                        // nor a point without decimals
        {"7 ", 1, 0},                         // nor a number without decimals
        {"1234567890123456789 ", 19, 0},      // 19 digits: still exact
        {"12345678901234567890 ", -1, 0},     // 20: no longer
        {"- ", -1, 0},
        {". ", -1, 0},
        {"1e5 ", 1, 0},                       // stops at the exponent: the caller takes the full way
        {"1.5x ", 3, 1},                      // stops at the x, which the caller refuses
    };
    for (const Case& c : cases) {
        const std::string bytes = c.bytes;
        PlainTokenValue token;
        const std::uint8_t* const end = convertPlainToken(asBytes(bytes), token);
        if (c.length < 0) {
            EXPECT_EQ(end, nullptr) << bytes;
            continue;
        }
        ASSERT_NE(end, nullptr) << bytes;
        EXPECT_EQ(end - asBytes(bytes), c.length) << bytes;
        EXPECT_EQ(token.textDecimals, c.textDecimals) << bytes;
        const std::string taken = bytes.substr(0, static_cast<std::size_t>(c.length));
        EXPECT_TRUE(sameBits(token.value, converted(taken))) << taken << ": " << describe(token.value);
    }
}

// Random plain tokens of 1 to 19 digits: the same bits both ways, and a token said to be its own text
// is exactly the text its value is written with at that many decimals.
TEST(NumberToken, BothWaysAgreeAndAnOwnTextIsTheWrittenText) {
    Random next{0x5DEECE66Du};
    int ownTexts = 0;
    for (int i = 0; i < 100000; ++i) {
        const auto digits = static_cast<int>(1 + next() % 19);
        const auto point = static_cast<int>(next() % static_cast<std::uint64_t>(digits + 2)) - 1;  // -1: none
        const std::uint64_t signs = next() % 4;
        std::string token = signs == 0 ? "-" : signs == 1 ? "+" : "";
        for (int d = 0; d < digits; ++d) {
            if (d == point) token += '.';
            token += static_cast<char>('0' + (d == 0 && next() % 3 != 0 ? 1 + next() % 9 : next() % 10));
        }
        if (point == digits) token += '.';
        const std::string bytes = token + " ";
        PlainTokenValue plain;
        const std::uint8_t* const end = convertPlainToken(asBytes(bytes), plain);
        ASSERT_EQ(end, asBytes(bytes) + token.size()) << token;
        ASSERT_TRUE(sameBits(plain.value, converted(token))) << token << ": " << describe(plain.value);
        if (plain.textDecimals != 0) {
            ++ownTexts;
            char text[longestRealText];
            ASSERT_EQ(std::string(text, formatRealByDigitString(plain.value, 0, plain.textDecimals, text)), token);
        }
    }
    EXPECT_GT(ownTexts, 10000);
}

}  // namespace
}  // namespace m2s::testing
