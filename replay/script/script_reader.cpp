// Reading a command script block by block. A line ends at an LF, and a CR right before it belongs to
// the line end; a last line without a line end still counts. Every line of a block is compared whole:
// a command word or letter exactly, an Enter as an empty line, a number line as two or three numbers
// written the way the script writes them (an optional minus, digits, a decimal point and digits) joined
// by single commas.
#include "script_reader.hpp"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace m2s::replay {
namespace {

bool fillBuffer(ScriptReader& reader) {
    if (reader.inputEnded) {
        return false;
    }
    reader.position = 0;
    std::size_t wanted = sizeof reader.buffer;
    if (reader.bytesLeft < wanted) {
        wanted = static_cast<std::size_t>(reader.bytesLeft);
    }
    reader.filled = wanted == 0 ? 0 : std::fread(reader.buffer, 1, wanted, reader.file);
    reader.bytesLeft -= reader.filled;
    if (reader.filled == 0) {
        reader.inputEnded = true;
        reader.readFailed = wanted != 0 && std::ferror(reader.file) != 0;
        return false;
    }
    return true;
}

// The first LF among count bytes from `from` on, or null. A script's lines are short: eight bytes are
// looked at in one word, where the C library's search would spend longer setting up than a dozen bytes
// take (in WebAssembly above all). In the word, a byte that is LF becomes 0 after the exclusive or, and
// (w - 0x01...) & ~w & 0x80... marks with its high bit each byte that is 0, and also (by the borrow) only
// bytes above a marked one: the lowest mark is the first LF.
const char* findLineFeed(const char* from, std::size_t count) {
    const char* end = from + count;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101u;
        constexpr std::uint64_t highs = 0x8080808080808080u;
        for (; end - from >= 8; from += 8) {
            std::uint64_t word;
            std::memcpy(&word, from, sizeof word);
            word ^= ones * '\n';
            const std::uint64_t marks = (word - ones) & ~word & highs;
            if (marks != 0) {
                return from + std::countr_zero(marks) / 8;
            }
        }
    }
    for (; from != end; ++from) {
        if (*from == '\n') {
            return from;
        }
    }
    return nullptr;
}

// Reads the next line: reader.text points at its kept bytes, in the buffer itself where the line lies
// there whole, else in reader.line; false at the end of the script.
bool readLine(ScriptReader& reader) {
    if (reader.position == reader.filled && !fillBuffer(reader)) {
        return false;
    }
    const char* start = reader.buffer + reader.position;
    const std::size_t available = reader.filled - reader.position;
    const char* lf = findLineFeed(start, available);
    if (lf != nullptr) {
        reader.lineLength = static_cast<std::size_t>(lf - start);
        reader.text = start;
        reader.position += reader.lineLength + 1;
    } else {
        // The line goes on past the buffer: its first bytes are kept in reader.line.
        reader.lineLength = 0;
        reader.text = reader.line;
        for (;;) {
            const char* from = reader.buffer + reader.position;
            const std::size_t left = reader.filled - reader.position;
            const char* end = findLineFeed(from, left);
            const std::size_t taken = end != nullptr ? static_cast<std::size_t>(end - from) : left;
            if (reader.lineLength < ScriptReader::keptBytes) {
                const std::size_t room = ScriptReader::keptBytes - reader.lineLength;
                std::memcpy(reader.line + reader.lineLength, from, taken < room ? taken : room);
            }
            reader.lineLength += taken;
            reader.position += taken;
            if (end != nullptr) {
                ++reader.position;
                break;
            }
            if (!fillBuffer(reader)) {
                break;
            }
        }
    }
    if (reader.lineLength != 0 && reader.lineLength <= ScriptReader::keptBytes &&
        reader.text[reader.lineLength - 1] == '\r') {
        --reader.lineLength;
    }
    ++reader.lineNumber;
    return true;
}

// Makes the next line the held one, unless one is held already.
void holdLine(ScriptReader& reader) {
    if (!reader.lineHeld && !reader.atEnd) {
        if (readLine(reader)) {
            reader.lineHeld = true;
        } else {
            reader.atEnd = true;
        }
    }
}

std::string_view heldText(const ScriptReader& reader) {
    const std::size_t shown = reader.lineLength < ScriptReader::keptBytes ? reader.lineLength
                                                                          : ScriptReader::keptBytes;
    return {reader.text, shown};
}

// What was found, for a message: the line in quotes (control bytes as \xNN, long lines cut), or the end.
std::string describeFound(const ScriptReader& reader) {
    if (!reader.lineHeld) {
        return reader.readFailed ? "a read error" : "the end of the script";
    }
    constexpr std::size_t shownMost = 60;
    const std::string_view text = heldText(reader);
    std::string found = "\"";
    for (std::size_t i = 0; i < text.size() && i < shownMost; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 32 || byte >= 127 || byte == '"' || byte == '\\') {
            constexpr char hex[] = "0123456789ABCDEF";
            found += "\\x";
            found += hex[byte >> 4];
            found += hex[byte & 15];
        } else {
            found += static_cast<char>(byte);
        }
    }
    found += reader.lineLength > shownMost ? "\"..." : "\"";
    return found;
}

// Records why the reading stops at the line held (or at the end) and returns false.
bool expected(ScriptReader& reader, std::string_view what) {
    const std::uint64_t line = reader.lineHeld ? reader.lineNumber : reader.lineNumber + 1;
    reader.error = "line " + std::to_string(line) + ": expected " + std::string(what) + ", found " +
                   describeFound(reader);
    return false;
}

bool heldLineIs(ScriptReader& reader, std::string_view text) {
    holdLine(reader);
    return reader.lineHeld && reader.lineLength == text.size() && heldText(reader) == text;
}

// Takes a line that must be exactly text; `what` names it in the message otherwise.
bool takeExact(ScriptReader& reader, std::string_view text, std::string_view what) {
    if (!heldLineIs(reader, text)) {
        return expected(reader, what);
    }
    reader.lineHeld = false;
    return true;
}

// One number as the script writes it, up to a comma or the line's end: an optional minus, digits, and
// optionally a decimal point followed by digits. Its value, and its whole units of 0.0001 where it has
// at most four decimals and lies within gridLimit; its value (valued true) only where it has not.
bool parseNumber(const char*& at, const char* end, long double& value, std::int64_t& units, bool& valued) {
    const char* start = at;
    const char* p = at;
    const bool negative = p != end && *p == '-';
    if (negative) {
        ++p;
    }
    // The digits as one whole number while it stays exact in 64 bits: then the value is that number
    // divided by a power of ten, rounded once, as the library's conversion would round it.
    constexpr std::uint64_t exactLimit = std::uint64_t{1} << 62;
    std::uint64_t whole = 0;
    bool wholeExact = true;
    int decimals = 0;
    const char* digits = p;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        if (whole >= exactLimit / 10) {
            wholeExact = false;
        } else {
            whole = whole * 10 + static_cast<std::uint64_t>(*p - '0');
        }
    }
    if (p == digits) {
        return false;
    }
    if (p != end && *p == '.') {
        const char* decimalDigits = ++p;
        for (; p != end && *p >= '0' && *p <= '9'; ++p) {
            if (whole >= exactLimit / 10) {
                wholeExact = false;
            } else {
                whole = whole * 10 + static_cast<std::uint64_t>(*p - '0');
                ++decimals;
            }
        }
        if (p == decimalDigits) {
            return false;
        }
    }
    if (wholeExact && decimals <= 4) {
        std::uint64_t scaled = whole;
        for (int i = decimals; i < 4 && scaled < static_cast<std::uint64_t>(gridLimit); ++i) {
            scaled *= 10;
        }
        if (scaled < static_cast<std::uint64_t>(gridLimit)) {
            units = negative ? -static_cast<std::int64_t>(scaled) : static_cast<std::int64_t>(scaled);
            valued = false;
            at = p;
            return true;
        }
    }
    valued = true;
    // 10^18 and below are exact in the 64-bit significand. A table, not a product per number.
    constexpr int exactPowers = 19;
    static constexpr long double powersOfTen[exactPowers] = {
        1e0L, 1e1L, 1e2L, 1e3L, 1e4L, 1e5L, 1e6L, 1e7L, 1e8L, 1e9L, 1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L,
        1e17L, 1e18L};
    if (wholeExact && decimals < exactPowers) {
        value = static_cast<long double>(whole) / powersOfTen[decimals];
        if (negative) {
            value = -value;
        }
    } else {
#if defined(__cpp_lib_to_chars)
        const std::from_chars_result converted = std::from_chars(start, p, value);
        if (converted.ec != std::errc{} || converted.ptr != p || !std::isfinite(value)) {
            return false;
        }
#else
        // A library without the conversion from characters (WebAssembly's): the text, already known to
        // be plain digits with a sign and a point, through the C library's.
        const std::string text(start, p);
        errno = 0;
        value = std::strtold(text.c_str(), nullptr);
        if (errno == ERANGE || !std::isfinite(value)) {
            return false;
        }
#endif
    }
    at = p;
    return true;
}

long double valueOf(std::int64_t units) { return static_cast<long double>(units) / 10000.0L; }

void fillFromGrid(FaceBlock& block) {
    const GridBlock& g = block.grid;
    const auto point = [](const GridPoint& p) { return ScriptPoint{valueOf(p.x), valueOf(p.y), valueOf(p.z)}; };
    for (int i = 0; i < 3; ++i) {
        block.outline[i] = point(g.outline[i]);
        for (int s = 0; s < 2; ++s) {
            block.slices[s].plane[i] = point(g.plane[s][i]);
        }
    }
    for (int s = 0; s < 2; ++s) {
        block.slices[s].keep = point(g.keep[s]);
    }
    block.height = valueOf(g.height);
}

// Takes a number line of `count` numbers joined by commas: their whole units where they are on the
// grid; their values where the block is off it. When this line takes the block off the grid, the numbers
// read before it get their values too.
bool takeNumbers(ScriptReader& reader, long double* values, std::int64_t* units, int count, std::string_view what) {
    holdLine(reader);
    if (!reader.lineHeld || reader.lineLength > ScriptReader::keptBytes) {
        return expected(reader, what);
    }
    const char* at = reader.text;
    const char* end = reader.text + reader.lineLength;
    bool valued[3] = {false, false, false};
    const bool wasOnGrid = reader.blockOnGrid;
    for (int i = 0; i < count; ++i) {
        if (i != 0) {
            if (at == end || *at != ',') {
                return expected(reader, what);
            }
            ++at;
        }
        if (!parseNumber(at, end, values[i], units[i], valued[i])) {
            return expected(reader, what);
        }
        reader.blockOnGrid = reader.blockOnGrid && !valued[i];
    }
    if (at != end) {
        return expected(reader, what);
    }
    if (!reader.blockOnGrid) {
        if (wasOnGrid && reader.block != nullptr) {
            fillFromGrid(*reader.block);
        }
        for (int i = 0; i < count; ++i) {
            if (!valued[i]) {
                values[i] = valueOf(units[i]);
            }
        }
    }
    reader.lineHeld = false;
    return true;
}

bool takePoint(ScriptReader& reader, ScriptPoint& point, GridPoint& grid, std::string_view what) {
    long double values[3];
    std::int64_t units[3] = {0, 0, 0};
    if (!takeNumbers(reader, values, units, 3, what)) {
        return false;
    }
    point = {values[0], values[1], values[2]};
    grid = {units[0], units[1], units[2]};
    return true;
}

bool takeSlice(ScriptReader& reader, FaceBlock& block, int index) {
    ScriptSlice& slice = block.slices[index];
    GridPoint(&plane)[3] = block.grid.plane[index];
    return takeExact(reader, "_SLICE", "\"_SLICE\"") &&
           takeExact(reader, "l", "\"l\" (the last object)") &&
           takeExact(reader, "", "an empty line (Enter: the selection ends)") &&
           takePoint(reader, slice.plane[0], plane[0], "the first point of the slicing plane, X,Y,Z") &&
           takePoint(reader, slice.plane[1], plane[1], "the second point of the slicing plane, X,Y,Z") &&
           takePoint(reader, slice.plane[2], plane[2], "the third point of the slicing plane, X,Y,Z") &&
           takePoint(reader, slice.keep, block.grid.keep[index], "the point on the side to keep, X,Y,Z");
}

bool takeOutline(ScriptReader& reader, FaceBlock& block) {
    long double xy[2];
    std::int64_t units[2] = {0, 0};
    if (!takePoint(reader, block.outline[0], block.grid.outline[0], "the first vertex, X,Y,Z")) {
        return false;
    }
    for (int i = 1; i < 3; ++i) {
        if (!takeNumbers(reader, xy, units, 2, i == 1 ? "the second vertex, X,Y" : "the third vertex, X,Y")) {
            return false;
        }
        block.outline[i] = {xy[0], xy[1], block.outline[0].z};
        block.grid.outline[i] = {units[0], units[1], block.grid.outline[0].z};
    }
    return takeExact(reader, "c", "\"c\" (the polyline closes)");
}

bool takeExtrusion(ScriptReader& reader, FaceBlock& block) {
    return takeExact(reader, "_EXTRUDE", "\"_EXTRUDE\"") &&
           takeExact(reader, "l", "\"l\" (the last object)") &&
           takeExact(reader, "", "an empty line (Enter: the selection ends)") &&
           takeNumbers(reader, &block.height, &block.grid.height, 1, "the extrusion height, one number") &&
           takeExact(reader, "", "an empty line (Enter: the default taper angle)");
}

}  // namespace

bool startScriptAt(ScriptReader& reader, std::uint64_t offset, std::uint64_t length) {
#ifdef _WIN32
    const bool placed = _fseeki64(reader.file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    const bool placed = fseeko(reader.file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
    reader.bytesLeft = length;
    reader.position = 0;
    reader.filled = 0;
    reader.inputEnded = false;
    reader.readFailed = false;
    reader.lineNumber = 0;
    reader.lineHeld = false;
    reader.atEnd = false;
    reader.secondSliceMayFollow = false;
    reader.error.clear();
    return placed;
}

std::uint64_t scriptSize(ScriptReader& reader) {
#ifdef _WIN32
    const bool atEnd = _fseeki64(reader.file, 0, SEEK_END) == 0;
    const long long size = atEnd ? _ftelli64(reader.file) : -1;
#else
    const bool atEnd = fseeko(reader.file, 0, SEEK_END) == 0;
    const off_t size = atEnd ? ftello(reader.file) : -1;
#endif
    std::rewind(reader.file);
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

bool openScript(ScriptReader& reader, const char* path) {
    reader.file = std::fopen(path, "rb");
    if (reader.file == nullptr) {
        reader.error = std::string("cannot read ") + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void closeScript(ScriptReader& reader) {
    if (reader.file != nullptr) {
        std::fclose(reader.file);
        reader.file = nullptr;
    }
}

BlockStatus readFaceBlock(ScriptReader& reader, FaceBlock& block) {
    holdLine(reader);
    if (!reader.lineHeld) {
        if (reader.readFailed) {
            expected(reader, "\"_PLINE\" or the end of the script");
            return BlockStatus::malformed;
        }
        return BlockStatus::end;
    }
    block.firstLine = reader.lineNumber;
    const std::string_view startExpected = reader.secondSliceMayFollow
        ? "\"_SLICE\" (a second slice), \"_PLINE\" (the next face's block) or the end of the script"
        : "\"_PLINE\" (a face's block) or the end of the script";
    reader.secondSliceMayFollow = false;
    reader.blockOnGrid = true;
    reader.block = &block;
    if (!takeExact(reader, "_PLINE", startExpected) ||
        !takeOutline(reader, block) || !takeExtrusion(reader, block) || !takeSlice(reader, block, 0)) {
        return BlockStatus::malformed;
    }
    block.sliceCount = 1;
    block.grid.onGrid = reader.blockOnGrid;
    reader.secondSliceMayFollow = true;
    if (heldLineIs(reader, "_SLICE")) {
        reader.secondSliceMayFollow = false;
        if (!takeSlice(reader, block, 1)) {
            return BlockStatus::malformed;
        }
        block.sliceCount = 2;
    }
    block.grid.onGrid = reader.blockOnGrid;
    return BlockStatus::face;
}

FaceBlock withScriptPoints(const FaceBlock& block) {
    FaceBlock filled = block;
    if (block.grid.onGrid) {
        fillFromGrid(filled);
    }
    return filled;
}

std::uint64_t countBlockStarts(ScriptReader& reader) {
    const std::uint64_t limit = reader.bytesLeft;
    std::uint64_t count = 0;
    while (readLine(reader)) {
        if (reader.lineLength == 6 && std::memcmp(reader.text, "_PLINE", 6) == 0) {
            ++count;
        }
    }
    std::rewind(reader.file);
    reader.bytesLeft = limit;
    reader.position = 0;
    reader.filled = 0;
    reader.inputEnded = false;
    reader.readFailed = false;
    reader.lineNumber = 0;
    return count;
}

}  // namespace m2s::replay
