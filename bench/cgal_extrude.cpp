// cgal_extrude: the replay benchmark's reference, CGAL's way to the body of a flat script: reads the
// script's faces (the three points of each block's slicing plane), welds their corners into one surface
// mesh, orients it upward, extrudes it down to the base with a bottom at the base height, and writes the
// closed body as a binary STL, moved by the whole units of its lowest corner as mesh2solid-replay moves
// its STL. It prints the time and the peak memory after each phase. Built only where CGAL is installed;
// the tool itself never uses CGAL.
//
//   cgal_extrude SCRIPT STL [--volume]
//
// --volume adds the body's volume and whether it is closed, a check outside the timed work.
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/extrude.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/orient_polygon_soup.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/repair_polygon_soup.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/IO/STL.h>
#include <CGAL/boost/graph/helpers.h>
#include <sys/resource.h>
#include <time.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_3;
using Mesh = CGAL::Surface_mesh<Point>;
using Triangle = std::array<std::size_t, 3>;
namespace PMP = CGAL::Polygon_mesh_processing;

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct PhaseClock {
    double started = now();
    double phaseStarted = started;
};

void endPhase(PhaseClock& clock, const char* phase) {
    const double t = now();
    std::printf("%-8s %8.3f s   peak RSS %8.1f MiB\n", phase, t - clock.phaseStarted,
                static_cast<double>(peakKilobytes()) / 1024.0);
    std::fflush(stdout);
    clock.phaseStarted = t;
}

// The script's lines, read in large blocks; a line's CR is dropped.
struct ScriptLines {
    std::FILE* file = nullptr;
    std::vector<char> block = std::vector<char>(std::size_t{1} << 20);
    std::size_t begin = 0;
    std::size_t end = 0;
    long number = 0;
    std::string line;
};

bool nextLine(ScriptLines& in) {
    in.line.clear();
    for (;;) {
        if (in.begin == in.end) {
            in.begin = 0;
            in.end = std::fread(in.block.data(), 1, in.block.size(), in.file);
            if (in.end == 0) {
                if (in.line.empty()) return false;
                break;
            }
        }
        const char* from = in.block.data() + in.begin;
        const void* lf = std::memchr(from, '\n', in.end - in.begin);
        if (lf == nullptr) {
            in.line.append(from, in.end - in.begin);
            in.begin = in.end;
            continue;
        }
        const auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - from);
        in.line.append(from, length);
        in.begin += length + 1;
        break;
    }
    if (!in.line.empty() && in.line.back() == '\r') in.line.pop_back();
    ++in.number;
    return true;
}

// A coordinate as the script writes it (an optional minus, digits, a point, up to four decimals), in
// ten-thousandths, so equal texts give equal points; false when the text is not one.
bool readCoordinate(const char*& c, std::int64_t& tenThousandths) {
    const bool negative = *c == '-';
    if (negative) ++c;
    std::int64_t value = 0;
    int digits = 0;
    for (; *c >= '0' && *c <= '9'; ++c, ++digits) value = value * 10 + (*c - '0');
    int decimals = 0;
    if (*c == '.') {
        for (++c; *c >= '0' && *c <= '9' && decimals < 4; ++c, ++decimals) value = value * 10 + (*c - '0');
    }
    for (; decimals < 4; ++decimals) value *= 10;
    tenThousandths = negative ? -value : value;
    return digits > 0 && digits < 14;
}

// "X,Y,Z" into a point; false when the line is not three coordinates.
bool readPoint(const std::string& line, std::array<std::int64_t, 3>& point) {
    const char* c = line.c_str();
    for (int axis = 0; axis < 3; ++axis) {
        if (!readCoordinate(c, point[static_cast<std::size_t>(axis)])) return false;
        if (*c != (axis < 2 ? ',' : '\0')) return false;
        if (axis < 2) ++c;
    }
    return true;
}

Point pointOf(const std::array<std::int64_t, 3>& p) {
    return {static_cast<double>(p[0]) / 1e4, static_cast<double>(p[1]) / 1e4, static_cast<double>(p[2]) / 1e4};
}

struct Soup {
    std::vector<Point> points;  // three a face, as read
    std::vector<Triangle> triangles;
    double base = 0;
};

// A flat script's faces: in each block (17 lines from its _PLINE) the first point gives the base height
// and lines 14-16, the slicing plane, give the face. A slab's second slice is refused: the reference
// builds the flat body only.
bool readScript(const char* path, Soup& soup) {
    ScriptLines in;
    in.file = std::fopen(path, "rb");
    if (in.file == nullptr) {
        std::fprintf(stderr, "cgal_extrude: %s cannot be opened\n", path);
        return false;
    }
    long blockLine = 0;  // 1 on a block's _PLINE
    bool haveBase = false;
    std::int64_t base = 0;
    bool ok = true;
    const auto refuse = [&](const char* expected) {
        std::fprintf(stderr, "cgal_extrude: line %ld: expected %s, found \"%s\"\n", in.number, expected,
                     in.line.c_str());
        ok = false;
    };
    while (ok && nextLine(in)) {
        if (blockLine == 0 || blockLine == 17) {
            if (in.line == "_SLICE") {
                refuse("a flat script's _PLINE (this is a slab)");
            } else if (in.line != "_PLINE") {
                refuse("_PLINE");
            }
            blockLine = 1;
            continue;
        }
        ++blockLine;
        std::array<std::int64_t, 3> p{};
        if (blockLine == 2) {
            if (!readPoint(in.line, p)) {
                refuse("the polyline's first point");
            } else if (!haveBase) {
                base = p[2];
                haveBase = true;
            } else if (p[2] != base) {
                refuse("the base height of the blocks before");
            }
        } else if (blockLine == 11 && in.line != "_SLICE") {
            refuse("_SLICE");
        } else if (blockLine >= 14 && blockLine <= 16) {
            if (!readPoint(in.line, p)) {
                refuse("a point of the slicing plane");
            } else {
                soup.points.push_back(pointOf(p));
                if (blockLine == 16) {
                    const std::size_t first = soup.points.size() - 3;
                    soup.triangles.push_back({first, first + 1, first + 2});
                }
            }
        }
    }
    if (ok && blockLine != 0 && blockLine != 17) {
        std::fprintf(stderr, "cgal_extrude: the script ends inside a block\n");
        ok = false;
    }
    std::fclose(in.file);
    soup.base = static_cast<double>(base) / 1e4;
    return ok;
}

// The surface's faces all face up or all down once the soup is oriented; its projected area tells which.
bool facesDown(const Mesh& mesh) {
    double twiceArea = 0;
    for (const Mesh::Face_index f : mesh.faces()) {
        const Mesh::Halfedge_index h = mesh.halfedge(f);
        const Point& a = mesh.point(mesh.source(h));
        const Point& b = mesh.point(mesh.target(h));
        const Point& c = mesh.point(mesh.target(mesh.next(h)));
        twiceArea += (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
    }
    return twiceArea < 0;
}

// STL keeps about 7 digits: the body moves by the whole units of its lowest corner, as the tool's STL does.
void moveToLowestCorner(Mesh& body) {
    double lowest[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    for (const Mesh::Vertex_index v : body.vertices()) {
        const Point& p = body.point(v);
        for (int axis = 0; axis < 3; ++axis) lowest[axis] = std::fmin(lowest[axis], p[axis]);
    }
    const Kernel::Vector_3 shift(-std::floor(lowest[0]), -std::floor(lowest[1]), -std::floor(lowest[2]));
    for (const Mesh::Vertex_index v : body.vertices()) body.point(v) = body.point(v) + shift;
}

int extrudeScript(const char* scriptPath, const char* stlPath, bool checkVolume) {
    PhaseClock clock;
    Soup soup;
    if (!readScript(scriptPath, soup)) return 1;
    const std::size_t corners = soup.points.size();
    endPhase(clock, "read");

    PMP::merge_duplicate_points_in_polygon_soup(soup.points, soup.triangles);
    endPhase(clock, "weld");

    const bool noCornerSplit = PMP::orient_polygon_soup(soup.points, soup.triangles);
    endPhase(clock, "orient");

    Mesh surface;
    PMP::polygon_soup_to_polygon_mesh(soup.points, soup.triangles, surface);
    const std::size_t faceCount = soup.triangles.size();
    const std::size_t welded = soup.points.size();
    const double base = soup.base;
    soup = Soup{};  // the mesh holds it all now
    endPhase(clock, "mesh");

    if (facesDown(surface)) PMP::reverse_face_orientations(surface);
    endPhase(clock, "upward");

    Mesh body;
    const auto toBase = [&body, base](Mesh::Vertex_index, Mesh::Vertex_index bottom) {
        const Point& p = body.point(bottom);
        body.point(bottom) = Point(p.x(), p.y(), base);
    };
    const auto keep = [](Mesh::Vertex_index, Mesh::Vertex_index) {};
    PMP::extrude_mesh(surface, body, toBase, keep);
    endPhase(clock, "extrude");

    moveToLowestCorner(body);
    if (!CGAL::IO::write_STL(stlPath, body, CGAL::parameters::use_binary_mode(true))) {
        std::fprintf(stderr, "cgal_extrude: %s cannot be written\n", stlPath);
        return 1;
    }
    endPhase(clock, "write");

    std::printf("total    %8.3f s   faces %zu, corners %zu welded to %zu%s, body %zu vertices %zu triangles\n",
                now() - clock.started, faceCount, corners, welded, noCornerSplit ? "" : " (some split to orient)",
                static_cast<std::size_t>(body.number_of_vertices()), static_cast<std::size_t>(body.number_of_faces()));
    if (checkVolume) {
        std::printf("check    closed %s, volume %.6f\n", CGAL::is_closed(body) ? "yes" : "no",
                    CGAL::to_double(PMP::volume(body)));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--volume") != 0)) {
        std::fprintf(stderr, "usage: cgal_extrude SCRIPT STL [--volume]\n");
        return 2;
    }
    return extrudeScript(argv[1], argv[2], argc == 4);
}
