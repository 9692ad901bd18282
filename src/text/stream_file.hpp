// What a reader and a writer hold and do alike about the file they read or write: its name, whether it
// is open, and its handle; taking the name and opening what it names; releasing it. The same on every
// platform: a first byte 0 (or no byte) is the empty name, which stands for standard input or output;
// a name is never shortened, and a 0 byte inside a name makes it invalid rather than naming another
// file. A standard handle is never released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/platform.hpp"
#include "text/io_error.hpp"

namespace m2s {

// The file of a text stream, or its standard handle.
struct StreamFile {
    static constexpr std::size_t maxNameLength = 259;

    char name[maxNameLength + 1] = {};  // NUL-terminated; empty: standard input or output
    bool opensOnFirstUse = false;       // a console stream: its first use opens it on the standard handle
    bool open = false;
    bool standard = false;              // on standard input or output, which is never released
    platform::Handle handle = platform::noHandle;
};

// Copies the name into out (NUL-terminated) and returns 0, or returns the number that refuses it.
template <std::size_t Size>
std::uint32_t takeStreamName(const std::uint8_t* name, std::uint64_t length, char (&out)[Size]) {
    out[0] = '\0';
    if (length == 0 || name[0] == 0) {
        return 0;
    }
    if (length > Size - 1) {
        return platform::errorFilenameTooLong;
    }
    const std::size_t count = static_cast<std::size_t>(length);
    if (std::memchr(name, 0, count) != nullptr) {
        return platform::errorInvalidName;
    }
    std::memcpy(out, name, count);
    out[count] = '\0';
    return 0;
}

// Takes the name into file (closed) and opens what it names: openStandard for the empty name, openFile
// for a file. Returns the handle, or noHandle with the number that refused the name or failed the open
// recorded (the name is then empty, or the name that failed). The caller marks the file open.
inline platform::Handle openByName(const std::uint8_t* name, std::uint64_t length, StreamFile& file,
                                   std::uint32_t (*openStandard)(platform::Handle&),
                                   std::uint32_t (*openFile)(const char*, platform::Handle&)) {
    file.open = false;
    file.standard = false;
    file.handle = platform::noHandle;
    const std::uint32_t refused = takeStreamName(name, length, file.name);
    if (refused != 0) {
        file.name[0] = '\0';
        ioErrorCode = refused;
        return platform::noHandle;
    }
    platform::Handle handle = platform::noHandle;
    const std::uint32_t failure = file.name[0] == '\0' ? openStandard(handle) : openFile(file.name, handle);
    if (failure != 0) {
        ioErrorCode = failure;
        return platform::noHandle;
    }
    return handle;
}

// The handle opened for file's name: from now on the file is open.
inline void markOpen(StreamFile& file, platform::Handle handle) {
    file.handle = handle;
    file.standard = file.name[0] == '\0';
    file.open = true;
}

// Closes the file: a file's handle is released, recording a failure; a standard handle stays usable.
inline void release(StreamFile& file) {
    const bool standard = file.standard;
    const platform::Handle handle = file.handle;
    file.open = false;
    file.standard = false;
    file.handle = platform::noHandle;
    if (standard) {
        return;
    }
    const std::uint32_t failure = platform::release(handle);
    if (failure != 0) {
        ioErrorCode = failure;
    }
}

}  // namespace m2s
