// TextLineReader: the input text stream on a file or on standard input. Lines end at a CR, a CR LF or a
// lone LF; a byte 26 ends the input and is never consumed; the source is read in blocks of at most 128
// bytes. A failing operation records its number in ioErrorCode and goes on as if the input had ended.
// Numbers go through the number memory the owner gives the reader: a token read once is not converted
// again (readRealLine needs the memory; readReal converts every token without one).
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/extended.hpp"
#include "platform/platform.hpp"
#include "text/number_memory.hpp"
#include "text/stream_file.hpp"
#include "text/text_line.hpp"

namespace m2s {

struct TextLineReader {
    static constexpr std::size_t blockSize = 128;
    // A number whose token reaches the end of a block keeps its bytes so far, at most keptMost of them,
    // in front of the next block.
    static constexpr std::size_t keptMost = 64;
    // How far past the filled bytes a scan may look (read_ahead.hpp says which scans need it).
    static constexpr std::size_t lookBeyond = 32;

    StreamFile file{};  // consoleInput opens itself on standard input at its first read
    // The run's number memory, set by the owner and kept across opens: readRealLine needs one; readReal
    // without one converts every token.
    NumberMemory* numbers = nullptr;
    std::uint32_t position = 0;         // next byte of readAhead to deliver
    std::uint32_t filled = 0;           // bytes held in readAhead
    // The bytes read ahead, always followed by a CR that was never read (readAhead[filled]). Last in the
    // record, so that a scan that ran past it would leave the record rather than change a count.
    std::uint8_t readAhead[keptMost + blockSize + lookBeyond] = {13};
};

// The reader on standard input; it opens itself at its first use.
extern TextLineReader consoleInput;

// Names the reader and opens it; an empty name (or one whose first byte is 0) is standard input. A name
// longer than 259 bytes records 206, one holding a 0 byte records 123; neither opens anything.
void openRead(TextLineReader& reader, const std::uint8_t* name, std::uint64_t length);
void openRead(TextLineReader& reader, const TextLine& name);

// The rest of the current line, without its line end (which stays unread). Empty at the end of input.
void readLine(TextLineReader& reader, TextLine& line);

// Moves past the next line end (CR LF, CR or LF). Nothing at the end of input.
inline void skipLine(TextLineReader& reader);

// readLine and skipLine in one, and whether the line equals keyword: the same length and the same
// bytes, case counting and nothing trimmed. A line that ends in the read-ahead is compared where it
// lies and line is left as it was; otherwise line holds it.
inline bool takeLineEquals(TextLineReader& reader, TextLine& line, const Keyword& keyword);

// Passes over separators (bytes 0-32 but 26, line ends included), then converts one number token.
// At the end of input: 0, no failure, and *metEnd (when given) is set. A malformed token records 106.
inline Extended readReal(TextLineReader& reader, bool* metEnd = nullptr);

// readReal, then skipLine: a number and the rest of its line. The reader's number memory must be set.
inline Extended readRealLine(TextLineReader& reader, bool* metEnd = nullptr);

// True when the next byte is the end of input (a 26, no more data, or a failed read).
inline bool atEnd(TextLineReader& reader);

// Releases the file; standard input stays usable.
void close(TextLineReader& reader);

// The full ways of the operations above, for all that their inline parts leave.
void skipLineAcrossBlocks(TextLineReader& reader);
bool takeLineEqualsAcrossBlocks(TextLineReader& reader, TextLine& line, const Keyword& keyword);
Extended readRealInFull(TextLineReader& reader, bool* metEnd);  // sets *metEnd either way
Extended readNewTokenLine(TextLineReader& reader, const TokenKey& key, RememberedValue& place, bool* metEnd);
bool atEndAfterRefill(TextLineReader& reader);

}  // namespace m2s

// The inline parts: the usual case, where what they look at lies in the read-ahead.
#include "text/read_ahead.hpp"

namespace m2s {

inline void skipLine(TextLineReader& reader) {
    std::uint32_t end = 0;
    if (readAhead::shortLineEnd(reader, end)) {
        reader.position = end + 2;
        return;
    }
    const std::uint32_t position = readAhead::lineEnd(reader);
    const std::uint32_t endLength = readAhead::lineEndLength(reader, position);
    reader.position = position + endLength;
    if (endLength == 0) {
        skipLineAcrossBlocks(reader);
    }
}

inline bool takeLineEquals(TextLineReader& reader, TextLine& line, const Keyword& keyword) {
    const std::uint32_t start = reader.position;
    std::uint32_t end = 0;
    std::uint32_t endLength = 2;
    if (!readAhead::shortLineEnd(reader, end)) {
        end = readAhead::lineEnd(reader);
        endLength = readAhead::lineEndLength(reader, end);
    }
    if (endLength != 0) {
        reader.position = end + endLength;
        return end - start == keyword.length &&
               byteWords::sameFirstBytes(reader.readAhead + start, keyword.text, keyword.length);
    }
    return takeLineEqualsAcrossBlocks(reader, line, keyword);
}

inline Extended readReal(TextLineReader& reader, bool* metEnd) {
    const std::uint8_t* const start = reader.readAhead + reader.position;
    TokenKey key;
    // No separator first (the CR after the filled bytes is one), and the byte after the token is
    // one of the filled bytes.
    if (reader.numbers != nullptr && *start > 32 && tokenKeyAt(start, key) &&
        reader.position + key.length() < reader.filled) {
        const RememberedValue& place = valuePlace(*reader.numbers, key);
        if (holds(place, key)) {
            if (metEnd != nullptr) {
                *metEnd = false;
            }
            reader.position += key.length();
            return place.value;
        }
    }
    return readRealInFull(reader, metEnd);
}

inline Extended readRealLine(TextLineReader& reader, bool* metEnd) {
    const std::uint8_t* const bytes = reader.readAhead;
    const std::uint32_t position = reader.position;
    TokenKey key;
    // A token right before a CR LF that lies in the read-ahead.
    if (bytes[position] > 32 && tokenKeyAt(bytes + position, key)) {
        const std::uint32_t end = position + key.length();
        std::uint16_t lineEnd = 0;  // a key is only made where the first byte is lowest in a word
        std::memcpy(&lineEnd, bytes + end, sizeof lineEnd);
        if (lineEnd == 0x0A0D && end + 2 <= reader.filled) {
            RememberedValue& place = valuePlace(*reader.numbers, key);
            if (holds(place, key)) {
                if (metEnd != nullptr) {
                    *metEnd = false;
                }
                reader.position = end + 2;
                return place.value;
            }
            return readNewTokenLine(reader, key, place, metEnd);
        }
    }
    const Extended value = readRealInFull(reader, metEnd);
    skipLine(reader);
    return value;
}

inline bool atEnd(TextLineReader& reader) {
    if (reader.position < reader.filled) {
        return reader.readAhead[reader.position] == readAhead::endOfInput;
    }
    return atEndAfterRefill(reader);
}

}  // namespace m2s
