// The platform layer in WebAssembly, for the page: files read from the page and written to it a window
// at a time, the console as two byte strings, no signals. The failure numbers are the ones the other
// systems give for the same situation: a name that is not there is 2, a name with a folder in it 3 (the
// memory has no folders), a file created over the one being read 32, memory that runs out while a file
// grows 112, as a full disk would, and a file the page can no longer give 30, as a failing disk would.
//
// Sections: the files; the standard handles; opening and creating; blocks; release and target kind;
// the process.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/memory_files.hpp"
#include "platform/platform.hpp"

namespace m2s::platform {

namespace memory {

RunEnd runEnd;

namespace {

// ---- The files ---------------------------------------------------------------------------------

constexpr std::size_t maxFiles = 8;
constexpr std::size_t maxNameLength = 4096;
constexpr Handle inputHandle = 0;
constexpr Handle outputHandle = 1;
constexpr Handle firstFileHandle = 16;  // handle = firstFileHandle + slot * maxOpen + the open's index
constexpr std::size_t maxOpen = 4;
constexpr std::size_t progressStep = std::size_t{4} << 20;
// A file given by the page is read from it this much at a time; a created file goes out to the sink once
// it holds this much.
constexpr std::size_t windowSize = std::size_t{4} << 20;

struct Bytes {
    std::uint8_t* owned = nullptr;     // what the run wrote, grown by doubling
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// The bytes of a file given by the page that were read last: size bytes from at on.
struct Window {
    std::uint8_t* bytes = nullptr;
    std::size_t at = 0;
    std::size_t size = 0;
};

struct OpenFile {
    bool inUse = false;
    bool writing = false;
    std::size_t at = 0;  // the next byte to read
    std::size_t reported = 0;
};

struct File {
    bool exists = false;
    char name[maxNameLength + 1] = {};
    Bytes bytes;             // a created file's content (sunk: what the sink has yet to take)
    FileSource source = nullptr;  // a file given by the page: bytes.size is its size, read through window
    Window window;
    bool sunk = false;       // created while there was a sink
    OpenFile opens[maxOpen];
};

File files[maxFiles];
const std::uint8_t* typedBytes = nullptr;
std::size_t typedSize = 0;
std::size_t typedAt = 0;
Bytes console;
ReadProgress progress = nullptr;
FileSink sink = nullptr;

void freeBytes(Bytes& bytes) {
    std::free(bytes.owned);
    bytes = Bytes{};
}

// The file's content goes, whether created or given.
void forgetContent(File& file) {
    freeBytes(file.bytes);
    std::free(file.window.bytes);
    file.window = Window{};
    file.source = nullptr;
    file.sunk = false;
}

// Room for count more bytes; false when memory has run out.
bool makeRoom(Bytes& bytes, std::size_t count) {
    if (bytes.owned == nullptr || bytes.capacity - bytes.size < count) {
        if (count > SIZE_MAX / 2 - bytes.size) {
            return false;
        }
        std::size_t capacity = bytes.capacity < 4096 ? 4096 : bytes.capacity;
        while (capacity - bytes.size < count) {
            capacity *= 2;
        }
        void* grown = std::realloc(bytes.owned, capacity);
        if (grown == nullptr) {
            return false;
        }
        bytes.owned = static_cast<std::uint8_t*>(grown);
        bytes.data = bytes.owned;
        bytes.capacity = capacity;
    }
    return true;
}

bool append(Bytes& bytes, const std::uint8_t* from, std::size_t count) {
    if (count == 0) {
        return true;
    }
    if (!makeRoom(bytes, count)) {
        return false;
    }
    std::memcpy(bytes.owned + bytes.size, from, count);
    bytes.size += count;
    return true;
}

File* fileNamed(const char* name) {
    for (File& file : files) {
        if (file.exists && std::strcmp(file.name, name) == 0) {
            return &file;
        }
    }
    return nullptr;
}

// What a sunk file holds goes to the sink.
bool drain(File& file) {
    if (!file.sunk || file.bytes.size == 0) {
        return true;
    }
    const bool taken = sink(file.bytes.data, file.bytes.size);
    file.bytes.size = 0;
    return taken;
}

// At most capacity bytes of a given file from at on, into buffer, from its window, read anew where at
// lies outside it.
std::uint32_t readGiven(File& file, std::size_t at, std::uint8_t* buffer, std::size_t capacity,
                        std::size_t& count) {
    count = 0;
    if (at >= file.bytes.size || capacity == 0) {
        return 0;
    }
    Window& window = file.window;
    if (at < window.at || at >= window.at + window.size) {
        if (window.bytes == nullptr) {
            window.bytes = static_cast<std::uint8_t*>(std::malloc(windowSize));
            if (window.bytes == nullptr) {
                return errorNotEnoughMemory;
            }
        }
        const std::size_t wanted = file.bytes.size - at < windowSize ? file.bytes.size - at : windowSize;
        window.at = at;
        window.size = file.source(window.bytes, at, wanted);
        if (window.size != wanted) {
            window.size = 0;
            return errorReadFault;
        }
    }
    const std::size_t held = window.at + window.size - at;
    count = held < capacity ? held : capacity;
    std::memcpy(buffer, window.bytes + (at - window.at), count);
    return 0;
}

bool holdsFolder(const char* name) { return std::strpbrk(name, "/\\") != nullptr; }

bool isOpen(const File& file) {
    for (const OpenFile& open : file.opens) {
        if (open.inUse) {
            return true;
        }
    }
    return false;
}

struct Opened {
    File* file = nullptr;
    OpenFile* open = nullptr;
};

Opened opened(Handle handle) {
    if (handle < firstFileHandle) {
        return {};
    }
    const auto index = static_cast<std::size_t>(handle - firstFileHandle);
    if (index / maxOpen >= maxFiles) {
        return {};
    }
    File& file = files[index / maxOpen];
    OpenFile& open = file.opens[index % maxOpen];
    if (!file.exists || !open.inUse) {
        return {};
    }
    return {&file, &open};
}

std::uint32_t openAs(File& file, bool writing, Handle& handle) {
    for (std::size_t i = 0; i < maxOpen; ++i) {
        if (!file.opens[i].inUse) {
            file.opens[i] = OpenFile{true, writing, 0, 0};
            const auto slot = static_cast<std::size_t>(&file - files);
            handle = firstFileHandle + static_cast<Handle>(slot * maxOpen + i);
            return 0;
        }
    }
    return errorTooManyOpenFiles;
}

}  // namespace

void reset(const std::uint8_t* typed, std::size_t size) {
    for (File& file : files) {
        forgetContent(file);
        file = File{};
    }
    sink = nullptr;
    freeBytes(console);
    typedBytes = typed;
    typedSize = size;
    typedAt = 0;
    runEnd.armed = false;
    runEnd.status = 0;
}

bool addFile(const char* name, std::size_t size, FileSource source) {
    if (std::strlen(name) > maxNameLength || fileNamed(name) != nullptr) {
        return false;
    }
    for (File& file : files) {
        if (!file.exists) {
            file.exists = true;
            std::strcpy(file.name, name);
            file.bytes.size = size;
            file.source = source;
            return true;
        }
    }
    return false;
}

const std::uint8_t* consoleBytes() { return console.data; }
std::size_t consoleSize() { return console.size; }

void setReadProgress(ReadProgress report) { progress = report; }

void setCreatedFileSink(FileSink taker) { sink = taker; }

bool flushCreatedFiles() {
    bool taken = true;
    for (File& file : files) {
        taken = drain(file) && taken;
    }
    return taken;
}

std::size_t readOffset(std::intptr_t handle) {
    const Opened found = opened(static_cast<Handle>(handle));
    return found.open == nullptr || found.open->writing ? 0 : found.open->at;
}

}  // namespace memory

namespace {
using namespace memory;
}  // namespace

// ---- The standard handles ----------------------------------------------------------------------

std::uint32_t standardInput(Handle& handle) {
    handle = inputHandle;
    return 0;
}

std::uint32_t standardOutput(Handle& handle) {
    handle = outputHandle;
    return 0;
}

// ---- Opening and creating ----------------------------------------------------------------------

std::uint32_t openForReading(const char* name, Handle& handle) {
    if (holdsFolder(name)) {
        return errorPathNotFound;
    }
    File* file = fileNamed(name);
    if (file == nullptr) {
        return errorFileNotFound;
    }
    for (const OpenFile& open : file->opens) {
        if (open.inUse && open.writing) {
            return errorSharingViolation;
        }
    }
    return openAs(*file, false, handle);
}

std::uint32_t createForWriting(const char* name, Handle& handle) {
    if (holdsFolder(name)) {
        return errorPathNotFound;
    }
    if (std::strlen(name) > maxNameLength) {
        return errorFilenameTooLong;
    }
    File* file = fileNamed(name);
    if (file != nullptr) {
        // A file in use keeps its content.
        if (isOpen(*file)) {
            return errorSharingViolation;
        }
        drain(*file);
        forgetContent(*file);
    } else {
        for (File& slot : files) {
            if (!slot.exists) {
                file = &slot;
                break;
            }
        }
        if (file == nullptr) {
            return errorTooManyOpenFiles;
        }
        file->exists = true;
        std::strcpy(file->name, name);
    }
    const std::uint32_t result = openAs(*file, true, handle);
    if (result == 0 && sink != nullptr) {
        file->sunk = true;
        sink(nullptr, 0);
    }
    return result;
}

// ---- Blocks ------------------------------------------------------------------------------------

std::uint32_t readBlock(Handle handle, std::uint8_t* buffer, std::size_t capacity, std::size_t& count) {
    count = 0;
    if (handle == inputHandle) {
        count = typedSize - typedAt < capacity ? typedSize - typedAt : capacity;
        std::memcpy(buffer, typedBytes + typedAt, count);
        typedAt += count;
        return 0;
    }
    const Opened target = opened(handle);
    if (target.file == nullptr) {
        return errorInvalidHandle;
    }
    if (target.open->writing) {
        return errorAccessDenied;
    }
    File& file = *target.file;
    OpenFile& open = *target.open;
    if (file.source != nullptr) {
        const std::uint32_t failed = readGiven(file, open.at, buffer, capacity, count);
        if (failed != 0) {
            return failed;
        }
    } else {
        count = file.bytes.size - open.at < capacity ? file.bytes.size - open.at : capacity;
        std::memcpy(buffer, file.bytes.data + open.at, count);
    }
    open.at += count;
    if (progress != nullptr && (open.at - open.reported >= progressStep || (count == 0 && open.reported != open.at))) {
        open.reported = open.at;
        progress(open.at, file.bytes.size);
    }
    return 0;
}

std::uint32_t writeBlock(Handle handle, const std::uint8_t* bytes, std::size_t count) {
    if (handle == outputHandle) {
        return append(console, bytes, count) ? 0 : errorNotEnoughMemory;
    }
    const Opened target = opened(handle);
    if (target.file == nullptr) {
        return errorInvalidHandle;
    }
    if (!target.open->writing) {
        return errorAccessDenied;
    }
    File& file = *target.file;
    if (!append(file.bytes, bytes, count)) {
        return errorDiskFull;
    }
    return file.bytes.size < windowSize || drain(file) ? 0 : errorDiskFull;
}

// ---- Release and target kind -------------------------------------------------------------------

std::uint32_t release(Handle handle) {
    if (handle == inputHandle || handle == outputHandle) {
        return 0;
    }
    const Opened target = opened(handle);
    if (target.file == nullptr) {
        return errorInvalidHandle;
    }
    target.open->inUse = false;
    return target.open->writing && !drain(*target.file) ? errorWriteFault : 0;
}

// The page takes the console's text as a whole when the run ends, as `mesh2solid < answers > console`
// would write it: no terminal, so the same bytes in the same order (a script sent to the console comes
// in blocks between the prompts).
TargetKind targetKind(Handle handle) {
    if (handle == inputHandle || handle == outputHandle) {
        return TargetKind::other;
    }
    return opened(handle).file != nullptr ? TargetKind::other : TargetKind::unknown;
}

// ---- The process -------------------------------------------------------------------------------

void endProcess(std::uint32_t status) {
    runEnd.status = status;
    if (runEnd.armed) {
        runEnd.armed = false;
        std::longjmp(runEnd.point, 1);
    }
    std::abort();
}

// A processor fault in WebAssembly is a trap that ends the call from the page; there is nothing to
// install.
void installFaultTrap(FaultHandler) {}

// The code's addresses are already offsets into the module.
std::uintptr_t imageOffset(const void* address) { return reinterpret_cast<std::uintptr_t>(address); }

}  // namespace m2s::platform
