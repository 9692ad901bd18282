// The solid command generator: for one face, the CAD commands that draw a closed polyline over its
// first three corners at the base height, extrude it to one unit above the highest corner, slice the
// prism by the face's plane keeping the part below, and, with a thickness, slice once more by that plane
// lowered by the thickness keeping the part above. Every item goes straight into the script writer and
// every line is checked after its line end; nothing of a face is kept once its block is written.
#include "convert/solid_command_writer.hpp"

#include <cstdint>
#include <initializer_list>

#include "driver/run_failure.hpp"
#include "numeric/extended_shortcuts.hpp"

namespace m2s {
namespace {

// Every real of the script has the same layout.
constexpr std::uint32_t numberWidth = 3;
constexpr std::uint32_t numberDecimals = 4;

// -1e30 rounded to extended: any real face lies above it, so the first corner always replaces it.
constexpr Extended zTopStart = extendedFromBits(0xC062, 0xC9F2C9CD04674EDF);

// Where a script line goes, and the site of the check after it: the line of this file that asks for
// the script line. Every line of the block thus fails at a location of its own, and no two checks can
// be merged into one. writeLine(script, ...) makes it from the writer at the calling line; a helper
// that writes several lines for one calling line numbers them as its parts.
struct LineSite {
    ScriptTextWriter& script;
    unsigned site;

    LineSite(ScriptTextWriter& writer, unsigned line = __builtin_LINE(), unsigned part = 0)
        : script(writer), site(line * 4 + part) {}
};

[[gnu::always_inline]] inline void writeItem(ScriptTextWriter& script, const char* commandWord) {
    writeText(script, commandWord);
}

[[gnu::always_inline]] inline void writeItem(ScriptTextWriter& script, char letter) {
    writeChar(script, static_cast<std::uint8_t>(letter));
}

[[gnu::always_inline]] inline void writeItem(ScriptTextWriter& script, Extended value) {
    writeReal(script, value, numberWidth, numberDecimals);
}

template <typename First, typename... Rest>
[[gnu::always_inline]] inline void writeItems(ScriptTextWriter& script, const First& first, const Rest&... rest) {
    writeItem(script, first);
    ((writeChar(script, ','), writeItem(script, rest)), ...);
}

// One line of the block: a command word, a letter, reals joined by single commas (X,Y or X,Y,Z), or
// nothing (Enter); then the line end and the check. The items come by reference, so a corner is read
// from the face as it is written instead of being held across the computation of a later item.
template <typename... Items>
[[gnu::always_inline]] inline void writeLine(LineSite line, const Items&... items) {
    if constexpr (sizeof...(Items) != 0) {
        writeItems(line.script, items...);
    }
    endLine(line.script);
    IoCheck(line.site);
}

// A command word, then "l" and Enter: the command takes the last object made. The extrusion and both
// slices start this way.
[[gnu::always_inline]] inline void startOnLastObject(ScriptTextWriter& script, const char* commandWord,
                                                     unsigned line = __builtin_LINE()) {
    writeLine({script, line, 1}, commandWord);
    writeLine({script, line, 2}, 'l');
    writeLine({script, line, 3});
}

// -1e30 is normal, and so are nearly all corners: then all three comparisons are the inline one, and
// any other encoding is compared by isGreater, which also faults where it must.
Extended highestZ(const FaceCorners& face) {
    Extended zTop = zTopStart;
    const bool allNormal = isNormal(face.z1) && isNormal(face.z2) && isNormal(face.z3);
    for (const Extended* z : {&face.z1, &face.z2, &face.z3}) {
        if (allNormal ? isAboveNormal(*z, zTop) : isGreater(*z, zTop)) {
            zTop = *z;
        }
    }
    return zTop;
}

}  // namespace

// Each value is computed where its line is written, so a fault ends the run behind the same lines.
void writeFace(ScriptTextWriter& script, const FaceCorners& face, Extended zBase, Extended thickness) {
    const Extended zTop = highestZ(face);

    // The closed polyline at the base height.
    writeLine(script, "_PLINE");
    writeLine(script, face.x1, face.y1, zBase);
    writeLine(script, face.x2, face.y2);
    writeLine(script, face.x3, face.y3);
    writeLine(script, 'c');

    // Extruded to one unit above the highest corner, so the face's plane cuts the whole prism; Enter
    // then takes the default taper angle.
    startOnLastObject(script, "_EXTRUDE");
    writeLine(script, addQuick(subtractQuick(zTop, zBase), extendedFromInt(1)));
    writeLine(script);

    // Sliced by the face's plane; the point under corner 3 at the base keeps the part below.
    startOnLastObject(script, "_SLICE");
    writeLine(script, face.x1, face.y1, face.z1);
    writeLine(script, face.x2, face.y2, face.z2);
    writeLine(script, face.x3, face.y3, face.z3);
    writeLine(script, face.x3, face.y3, zBase);

    if (isEqualQuick(thickness, extendedFromInt(0))) {
        return;
    }

    // Sliced again by the plane lowered by the thickness; a point above the face keeps the slab.
    startOnLastObject(script, "_SLICE");
    writeLine(script, face.x1, face.y1, subtractQuick(face.z1, thickness));
    writeLine(script, face.x2, face.y2, subtractQuick(face.z2, thickness));
    writeLine(script, face.x3, face.y3, subtractQuick(face.z3, thickness));
    writeLine(script, face.x3, face.y3, addQuick(zTop, thickness));
}

}  // namespace m2s
