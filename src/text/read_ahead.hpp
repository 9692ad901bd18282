// The read-ahead of a TextLineReader and what its fast scans rely on. Private to the reader: included
// by text_line_reader.hpp after the record, for its inline parts, and used by the reader's own files
// through it; nothing else uses it.
//
// Every byte comes through the read-ahead. A 26 in it is delivered and never passed, and when the
// source says it has no more data a single 26 is put there, so the end of input is simply a 26 that
// stays. A failed read delivers a 26 without storing it, so the next request asks the source again.
// The filled bytes are always followed by a CR that was never read: a scan for a line end, past a
// token or past digits stops there without counting. Beyond that CR the bytes are never used, but a
// scan may look at a whole word of them at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/byte_words.hpp"
#include "text/io_error.hpp"
#include "text/number_memory.hpp"
#include "text/number_token.hpp"

namespace m2s::readAhead {

inline constexpr std::uint8_t endOfInput = 26;
inline constexpr std::uint8_t carriageReturn = 13;
inline constexpr std::uint8_t lineFeed = 10;

inline constexpr std::size_t size = sizeof TextLineReader{}.readAhead;
// The most bytes filled: a cut token kept in front of a whole block.
inline constexpr std::size_t mostFilled = TextLineReader::keptMost + TextLineReader::blockSize;

// What the scans read, from where, and what may lie beyond: each must stay inside the read-ahead.
static_assert(mostFilled + 1 <= size, "the CR after the filled bytes");
static_assert(mostFilled + 8 <= size, "a word from any position up to the CR: line scans, keyword compares");
static_assert(mostFilled + tokenKeyBytes <= size, "a token key's 16 bytes from a filled byte, and the CR LF after it");
static_assert(mostFilled - 1 + sizeof(RememberedText::text) <= size, "a token kept as its own text, one fixed copy");
static_assert(TextLineReader::keptMost >= longestToken, "a token cut by the end of a block is kept whole");
static_assert(sizeof Keyword{}.text >= 8 && Keyword::longest <= 8, "a keyword is compared as one word");

// Sets the filled count, and the CR after the filled bytes with it.
inline void setFilled(TextLineReader& reader, std::uint32_t filled) {
    reader.filled = filled;
    reader.readAhead[filled] = carriageReturn;
}

inline void empty(TextLineReader& reader) {
    reader.position = 0;
    setFilled(reader, 0);
}

// A reader not open when a read needs its source: consoleInput opens itself now; false, with 104
// recorded, when the reader is still not open.
bool openOnFirstRead(TextLineReader& reader);

// Reads the next block of at most 128 bytes from the source. The bytes not delivered yet (none when
// the read-ahead is used up; a token cut by the block's end, at most keptMost, when not) move to the
// front first and the block follows them. At the end of the source a 26 follows them. A failed read
// records its number, which is returned, and leaves only the bytes kept; so does a reader that cannot
// be opened (104).
[[gnu::always_inline]] inline std::uint32_t refill(TextLineReader& reader) {
    if (!reader.file.open && !openOnFirstRead(reader)) {
        return errorNotOpenForReading;
    }
    const std::uint32_t kept = reader.filled - reader.position;
    if (kept != 0) {
        std::memmove(reader.readAhead, reader.readAhead + reader.position, kept);
    }
    reader.position = 0;
    std::size_t count = 0;
    const std::uint32_t failure =
        platform::readBlock(reader.file.handle, reader.readAhead + kept, TextLineReader::blockSize, count);
    if (failure != 0) {
        ioErrorCode = failure;
        setFilled(reader, kept);
        return failure;
    }
    if (count == 0) {
        reader.readAhead[kept] = endOfInput;
        count = 1;
    }
    setFilled(reader, kept + static_cast<std::uint32_t>(count));
    return 0;
}

// refill for the byte-at-a-time ways, which need not have it inline.
std::uint32_t refillOutOfLine(TextLineReader& reader);

// The next byte; a 26 is delivered and stays.
inline std::uint8_t take(TextLineReader& reader) {
    if (reader.position == reader.filled) {
        refillOutOfLine(reader);
        if (reader.position == reader.filled) {
            return endOfInput;  // a failed read, or a reader not open: nothing stored
        }
    }
    const std::uint8_t byte = reader.readAhead[reader.position];
    if (byte != endOfInput) {
        ++reader.position;
    }
    return byte;
}

// Puts back the byte just taken (never a 26, which was not consumed).
inline void putBack(TextLineReader& reader) { --reader.position; }

// CR, LF and the byte 26 end a line; one test of a bit in a mask tells them from the rest.
inline bool endsLine(std::uint8_t byte) {
    constexpr std::uint32_t lineEnds = (1u << lineFeed) | (1u << carriageReturn) | (1u << endOfInput);
    return byte <= endOfInput && ((lineEnds >> byte) & 1u) != 0;
}

// Where the first byte below 27 lies among the 8 bytes at p, 8 when none does. A host that keeps the
// first byte highest in a word looks at one byte at a time.
inline std::uint32_t firstControlByte(const std::uint8_t* p) {
    if constexpr (!byteWords::firstByteLowest) {
        return *p <= endOfInput ? 0 : 1;
    }
    const std::uint64_t below = byteWords::bytesBelow(byteWords::wordAt(p), endOfInput + 1);
    return below == 0 ? 8 : byteWords::firstFlaggedByte(below);
}

// Where the line from position ends (the first CR, LF or 26), at most at filled.
inline std::uint32_t lineEnd(const TextLineReader& reader) {
    const std::uint8_t* const bytes = reader.readAhead;
    std::uint32_t position = reader.position;
    for (;;) {
        position += firstControlByte(bytes + position);
        if (endsLine(bytes[position])) {  // the CR after the filled bytes stops it
            return position;
        }
        if (bytes[position] <= endOfInput) {
            ++position;  // a control byte that ends nothing
        }
    }
}

// How many bytes the line end at position takes (CR LF 2, a lone CR or LF 1), when it and the byte
// after it are filled bytes; 0 when that is not known yet, and for a 26, which is never passed.
inline std::uint32_t lineEndLength(const TextLineReader& reader, std::uint32_t position) {
    const std::uint8_t* const bytes = reader.readAhead;
    if (position + 1 >= reader.filled || bytes[position] == endOfInput) {
        return 0;
    }
    return bytes[position] == carriageReturn && bytes[position + 1] == lineFeed ? 2 : 1;
}

// The usual short line: a CR LF among the next 8 bytes, both filled. True with end at the CR; false
// when it is not so simple (or on a host that keeps the first byte highest in a word).
inline bool shortLineEnd(const TextLineReader& reader, std::uint32_t& end) {
    if constexpr (!byteWords::firstByteLowest) {
        return false;
    }
    const std::uint64_t word = byteWords::wordAt(reader.readAhead + reader.position);
    const std::uint64_t below = byteWords::bytesBelow(word, endOfInput + 1);
    if (below == 0) {
        return false;
    }
    const std::uint32_t shift = byteWords::firstFlaggedBit(below);  // the first control byte
    end = reader.position + shift / 8;
    return ((word >> shift) & 0xFFFF) == 0x0A0D && end + 2 <= reader.filled;
}

}  // namespace m2s::readAhead
