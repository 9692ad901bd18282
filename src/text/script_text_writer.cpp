// ScriptTextWriter beyond its inline parts: creating and closing, the one hand-over of pending bytes,
// and the full ways of the writing operations. The text of a real is made in number_formatting.cpp.
//
// A full block goes out the moment a string fills it, so a disk file grows in blocks of exactly 128
// bytes and after a line end at most 127 bytes wait. Only a character device also gets its bytes at each
// line end and flush.
#include "text/script_text_writer.hpp"

#include <cstring>

#include "text/io_error.hpp"
#include "text/number_formatting.hpp"
#include "text/stream_file.hpp"

namespace m2s {

namespace {

void resetWriter(ScriptTextWriter& writer) {
    writer.characterDevice = false;
    writer.pendingCount = 0;
    writer.appendLimit = 0;
    writer.lineEndLimit = 0;
}

bool readyForWriting(ScriptTextWriter& writer) {
    if (!writer.file.open && writer.file.opensOnFirstUse) {
        createWrite(writer, nullptr, 0);
    }
    if (!writer.file.open) {
        ioErrorCode = errorNotOpenForWriting;
        return false;
    }
    return true;
}

}  // namespace

void createWrite(ScriptTextWriter& writer, const std::uint8_t* name, std::uint64_t length) {
    resetWriter(writer);
    const platform::Handle handle =
        openByName(name, length, writer.file, platform::standardOutput, platform::createForWriting);
    if (handle == platform::noHandle) {
        return;
    }
    const platform::TargetKind kind = platform::targetKind(handle);
    if (kind == platform::TargetKind::unknown) {
        if (writer.file.name[0] != '\0') {
            platform::release(handle);
        }
        ioErrorCode = errorNotOpenForWriting;
        return;
    }
    markOpen(writer.file, handle);
    writer.characterDevice = kind == platform::TargetKind::characterDevice;
    writer.appendLimit = ScriptTextWriter::blockSize;
    writer.lineEndLimit = writer.characterDevice ? 0 : ScriptTextWriter::blockSize;
}

void createWrite(ScriptTextWriter& writer, const TextLine& name) {
    createWrite(writer, name.bytes, name.length);
}

bool handOver(ScriptTextWriter& writer) {
    const std::uint32_t pending = writer.pendingCount;
    writer.pendingCount = 0;
    if (pending == 0) {
        return true;
    }
    const std::uint32_t failure = platform::writeBlock(
        writer.file.handle, writer.pending, pending < ScriptTextWriter::blockSize ? pending : ScriptTextWriter::blockSize);
    if (failure != 0) {
        ioErrorCode = failure;
        return false;
    }
    if (pending > ScriptTextWriter::blockSize) {
        // The whole slack in one fixed-size copy: the bytes beyond the rest are overwritten by what
        // comes next.
        std::memcpy(writer.pending, writer.pending + ScriptTextWriter::blockSize, ScriptTextWriter::slack);
        writer.pendingCount = pending - static_cast<std::uint32_t>(ScriptTextWriter::blockSize);
    }
    return true;
}

bool openForAppend(ScriptTextWriter& writer) {
    const std::uint32_t appended = writer.pendingCount;
    writer.pendingCount = 0;
    if (!readyForWriting(writer)) {
        return false;
    }
    writer.pendingCount = appended;  // opening leaves the pending bytes where they are
    return true;
}

bool limitReached(ScriptTextWriter& writer) { return writer.file.open ? handOver(writer) : openForAppend(writer); }

void writeTextInFull(ScriptTextWriter& writer, const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) {
        readyForWriting(writer);  // appends nothing and sends nothing, not even a full block
        return;
    }
    // In parts of at most the slack, each appended as a short string is.
    while (count > 0) {
        const std::size_t part = count < ScriptTextWriter::slack ? count : ScriptTextWriter::slack;
        if (!append(writer, bytes, part, part)) {
            return;  // the rest of this string is dropped
        }
        bytes += part;
        count -= part;
    }
}

void writeNewReal(ScriptTextWriter& writer, Extended x, std::uint32_t width, std::uint32_t decimals) {
    char text[longestRealText];
    const std::size_t length = formatReal(x, width, decimals, text);
    keepText(textPlace(*writer.numbers, x), x, width, decimals, text, length);
    // A short text goes in as one fixed-size copy, as a remembered one does.
    if (length <= sizeof(RememberedText::text)) {
        append(writer, text, sizeof(RememberedText::text), length);
        return;
    }
    writeTextInFull(writer, reinterpret_cast<const std::uint8_t*>(text), length);
}

// A byte at the limit: appended beyond it, so that a full block goes out before it.
void writeCharInFull(ScriptTextWriter& writer, std::uint8_t byte) {
    writer.pending[writer.pendingCount++] = byte;
    limitReached(writer);
}

// CR LF are in already: what is left is a full block, a writer not open, or a character device's flush.
void endLineInFull(ScriptTextWriter& writer) {
    if (writer.pendingCount >= writer.appendLimit) {
        limitReached(writer);
    }
    flush(writer);
}

void flush(ScriptTextWriter& writer) {
    if (!writer.file.open) {
        ioErrorCode = errorNotOpen;
        return;
    }
    if (writer.characterDevice) {
        handOver(writer);
    }
}

void close(ScriptTextWriter& writer) {
    if (!writer.file.open) {
        ioErrorCode = errorNotOpen;
        return;
    }
    if (!handOver(writer)) {
        return;  // the file stays open; its bytes are lost
    }
    resetWriter(writer);
    release(writer.file);
}

}  // namespace m2s
