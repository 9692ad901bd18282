// One line of text as the program keeps it: its true length, and its first bytes. Nothing the program
// compares or uses needs more than the longest accepted file name (259 bytes) and one byte beyond, so a
// line of any length costs the same memory. And the keywords a line is compared with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace m2s {

struct TextLine {
    static constexpr std::size_t capacity = 260;
    std::uint64_t length = 0;       // the whole line's length, also beyond capacity
    std::uint8_t bytes[capacity];   // its first min(length, capacity) bytes
};

// A keyword of at most 8 bytes, kept in 8 bytes with zeros after it, so that it can be compared with a
// line as one word. A keyword written in the code counts its own length: Keyword{"ENTITIES"}.
struct Keyword {
    static constexpr std::size_t longest = 8;
    char text[longest + 1] = {};
    std::size_t length = 0;

    Keyword() = default;
    template <std::size_t size>
    consteval Keyword(const char (&literal)[size]) : length(size - 1) {
        static_assert(size - 1 <= longest, "a keyword has at most 8 bytes");
        for (std::size_t i = 0; i < length; ++i) {
            text[i] = literal[i];
        }
    }
};

}  // namespace m2s
