// make_terrain: writes a deterministic N x N terrain as an ASCII DXF (Release 12) of 2·N² triangular
// 3DFACE entities with CR LF line ends, the way a survey package exports a triangulated ground model:
// a small HEADER section, the ENTITIES section, one face per triangle with corner 4 repeating corner 3.
// Coordinates are kept as integers in ten-thousandths of a metre and printed from those integers, so the
// file is the same byte for byte on every machine and compiler. Used for the bundled example mesh, the
// end-to-end tests and the conversion benchmark. Two other shapes, for the replay benchmark, stress the
// body where one place gathers many faces: --fan N writes N faces around one corner (a terrain-like fan,
// neighbours sharing their corners alike), --edge N a large face whose long edge carries N T-vertices,
// the corners of a strip of 2·(N + 1) faces along it, every other one a ten-thousandth above the edge.
// Three more put two surfaces in one DXF, whose solids overlap: --roof N the N x N terrain with a gabled
// roof drawn over a tenth of it (4·(N/3)·(N/6) faces after the terrain's); --strip N two N x N terrains of
// two surveys, the second half a metre higher, overlapping along a strip of a tenth of their width, and
// --narrow-strip N the same along a twentieth, --survey-strip N as --strip with the second survey's points
// elsewhere in plan. --fan-over N is the fan with one face drawn over its rim.
//
// Usage: make_terrain [--fan | --edge | --roof | --strip | --narrow-strip | --survey-strip | --fan-over] N
//        [output-path]
// (without a path the DXF goes to standard output)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// All lengths in ten-thousandths of a metre.
constexpr std::int64_t originX = 5123451234;   // 512345.1234
constexpr std::int64_t originY = 46123455678;  // 4612345.5678
constexpr std::int64_t baseZ = 1522500;        // 152.2500
constexpr std::int64_t gridStep = 25000;       // 2.5 m between survey points
constexpr std::int64_t largestN = 5000;
constexpr std::int64_t largestShape = 10000000;

struct Output {
    std::FILE* file = nullptr;
    char buffer[1 << 16];
    std::size_t used = 0;
    bool failed = false;
};

void drain(Output& out) {
    if (out.used != 0 && std::fwrite(out.buffer, 1, out.used, out.file) != out.used) {
        out.failed = true;
    }
    out.used = 0;
}

void put(Output& out, const char* text, std::size_t length) {
    if (sizeof out.buffer - out.used < length) {
        drain(out);
    }
    std::memcpy(out.buffer + out.used, text, length);
    out.used += length;
}

void putLine(Output& out, const char* text) {
    put(out, text, std::strlen(text));
    put(out, "\r\n", 2);
}

// A fixed-point value with exactly four decimals, then the line end.
void putFixed(Output& out, std::int64_t tenThousandths) {
    char text[32];
    std::size_t n = sizeof text;
    text[--n] = '\n';
    text[--n] = '\r';
    const bool negative = tenThousandths < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(tenThousandths)
                                       : static_cast<std::uint64_t>(tenThousandths);
    for (int decimal = 0; decimal < 4; ++decimal) {
        text[--n] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    text[--n] = '.';
    do {
        text[--n] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) {
        text[--n] = '-';
    }
    put(out, text + n, sizeof text - n);
}

// A well-mixed 32-bit value for a grid point: the survey's small irregularities.
std::uint32_t pointHash(std::int64_t i, std::int64_t j, std::uint32_t salt) {
    std::uint32_t h = static_cast<std::uint32_t>(i) * 73856093u ^ static_cast<std::uint32_t>(j) * 19349663u ^ salt;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// A triangle wave of the given period and height, for long gentle undulations.
std::int64_t wave(std::int64_t t, std::int64_t period, std::int64_t height) {
    const std::int64_t phase = t % period;
    const std::int64_t half = period / 2;
    return (phase < half ? phase : period - phase) * height / half;
}

struct Point {
    std::int64_t x, y, z;
};

// survey 0 is the terrain; survey 1 a later survey of the same ground on the same points in plan, raised
// half a metre since and rough in other ways. (Where the second survey's points lie elsewhere in plan,
// the two surfaces' edges cross at points that leave slivers thinner than an STL's numbers can hold.)
// A second survey whose points lie elsewhere in plan: moved this far from the first's grid.
constexpr std::int64_t otherPlanX = 3717;  // 0.3717
constexpr std::int64_t otherPlanY = 2113;  // 0.2113

Point gridPoint(std::int64_t i, std::int64_t j, std::uint32_t survey = 0) {
    // Surveyed points sit within a few centimetres of the nominal grid.
    const std::int64_t jitterX = static_cast<std::int64_t>(pointHash(i, j, 1) % 801) - 400;
    const std::int64_t jitterY = static_cast<std::int64_t>(pointHash(i, j, 2) % 801) - 400;
    const std::int64_t roughness = static_cast<std::int64_t>(pointHash(i, j, 3 + 10 * survey) % 1201) - 600;
    const std::int64_t z = baseZ + 180 * i - 95 * j + wave(i + 2 * j, 46, 31000) + wave(3 * i + j + 7, 29, 12000) +
                           roughness + 5000 * static_cast<std::int64_t>(survey);
    const std::int64_t moved = survey == 2 ? 1 : 0;
    return Point{originX + i * gridStep + jitterX + moved * otherPlanX,
                 originY + j * gridStep + jitterY + moved * otherPlanY, z};
}

void putFace(Output& out, const Point& a, const Point& b, const Point& c, const char* layer = "TERRENO") {
    static const char* const codes[4][3] = {
        {" 10", " 20", " 30"}, {" 11", " 21", " 31"}, {" 12", " 22", " 32"}, {" 13", " 23", " 33"}};
    const Point* const corners[4] = {&a, &b, &c, &c};
    putLine(out, "  0");
    putLine(out, "3DFACE");
    putLine(out, "  8");
    putLine(out, layer);
    for (int k = 0; k < 4; ++k) {
        putLine(out, codes[k][0]);
        putFixed(out, corners[k]->x);
        putLine(out, codes[k][1]);
        putFixed(out, corners[k]->y);
        putLine(out, codes[k][2]);
        putFixed(out, corners[k]->z);
    }
}

void putHead(Output& out) {
    static const char* const head[] = {"  0", "SECTION", "  2", "HEADER", "  9", "$ACADVER", "  1", "AC1009",
                                       "  9", "$INSBASE", " 10", "0.0", " 20", "0.0", " 30", "0.0",
                                       "  0", "ENDSEC", "  0", "SECTION", "  2", "ENTITIES"};
    for (const char* line : head) {
        putLine(out, line);
    }
}

void putTail(Output& out) {
    putLine(out, "  0");
    putLine(out, "ENDSEC");
    putLine(out, "  0");
    putLine(out, "EOF");
}

// The terrain's faces over columns from to from + n of one survey.
void putTerrainFaces(Output& out, std::int64_t n, std::int64_t from = 0, std::uint32_t survey = 0) {
    for (std::int64_t j = 0; j < n; ++j) {
        for (std::int64_t i = from; i < from + n; ++i) {
            const Point p00 = gridPoint(i, j, survey);
            const Point p10 = gridPoint(i + 1, j, survey);
            const Point p11 = gridPoint(i + 1, j + 1, survey);
            const Point p01 = gridPoint(i, j + 1, survey);
            putFace(out, p00, p10, p11);
            putFace(out, p00, p11, p01);
        }
    }
}

void putTerrain(Output& out, std::int64_t n) {
    putHead(out);
    putTerrainFaces(out, n);
    putTail(out);
}

// The terrain and, over a tenth of it, a gabled roof of 2.37 m squares, two faces each: N/3 squares
// along x, N/6 on each side of the ridge along y, the eaves at 170 m (above every corner of the terrain
// up to N = 700), rising 0.3 a unit to the ridge.
void putRoof(Output& out, std::int64_t n) {
    putHead(out);
    putTerrainFaces(out, n);
    constexpr std::int64_t side = 23700;
    constexpr std::int64_t rise = 7110;  // 0.3 of a side
    constexpr std::int64_t eaves = 1700000;
    const std::int64_t x0 = originX + n * 8500;
    const std::int64_t y0 = originY + n * 8500;
    const std::int64_t nx = n / 3;
    const std::int64_t ny = n / 6;
    auto at = [&](std::int64_t i, std::int64_t j) {
        const std::int64_t up = j <= ny ? j : 2 * ny - j;
        return Point{x0 + i * side, y0 + j * side, eaves + up * rise};
    };
    for (std::int64_t j = 0; j < 2 * ny; ++j) {
        for (std::int64_t i = 0; i < nx; ++i) {
            putFace(out, at(i, j), at(i + 1, j), at(i + 1, j + 1), "TETTO");
            putFace(out, at(i, j), at(i + 1, j + 1), at(i, j + 1), "TETTO");
        }
    }
    putTail(out);
}

// Two surveys of N x N points, the second starting where the last tenth (or twentieth) of the first's
// columns starts: over that strip both surveys' faces lie, the second's above. With otherPlan the second
// survey's points lie elsewhere in plan (and a metre higher), as two surveys of the same ground made apart
// do: its faces cross the first's everywhere along the strip.
void putStrip(Output& out, std::int64_t n, std::int64_t part, bool otherPlan = false) {
    putHead(out);
    putTerrainFaces(out, n);
    putTerrainFaces(out, n, n - std::max<std::int64_t>(1, n / part), otherPlan ? 2 : 1);
    putTail(out);
}

// N faces around one corner, 200 m out to a rim whose points rise and fall by a few centimetres. The rim
// points are rounded once and shared by both faces beside them.
void putFan(Output& out, std::int64_t n, bool over) {
    putHead(out);
    const Point middle{originX, originY, baseZ + 100000};
    auto rim = [n](std::int64_t i) {
        const double angle = 2 * 3.14159265358979323846 * static_cast<double>(i % n) / static_cast<double>(n);
        return Point{originX + std::llround(2000000 * std::cos(angle)), originY + std::llround(2000000 * std::sin(angle)),
                     baseZ + 1000 * ((i % n) % 7)};
    };
    for (std::int64_t i = 0; i < n; ++i) {
        putFace(out, middle, rim(i), rim(i + 1));
    }
    if (over) {
        // 15 m above the fan, a metre wide near its rim: it overlaps a few of the fan's faces.
        const std::int64_t z = baseZ + 150000;
        putFace(out, Point{originX + 1900000, originY - 5000, z}, Point{originX + 1950000, originY + 5000, z},
                Point{originX + 1900000, originY + 5000, z}, "TETTO");
    }
    putTail(out);
}

// A large face 1 cm a step along its south edge, and below that edge a strip of faces whose corners on it
// lie between the large face's corners, every other one a unit above the edge's height.
void putEdge(Output& out, std::int64_t n) {
    putHead(out);
    constexpr std::int64_t step = 100;
    const std::int64_t steps = n + 1;
    auto onEdge = [steps](std::int64_t i) {
        return Point{originX + i * step, originY, baseZ + (i > 0 && i < steps ? i % 2 : 0)};
    };
    auto below = [](std::int64_t i) { return Point{originX + i * step, originY - step, baseZ}; };
    putFace(out, onEdge(0), onEdge(steps), Point{originX + steps * step / 2, originY + steps * step / 2, baseZ});
    for (std::int64_t i = 0; i < steps; ++i) {
        putFace(out, onEdge(i), below(i + 1), onEdge(i + 1));
        putFace(out, onEdge(i), below(i), below(i + 1));
    }
    putTail(out);
}

}  // namespace

int main(int argc, char** argv) {
    int at = 1;
    const char* shape = argc > 1 && argv[1][0] == '-' ? argv[1] : "";
    if (*shape != '\0') {
        ++at;
    }
    const bool terrain = *shape == '\0' || std::strcmp(shape, "--roof") == 0 || std::strcmp(shape, "--strip") == 0 ||
                         std::strcmp(shape, "--narrow-strip") == 0 || std::strcmp(shape, "--survey-strip") == 0;
    const bool fan = std::strcmp(shape, "--fan") == 0 || std::strcmp(shape, "--fan-over") == 0;
    const bool known = terrain || fan || std::strcmp(shape, "--edge") == 0;
    if (!known || argc < at + 1 || argc > at + 2) {
        std::fputs("usage: make_terrain [--fan | --edge | --roof | --strip | --narrow-strip | --survey-strip | "
                   "--fan-over] N [output-path]\n",
                   stderr);
        return 2;
    }
    const long long largest = terrain ? largestN : largestShape;
    char* end = nullptr;
    const long long n = std::strtoll(argv[at], &end, 10);
    if (*argv[at] == '\0' || *end != '\0' || n < 1 || n > largest || (fan && n < 3)) {
        std::fprintf(stderr, "make_terrain: N must be a whole number from %d to %lld\n", fan ? 3 : 1, largest);
        return 2;
    }
    static Output out;
    const char* path = argc == at + 2 ? argv[at + 1] : nullptr;
    out.file = path != nullptr ? std::fopen(path, "wb") : stdout;
    if (out.file == nullptr) {
        std::fprintf(stderr, "make_terrain: cannot create %s\n", path);
        return 1;
    }
    if (fan) {
        putFan(out, n, std::strcmp(shape, "--fan-over") == 0);
    } else if (std::strcmp(shape, "--edge") == 0) {
        putEdge(out, n);
    } else if (std::strcmp(shape, "--roof") == 0) {
        putRoof(out, n);
    } else if (std::strcmp(shape, "--strip") == 0 || std::strcmp(shape, "--narrow-strip") == 0) {
        putStrip(out, n, std::strcmp(shape, "--strip") == 0 ? 10 : 20);
    } else if (std::strcmp(shape, "--survey-strip") == 0) {
        putStrip(out, n, 10, true);
    } else {
        putTerrain(out, n);
    }
    drain(out);
    if ((path != nullptr ? std::fclose(out.file) : std::fflush(out.file)) != 0 || out.failed) {
        std::fputs("make_terrain: write failed\n", stderr);
        return 1;
    }
    return 0;
}
