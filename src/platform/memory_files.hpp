// The files of a run in the browser, where there is no operating system to ask: the console is two byte
// strings (what is typed, what is shown) and the files live under the names the run gives them. The page
// names the DXF by the name it was chosen by and reads it for the run a few megabytes at a time, answers
// the questions, starts the run, takes the script as it is written and the console's text afterwards.
// Neither file is ever whole in the module's memory, which never shrinks. The run ends by jumping back
// to the point armed here, where the process would end.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>

namespace m2s::platform::memory {

// Forgets every file, the sink and the console's text; the typed answers become the standard input.
// The bytes are not copied and must stay until the run has ended.
void reset(const std::uint8_t* typed, std::size_t typedSize);

// Gives count bytes of a file from offset on into buffer; returns how many it gave, fewer only when the
// bytes cannot be had (the file changed or went away), which the run takes as a read fault.
using FileSource = std::size_t (*)(std::uint8_t* buffer, std::size_t offset, std::size_t count);

// A file of size bytes that exists before the run, read-only to it (it may still be created anew over
// it), whose bytes come from source a window of a few megabytes at a time. False when no more files fit.
bool addFile(const char* name, std::size_t size, FileSource source);

// What the run wrote to the console so far.
const std::uint8_t* consoleBytes();
std::size_t consoleSize();

// Takes the bytes written to a file the run creates, in order; false when there is no room for them, as
// on a full disk. A call without bytes (nullptr, 0) says a file was created: what came before belongs to
// an earlier one (its answer does not count).
using FileSink = bool (*)(const std::uint8_t* bytes, std::size_t count);

// From now on the files the run creates go to sink a few megabytes at a time as they are written,
// instead of growing in the module's memory; the run cannot read such a file back. Meant for a run that
// writes one file at a time. nullptr: created files stay in memory, for the run alone.
void setCreatedFileSink(FileSink sink);

// Hands sink what the files created have been given and it has not yet taken, as a file's release does;
// called once the run has ended, however it ended. False when the sink refused them.
bool flushCreatedFiles();

// How many bytes of the file open for reading under this handle the run has read so far (0 for any
// other handle).
std::size_t readOffset(std::intptr_t handle);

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
