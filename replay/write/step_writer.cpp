// The body as a STEP file (AP214), written straight from its faces with the entities Open CASCADE's
// writer gives a solid of planar faces, but in one pass and with memory for the edges only. Each solid's
// half-edges are sorted by their two corners, which puts the two uses of every edge side by side without
// a map. Every reference points back: a solid's vertices come first, then its edges, then its faces (each
// after its loops), then its shell; the product and its representation close the file.
#include "step_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace m2s::replay {
namespace {

using EntityNumber = std::uint64_t;

// ---- The text: a large buffer that only flushText hands to fwrite. As in C's streams, the first
// failure is kept and every later write is skipped; the writer asks once, at the end.

constexpr std::size_t bufferSize = std::size_t{1} << 22;
constexpr std::size_t longestNumber = 32;  // a double's shortest form is at most 24 characters

struct StepText {
    std::FILE* file = nullptr;
    std::vector<char> buffer = std::vector<char>(bufferSize);
    std::size_t used = 0;
    int writeError = 0;       // errno of the first failed write, -1 where the system gave none
    bool nonFinite = false;   // a coordinate or a direction was infinite or not a number
    EntityNumber entities = 0;  // the last entity started
    ExponentialForm exponentialForm = nullptr;  // the host's form of a number, where it gives one
};

void flushText(StepText& text) {
    if (text.used != 0 && text.writeError == 0) {
        errno = 0;
        if (std::fwrite(text.buffer.data(), 1, text.used, text.file) != text.used) {
            text.writeError = errno != 0 ? errno : -1;
        }
    }
    text.used = 0;
}

char* room(StepText& text, std::size_t size) {
    if (text.buffer.size() - text.used < size) {
        flushText(text);
    }
    return text.buffer.data() + text.used;
}

void advance(StepText& text, const char* start, const char* end) {
    text.used += static_cast<std::size_t>(end - start);
}

void put(StepText& text, std::string_view piece) {
    if (piece.size() <= text.buffer.size() - text.used) {
        std::memcpy(text.buffer.data() + text.used, piece.data(), piece.size());
        text.used += piece.size();
        return;
    }
    while (!piece.empty()) {
        char* out = room(text, 1);
        const std::size_t size = std::min(piece.size(), text.buffer.size() - text.used);
        std::memcpy(out, piece.data(), size);
        text.used += size;
        piece.remove_prefix(size);
    }
}

void putCount(StepText& text, std::uint64_t value) {
    char* out = room(text, longestNumber);
    advance(text, out, std::to_chars(out, out + longestNumber, value).ptr);
}

void putReference(StepText& text, EntityNumber number) {
    put(text, "#");
    putCount(text, number);
}

// The shortest text that reads back as the same double: the standard library's conversion where it has
// one. A library without it (WebAssembly's), where the C library's conversions of reals work in a
// software long double and take microseconds, has the host give the shortest round-trip form with an
// exponent (JavaScript's own), which is then laid out as the conversion would lay it out, plain where
// that is no longer than with an exponent (which has at least two digits).
#if defined(__cpp_lib_to_chars)
constexpr bool standardShortestText = true;
#else
constexpr bool standardShortestText = false;
#endif

char* shortestText(char* out, char* limit, double value, ExponentialForm exponentialForm) {
#if defined(__cpp_lib_to_chars)
    if (exponentialForm == nullptr) {
        return std::to_chars(out, limit, value).ptr;
    }
#endif
    char scientific[40];
    exponentialForm(std::fabs(value), scientific, static_cast<int>(sizeof scientific));
    const char* e = std::strchr(scientific, 'e');
    const int exponent = std::atoi(e + 1);
    std::string digits;
    for (const char* c = scientific; c != e; ++c) {
        if (*c >= '0' && *c <= '9') {
            digits += *c;
        }
    }
    const bool negative = std::signbit(value);
    std::string plain = negative ? "-" : "";
    const int count = static_cast<int>(digits.size());
    if (exponent >= count - 1) {
        plain += digits;
        plain.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
    } else if (exponent >= 0) {
        plain.append(digits, 0, static_cast<std::size_t>(exponent + 1));
        plain += '.';
        plain.append(digits, static_cast<std::size_t>(exponent + 1));
    } else {
        plain += "0.";
        plain.append(static_cast<std::size_t>(-exponent - 1), '0');
        plain += digits;
    }
    std::string withExponent = negative ? "-" : "";
    withExponent += digits[0];
    if (count > 1) {
        withExponent += '.';
        withExponent.append(digits, 1);
    }
    char exponentText[16];
    std::snprintf(exponentText, sizeof exponentText, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    withExponent += exponentText;
    const std::string& chosen = plain.size() <= withExponent.size() ? plain : withExponent;
    const std::size_t size = std::min(chosen.size(), static_cast<std::size_t>(limit - out));
    std::memcpy(out, chosen.data(), size);
    return out + size;
}

// A real as STEP writes it: the shortest text that reads back as the same double, with the point
// STEP requires (512345.1216, -2., 1.E-07).
void putReal(StepText& text, double value) {
    if (!std::isfinite(value)) {
        text.nonFinite = true;
        value = 0;
    }
    char* out = room(text, longestNumber);
    char* end = shortestText(out, out + longestNumber - 1, value, text.exponentialForm);
    char* exponent = std::find(out, end, 'e');
    if (std::find(out, exponent, '.') == exponent) {
        std::memmove(exponent + 1, exponent, static_cast<std::size_t>(end - exponent));
        *exponent++ = '.';
        ++end;
    }
    if (exponent != end) {
        *exponent = 'E';
    }
    advance(text, out, end);
}

void putTriple(StepText& text, double x, double y, double z) {
    put(text, "(");
    putReal(text, x);
    put(text, ",");
    putReal(text, y);
    put(text, ",");
    putReal(text, z);
    put(text, ")");
}

// Starts the next entity: its number, then the text up to its first parameter.
EntityNumber startEntity(StepText& text, std::string_view head) {
    ++text.entities;
    putReference(text, text.entities);
    put(text, "=");
    put(text, head);
    return text.entities;
}

void endEntity(StepText& text) { put(text, ");\n"); }

// Lists of references (a shell's faces, a loop's edges) may run to millions: a line break every few
// keeps the lines short for readers that hold a line at a time.
constexpr std::size_t referencesPerLine = 10;

void putListItem(StepText& text, std::size_t index, EntityNumber number) {
    if (index != 0) {
        put(text, index % referencesPerLine == 0 ? ",\n" : ",");
    }
    putReference(text, number);
}

// A name for a STEP string: printable ASCII, its quote doubled and its backslash too; any other
// character becomes '_', which keeps the string free of STEP's encodings.
std::string stepString(std::string_view name) {
    std::string quoted;
    for (const char c : name) {
        if (c == '\'' || c == '\\') {
            quoted += c;
            quoted += c;
        } else {
            quoted += (c >= ' ' && c <= '~') ? c : '_';
        }
    }
    return quoted;
}

std::string_view fileNameOf(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// ---- The file's frame: the header, the product (a part) and its representation's context, and at the
// end the representation that names every solid.

struct Frame {
    EntityNumber productDefinitionShape = 0;
    EntityNumber context = 0;
    EntityNumber origin = 0;  // the representation's placement
};

// A moment as STEP writes it, 2026-12-13T14:05:09, from its seconds since 1970 in UTC: the civil
// calendar worked out here, so that every system writes the same text for the same moment, far years too.
std::string timeStampText(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 0);  // a clock that cannot be read gives -1
    const std::int64_t second = seconds % 86400;
    // Days since 1970 to year, month and day, in eras of 400 years that start on 1 March 0000.
    const std::int64_t shifted = seconds / 86400 + 719468;
    const std::int64_t era = shifted / 146097;
    const std::int64_t dayOfEra = shifted - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[128];  // room for any values, as the compiler counts them
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(second / 3600),
                  static_cast<long long>(second / 60 % 60), static_cast<long long>(second % 60));
    return text;
}

void putHeader(StepText& text, const char* path, const StepFileOptions& options) {
    put(text, "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('a solid body of planar faces'),'2;1');\n");
    put(text, "FILE_NAME('");
    put(text, stepString(fileNameOf(path)));
    put(text, "','");
    put(text, stepTimeStamp(options));
    put(text, "',(''),(''),'mesh2solid-replay','mesh2solid-replay','');\n");
    put(text, "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n");
}

// The file's length unit: a metre with its prefix, or a unit defined by its length in millimetres.
struct UnitDefinition {
    std::string_view name;         // on the command line
    std::string_view prefix;       // of the metre; empty for a unit defined by conversion
    std::string_view stepName;     // of a unit defined by conversion
    std::string_view millimetres;  // its length, as written
};

constexpr UnitDefinition unitDefinitions[] = {
    {"mm", ".MILLI.", "", ""},
    {"cm", ".CENTI.", "", ""},
    {"m", "$", "", ""},
    {"km", ".KILO.", "", ""},
    {"in", "", "INCH", "25.4"},
    {"ft", "", "FOOT", "304.8"},
    // 1200/3937 m exactly, to the double nearest.
    {"us-ft", "", "US SURVEY FOOT", "304.8006096012192"},
};

const UnitDefinition& definitionOf(LengthUnit unit) { return unitDefinitions[static_cast<std::size_t>(unit)]; }

// The length unit's entities; returns the unit's number.
EntityNumber putLengthUnit(StepText& text, LengthUnit unit) {
    const UnitDefinition& definition = definitionOf(unit);
    const std::string_view prefix = definition.prefix.empty() ? ".MILLI." : definition.prefix;
    const EntityNumber metre = startEntity(text, "(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(");
    put(text, prefix);
    put(text, ",.METRE.)");
    endEntity(text);
    if (!definition.prefix.empty()) {
        return metre;
    }
    const EntityNumber dimensions = startEntity(text, "DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.");
    endEntity(text);
    const EntityNumber length = startEntity(text, "LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(");
    put(text, definition.millimetres);
    put(text, "),");
    putReference(text, metre);
    endEntity(text);
    startEntity(text, "(CONVERSION_BASED_UNIT('");
    put(text, definition.stepName);
    put(text, "',");
    putReference(text, length);
    put(text, ")LENGTH_UNIT()NAMED_UNIT(");
    putReference(text, dimensions);
    put(text, ")");
    endEntity(text);
    return text.entities;
}

Frame putProduct(StepText& text, const char* path, LengthUnit unit) {
    std::string_view name = fileNameOf(path);
    name = name.substr(0, std::min(name.size(), name.rfind('.')));
    const std::string productName = name.empty() ? std::string("body") : stepString(name);
    Frame frame;
    const EntityNumber applicationContext =
        startEntity(text, "APPLICATION_CONTEXT('core data for automotive mechanical design processes'");
    endEntity(text);
    startEntity(text, "APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000,");
    putReference(text, applicationContext);
    endEntity(text);
    const EntityNumber productContext = startEntity(text, "PRODUCT_CONTEXT('',");
    putReference(text, applicationContext);
    put(text, ",'mechanical'");
    endEntity(text);
    const EntityNumber product = startEntity(text, "PRODUCT('");
    put(text, productName);
    put(text, "','");
    put(text, productName);
    put(text, "','',(");
    putReference(text, productContext);
    put(text, ")");
    endEntity(text);
    startEntity(text, "PRODUCT_RELATED_PRODUCT_CATEGORY('part',$,(");
    putReference(text, product);
    put(text, ")");
    endEntity(text);
    const EntityNumber formation = startEntity(text, "PRODUCT_DEFINITION_FORMATION('','',");
    putReference(text, product);
    endEntity(text);
    const EntityNumber definitionContext = startEntity(text, "PRODUCT_DEFINITION_CONTEXT('part definition',");
    putReference(text, applicationContext);
    put(text, ",'design'");
    endEntity(text);
    const EntityNumber definition = startEntity(text, "PRODUCT_DEFINITION('design','',");
    putReference(text, formation);
    put(text, ",");
    putReference(text, definitionContext);
    endEntity(text);
    frame.productDefinitionShape = startEntity(text, "PRODUCT_DEFINITION_SHAPE('','',");
    putReference(text, definition);
    endEntity(text);

    // Lengths in the unit asked for, the script's numbers as they are. The uncertainty, 1.E-07 of that
    // unit, is the kernel's confusion distance where the unit is the millimetre, and the same share of the
    // script's numbers in any unit.
    const EntityNumber length = putLengthUnit(text, unit);
    const EntityNumber angle = startEntity(text, "(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.)");
    endEntity(text);
    const EntityNumber solidAngle = startEntity(text, "(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT()");
    endEntity(text);
    const EntityNumber uncertainty = startEntity(text, "UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),");
    putReference(text, length);
    put(text, ",'distance_accuracy_value','confusion accuracy'");
    endEntity(text);
    frame.context = startEntity(text, "(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((");
    putReference(text, uncertainty);
    put(text, "))GLOBAL_UNIT_ASSIGNED_CONTEXT((");
    putReference(text, length);
    put(text, ",");
    putReference(text, angle);
    put(text, ",");
    putReference(text, solidAngle);
    put(text, "))REPRESENTATION_CONTEXT('Context #1','3D Context with UNIT and UNCERTAINTY')");
    endEntity(text);

    const EntityNumber originPoint = startEntity(text, "CARTESIAN_POINT('',(0.,0.,0.)");
    endEntity(text);
    const EntityNumber zAxis = startEntity(text, "DIRECTION('',(0.,0.,1.)");
    endEntity(text);
    const EntityNumber xAxis = startEntity(text, "DIRECTION('',(1.,0.,0.)");
    endEntity(text);
    frame.origin = startEntity(text, "AXIS2_PLACEMENT_3D('',");
    putReference(text, originPoint);
    put(text, ",");
    putReference(text, zAxis);
    put(text, ",");
    putReference(text, xAxis);
    endEntity(text);
    return frame;
}

void putRepresentation(StepText& text, const Frame& frame, const std::vector<EntityNumber>& solids) {
    const EntityNumber representation = startEntity(text, "ADVANCED_BREP_SHAPE_REPRESENTATION('',(");
    putReference(text, frame.origin);
    for (std::size_t s = 0; s < solids.size(); ++s) {
        putListItem(text, s + 1, solids[s]);
    }
    put(text, "),");
    putReference(text, frame.context);
    endEntity(text);
    startEntity(text, "SHAPE_DEFINITION_REPRESENTATION(");
    putReference(text, frame.productDefinitionShape);
    put(text, ",");
    putReference(text, representation);
    endEntity(text);
    put(text, "ENDSEC;\nEND-ISO-10303-21;\n");
}

// ---- The solids.

// Where the body's ranges point outside its arrays, or a loop is no polygon, the body is not written:
// the writer would read past its arrays.
std::string malformation(const BodyFaces& body) {
    const auto within = [](std::uint32_t first, std::uint32_t count, std::size_t size) {
        return first <= size && count <= size - first;
    };
    for (const BodySolid& solid : body.solids) {
        if (solid.faceCount == 0 || !within(solid.firstFace, solid.faceCount, body.faces.size())) {
            return "a solid has no faces or lies beyond the body's faces";
        }
        if (solid.voidOf != UINT32_MAX &&
            (solid.voidOf >= body.solids.size() || body.solids[solid.voidOf].voidOf != UINT32_MAX)) {
            return "a cavity lies in no solid";
        }
    }
    for (const BodyFace& face : body.faces) {
        if (face.loopCount == 0 || !within(face.firstLoop, face.loopCount, body.loops.size())) {
            return "a face's loops lie beyond the body's loops";
        }
    }
    for (const BodyLoop& loop : body.loops) {
        if (loop.cornerCount < 3 || !within(loop.firstCorner, loop.cornerCount, body.loopCorners.size())) {
            return "a loop has fewer than three corners or lies beyond the body's corners";
        }
    }
    for (const std::uint32_t point : body.loopCorners) {
        if (point >= body.points.size()) {
            return "a corner names a point beyond the body's points";
        }
    }
    return {};
}

std::uint32_t nextCorner(const BodyLoop& loop, std::uint32_t corner) {
    return corner + 1 == loop.firstCorner + loop.cornerCount ? loop.firstCorner : corner + 1;
}

// One use of an edge by a loop: its two points, the lower index first, and whether the loop runs from
// the lower to the higher.
struct HalfEdge {
    std::uint64_t points;
    std::uint32_t corner;  // where the loop leaves the edge's first point
    bool forward;
};

// The entities of a face: per loop an oriented edge per corner, the loop and its bound; then the normal,
// the placement, the plane and the face itself.
EntityNumber entitiesOfFace(const BodyFaces& body, const BodyFace& face) {
    EntityNumber count = 4;
    for (std::uint32_t l = face.firstLoop; l < face.firstLoop + face.loopCount; ++l) {
        count += body.loops[l].cornerCount + 2;
    }
    return count;
}

struct SolidWriter {
    const BodyFaces& body;
    StepText& text;
    std::vector<std::uint32_t> vertexOfPoint;  // the solid's vertex at a point, noVertex where none
    std::vector<std::uint32_t> edgeOfCorner;   // the edge a loop leaves its corner along
    std::vector<HalfEdge> halfEdges;           // the solid's, while its edges are found
    std::string fault;
};

constexpr std::uint32_t noVertex = UINT32_MAX;

// A point's vertex: a CARTESIAN_POINT, then its VERTEX_POINT.
EntityNumber pointEntity(EntityNumber firstVertex, std::uint32_t vertex) {
    return firstVertex + 2 * EntityNumber{vertex};
}

// An edge: its DIRECTION, VECTOR, LINE and EDGE_CURVE.
EntityNumber directionEntity(EntityNumber firstEdge, std::uint32_t edge) {
    return firstEdge + 4 * EntityNumber{edge};
}

template <typename Visit>
void forEachCorner(const BodyFaces& body, const BodySolid& solid, Visit visit) {
    for (std::uint32_t f = solid.firstFace; f < solid.firstFace + solid.faceCount; ++f) {
        const BodyFace& face = body.faces[f];
        for (std::uint32_t l = face.firstLoop; l < face.firstLoop + face.loopCount; ++l) {
            const BodyLoop& loop = body.loops[l];
            for (std::uint32_t c = loop.firstCorner; c < loop.firstCorner + loop.cornerCount; ++c) {
                visit(loop, c);
            }
        }
    }
}

// The solid's vertices, each point once in the order the loops reach it, and the uses of its edges.
EntityNumber putVertices(SolidWriter& writer, const BodySolid& solid) {
    const BodyFaces& body = writer.body;
    const EntityNumber firstVertex = writer.text.entities + 1;
    std::uint32_t vertices = 0;
    std::size_t corners = 0;
    forEachCorner(body, solid, [&](const BodyLoop&, std::uint32_t) { ++corners; });
    writer.halfEdges.clear();
    writer.halfEdges.reserve(corners);
    forEachCorner(body, solid, [&](const BodyLoop& loop, std::uint32_t c) {
        const std::uint32_t from = body.loopCorners[c];
        const std::uint32_t to = body.loopCorners[nextCorner(loop, c)];
        const std::uint64_t lower = std::min(from, to);
        const std::uint64_t higher = std::max(from, to);
        writer.halfEdges.push_back({lower << 32 | higher, c, from < to});
        if (writer.vertexOfPoint[from] != noVertex) {
            return;
        }
        writer.vertexOfPoint[from] = vertices++;
        const BodyPoint& point = body.points[from];
        const EntityNumber cartesian = startEntity(writer.text, "CARTESIAN_POINT('',");
        putTriple(writer.text, point.x, point.y, point.z);
        endEntity(writer.text);
        startEntity(writer.text, "VERTEX_POINT('',");
        putReference(writer.text, cartesian);
        endEntity(writer.text);
    });
    return firstVertex;
}

// The solid's edges: the two uses of each, one each way, lie side by side once sorted. The edge runs
// from its lower point to its higher; its line starts at the lower point's CARTESIAN_POINT.
EntityNumber putEdges(SolidWriter& writer, std::size_t solidIndex, EntityNumber firstVertex) {
    const BodyFaces& body = writer.body;
    std::vector<HalfEdge>& uses = writer.halfEdges;
    std::sort(uses.begin(), uses.end(), [](const HalfEdge& a, const HalfEdge& b) {
        return a.points != b.points ? a.points < b.points : a.forward < b.forward;
    });
    const EntityNumber firstEdge = writer.text.entities + 1;
    std::uint32_t edge = 0;
    for (std::size_t i = 0, next = 0; i < uses.size(); i = next, ++edge) {
        const auto lower = static_cast<std::uint32_t>(uses[i].points >> 32);
        const auto higher = static_cast<std::uint32_t>(uses[i].points & UINT32_MAX);
        // Mostly two uses, one each way. Where the body touches itself along an edge (two holes that
        // meet at a corner, say), four faces meet at it, two each way: one edge serves them all, as in
        // the kernel's own bodies.
        std::size_t forward = 0;
        next = i;
        while (next < uses.size() && uses[next].points == uses[i].points) {
            forward += uses[next].forward ? 1u : 0u;
            ++next;
        }
        const std::size_t count = next - i;
        if (count < 2 || 2 * forward != count) {
            writer.fault = "solid " + std::to_string(solidIndex + 1) + " is not closed: its edge from point " +
                           std::to_string(lower) + " to point " + std::to_string(higher) +
                           (count == 2 ? " runs the same way in both faces" : " is not in faces two by two, one each way");
            return firstEdge;
        }
        for (std::size_t u = i; u < next; ++u) {
            writer.edgeOfCorner[uses[u].corner] = edge;
        }
        const BodyPoint& a = body.points[lower];
        const BodyPoint& b = body.points[higher];
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double dz = b.z - a.z;
        const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (!(length > 0)) {
            writer.fault = "solid " + std::to_string(solidIndex + 1) + " has an edge of no length, from point " +
                           std::to_string(lower) + " to point " + std::to_string(higher);
            return firstEdge;
        }
        const EntityNumber direction = startEntity(writer.text, "DIRECTION('',");
        putTriple(writer.text, dx / length, dy / length, dz / length);
        endEntity(writer.text);
        const EntityNumber vector = startEntity(writer.text, "VECTOR('',");
        putReference(writer.text, direction);
        put(writer.text, ",1.");
        endEntity(writer.text);
        const EntityNumber line = startEntity(writer.text, "LINE('',");
        putReference(writer.text, pointEntity(firstVertex, writer.vertexOfPoint[lower]));
        put(writer.text, ",");
        putReference(writer.text, vector);
        endEntity(writer.text);
        startEntity(writer.text, "EDGE_CURVE('',");
        putReference(writer.text, pointEntity(firstVertex, writer.vertexOfPoint[lower]) + 1);
        put(writer.text, ",");
        putReference(writer.text, pointEntity(firstVertex, writer.vertexOfPoint[higher]) + 1);
        put(writer.text, ",");
        putReference(writer.text, line);
        put(writer.text, ",.T.");
        endEntity(writer.text);
    }
    uses.clear();
    return firstEdge;
}

// A face: its loops, the outer one first, as bounds that run as the loops do (the face's material on
// their left seen from outside); its plane through its first corner, with the outward normal as axis
// and the first edge's direction as the plane's x axis. Turned over, the face and its bounds run the
// other way: the face of a cavity's own shell.
void putFace(SolidWriter& writer, const BodyFace& face, EntityNumber firstVertex, EntityNumber firstEdge,
             bool turnedOver) {
    const BodyFaces& body = writer.body;
    StepText& text = writer.text;
    const EntityNumber firstBound = text.entities + 1;
    for (std::uint32_t l = face.firstLoop; l < face.firstLoop + face.loopCount; ++l) {
        const BodyLoop& loop = body.loops[l];
        const EntityNumber firstOriented = text.entities + 1;
        for (std::uint32_t c = loop.firstCorner; c < loop.firstCorner + loop.cornerCount; ++c) {
            startEntity(text, "ORIENTED_EDGE('',*,*,");
            putReference(text, directionEntity(firstEdge, writer.edgeOfCorner[c]) + 3);
            put(text, body.loopCorners[c] < body.loopCorners[nextCorner(loop, c)] ? ",.T." : ",.F.");
            endEntity(text);
        }
        const EntityNumber edgeLoop = startEntity(text, "EDGE_LOOP('',(");
        for (std::uint32_t i = 0; i < loop.cornerCount; ++i) {
            putListItem(text, i, firstOriented + i);
        }
        put(text, ")");
        endEntity(text);
        startEntity(text, l == face.firstLoop ? "FACE_OUTER_BOUND(''," : "FACE_BOUND('',");
        putReference(text, edgeLoop);
        put(text, turnedOver ? ",.F." : ",.T.");
        endEntity(text);
    }
    const std::uint32_t firstCorner = body.loops[face.firstLoop].firstCorner;
    const EntityNumber normal = startEntity(text, "DIRECTION('',");
    putTriple(text, face.normal[0], face.normal[1], face.normal[2]);
    endEntity(text);
    const EntityNumber placement = startEntity(text, "AXIS2_PLACEMENT_3D('',");
    putReference(text, pointEntity(firstVertex, writer.vertexOfPoint[body.loopCorners[firstCorner]]));
    put(text, ",");
    putReference(text, normal);
    put(text, ",");
    putReference(text, directionEntity(firstEdge, writer.edgeOfCorner[firstCorner]));
    endEntity(text);
    const EntityNumber plane = startEntity(text, "PLANE('',");
    putReference(text, placement);
    endEntity(text);
    startEntity(text, "ADVANCED_FACE('',(");
    // The bounds lie between the face's loops: each is the last entity of its loop's group.
    EntityNumber loopEnd = firstBound - 1;
    for (std::uint32_t l = face.firstLoop; l < face.firstLoop + face.loopCount; ++l) {
        loopEnd += body.loops[l].cornerCount + 2;
        putListItem(text, l - face.firstLoop, loopEnd);
    }
    put(text, "),");
    putReference(text, plane);
    put(text, turnedOver ? ",.F." : ",.T.");
    endEntity(text);
}

// A shell: its vertices, edges and faces, and the closed shell, whose number it returns (0 on a fault).
// A cavity's shell is written turned over, as the closed shell of the cavity itself, which the solid
// then takes turned over again.
EntityNumber putShell(SolidWriter& writer, std::size_t solidIndex, bool turnedOver) {
    const BodyFaces& body = writer.body;
    const BodySolid& solid = body.solids[solidIndex];
    const EntityNumber firstVertex = putVertices(writer, solid);
    const EntityNumber firstEdge = putEdges(writer, solidIndex, firstVertex);
    if (!writer.fault.empty()) {
        return 0;
    }
    const EntityNumber firstFace = writer.text.entities + 1;
    for (std::uint32_t f = solid.firstFace; f < solid.firstFace + solid.faceCount; ++f) {
        putFace(writer, body.faces[f], firstVertex, firstEdge, turnedOver);
    }
    const EntityNumber shell = startEntity(writer.text, "CLOSED_SHELL('',(");
    EntityNumber faceEnd = firstFace - 1;
    for (std::uint32_t f = solid.firstFace; f < solid.firstFace + solid.faceCount; ++f) {
        faceEnd += entitiesOfFace(body, body.faces[f]);
        putListItem(writer.text, f - solid.firstFace, faceEnd);
    }
    put(writer.text, ")");
    endEntity(writer.text);
    // The next shell numbers its own vertices, even where it shares a point with this one.
    forEachCorner(body, solid,
                  [&](const BodyLoop&, std::uint32_t c) { writer.vertexOfPoint[body.loopCorners[c]] = noVertex; });
    return shell;
}

// A solid: its outer shell and the shells of its cavities, and the solid itself, whose number it returns.
EntityNumber putSolid(SolidWriter& writer, std::size_t solidIndex, const std::vector<std::uint32_t>& cavities) {
    const EntityNumber shell = putShell(writer, solidIndex, false);
    std::vector<EntityNumber> voids;
    for (const std::uint32_t cavity : cavities) {
        if (!writer.fault.empty()) {
            return 0;
        }
        const EntityNumber inner = putShell(writer, cavity, true);
        if (!writer.fault.empty()) {
            return 0;
        }
        voids.push_back(startEntity(writer.text, "ORIENTED_CLOSED_SHELL('',*,"));
        putReference(writer.text, inner);
        put(writer.text, ",.F.");
        endEntity(writer.text);
    }
    if (!writer.fault.empty()) {
        return 0;
    }
    if (voids.empty()) {
        const EntityNumber brep = startEntity(writer.text, "MANIFOLD_SOLID_BREP('',");
        putReference(writer.text, shell);
        endEntity(writer.text);
        return brep;
    }
    const EntityNumber brep = startEntity(writer.text, "BREP_WITH_VOIDS('',");
    putReference(writer.text, shell);
    put(writer.text, ",(");
    for (std::size_t v = 0; v < voids.size(); ++v) {
        putListItem(writer.text, v, voids[v]);
    }
    put(writer.text, ")");
    endEntity(writer.text);
    return brep;
}

bool cannotWrite(const char* path, const std::string& reason, std::string& error) {
    error = std::string("cannot write ") + path + ": " + reason;
    return false;
}

}  // namespace

std::string stepTimeStamp(const StepFileOptions& options) {
    return timeStampText(options.time ? *options.time : static_cast<std::int64_t>(std::time(nullptr)));
}

bool lengthUnitNamed(std::string_view name, LengthUnit& unit) {
    for (std::size_t u = 0; u < std::size(unitDefinitions); ++u) {
        if (unitDefinitions[u].name == name) {
            unit = static_cast<LengthUnit>(u);
            return true;
        }
    }
    return false;
}

const char* const lengthUnitNames = "mm, cm, m, km, in, ft or us-ft";

bool epochSecondsFromText(std::string_view text, std::int64_t& seconds) {
    constexpr std::int64_t lastSecondOf9999 = 253402300799;
    if (text.empty()) {
        return false;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
        if (value > lastSecondOf9999) {
            return false;
        }
    }
    seconds = value;
    return true;
}

bool writeStepFile(const BodyFaces& body, const char* path, std::string& error, const StepFileOptions& options) {
    const std::string malformed = malformation(body);
    if (!malformed.empty()) {
        return cannotWrite(path, "the body is malformed: " + malformed, error);
    }
    if (!standardShortestText && options.exponentialForm == nullptr) {
        return cannotWrite(path, "this build writes numbers only with its host's conversion, which it was not given",
                           error);
    }
    StepText text;
    text.exponentialForm = options.exponentialForm;
    text.file = std::fopen(path, "wb");
    if (text.file == nullptr) {
        return cannotWrite(path, std::strerror(errno), error);
    }
    // The text has its own buffer: the stream's would only copy it once more, and hide a full disk
    // until the file is closed.
    std::setvbuf(text.file, nullptr, _IONBF, 0);
    SolidWriter writer{body, text, std::vector<std::uint32_t>(body.points.size(), noVertex),
                       std::vector<std::uint32_t>(body.loopCorners.size()), {}, {}};
    putHeader(text, path, options);
    const Frame frame = putProduct(text, path, options.unit);
    // Each solid's cavities, written with it.
    std::vector<std::vector<std::uint32_t>> cavities(body.solids.size());
    for (std::size_t s = 0; s < body.solids.size(); ++s) {
        const std::uint32_t around = body.solids[s].voidOf;
        if (around != UINT32_MAX) {
            cavities[around].push_back(static_cast<std::uint32_t>(s));
        }
    }
    std::vector<EntityNumber> solids;
    for (std::size_t s = 0; s < body.solids.size() && writer.fault.empty() && text.writeError == 0; ++s) {
        if (body.solids[s].voidOf != UINT32_MAX) {
            continue;
        }
        const EntityNumber solid = putSolid(writer, s, cavities[s]);
        if (writer.fault.empty()) {
            solids.push_back(solid);
        }
    }
    if (writer.fault.empty() && text.nonFinite) {
        writer.fault = "a coordinate or a normal is not a finite number";
    }
    putRepresentation(text, frame, solids);
    flushText(text);
    errno = 0;
    if (std::fclose(text.file) != 0 && text.writeError == 0) {
        text.writeError = errno != 0 ? errno : -1;
    }
    if (text.writeError == 0 && writer.fault.empty()) {
        return true;
    }
    // What was written stays: the path may name a device (/dev/stdout), which is not ours to remove.
    if (!writer.fault.empty()) {
        return cannotWrite(path, "the body is malformed: " + writer.fault, error);
    }
    return cannotWrite(path, text.writeError > 0 ? std::strerror(text.writeError) : "write error", error);
}

}  // namespace m2s::replay
