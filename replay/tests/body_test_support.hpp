// What the tests of the direct body share: meshes of triangles (random terrains with refused faces and
// holes, patchworks whose coarse and fine squares meet in T-junctions, and the table of meshes both
// tests build), the script mesh2solid writes for them, the body's volume worked out exactly from the
// triangles, the script read through the core as the replay reads it, and a reader of the binary STL
// that checks what every body must be: closed, turned outwards, without flat or crossing triangles.
// Nothing here needs the kernel or the operating system: the same checks run in the Windows build.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "body_faces.hpp"
#include "direct_body.hpp"

namespace m2s::replay::bodytest {

// A corner in whole units of 0.0001, the script's grid: 512345.1216 is 5123451216.
struct Corner {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t z = 0;
};

struct Triangle {
    Corner corner[3];
};

// A mesh as mesh2solid is asked to convert it: the faces in the order of the DXF, the base height and
// the thickness (0: down to the base) in units.
struct Mesh {
    std::vector<Triangle> faces;
    std::int64_t base = 0;
    std::int64_t thickness = 0;
};

constexpr std::int64_t unitsPerOne = 10000;

// A number as the script writes it, four decimals: -20000 is "-2.0000".
std::string numberText(std::int64_t units);

// The script mesh2solid writes for the mesh: per face a closed polyline at the base over the corners,
// extruded to one unit above the highest corner, sliced by the face's plane keeping the part under
// corner 3 at the base; with a thickness a second slice by that plane lowered by the thickness, keeping
// the point above corner 3 at the highest corner plus the thickness. 17 or 24 lines a face, CR LF.
std::string scriptOf(const Mesh& mesh);

// Twice the footprint's signed area in square units, positive when the corners turn counter-clockwise.
__extension__ typedef __int128 WideUnits;  // a compiler extension, named once
WideUnits footprintTwice(const Triangle& face);

// The body's volume (in cubic units of the script, not of the grid) for faces whose footprints do not
// overlap: each footprint's area times its column's mean height, from the base to the face or, with a
// positive thickness, the thickness alone. Faces without a footprint add nothing. A negative thickness
// keeps the whole column, as in the CAD application. Every term is exact in integers; only the end is
// rounded.
long double exactVolume(const Mesh& mesh);

// --- Meshes ---

// The same draws on every host: splitmix64.
struct Random {
    std::uint64_t state = 0;

    std::uint64_t next();
    std::int64_t between(std::int64_t low, std::int64_t high);  // both ends included
    bool chance(double probability);
};

// A corner of the survey area, where terrains start: X 512345.1216, Y 4612345.6043.
constexpr std::int64_t surveyX = 5123451216;
constexpr std::int64_t surveyY = 46123456043;

struct TerrainShape {
    int columns = 4;            // squares along X
    int rows = 4;               // squares along Y
    std::int64_t spacing = 25000;  // a square's side in units, each corner moved by up to a tenth of it
    std::int64_t lowest = 1500000;  // the heights' range in units
    std::int64_t highest = 1540000;
    double refused = 0;         // the share of faces written as a vertical face instead
    double leftOut = 0;         // the share of faces not written at all
    // Per square, row by row from the south-west: '/' splits it from its south-west corner to its
    // north-east one (the south-east triangle first), a backslash from south-east to north-west (the
    // south-west triangle first), anything else at random; nullptr: all at random.
    const char* diagonals = nullptr;
};

// A terrain over a grid of squares, each split into two triangles along a random diagonal, the corners
// moved at random and at random heights. A refused face is written as a vertical face above one of its
// edges, whose footprint has no area: the CAD application refuses it and a hole is left, as for a face
// left out.
Mesh randomTerrain(std::uint64_t seed, const TerrainShape& shape);

// A grid of squares of side 2 * half each split either in two triangles or, finer, in four squares of
// two triangles each: where a coarse square meets a fine one, the coarse edge meets two fine ones, whose
// middle corner lies inside it (a T-junction), at the height halfway along the coarse edge, so that
// the columns meet alike (with crack, a unit higher: the columns meet at other heights). pattern: 'F'
// (fine) or 'C' (coarse) for each square, row by row from the south-west; nullptr: at random.
Mesh patchwork(std::uint64_t seed, int columns, int rows, std::int64_t half, const char* pattern, bool crack = false);

// The faces in a random order.
void shuffleOrder(Mesh& mesh, std::uint64_t seed);

// Each face's corners turned round at random and, at random, the other way round (clockwise seen from
// above).
void turnCorners(Mesh& mesh, std::uint64_t seed);

Mesh moved(Mesh mesh, std::int64_t dx, std::int64_t dy, std::int64_t dz = 0);
Mesh withThickness(Mesh mesh, std::int64_t thickness);

// The corners of faces with a footprint that lie inside another such face's edge in plan, not at its
// ends: the T-junctions.
std::size_t tJunctions(const Mesh& mesh);

bool hasFootprint(const Triangle& face);

// The faces that give a solid.
std::size_t solidFaces(const Mesh& mesh);

// The highest corner of the faces.
std::int64_t highestCorner(const Mesh& mesh);

// --- The table of meshes both tests build ---

// A mesh with what its body must be. The whole body is the union of all solids; the direct body is what
// the direct way builds of it, the rest going to the kernel in kernelGroups groups.
struct BodyCase {
    std::string name;
    Mesh mesh;                  // as the script has it
    Mesh direct;                // the faces of the direct body, each once: its exact volume
    bool wholeKnown = true;     // the whole body's volume is exactVolume(whole)
    Mesh whole;
    long long bodies = 1;       // of the whole body
    long long directBodies = 1;
    std::size_t kernelGroups = 0;
    std::uint64_t duplicates = 0;
    std::uint64_t inside = 0;   // faces whose column lies within another's over the same corners, left out
    int baseHoles = 0;          // inner loops of the direct body's flat base, all bodies together
    bool tJunctions = false;    // corners lie inside other faces' edges
    std::size_t sharedEdges = 0;  // directed edges of the STL run twice: bodies (or one) touch there
    std::size_t touchingEdges = 0;  // directed edges of a solid's faces run twice: it touches itself
    bool flat = true;           // the body stands on a flat base
};

// The base and the slab's thickness of the table's meshes, whose heights lie between 150 and 154.
constexpr std::int64_t tableBase = 1400000;
constexpr std::int64_t tableThickness = 15000;

// Every mesh flat and as a slab: terrains, a hole left by a refused face, a hole touching the outline at
// a corner and two holes touching at a corner (the body touches itself along the vertical edge there),
// an island in a hole, T-junctions, islands apart and touching at a corner, faces turned either way and
// in random order, a face written twice alike; with withKernel also what goes to the kernel: a face
// above others, a face twice at other heights, faces reaching below the base, columns meeting at other
// heights across a T-junction, and flat only a negative thickness and a face high above others whose
// wall's foot bends just short of its corner.
std::vector<BodyCase> bodyCases(bool withKernel);

// The case by its name, in the tests' messages.
void PrintTo(const BodyCase& c, std::ostream* out);

// --- The core's part ---

// What the replay does before the body, in the core: the script (written to a temporary file) read
// block by block, every face checked, and each that gives a solid kept with its number from 1.
struct ReadScript {
    std::uint64_t faces = 0;
    std::uint64_t solids = 0;
    std::string error;  // the reader's message where the script is not read to its end
};
ReadScript readSolids(const std::string& script, BodySolids& solids);

// The blocks of a script that give a solid, in script order, as the replay reads and checks them.
std::vector<FaceBlock> readBlocks(const std::string& script);

// --- Overlapping solids ---

// A mesh whose solids overlap, with what its union must be where that is known without the kernel.
struct UnionCase {
    std::string name;
    Mesh mesh;
    long long bodies = -1;        // -1: as the kernel says
    bool volumeKnown = false;     // the union's volume is exactVolume(disjoint)
    Mesh disjoint;
};

// Small meshes, each flat and as a slab: a roof over a terrain, a deck over a terrain with a gap under
// it, two TINs overlapping along a strip, a face written twice, a face turned over, faces above others,
// a base inside the height range, a negative thickness, corners touching at other heights, neighbours
// whose shared corners differ by 0.0001 in height, an irregular seam between two TINs, slivers reaching
// out of a surface, a fan around one corner, a long edge carrying T-vertices at other heights; and a
// cavity closed between slabs.
std::vector<UnionCase> unionCases();

// A few overlapping faces drawn at random over a small area, some sharing corners, flat or as a slab.
Mesh randomOverlaps(std::uint64_t seed);

// A crowd of 2 to 25 faces on a small grid: many corners shared, some of them moved up or down a little,
// the base below the faces or among their heights, flat, as slabs of two thicknesses or with a negative
// thickness. Their solids cross, touch and close air in between in every way.
Mesh randomCrowd(std::uint64_t seed);

// Two neighbours along a line, one of them wholly under two higher faces whose common corner lies inside
// the edge the other is left with once the buried one is left out; flat down to the table's base.
Mesh edgeBaredUnderTwoFaces();

// Two surveys of the same ground overlapping along two columns, the second's points moved dx, dy units in
// plan and a metre up (each a few centimetres more or less), down to a base a thousand metres below: as
// where one TIN's points were rounded again before it was merged with the other. Their union has corners
// closer together than single precision keeps apart there.
Mesh surveysAHairApart(std::uint64_t seed, std::int64_t dx, std::int64_t dy, std::int64_t thickness);

// Triangles (nine coordinates each, in the script's units) as a binary STL, moved by the whole units of
// their lowest corner as the replay's STL is.
std::string stlOf(const std::vector<double>& triangles);

// The volume closed triangles (nine coordinates each) enclose, by the divergence theorem about their
// first corner, so that a survey's large coordinates drop out before the products.
double enclosedVolume(const std::vector<double>& triangles);

void PrintTo(const UnionCase& c, std::ostream* out);

// Directed edges of each solid's loops not met by their reverse as often as they run: 0 where every
// solid's faces close its shell (where the body touches itself along an edge, four faces meet there, two
// each way).
std::size_t openLoopEdges(const BodyFaces& faces);

// --- Files ---

// A fresh name in the system's temporary folder; the caller removes the file.
std::string temporaryPath(const std::string& stem);
bool writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);

// --- The STL ---

// A binary STL checked: closed and consistently turned (every directed edge, its corners compared as
// exact single-precision triples, met by its reverse as often as it runs: once, but where two bodies
// touch along an edge, twice), no triangle flat (its corners on one line), no two triangles meeting
// other than at a shared edge or a shared corner (exactly, every pair whose boxes meet), and its volume
// by the divergence theorem.
struct StlCheck {
    bool readable = false;           // 84 bytes and 50 per triangle, as its count says, finite numbers
    std::uint32_t triangles = 0;
    std::size_t openEdges = 0;       // directed edges not met by their reverse as often as they run
    std::size_t sharedEdges = 0;     // directed edges that run more than once: bodies touch there
    std::size_t flatTriangles = 0;
    bool crossingsTested = false;    // where no triangle is flat
    std::size_t crossingPairs = 0;
    double volume = 0;
    std::string firstFault;          // the first fault found, for a message
};

StlCheck checkStl(const std::string& bytes);

// A one-line account of the check's faults; empty when there are none.
std::string faultsOf(const StlCheck& check);

}  // namespace m2s::replay::bodytest
