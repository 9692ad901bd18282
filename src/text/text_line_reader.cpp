// The line side of TextLineReader: opening and closing, the one refill of the read-ahead, and the line
// operations beyond their inline parts. The number side is in number_reading.cpp.
#include "text/text_line_reader.hpp"

#include <cstring>

#include "text/io_error.hpp"
#include "text/stream_file.hpp"

namespace m2s {

namespace {

// Closed, with nothing read ahead; the owner's settings (opening on first use, the number memory) stay.
void resetReader(TextLineReader& reader) { readAhead::empty(reader); }

}  // namespace

bool readAhead::openOnFirstRead(TextLineReader& reader) {
    if (reader.file.opensOnFirstUse) {
        openRead(reader, nullptr, 0);
    }
    if (!reader.file.open) {
        ioErrorCode = errorNotOpenForReading;
        return false;
    }
    return true;
}

std::uint32_t readAhead::refillOutOfLine(TextLineReader& reader) { return refill(reader); }

using readAhead::endOfInput;
using readAhead::putBack;
using readAhead::take;

void openRead(TextLineReader& reader, const std::uint8_t* name, std::uint64_t length) {
    resetReader(reader);
    const platform::Handle handle =
        openByName(name, length, reader.file, platform::standardInput, platform::openForReading);
    if (handle != platform::noHandle) {
        markOpen(reader.file, handle);
    }
}

void openRead(TextLineReader& reader, const TextLine& name) { openRead(reader, name.bytes, name.length); }

void readLine(TextLineReader& reader, TextLine& line) {
    line.length = 0;
    for (;;) {
        if (reader.position == reader.filled) {
            if (take(reader) == endOfInput) {
                return;
            }
            putBack(reader);
        }
        const std::uint8_t* start = reader.readAhead + reader.position;
        const std::uint8_t* end = reader.readAhead + reader.filled;
        const std::uint8_t* stop = start;
        while (!readAhead::endsLine(*stop)) {  // the CR after the filled bytes stops it
            ++stop;
        }
        const std::size_t count = static_cast<std::size_t>(stop - start);
        if (line.length < TextLine::capacity) {
            const std::size_t room = TextLine::capacity - static_cast<std::size_t>(line.length);
            std::memcpy(line.bytes + line.length, start, count < room ? count : room);
        }
        line.length += count;
        reader.position += static_cast<std::uint32_t>(count);
        if (stop < end) {
            return;  // the line end (or the 26) stays unread
        }
    }
}

void skipLineAcrossBlocks(TextLineReader& reader) {
    std::uint8_t byte;
    for (;;) {
        // Pass over the line's bytes a block at a time; the byte that ends it is then taken below.
        while (reader.position < reader.filled &&
               !readAhead::endsLine(reader.readAhead[reader.position])) {
            ++reader.position;
        }
        byte = take(reader);
        if (readAhead::endsLine(byte)) {
            break;
        }
    }
    if (byte == readAhead::carriageReturn) {
        const std::uint8_t next = take(reader);
        if (next != readAhead::lineFeed && next != endOfInput) {
            putBack(reader);  // a lone CR ends the line by itself
        }
    }
}

bool takeLineEqualsAcrossBlocks(TextLineReader& reader, TextLine& line, const Keyword& keyword) {
    readLine(reader, line);
    skipLine(reader);
    return line.length == keyword.length && std::memcmp(line.bytes, keyword.text, keyword.length) == 0;
}

bool atEndAfterRefill(TextLineReader& reader) {
    if (take(reader) == endOfInput) {
        return true;
    }
    putBack(reader);
    return false;
}

void close(TextLineReader& reader) {
    if (!reader.file.open) {
        return;
    }
    resetReader(reader);
    release(reader.file);
}

}  // namespace m2s
