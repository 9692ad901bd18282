// Reading a command script the way the CAD application takes it in, one face's block at a time: the
// closed polyline, its extrusion and one or two slices, every line checked against what the dialogue
// expects at that point. A line that does not fit stops the reading with its number and what was
// expected there. Every number is kept exactly: with at most four decimals as whole units of 0.0001,
// which every check and the body decide on; a block with any other number keeps all its numbers as
// decimals (digits and a power of ten), as written, for the checks made on them. Numbers become doubles
// only where they are handed on to be written or built.
//
// Input: the script's file. Output: one FaceBlock per face (readFaceBlock), or the line that does not fit
// and what was expected there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace m2s::replay {

// A number as written: digits times a power of ten, 512345.12167 is 51234512167 times 10^-5. At least
// 18 significant digits are kept, as many as stay below 2^62 (further decimals are dropped: no script
// writes them); a number with more digits before the point does not fit.
struct Decimal {
    std::int64_t digits = 0;
    int exponent = 0;
};

// The nearest double; 0 for a number with more than 60 decimals (below 1e-40).
double doubleOf(const Decimal& number);

// Whole units of 0.0001, rounded down where the number has more decimals; clamped to +-2^62.
std::int64_t unitsOf(const Decimal& number);

struct ScriptPoint {
    Decimal x;
    Decimal y;
    Decimal z;
};

// One slice: three points of the plane and a point on the side to keep.
struct ScriptSlice {
    ScriptPoint plane[3];
    ScriptPoint keep;
};

// A point as whole units of 0.0001, the script's own grid: 512345.1216 is 5123451216.
struct GridPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t z = 0;
};

// Numbers on the grid stay below this many units in magnitude (about 110,000 km), so that every exact
// decision on them (an orientation, a height along an edge) fits in 128-bit integers.
constexpr std::int64_t gridLimit = std::int64_t{1} << 40;

// The block's numbers on the grid, exact: onGrid when every one of them has at most four decimals and
// lies within gridLimit.
struct GridBlock {
    bool onGrid = false;
    GridPoint outline[3];
    std::int64_t height = 0;
    GridPoint plane[2][3];
    GridPoint keep[2];
};

// One face's block. The polyline's second and third vertices take the first vertex's Z. The numbers as
// written (outline, height, slices) are filled in only where the block is off the grid; on the grid, grid
// holds them exactly and withScriptPoints gives them as decimals too.
struct FaceBlock {
    std::uint64_t firstLine = 0;  // the line of its "_PLINE", from 1
    ScriptPoint outline[3];
    Decimal height;
    int sliceCount = 0;           // 1, or 2 with a thickness
    ScriptSlice slices[2];
    GridBlock grid;
};

// The lines of the script, read through a block buffer. Only the first bytes of a line are kept: no line
// of a block is longer, so a longer one is known not to fit by its length alone, and memory does not
// grow with a line.
struct ScriptReader {
    static constexpr std::size_t keptBytes = 256;
    std::FILE* file = nullptr;
    char buffer[1 << 16];
    std::size_t position = 0;
    std::size_t filled = 0;
    bool inputEnded = false;
    bool readFailed = false;

    std::uint64_t bytesLeft = UINT64_MAX;  // the bytes the reader may still take from the file
    char line[keptBytes];
    const char* text = line;      // the line held: in the buffer, or in line where it crossed its end
    std::size_t lineLength = 0;   // the whole line's length, which may exceed keptBytes
    std::uint64_t lineNumber = 0; // of the line held, from 1
    bool lineHeld = false;        // a line was read and not yet taken
    bool atEnd = false;           // no line is left
    bool secondSliceMayFollow = false;  // the last block had one slice: a second may come next
    bool blockOnGrid = true;      // every number of the block read so far is on the grid

    FaceBlock* block = nullptr;   // the block being read

    std::string error;            // the reason the reading stopped, naming the line
};

// The block with its numbers as written filled in from its grid numbers where it is on the grid, as it
// is where it is off the grid.
FaceBlock withScriptPoints(const FaceBlock& block);

enum class BlockStatus { face, end, malformed };

// Opens the script; false (with the reason in reader.error) when it cannot be read.
bool openScript(ScriptReader& reader, const char* path);
void closeScript(ScriptReader& reader);

// The script's size in bytes, 0 when it cannot be told (a pipe); the reader is left at the start.
std::uint64_t scriptSize(ScriptReader& reader);

// Makes the reader take the script afresh from byte offset on, length bytes at most, its lines counted
// from 1 there; false when the file cannot be placed there.
bool startScriptAt(ScriptReader& reader, std::uint64_t offset, std::uint64_t length);

// The next face's block: face (block filled), end (no line left where a block could start) or malformed
// (reader.error says where and what was expected).
BlockStatus readFaceBlock(ScriptReader& reader, FaceBlock& block);

// The number of lines "_PLINE" from the reader's position on: the faces a script holds, counted before
// the replay when progress is shown. The reader is left at the end.
std::uint64_t countBlockStarts(ScriptReader& reader);

}  // namespace m2s::replay
