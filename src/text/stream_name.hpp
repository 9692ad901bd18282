// What a reader and a writer do alike with the name they are given and the handle it opens, the same on
// every platform: a first byte 0 (or no byte) is the empty name, which stands for the standard handle;
// a name is never shortened, and a 0 byte inside a name makes it invalid rather than naming another
// file. A standard handle is never released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/platform.hpp"
#include "text/io_error.hpp"

namespace m2s {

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

// Takes the name into out and opens what it names: openStandard for the empty name, openFile for a
// file. Returns the handle, or noHandle with the number that refused the name or failed the open
// recorded (out is then empty, or the name that failed).
template <std::size_t Size>
platform::Handle openByName(const std::uint8_t* name, std::uint64_t length, char (&out)[Size],
                            std::uint32_t (*openStandard)(platform::Handle&),
                            std::uint32_t (*openFile)(const char*, platform::Handle&)) {
    const std::uint32_t refused = takeStreamName(name, length, out);
    if (refused != 0) {
        out[0] = '\0';
        ioErrorCode = refused;
        return platform::noHandle;
    }
    platform::Handle handle = platform::noHandle;
    const std::uint32_t failure = out[0] == '\0' ? openStandard(handle) : openFile(out, handle);
    if (failure != 0) {
        ioErrorCode = failure;
        return platform::noHandle;
    }
    return handle;
}

// Releases a file's handle, recording a failure; a standard handle stays as it is.
inline void releaseUnlessStandard(platform::Handle handle, bool standard) {
    if (standard) {
        return;
    }
    const std::uint32_t failure = platform::release(handle);
    if (failure != 0) {
        ioErrorCode = failure;
    }
}

}  // namespace m2s
