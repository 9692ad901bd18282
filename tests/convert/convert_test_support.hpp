// What the conversion tests share: reals typed as the program would read them, beside the tests'
// shared temporary files and extended bits.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "numeric/extended.hpp"
#include "support/extended_bits.hpp"
#include "support/temp_files.hpp"
#include "text/text_line_reader.hpp"
#include "text/number_token.hpp"

namespace m2s::testing {

// The real a DXF line or an answer holding this token reads as.
inline Extended real(const char* token) {
    Extended value{};
    const bool wellFormed =
        convertNumberToken(reinterpret_cast<const std::uint8_t*>(token), std::char_traits<char>::length(token), value);
    EXPECT_TRUE(wellFormed) << token;
    return value;
}

}  // namespace m2s::testing
