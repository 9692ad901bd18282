// ScriptTextWriter: the output text stream on a file or on standard output. Bytes wait in a 128-byte
// block; a full block is handed over at once, and only a character device also gets its bytes at each
// line end and flush. Every line ends in CR LF. A failing operation records its number in ioErrorCode.
// Reals go through the number memory the owner gives the writer: a text made once is copied after that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "numeric/extended.hpp"
#include "platform/platform.hpp"
#include "text/number_memory.hpp"
#include "text/stream_file.hpp"
#include "text/text_line.hpp"

namespace m2s {

struct ScriptTextWriter {
    static constexpr std::size_t blockSize = 128;
    // Room beyond the block, so that a short append is one copy even where it crosses the block's end;
    // the bytes past 128 move down as soon as the block has gone out.
    static constexpr std::size_t slack = 64;

    StreamFile file{};                  // consoleOutput opens itself on standard output at its first write
    bool characterDevice = false;       // line ends and flushes hand the bytes over
    NumberMemory* numbers = nullptr;    // the run's number memory, set by the owner: writeReal needs one
    std::uint32_t pendingCount = 0;     // at most blockSize between operations
    // Where the inline operations stop: an append that brings pendingCount to appendLimit, or a line
    // end that brings it to lineEndLimit, goes on the full way. blockSize while open; 0 while closed,
    // and lineEndLimit also 0 on a character device, so one compare tells all of it.
    std::uint32_t appendLimit = 0;
    std::uint32_t lineEndLimit = 0;
    // Last in the record, so that a copy that ran past it would leave the record rather than change a
    // count.
    std::uint8_t pending[blockSize + slack] = {};
};

// What the appends rely on: between operations at most a full block is pending, and an inline append
// (a short string, a line end, a real's text in one fixed-size copy) puts at most slack bytes after
// it; the slack moves down in one copy that does not overlap.
static_assert(sizeof(RememberedText::text) <= ScriptTextWriter::slack, "a real's text is one fixed-size copy");
static_assert(2 <= ScriptTextWriter::slack, "a line end after a full block");
static_assert(ScriptTextWriter::slack <= ScriptTextWriter::blockSize, "the slack moves down without overlap");

// The writer on standard output; it opens itself at its first write.
extern ScriptTextWriter consoleOutput;

// Names the writer and creates or empties the file; an empty name (or one whose first byte is 0) is
// standard output. A name longer than 259 bytes records 206, one holding a 0 byte records 123; neither
// touches a file.
void createWrite(ScriptTextWriter& writer, const std::uint8_t* name, std::uint64_t length);
void createWrite(ScriptTextWriter& writer, const TextLine& name);

// The one hand-over: the first 128 pending bytes (all of them, when fewer are pending) go to the target
// in one write call, and those beyond move down. With nothing pending there is no call. A failed write
// records its number and drops every pending byte; returns whether it succeeded.
bool handOver(ScriptTextWriter& writer);

// An append to a writer not open: consoleOutput opens and keeps the appended bytes where they are, any
// other writer records 105 and drops them. Returns whether the bytes were kept.
bool openForAppend(ScriptTextWriter& writer);

// An append has brought the pending bytes to appendLimit: on an open writer a full block, which goes
// out at once (a failure drops the rest with it); on a writer not open, see openForAppend. Returns
// whether the bytes were kept.
bool limitReached(ScriptTextWriter& writer);

// The one way bytes are appended: one copy of copied bytes (at least count; those beyond count are
// overwritten by what comes next), then the hand-over when the block is full. At most slack bytes.
// Returns whether the bytes were kept (see limitReached).
[[gnu::always_inline]] inline bool append(ScriptTextWriter& writer, const void* bytes, std::size_t copied,
                                          std::size_t count) {
    std::memcpy(writer.pending + writer.pendingCount, bytes, copied);
    writer.pendingCount += static_cast<std::uint32_t>(count);
    if (writer.pendingCount >= writer.appendLimit) {
        return limitReached(writer);
    }
    return true;
}

// The full ways of the operations below: a string longer than the slack or empty, a real whose text is
// not remembered, a line end that fills the block or goes to a character device.
void writeTextInFull(ScriptTextWriter& writer, const std::uint8_t* bytes, std::size_t count);
void writeNewReal(ScriptTextWriter& writer, Extended x, std::uint32_t width, std::uint32_t decimals);
void writeCharInFull(ScriptTextWriter& writer, std::uint8_t byte);
void endLineInFull(ScriptTextWriter& writer);

inline void writeText(ScriptTextWriter& writer, const std::uint8_t* bytes, std::size_t count) {
    // count - 1 wraps for an empty string: it sends nothing, not even a full block, so it takes the full way.
    if (count - 1 < ScriptTextWriter::slack) {
        append(writer, bytes, count, count);
        return;
    }
    writeTextInFull(writer, bytes, count);
}

inline void writeText(ScriptTextWriter& writer, const char* text) {  // NUL-terminated
    writeText(writer, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

// A byte that fills the block leaves it pending; the next byte sends it first.
[[gnu::always_inline]] inline void writeChar(ScriptTextWriter& writer, std::uint8_t byte) {
    if (writer.pendingCount < writer.appendLimit) {
        writer.pending[writer.pendingCount++] = byte;
        return;
    }
    writeCharInFull(writer, byte);
}

// CR LF, then what flush does.
[[gnu::always_inline]] inline void endLine(ScriptTextWriter& writer) {
    // Count and limit are read before the bytes are stored, which could otherwise be taken to change them.
    const std::uint32_t pendingCount = writer.pendingCount + 2;
    const std::uint32_t limit = writer.lineEndLimit;
    std::memcpy(writer.pending + writer.pendingCount, "\r\n", 2);
    writer.pendingCount = pendingCount;
    if (pendingCount >= limit) {
        endLineInFull(writer);
    }
}

// The text of x with at least width characters and decimals decimals (see number_formatting.hpp): the
// remembered one when the writer's number memory holds it, otherwise made and remembered. The writer's
// number memory must be set. Always inline: a face's block writes up to 32 reals, and a call for each
// costs more than the copy it usually makes.
[[gnu::always_inline]] inline void writeReal(ScriptTextWriter& writer, Extended x, std::uint32_t width,
                                             std::uint32_t decimals) {
    const RememberedText& place = textPlace(*writer.numbers, x);
    if (holds(place, x, width, decimals)) {
        append(writer, place.text, sizeof place.text, place.length);
        return;
    }
    writeNewReal(writer, x, width, decimals);
}

void flush(ScriptTextWriter& writer);    // hands the pending bytes over on a character device only
void close(ScriptTextWriter& writer);    // hands the pending bytes over, then releases the file

}  // namespace m2s
