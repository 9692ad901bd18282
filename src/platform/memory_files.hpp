// The files of a run in the browser, where there is no operating system to ask: the console is two byte
// strings (what is typed, what is shown) and the files live in memory under the names the run gives
// them. The page puts the DXF in under the name it was chosen by, answers the questions, starts the run
// and takes the console's text and the script out afterwards. The run ends by jumping back to the point
// armed here, where the process would end.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>

namespace m2s::platform::memory {

// Forgets every file and the console's text; the typed answers become the standard input. The bytes
// are not copied and must stay until the run has ended.
void reset(const std::uint8_t* typed, std::size_t typedSize);

// A file that exists before the run, read-only to it (it may still be created anew over it). The bytes
// are not copied. False when no more files fit.
bool addFile(const char* name, const std::uint8_t* bytes, std::size_t size);

// What the run wrote to the console so far.
const std::uint8_t* consoleBytes();
std::size_t consoleSize();

// The content of the file the run created last; false when it created none.
bool createdFile(const std::uint8_t*& bytes, std::size_t& size);

// How many bytes of the file open for reading under this handle the run has read so far (0 for any
// other handle).
std::size_t readOffset(std::intptr_t handle);

// Room set aside for each file the run creates, before its first byte: a file that stays within it never
// moves as it grows. Room never written to costs no memory (the pages are not touched), while a file
// grown by moving leaves its earlier, smaller copies behind in the module's memory, which never shrinks.
// 0: none.
void setCreatedFileRoom(std::size_t bytes);

// Called as the files that existed before the run are read, every few megabytes and at their end.
using ReadProgress = void (*)(std::size_t done, std::size_t total);
void setReadProgress(ReadProgress report);

// The end of the run: endProcess stores its status here and jumps to point when armed.
struct RunEnd {
    std::jmp_buf point;
    bool armed = false;
    std::uint32_t status = 0;
};
extern RunEnd runEnd;

}  // namespace m2s::platform::memory
