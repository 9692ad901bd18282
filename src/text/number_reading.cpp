// Reading a real from a TextLineReader: passing over separators, collecting one number token wherever
// it lies in the blocks, and its value: from the reader's number memory when the same token was read
// before, otherwise converted (number_token.cpp) and then remembered.
#include <cstring>

#include "text/io_error.hpp"
#include "text/number_token.hpp"
#include "text/text_line_reader.hpp"

namespace m2s {

namespace {

constexpr Extended positiveZero = extendedFromBits(0, 0);

// Room for a token's bytes, a blank after them, and what the memory reads from its first byte on.
constexpr std::size_t tokenRoom = longestToken + TextLineReader::lookBeyond + 1;
static_assert(TextLineReader::lookBeyond + 1 >= sizeof(RememberedText::text), "a token kept as its own text");

bool isSeparator(std::uint8_t byte) { return byte <= 32 && byte != readAhead::endOfInput; }

// The plain token at start converted; a token that is its value's own text is remembered as that text,
// so writing the value needs no digit string. Returns where it ends (the caller checks that it ends
// there), or nullptr when it is no plain token.
const std::uint8_t* convertPlainTokenAt(NumberMemory* numbers, const std::uint8_t* start, Extended& value) {
    PlainTokenValue token;
    const std::uint8_t* const end = convertPlainToken(start, token);
    value = token.value;
    if (token.textDecimals != 0 && numbers != nullptr) {
        keepText(textPlace(*numbers, value), value, 0, token.textDecimals, start, static_cast<std::size_t>(end - start));
    }
    return end;
}

// The value of the plain token at start when it ends before limit at a byte of 32 or less: from the
// memory, else converted and remembered. Returns where the token ends; limit when its key shows that
// it reaches limit (it is then not converted at all); nullptr when it is no plain token or does not
// end so.
[[gnu::always_inline]] inline const std::uint8_t* plainTokenValue(NumberMemory* numbers, const std::uint8_t* start,
                                                                  const std::uint8_t* limit, Extended& value) {
    TokenKey key;
    RememberedValue* place = nullptr;
    if (tokenKeyAt(start, key)) {
        if (start + key.length() >= limit) {
            return limit;
        }
        if (numbers != nullptr) {
            place = &valuePlace(*numbers, key);
            if (holds(*place, key)) {
                value = place->value;
                return start + key.length();
            }
        }
    }
    const std::uint8_t* const end = convertPlainTokenAt(numbers, start, value);
    if (end == nullptr || end >= limit || *end > 32) {
        return nullptr;
    }
    if (place != nullptr) {
        keepValue(*place, key, value);
    }
    return end;
}

// The token from the reader's position on, through as many blocks as it spans: its bytes go to token
// (at most 64 of them; a 65th makes it too long and stays unread), the byte that ends it stays unread.
// Returns the number of bytes, or longestToken + 1 when the token is too long.
std::size_t gatherToken(TextLineReader& reader, std::uint8_t* token) {
    std::size_t length = 0;
    for (;;) {
        const std::uint8_t* const bytes = reader.readAhead;
        std::uint32_t end = reader.position;
        while (bytes[end] > 32) {  // the CR after the filled bytes stops it
            ++end;
        }
        const std::size_t run = end - reader.position;
        const std::size_t part = run < longestToken - length ? run : longestToken - length;
        std::memcpy(token + length, bytes + reader.position, part);
        reader.position += static_cast<std::uint32_t>(part);
        length += part;
        if (part < run) {
            return longestToken + 1;
        }
        if (end < reader.filled) {
            return length;
        }
        if (readAhead::take(reader) == readAhead::endOfInput) {  // the next block
            return length;
        }
        readAhead::putBack(reader);
    }
}

// The value of a whole token of at most 64 bytes, copied to token (which has tokenRoom bytes); 106
// when it is no number.
Extended valueOfToken(NumberMemory* numbers, std::uint8_t* token, std::size_t length) {
    std::memset(token + length, ' ', TextLineReader::lookBeyond + 1);
    Extended value = positiveZero;
    if (plainTokenValue(numbers, token, token + length + 1, value) == token + length) {
        return value;
    }
    if (!convertNumberToken(token, length, value)) {
        ioErrorCode = errorInvalidNumber;
        return positiveZero;
    }
    return value;
}

// readReal for all that the way through the read-ahead leaves: separators up to the end of a block,
// a token that spans more than two blocks, any kind of token, the end of input.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline))  // keeps readReal's usual way short
#endif
Extended readRealAcrossBlocks(TextLineReader& reader, bool* metEnd) {
    std::uint8_t byte = readAhead::take(reader);
    while (isSeparator(byte)) {
        byte = readAhead::take(reader);
    }
    if (byte == readAhead::endOfInput) {
        if (metEnd != nullptr) {
            *metEnd = true;
        }
        return positiveZero;
    }
    readAhead::putBack(reader);

    std::uint8_t token[tokenRoom];
    const std::size_t length = gatherToken(reader, token);
    if (length > longestToken) {
        ioErrorCode = errorInvalidNumber;
        return positiveZero;
    }
    return valueOfToken(reader.numbers, token, length);
}

}  // namespace

Extended readRealInFull(TextLineReader& reader, bool* metEnd) {
    if (metEnd != nullptr) {
        *metEnd = false;
    }
    // Almost always the separators and the whole token, up to the byte after it, lie in the
    // read-ahead, and the token is plain digits with perhaps a sign and a point: it is taken where it
    // is. The byte after it stays unread. A token cut by the end of a block has its first bytes kept
    // in front of the next one, and is then taken the same way. Anything else takes the way across
    // blocks.
    for (;;) {
        const std::uint8_t* const bytes = reader.readAhead;
        std::uint32_t position = reader.position;
        const std::uint32_t filled = reader.filled;
        while (position < filled && isSeparator(bytes[position])) {
            ++position;
        }
        reader.position = position;
        if (position == filled || bytes[position] == readAhead::endOfInput) {
            return readRealAcrossBlocks(reader, metEnd);
        }
        const std::uint8_t* const start = bytes + position;
        const std::uint8_t* const limit = bytes + filled;
        Extended value = positiveZero;
        const std::uint8_t* const end = plainTokenValue(reader.numbers, start, limit, value);
        if (end != nullptr && end != limit) {
            reader.position = static_cast<std::uint32_t>(end - bytes);
            return value;
        }
        const std::uint8_t* tokenEnd = end == limit ? limit : start;
        while (*tokenEnd > 32) {  // the CR after the filled bytes stops it
            ++tokenEnd;
        }
        if (tokenEnd != limit || filled - position > TextLineReader::keptMost) {
            return readRealAcrossBlocks(reader, metEnd);
        }
        if (readAhead::refill(reader) != 0) {
            // The token ends where the read failed; nothing stays read ahead.
            std::uint8_t token[tokenRoom];
            const std::size_t length = reader.filled;
            std::memcpy(token, reader.readAhead, length);
            readAhead::empty(reader);
            return valueOfToken(reader.numbers, token, length);
        }
    }
}

Extended readNewTokenLine(TextLineReader& reader, const TokenKey& key, RememberedValue& place, bool* metEnd) {
    const std::uint8_t* const start = reader.readAhead + reader.position;
    const std::uint8_t* const end = start + key.length();
    Extended value = positiveZero;
    if (convertPlainTokenAt(reader.numbers, start, value) == end) {
        keepValue(place, key, value);
        if (metEnd != nullptr) {
            *metEnd = false;
        }
        reader.position += key.length() + 2;
        return value;
    }
    value = readRealInFull(reader, metEnd);
    skipLine(reader);
    return value;
}

}  // namespace m2s
