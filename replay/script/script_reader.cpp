// Reading a command script block by block. A line ends at an LF, and a CR right before it belongs to
// the line end; a last line without a line end still counts. Every line of a block is compared whole:
// a command word or letter exactly, an Enter as an empty line, a number line as two or three numbers
// written the way the script writes them (an optional minus, digits, a decimal point and digits) joined
// by single commas.
#include "script_reader.hpp"

#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "exact_wide.hpp"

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
// optionally a decimal point followed by digits. Its whole units of 0.0001 where it has at most four
// decimals and lies within gridLimit; else (valued true) its digits and power of ten: its significant
// digits while they stay below 2^62, further decimals dropped; more digits before the point do not fit.
bool parseNumber(const char*& at, const char* end, Decimal& value, std::int64_t& units, bool& valued) {
    const char* p = at;
    const bool negative = p != end && *p == '-';
    if (negative) {
        ++p;
    }
    constexpr std::uint64_t exactLimit = std::uint64_t{1} << 62;
    std::uint64_t whole = 0;
    bool wholeExact = true;
    int decimals = 0;
    const char* digits = p;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        if (whole >= exactLimit / 10) {
            return false;
        }
        whole = whole * 10 + static_cast<std::uint64_t>(*p - '0');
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
    value.digits = negative ? -static_cast<std::int64_t>(whole) : static_cast<std::int64_t>(whole);
    value.exponent = -decimals;
    at = p;
    return true;
}

Decimal decimalOf(std::int64_t units) { return {units, -4}; }

void fillFromGrid(FaceBlock& block) {
    const GridBlock& g = block.grid;
    const auto point = [](const GridPoint& p) { return ScriptPoint{decimalOf(p.x), decimalOf(p.y), decimalOf(p.z)}; };
    for (int i = 0; i < 3; ++i) {
        block.outline[i] = point(g.outline[i]);
        for (int s = 0; s < 2; ++s) {
            block.slices[s].plane[i] = point(g.plane[s][i]);
        }
    }
    for (int s = 0; s < 2; ++s) {
        block.slices[s].keep = point(g.keep[s]);
    }
    block.height = decimalOf(g.height);
}

// Takes a number line of `count` numbers joined by commas: their whole units where they are on the
// grid; their values where the block is off it. When this line takes the block off the grid, the numbers
// read before it get their values too.
bool takeNumbers(ScriptReader& reader, Decimal* values, std::int64_t* units, int count, std::string_view what) {
    holdLine(reader);
    if (!reader.lineHeld || reader.lineLength > ScriptReader::keptBytes) {
        return expected(reader, what);
    }
    const char* at = reader.text;
    const char* end = reader.text + reader.lineLength;
    bool valued[3] = {false, false, false};
    // Read aside first: values may lie in the block, which is filled in below when it leaves the grid.
    Decimal parsed[3];
    const bool wasOnGrid = reader.blockOnGrid;
    for (int i = 0; i < count; ++i) {
        if (i != 0) {
            if (at == end || *at != ',') {
                return expected(reader, what);
            }
            ++at;
        }
        if (!parseNumber(at, end, parsed[i], units[i], valued[i])) {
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
            values[i] = valued[i] ? parsed[i] : decimalOf(units[i]);
        }
    }
    reader.lineHeld = false;
    return true;
}

bool takePoint(ScriptReader& reader, ScriptPoint& point, GridPoint& grid, std::string_view what) {
    Decimal values[3];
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
    Decimal xy[2];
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

double doubleOf(const Decimal& number) {
    // 10^22 and below are doubles, and so is every whole number below 2^53: one division, rounded once.
    static constexpr double powersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const std::int64_t digits = number.digits;
    if (digits == 0) {
        return 0;
    }
    const std::uint64_t size = digits < 0 ? 0 - static_cast<std::uint64_t>(digits) : static_cast<std::uint64_t>(digits);
    if (number.exponent <= 0 && number.exponent >= -22 && size < (std::uint64_t{1} << 53)) {
        return static_cast<double>(digits) / powersOfTen[-number.exponent];
    }
    // Below 1e-40 a number is nothing beside any coordinate it is written with.
    if (number.exponent < -60) {
        return 0;
    }
    WideInt numerator = wideOf(digits);
    WideInt denominator = wideOf(1);
    for (int e = number.exponent; e > 0; --e) {
        numerator = numerator * 10;
    }
    for (int e = number.exponent; e < 0; ++e) {
        denominator = denominator * 10;
    }
    return nearestDouble(numerator, denominator);
}

std::int64_t unitsOf(const Decimal& number) {
    constexpr std::int64_t limit = std::int64_t{1} << 62;
    Int128 units = number.digits;
    int exponent = number.exponent + 4;
    for (; exponent > 0; --exponent) {
        units *= 10;
        if (units > limit || units < -limit) {
            return units > 0 ? limit : -limit;
        }
    }
    for (; exponent < 0; ++exponent) {
        units = units >= 0 ? units / 10 : -((-units + 9) / 10);
    }
    return static_cast<std::int64_t>(units);
}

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
    std::clearerr(reader.file);
    startScriptAt(reader, 0, limit);
    return count;
}

}  // namespace m2s::replay
