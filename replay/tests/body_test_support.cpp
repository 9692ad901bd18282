// The meshes, scripts, exact volumes and STL checks the direct body's tests share. Everything about the
// mesh is whole units of 0.0001, as the script's numbers are; the STL's single-precision corners are
// compared exactly, as corners and in the tests for flat and crossing triangles.
#include "body_test_support.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <utility>

#include "face_check.hpp"
#include "script_reader.hpp"
#include "stl_crossings.hpp"

namespace m2s::replay::bodytest {

std::string numberText(std::int64_t units) {
    const std::uint64_t magnitude =
        units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    char text[48];
    std::snprintf(text, sizeof text, "%s%llu.%04llu", units < 0 ? "-" : "",
                  static_cast<unsigned long long>(magnitude / unitsPerOne),
                  static_cast<unsigned long long>(magnitude % unitsPerOne));
    return text;
}

namespace {

std::string pointLine(std::int64_t x, std::int64_t y, std::int64_t z) {
    return numberText(x) + "," + numberText(y) + "," + numberText(z) + "\r\n";
}

std::string sliceLines(const Corner (&plane)[3], std::int64_t keepX, std::int64_t keepY, std::int64_t keepZ) {
    std::string text = "_SLICE\r\nl\r\n\r\n";
    for (const Corner& c : plane) {
        text += pointLine(c.x, c.y, c.z);
    }
    return text + pointLine(keepX, keepY, keepZ);
}

}  // namespace

std::string scriptOf(const Mesh& mesh) {
    std::string script;
    for (const Triangle& face : mesh.faces) {
        const Corner(&c)[3] = face.corner;
        const std::int64_t top = std::max({c[0].z, c[1].z, c[2].z});
        script += "_PLINE\r\n" + pointLine(c[0].x, c[0].y, mesh.base);
        script += numberText(c[1].x) + "," + numberText(c[1].y) + "\r\n";
        script += numberText(c[2].x) + "," + numberText(c[2].y) + "\r\n";
        script += "c\r\n_EXTRUDE\r\nl\r\n\r\n" + numberText(top - mesh.base + unitsPerOne) + "\r\n\r\n";
        script += sliceLines(c, c[2].x, c[2].y, mesh.base);
        if (mesh.thickness != 0) {
            Corner lowered[3] = {c[0], c[1], c[2]};
            for (Corner& l : lowered) {
                l.z -= mesh.thickness;
            }
            script += sliceLines(lowered, c[2].x, c[2].y, top + mesh.thickness);
        }
    }
    return script;
}

WideUnits footprintTwice(const Triangle& face) {
    const Corner(&c)[3] = face.corner;
    return static_cast<WideUnits>(c[1].x - c[0].x) * (c[2].y - c[0].y) -
           static_cast<WideUnits>(c[2].x - c[0].x) * (c[1].y - c[0].y);
}

long double exactVolume(const Mesh& mesh) {
    // Six times the volume in cubic units of the grid: twice the area times three times the mean height.
    WideUnits sixTimes = 0;
    for (const Triangle& face : mesh.faces) {
        WideUnits twice = footprintTwice(face);
        twice = twice < 0 ? -twice : twice;
        const Corner(&c)[3] = face.corner;
        const WideUnits heights = mesh.thickness > 0 ? 3 * static_cast<WideUnits>(mesh.thickness)
                                                     : static_cast<WideUnits>(c[0].z + c[1].z + c[2].z - 3 * mesh.base);
        sixTimes += twice * heights;
    }
    return static_cast<long double>(sixTimes) / 6.0L / 1e12L;
}

bool hasFootprint(const Triangle& face) { return footprintTwice(face) != 0; }

std::size_t solidFaces(const Mesh& mesh) {
    return static_cast<std::size_t>(std::count_if(mesh.faces.begin(), mesh.faces.end(), hasFootprint));
}

std::int64_t highestCorner(const Mesh& mesh) {
    std::int64_t highest = mesh.faces.empty() ? 0 : mesh.faces[0].corner[0].z;
    for (const Triangle& face : mesh.faces) {
        for (const Corner& c : face.corner) {
            highest = std::max(highest, c.z);
        }
    }
    return highest;
}

// --- Meshes ---

std::uint64_t Random::next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

std::int64_t Random::between(std::int64_t low, std::int64_t high) {
    const auto span = static_cast<std::uint64_t>(high - low) + 1;
    return low + static_cast<std::int64_t>(next() % span);
}

bool Random::chance(double probability) {
    return static_cast<double>(next() >> 11) * 0x1.0p-53 < probability;
}

namespace {

// A vertical face standing on the edge from a to b: its footprint is that edge.
Triangle verticalOver(const Corner& a, const Corner& b) {
    return {{a, b, {a.x, a.y, a.z + 5000}}};
}

// The triangles of the quadrilateral p, q, r, s (counter-clockwise) along one diagonal or the other.
void splitQuad(const Corner& p, const Corner& q, const Corner& r, const Corner& s, bool alongPR,
               std::vector<Triangle>& out) {
    if (alongPR) {
        out.push_back({{p, q, r}});
        out.push_back({{p, r, s}});
    } else {
        out.push_back({{p, q, s}});
        out.push_back({{q, r, s}});
    }
}

}  // namespace

Mesh randomTerrain(std::uint64_t seed, const TerrainShape& shape) {
    Random random{seed};
    const auto columns = static_cast<std::size_t>(shape.columns);
    const auto rows = static_cast<std::size_t>(shape.rows);
    std::vector<Corner> lattice((columns + 1) * (rows + 1));
    const std::int64_t jitter = shape.spacing / 10;
    for (std::size_t j = 0; j <= rows; ++j) {
        for (std::size_t i = 0; i <= columns; ++i) {
            lattice[j * (columns + 1) + i] = {
                surveyX + static_cast<std::int64_t>(i) * shape.spacing + random.between(-jitter, jitter),
                surveyY + static_cast<std::int64_t>(j) * shape.spacing + random.between(-jitter, jitter),
                random.between(shape.lowest, shape.highest)};
        }
    }
    Mesh mesh;
    std::vector<Triangle> pair;
    for (std::size_t j = 0; j < rows; ++j) {
        for (std::size_t i = 0; i < columns; ++i) {
            const Corner& p = lattice[j * (columns + 1) + i];
            const Corner& q = lattice[j * (columns + 1) + i + 1];
            const Corner& r = lattice[(j + 1) * (columns + 1) + i + 1];
            const Corner& s = lattice[(j + 1) * (columns + 1) + i];
            pair.clear();
            const char diagonal = shape.diagonals != nullptr ? shape.diagonals[j * columns + i] : '.';
            splitQuad(p, q, r, s, diagonal == '/' || (diagonal != '\\' && random.chance(0.5)), pair);
            for (const Triangle& face : pair) {
                if (random.chance(shape.leftOut)) {
                    continue;
                }
                const bool refused = random.chance(shape.refused);
                mesh.faces.push_back(refused ? verticalOver(face.corner[0], face.corner[1]) : face);
            }
        }
    }
    return mesh;
}

Mesh patchwork(std::uint64_t seed, int columns, int rows, std::int64_t half, const char* pattern, bool crack) {
    Random random{seed};
    const auto nx = static_cast<std::size_t>(columns);
    const auto ny = static_cast<std::size_t>(rows);
    // The coarse lattice; coordinates and heights even, so that every middle is on the grid.
    std::vector<Corner> lattice((nx + 1) * (ny + 1));
    const std::int64_t jitter = half / 10;
    for (std::size_t j = 0; j <= ny; ++j) {
        for (std::size_t i = 0; i <= nx; ++i) {
            lattice[j * (nx + 1) + i] = {
                surveyX + 2 * (static_cast<std::int64_t>(i) * half + random.between(-jitter, jitter) / 2),
                surveyY + 2 * (static_cast<std::int64_t>(j) * half + random.between(-jitter, jitter) / 2),
                2 * random.between(750000, 770000)};
        }
    }
    auto at = [&](std::size_t i, std::size_t j) -> const Corner& { return lattice[j * (nx + 1) + i]; };
    std::vector<bool> isFine(nx * ny);
    for (std::size_t c = 0; c < isFine.size(); ++c) {
        isFine[c] = pattern != nullptr ? pattern[c] == 'F' : random.chance(0.5);
    }
    auto fineAt = [&](std::size_t i, std::size_t j) { return i < nx && j < ny && isFine[j * nx + i]; };
    // The middle of a coarse edge: halfway in plan; halfway up too where a coarse square has that edge,
    // at a height of its own where only fine squares (or the outline) have it.
    auto middle = [&](const Corner& a, const Corner& b, bool bothFine) {
        Corner m{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
        if (bothFine) {
            m.z = random.between(1500000, 1540000);
        } else if (crack) {
            m.z += unitsPerOne;
        }
        return m;
    };
    // The middles of the edges (i, j)-(i+1, j) and (i, j)-(i, j+1), made once each so that both squares
    // beside an edge take the same one.
    std::vector<Corner> alongX((nx + 1) * (ny + 1));
    std::vector<Corner> alongY((nx + 1) * (ny + 1));
    for (std::size_t j = 0; j <= ny; ++j) {
        for (std::size_t i = 0; i <= nx; ++i) {
            if (i < nx) {
                const bool south = j == 0 || fineAt(i, j - 1);
                alongX[j * (nx + 1) + i] = middle(at(i, j), at(i + 1, j), south && (j == ny || fineAt(i, j)));
            }
            if (j < ny) {
                const bool west = i == 0 || fineAt(i - 1, j);
                alongY[j * (nx + 1) + i] = middle(at(i, j), at(i, j + 1), west && (i == nx || fineAt(i, j)));
            }
        }
    }
    Mesh mesh;
    for (std::size_t j = 0; j < ny; ++j) {
        for (std::size_t i = 0; i < nx; ++i) {
            const Corner& p = at(i, j);
            const Corner& q = at(i + 1, j);
            const Corner& r = at(i + 1, j + 1);
            const Corner& s = at(i, j + 1);
            if (!fineAt(i, j)) {
                splitQuad(p, q, r, s, random.chance(0.5), mesh.faces);
                continue;
            }
            const Corner& south = alongX[j * (nx + 1) + i];
            const Corner& north = alongX[(j + 1) * (nx + 1) + i];
            const Corner& west = alongY[j * (nx + 1) + i];
            const Corner& east = alongY[j * (nx + 1) + i + 1];
            const Corner centre{(p.x + r.x) / 2, (p.y + r.y) / 2, random.between(1500000, 1540000)};
            splitQuad(p, south, centre, west, random.chance(0.5), mesh.faces);
            splitQuad(south, q, east, centre, random.chance(0.5), mesh.faces);
            splitQuad(centre, east, r, north, random.chance(0.5), mesh.faces);
            splitQuad(west, centre, north, s, random.chance(0.5), mesh.faces);
        }
    }
    return mesh;
}

void shuffleOrder(Mesh& mesh, std::uint64_t seed) {
    Random random{seed};
    for (std::size_t i = mesh.faces.size(); i > 1; --i) {
        std::swap(mesh.faces[i - 1], mesh.faces[static_cast<std::size_t>(random.next() % i)]);
    }
}

void turnCorners(Mesh& mesh, std::uint64_t seed) {
    Random random{seed};
    for (Triangle& face : mesh.faces) {
        std::rotate(face.corner, face.corner + random.between(0, 2), face.corner + 3);
        if (random.chance(0.5)) {
            std::swap(face.corner[1], face.corner[2]);
        }
    }
}

Mesh moved(Mesh mesh, std::int64_t dx, std::int64_t dy, std::int64_t dz) {
    for (Triangle& face : mesh.faces) {
        for (Corner& c : face.corner) {
            c = {c.x + dx, c.y + dy, c.z + dz};
        }
    }
    return mesh;
}

Mesh withThickness(Mesh mesh, std::int64_t thickness) {
    mesh.thickness = thickness;
    return mesh;
}

std::size_t tJunctions(const Mesh& mesh) {
    std::size_t count = 0;
    for (const Triangle& face : mesh.faces) {
        if (!hasFootprint(face)) {
            continue;
        }
        for (const Corner& v : face.corner) {
            for (const Triangle& other : mesh.faces) {
                if (!hasFootprint(other)) {
                    continue;
                }
                for (std::size_t k = 0; k < 3; ++k) {
                    const Corner& p = other.corner[k];
                    const Corner& q = other.corner[(k + 1) % 3];
                    const WideUnits turn = static_cast<WideUnits>(q.x - p.x) * (v.y - p.y) -
                                           static_cast<WideUnits>(q.y - p.y) * (v.x - p.x);
                    const WideUnits fromP = static_cast<WideUnits>(v.x - p.x) * (q.x - p.x) +
                                            static_cast<WideUnits>(v.y - p.y) * (q.y - p.y);
                    const WideUnits fromQ = static_cast<WideUnits>(v.x - q.x) * (p.x - q.x) +
                                            static_cast<WideUnits>(v.y - q.y) * (p.y - q.y);
                    count += turn == 0 && fromP > 0 && fromQ > 0 ? 1 : 0;
                }
            }
        }
    }
    return count;
}

// --- The table of meshes both tests build ---

namespace {

Mesh terrain(std::uint64_t seed, int columns, int rows) {
    TerrainShape shape;
    shape.columns = columns;
    shape.rows = rows;
    Mesh mesh = randomTerrain(seed, shape);
    mesh.base = tableBase;
    return mesh;
}

Mesh joined(Mesh a, const Mesh& b) {
    a.faces.insert(a.faces.end(), b.faces.begin(), b.faces.end());
    return a;
}

// The mesh without its faces from..to-1.
Mesh without(Mesh mesh, std::size_t from, std::size_t to) {
    mesh.faces.erase(mesh.faces.begin() + static_cast<std::ptrdiff_t>(from),
                     mesh.faces.begin() + static_cast<std::ptrdiff_t>(to));
    return mesh;
}

// A case whose script holds just the faces of its body, all built directly.
BodyCase plainCase(const std::string& name, const Mesh& mesh, long long bodies, int baseHoles) {
    BodyCase c;
    c.name = name;
    c.mesh = mesh;
    c.direct = mesh;
    c.whole = mesh;
    c.bodies = bodies;
    c.directBodies = bodies;
    c.baseHoles = baseHoles;
    return c;
}

// A small triangle about the middle of the square two faces cover.
Triangle islandIn(const Triangle& a, const Triangle& b) {
    std::int64_t x = 0;
    std::int64_t y = 0;
    for (const Triangle* face : {&a, &b}) {
        for (const Corner& c : face->corner) {
            x += c.x;
            y += c.y;
        }
    }
    x /= 6;
    y /= 6;
    return {{{x - 3000, y - 2000, 1510000}, {x + 3000, y - 2000, 1520000}, {x, y + 3000, 1530000}}};
}

std::vector<BodyCase> flatCases(bool withKernel) {
    std::vector<BodyCase> cases;
    cases.push_back(plainCase("TerrainOf32Faces", terrain(1, 4, 4), 1, 0));

    // The middle square of a 3 x 3 terrain holds faces 8 and 9.
    Mesh refused = terrain(2, 3, 3);
    refused.faces[8] = verticalOver(refused.faces[8].corner[0], refused.faces[8].corner[1]);
    cases.push_back(plainCase("HoleLeftByARefusedFace", refused, 1, 1));

    // Square (1, 0) of a 3 x 3 terrain split from south-west to north-east: its north-west triangle,
    // face 3, touches the outline at its south-west corner alone. Refused, it leaves a hole that touches
    // the outline there, and the body touches itself along the vertical edge under that corner. As in
    // the kernel's body, the base's outline and the hole's are loops of their own that meet there.
    TerrainShape notched;
    notched.columns = 3;
    notched.rows = 3;
    notched.diagonals = "./.......";
    Mesh outlineHole = randomTerrain(15, notched);
    outlineHole.base = tableBase;
    outlineHole.faces[3] = verticalOver(outlineHole.faces[3].corner[0], outlineHole.faces[3].corner[1]);
    cases.push_back(plainCase("AHoleTouchingTheOutlineAtACorner", outlineHole, 1, 1));
    cases.back().sharedEdges = 2;
    cases.back().touchingEdges = 2;

    // In a 4 x 4 terrain the south-east triangles of squares (1, 1) and (2, 2), faces 10 and 20, share
    // the corner (2, 2) alone: refused, they leave two holes touching there, two loops in the base.
    TerrainShape twoHoles;
    twoHoles.diagonals = "...../..../.....";
    Mesh touchingHoles = randomTerrain(16, twoHoles);
    touchingHoles.base = tableBase;
    for (const std::size_t f : {std::size_t{10}, std::size_t{20}}) {
        touchingHoles.faces[f] = verticalOver(touchingHoles.faces[f].corner[0], touchingHoles.faces[f].corner[1]);
    }
    cases.push_back(plainCase("HolesTouchingAtACorner", touchingHoles, 1, 2));
    cases.back().sharedEdges = 2;
    cases.back().touchingEdges = 2;

    const Mesh ring = terrain(3, 3, 3);
    Mesh islandInHole = without(ring, 8, 10);
    islandInHole.faces.push_back(islandIn(ring.faces[8], ring.faces[9]));
    cases.push_back(plainCase("IslandInAHole", islandInHole, 2, 1));

    Mesh coarseBesideFine = patchwork(4, 2, 1, 12500, "CF");
    coarseBesideFine.base = tableBase;
    cases.push_back(plainCase("CoarseSquareBesideFineOnes", coarseBesideFine, 1, 0));
    cases.back().tJunctions = true;

    Mesh patches = patchwork(5, 4, 3, 12500, "CFCFFCFCCFFC");
    patches.base = tableBase;
    cases.push_back(plainCase("TJunctionPatchwork", patches, 1, 0));
    cases.back().tJunctions = true;

    cases.push_back(plainCase("TwoIslands", joined(terrain(6, 2, 2), moved(terrain(7, 2, 2), 200000, 30000)), 2, 0));

    // Squares (0..1, 0..1) and (2..3, 2..3) of a 4 x 4 terrain: they share the corner (2, 2) alone.
    const Mesh square = terrain(8, 4, 4);
    Mesh touching;
    touching.base = tableBase;
    for (std::size_t f = 0; f < square.faces.size(); ++f) {
        const std::size_t i = f / 2 % 4;
        const std::size_t j = f / 2 / 4;
        if ((i < 2 && j < 2) || (i >= 2 && j >= 2)) {
            touching.faces.push_back(square.faces[f]);
        }
    }
    cases.push_back(plainCase("IslandsTouchingAtACorner", touching, 2, 0));
    // Their columns share the vertical edge under that corner, run each way by both.
    cases.back().sharedEdges = 2;

    Mesh turned = terrain(9, 4, 4);
    turnCorners(turned, 90);
    cases.push_back(plainCase("FacesTurnedEitherWay", turned, 1, 0));

    Mesh shuffled = terrain(10, 4, 4);
    shuffleOrder(shuffled, 100);
    cases.push_back(plainCase("FacesInRandomOrder", shuffled, 1, 0));

    const Mesh once = terrain(11, 3, 3);
    BodyCase twice = plainCase("AFaceWrittenTwiceAlike", once, 1, 0);
    twice.mesh.faces.insert(twice.mesh.faces.begin() + 10, once.faces[4]);
    twice.duplicates = 1;
    cases.push_back(twice);

    // Pieces that touch over one plan point at other heights: the walls' vertical edges there overlap in
    // part, and each takes a corner at the heights where the other's end. Heights differ by less than the
    // slab's thickness, so that as slabs too the pieces share a stretch of those edges.
    const Corner at{surveyX, surveyY, 1500000};
    Mesh twoCorners;
    twoCorners.base = tableBase;
    twoCorners.faces = {{{at, {at.x - 20000, at.y, 1510000}, {at.x, at.y - 20000, 1520000}}},
                        {{{at.x, at.y, 1505000}, {at.x + 20000, at.y, 1510000}, {at.x, at.y + 20000, 1515000}}}};
    cases.push_back(plainCase("CornersTouchingAtOtherHeights", twoCorners, 2, 0));
    cases.back().sharedEdges = 2;

    // The squares of a 4 x 4 board whose row and column add up to an even number, each at heights of its
    // own: nine corners where two of them touch.
    Mesh board;
    board.base = tableBase;
    for (std::int64_t j = 0; j < 4; ++j) {
        for (std::int64_t i = j % 2; i < 4; i += 2) {
            const std::int64_t own = 2000 * (j * 2 + i / 2);
            auto corner = [&](std::int64_t di, std::int64_t dj) {
                return Corner{at.x + 20000 * (i + di), at.y + 20000 * (j + dj), 1500000 + own + 300 * (i + di + j + dj)};
            };
            splitQuad(corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1), (i + j) % 4 == 0, board.faces);
        }
    }
    cases.push_back(plainCase("CheckerboardAtOtherHeights", board, 8, 0));
    cases.back().sharedEdges = 18;

    // A ring of eight squares round a hole, and in the hole an island whose corner lies in the middle of
    // the hole's south rim, 0.65 above the rim there.
    Mesh rimmed;
    rimmed.base = tableBase;
    auto lattice = [&at](std::int64_t i, std::int64_t j) {
        const std::int64_t heights[4][4] = {{1500000, 1502000, 1504000, 1506000},
                                            {1503000, 1505000, 1510000, 1508000},
                                            {1501000, 1507000, 1509000, 1511000},
                                            {1502000, 1504000, 1506000, 1508000}};
        return Corner{at.x + 100000 * i, at.y + 100000 * j, heights[i][j]};
    };
    for (std::int64_t j = 0; j < 3; ++j) {
        for (std::int64_t i = 0; i < 3; ++i) {
            if (i != 1 || j != 1) {
                splitQuad(lattice(i, j), lattice(i + 1, j), lattice(i + 1, j + 1), lattice(i, j + 1), true,
                          rimmed.faces);
            }
        }
    }
    rimmed.faces.push_back({{{at.x + 150000, at.y + 100000, 1514000},
                             {at.x + 170000, at.y + 150000, 1525000},
                             {at.x + 130000, at.y + 150000, 1520000}}});
    cases.push_back(plainCase("AnIslandTouchingAHolesRimAtOtherHeights", rimmed, 2, 1));
    cases.back().sharedEdges = 2;
    cases.back().tJunctions = true;

    if (!withKernel) {
        return cases;
    }
    // Beside a terrain that the direct way builds, another island that goes to the kernel whole.
    const Mesh apart = terrain(12, 2, 2);
    const Mesh island = moved(terrain(13, 2, 2), 150000, 0);
    auto kernelCase = [&apart](const std::string& name, const Mesh& other) {
        BodyCase c = plainCase(name, joined(apart, other), 2, 0);
        c.direct = apart;
        c.directBodies = 1;
        c.kernelGroups = 1;
        c.wholeKnown = false;
        return c;
    };
    // A face a unit above the island's highest corner, over parts of several of its faces: its corners
    // in the middle of faces 0, 3 and 6.
    Triangle above;
    for (std::size_t k = 0; k < 3; ++k) {
        const Triangle& under = island.faces[3 * k];
        above.corner[k] = {(under.corner[0].x + under.corner[1].x + under.corner[2].x) / 3,
                           (under.corner[0].y + under.corner[1].y + under.corner[2].y) / 3,
                           highestCorner(island) + unitsPerOne};
    }
    Mesh faceAbove = island;
    faceAbove.faces.insert(faceAbove.faces.begin() + 2, above);
    cases.push_back(kernelCase("AFaceAboveOthers", faceAbove));

    Mesh raised = island;
    Triangle higher = island.faces[5];
    for (Corner& c : higher.corner) {
        c.z += 5000;
    }
    raised.faces.push_back(higher);
    cases.push_back(kernelCase("AFaceTwiceAtOtherHeights", raised));
    cases.back().inside = 1;  // the lower one, within the higher

    // The island lowered so that one of its lattice's corners, and only that one, lies below the base.
    Mesh dipping = island;
    const Corner lowest = [&island] {
        Corner c = island.faces[0].corner[0];
        for (const Triangle& face : island.faces) {
            for (const Corner& k : face.corner) {
                c = k.z < c.z ? k : c;
            }
        }
        return c;
    }();
    for (Triangle& face : dipping.faces) {
        for (Corner& c : face.corner) {
            c.z = c.x == lowest.x && c.y == lowest.y ? tableBase - 5000 : c.z;
        }
        // The corner that keeps the slice's side, under which the keep point lies, the highest.
        const auto top = std::max_element(face.corner, face.corner + 3,
                                          [](const Corner& p, const Corner& q) { return p.z < q.z; });
        std::rotate(face.corner, top + 1, face.corner + 3);
    }
    cases.push_back(kernelCase("FacesReachingBelowTheBase", dipping));

    Mesh cracked = patchwork(5, 4, 3, 12500, "CFCFFCFCCFFC", true);
    cracked.base = tableBase;
    BodyCase crack = plainCase("ColumnsMeetingAtOtherHeights", cracked, 1, 0);
    crack.direct = Mesh{{}, tableBase, 0};
    crack.directBodies = 0;
    crack.kernelGroups = 1;
    crack.tJunctions = true;
    cases.push_back(crack);

    // A fan of 40 faces around one corner (more than a crowded corner holds), neighbours sharing their
    // rim corners alike, and a face over its rim, above the corners under it, reaching over a few blades.
    // The union joined to the direct body takes those blades and the ones beside them, not the whole fan
    // that meets them at the middle.
    Mesh fan;
    fan.base = tableBase;
    const int blades = 40;
    const std::int64_t middleX = surveyX + 400000;
    auto rim = [&](int i) {
        const int k = i % blades;
        const double angle = 2 * 3.14159265358979 * k / blades;
        return Corner{middleX + std::llround(100000 * std::cos(angle)), surveyY + std::llround(100000 * std::sin(angle)),
                      1510000 + 2000 * (k % 3)};
    };
    for (int i = 0; i < blades; ++i) {
        fan.faces.push_back({{Corner{middleX, surveyY, 1530000}, rim(i), rim(i + 1)}});
    }
    fan.faces.push_back({{Corner{middleX + 80000, surveyY + 10000, 1520000},
                          Corner{middleX + 93000, surveyY + 30000, 1520000},
                          Corner{middleX + 80000, surveyY + 30000, 1520000}}});
    cases.push_back(kernelCase("AFaceOverTheRimOfAFan", fan));
    return cases;
}

}  // namespace

std::vector<BodyCase> bodyCases(bool withKernel) {
    std::vector<BodyCase> cases;
    for (const BodyCase& flat : flatCases(withKernel)) {
        cases.push_back(flat);
        cases.back().name += "Flat";
        BodyCase slab = flat;
        slab.name += "Slab";
        slab.mesh.thickness = tableThickness;
        slab.direct.thickness = tableThickness;
        slab.whole.thickness = tableThickness;
        slab.flat = false;
        slab.inside = 0;  // slabs of one thickness over the same corners lie within each other only where equal
        cases.push_back(slab);
    }
    if (withKernel) {
        // The second slice keeps the part below the raised plane: the whole column, but not in the
        // shape the direct way builds.
        BodyCase negative = plainCase("NegativeThickness", withThickness(terrain(14, 3, 3), -tableThickness), 1, 0);
        negative.direct = Mesh{{}, tableBase, 0};
        negative.directBodies = 0;
        negative.kernelGroups = 1;
        cases.push_back(negative);

        // Two squares by two of a terrain at survey coordinates, and a copy of its first face moved a
        // unit across and 50 up. The copy's east edge crosses a diagonal of the terrain 0.005 short of
        // its corner, so the foot of its wall on the terrain bends there: the mesher takes the three
        // corners of that foot as one sliver of the wall, 0.0003 high, which single precision at a
        // thousand units flattens. Flat only: as a slab the copy would be a body apart.
        auto at = [](std::int64_t x, std::int64_t y, std::int64_t z) {
            return Corner{5123450000 + x, 46123450000 + y, z};
        };
        const Corner a = at(1216, 6043, 1528615);
        const Corner b = at(26117, 5715, 1532140);
        const Corner c = at(51383, 5929, 1536915);
        const Corner d = at(1500, 30503, 1532275);
        const Corner e = at(26141, 30868, 1535941);
        const Corner f = at(51443, 30652, 1541025);
        const Corner g = at(1267, 55487, 1534895);
        const Corner h = at(26493, 55586, 1539573);
        const Corner i = at(51300, 55903, 1543226);
        Mesh highAbove;
        highAbove.base = -1000 * unitsPerOne;
        highAbove.faces = {{{a, b, e}}, {{a, e, d}}, {{b, c, f}}, {{b, f, e}},
                           {{d, e, h}}, {{d, h, g}}, {{e, f, i}}, {{e, i, h}}};
        Triangle copy = highAbove.faces[0];
        for (Corner& k : copy.corner) {
            k = {k.x + unitsPerOne, k.y + unitsPerOne, k.z + 50 * unitsPerOne};
        }
        highAbove.faces.push_back(copy);
        BodyCase high = plainCase("AFaceHighAboveOthersNearAnEdge", highAbove, 1, 0);
        high.direct = Mesh{{}, highAbove.base, 0};
        high.directBodies = 0;
        high.kernelGroups = 1;
        high.wholeKnown = false;
        cases.push_back(high);
    }
    return cases;
}

void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

// --- The core's part ---

ReadScript readSolids(const std::string& script, BodySolids& solids) {
    ReadScript read;
    const std::string path = temporaryPath("script");
    if (!writeBytes(path, script)) {
        read.error = "cannot write " + path;
        return read;
    }
    const auto reader = std::make_unique<ScriptReader>();
    if (!openScript(*reader, path.c_str())) {
        read.error = reader->error;
        return read;
    }
    FaceBlock block;
    BlockStatus status = BlockStatus::face;
    while ((status = readFaceBlock(*reader, block)) == BlockStatus::face) {
        ++read.faces;
        SolidVolume volume;
        if (checkFace(block, volume) == FaceRefusal::none) {
            ++read.solids;
            addSolid(solids, block, read.faces);
        }
    }
    closeScript(*reader);
    std::remove(path.c_str());
    if (status == BlockStatus::malformed) {
        read.error = reader->error;
    }
    return read;
}

std::vector<FaceBlock> readBlocks(const std::string& script) {
    std::vector<FaceBlock> blocks;
    const std::string path = temporaryPath("blocks");
    if (!writeBytes(path, script)) {
        return blocks;
    }
    const auto reader = std::make_unique<ScriptReader>();
    if (openScript(*reader, path.c_str())) {
        FaceBlock block;
        while (readFaceBlock(*reader, block) == BlockStatus::face) {
            SolidVolume volume;
            if (checkFace(block, volume) == FaceRefusal::none) {
                blocks.push_back(block);
            }
        }
        closeScript(*reader);
    }
    std::remove(path.c_str());
    return blocks;
}

// --- Overlapping solids ---

std::size_t openLoopEdges(const BodyFaces& faces) {
    std::size_t open = 0;
    for (const BodySolid& solid : faces.solids) {
        std::map<std::pair<std::uint32_t, std::uint32_t>, int> runs;
        for (std::uint32_t f = solid.firstFace; f < solid.firstFace + solid.faceCount; ++f) {
            const BodyFace& face = faces.faces[f];
            for (std::uint32_t l = face.firstLoop; l < face.firstLoop + face.loopCount; ++l) {
                const BodyLoop& loop = faces.loops[l];
                for (std::uint32_t k = 0; k < loop.cornerCount; ++k) {
                    const std::uint32_t a = faces.loopCorners[loop.firstCorner + k];
                    const std::uint32_t b = faces.loopCorners[loop.firstCorner + (k + 1) % loop.cornerCount];
                    ++runs[{a, b}];
                    --runs[{b, a}];
                }
            }
        }
        for (const auto& [edge, balance] : runs) {
            open += balance != 0 ? 1 : 0;
        }
    }
    return open;
}

namespace {

Triangle face(Corner a, Corner b, Corner c) { return Triangle{{a, b, c}}; }

Corner unitsAt(std::int64_t x, std::int64_t y, std::int64_t z) {
    return {surveyX + x * unitsPerOne, surveyY + y * unitsPerOne, z};
}

}  // namespace

std::vector<UnionCase> unionCases() {
    std::vector<UnionCase> flat;
    auto add = [&flat](const std::string& name, const Mesh& mesh, long long bodies = -1) {
        UnionCase c;
        c.name = name;
        c.mesh = mesh;
        c.bodies = bodies;
        flat.push_back(c);
    };
    const Mesh ground = terrain(21, 4, 4);
    // A roof of two faces well above part of the terrain.
    {
        Mesh roof = ground;
        roof.faces.push_back(face(unitsAt(1, 1, 1600000), unitsAt(8, 1, 1610000), unitsAt(8, 8, 1620000)));
        roof.faces.push_back(face(unitsAt(1, 1, 1600000), unitsAt(8, 8, 1620000), unitsAt(1, 8, 1605000)));
        add("RoofOverATerrain", roof, 1);
    }
    // A deck over the terrain, a gap under it as a slab.
    {
        Mesh deck = ground;
        deck.faces.push_back(face(unitsAt(-2, 4, 1580000), unitsAt(12, 4, 1580000), unitsAt(12, 6, 1580000)));
        deck.faces.push_back(face(unitsAt(-2, 4, 1580000), unitsAt(12, 6, 1580000), unitsAt(-2, 6, 1580000)));
        add("DeckOverATerrain", deck);
    }
    // Two TINs overlapping along a strip a fifth of their width.
    add("TwoTinsOverlappingAlongAStrip", joined(ground, moved(terrain(22, 4, 4), 80000, 5000, 3000)), 1);
    // The same face twice, alike; and turned over.
    {
        Mesh twice = ground;
        twice.faces.push_back(ground.faces[5]);
        add("AFaceWrittenTwice", twice, 1);
        flat.back().volumeKnown = true;
        flat.back().disjoint = ground;
        Mesh turned = ground;
        const Triangle& t = ground.faces[5];
        turned.faces.push_back(face(t.corner[0], t.corner[2], t.corner[1]));
        add("AFaceTurnedOver", turned, 1);
        flat.back().volumeKnown = true;
        flat.back().disjoint = ground;
    }
    // Faces above others, one crossing several.
    {
        Mesh above = ground;
        above.faces.push_back(face(unitsAt(1, 1, 1545000), unitsAt(6, 2, 1560000), unitsAt(3, 7, 1550000)));
        above.faces.push_back(face(unitsAt(5, 5, 1570000), unitsAt(9, 5, 1530000), unitsAt(7, 9, 1550000)));
        add("FacesAboveOthers", above, 1);
    }
    // The base inside the heights: the faces reach below it.
    {
        Mesh low = ground;
        low.base = 1520000;
        add("ABaseInsideTheHeights", low);
    }
    // Corners touching at other heights: two faces meeting at one corner, at 10 and at 12; and a
    // checkerboard of four.
    {
        Mesh touching;
        touching.base = 0;
        touching.faces.push_back(face(unitsAt(0, 0, 100000), unitsAt(-10, 0, 100000), unitsAt(0, -10, 100000)));
        touching.faces.push_back(face(unitsAt(0, 0, 120000), unitsAt(10, 0, 120000), unitsAt(0, 10, 120000)));
        touching.faces.push_back(face(unitsAt(0, 0, 110000), unitsAt(0, 10, 110000), unitsAt(-10, 10, 110000)));
        add("CornersTouchingAtOtherHeights", touching);
    }
    // Neighbours whose shared corners differ by 0.0001 in height.
    {
        Mesh shifted = ground;
        for (std::size_t f = 0; f < shifted.faces.size(); f += 2) {
            for (Corner& c : shifted.faces[f].corner) {
                c.z += 1;
            }
        }
        add("NeighboursDifferingByOneUnit", shifted, 1);
    }
    // An irregular seam: the faces of two TINs over one area, each kept on its own side of a zigzag.
    {
        Mesh seam;
        seam.base = tableBase;
        const Mesh a = terrain(23, 6, 6);
        const Mesh b = moved(terrain(24, 6, 6), 7000, 4000, 2000);
        auto west = [](const Triangle& t, std::int64_t shift) {
            std::int64_t x = 0;
            std::int64_t y = 0;
            for (const Corner& c : t.corner) {
                x += c.x - surveyX;
                y += c.y - surveyY;
            }
            const std::int64_t seamX = 3 * 75000 + ((y / 3 / 25000) % 2 == 0 ? 9000 : -9000) + shift;
            return x < seamX;
        };
        for (const Triangle& t : a.faces) {
            if (west(t, 12000)) {
                seam.faces.push_back(t);
            }
        }
        for (const Triangle& t : b.faces) {
            if (!west(t, -12000)) {
                seam.faces.push_back(t);
            }
        }
        add("AnIrregularSeamBetweenTwoTins", seam);
    }
    // Slivers reaching out of a surface: long thin faces from corners of the terrain, over it and out.
    {
        Mesh slivers = ground;
        for (std::size_t f = 0; f < 6; ++f) {
            const Corner& c = ground.faces[3 * f].corner[0];
            slivers.faces.push_back(face(c, {c.x + 140000, c.y + 30000 + 1000 * static_cast<std::int64_t>(f), c.z + 3000},
                                         {c.x + 140000, c.y + 30500 + 1000 * static_cast<std::int64_t>(f), c.z + 3500}));
        }
        add("SliversReachingOutOfASurface", slivers);
    }
    // A fan of faces around one corner, the corner at another height in every face but the blades'
    // outer corners shared alike, and one blade reaching over two others.
    {
        Mesh fan;
        fan.base = 0;
        const int blades = 24;
        auto rim = [](int i, std::int64_t z) {
            const double angle = 2 * 3.14159265358979 * i / blades;
            return Corner{surveyX + std::llround(200000 * std::cos(angle)), surveyY + std::llround(200000 * std::sin(angle)),
                          z};
        };
        for (int i = 0; i < blades; ++i) {
            fan.faces.push_back(face(unitsAt(0, 0, 50000 + 1000 * (i % 3)), rim(i, 40000 + 1000 * (i % 5)),
                                     rim(i + 1, 40000 + 1000 * ((i + 1) % 5))));
        }
        fan.faces.push_back(face(unitsAt(0, 0, 60000), rim(3, 61000), rim(6, 62000)));
        add("AFanAroundOneCorner", fan, 1);
    }
    // A long edge carrying many T-vertices at other heights: a large face, and along its south edge a
    // row of small faces whose corners lie on it, a unit off its height.
    {
        Mesh edge;
        edge.base = 0;
        edge.faces.push_back(face(unitsAt(0, 0, 100000), unitsAt(40, 0, 100000), unitsAt(20, 20, 100000)));
        for (int i = 0; i < 40; ++i) {
            edge.faces.push_back(face(unitsAt(i, 0, 100000 + (i % 2)), unitsAt(i + 1, -1, 100000),
                                      unitsAt(i + 1, 0, 100000 + ((i + 1) % 2))));
        }
        add("ALongEdgeWithTVerticesAtOtherHeights", edge, 1);
    }
    // A negative thickness: the whole column, as in the CAD application.
    std::vector<UnionCase> cases;
    for (const UnionCase& c : flat) {
        cases.push_back(c);
        UnionCase slab = c;
        slab.name += "AsASlab";
        slab.mesh.thickness = tableThickness;
        slab.disjoint.thickness = tableThickness;
        slab.bodies = -1;
        cases.push_back(slab);
    }
    // A cavity: as slabs 2 m thick, a floor and a lid over one square, and a ring around its rim reaching
    // from the floor's top into the lid. The air between them is closed all round: one body, with a void.
    {
        UnionCase cavity;
        cavity.name = "ACavityBetweenSlabs";
        cavity.mesh.base = tableBase;
        cavity.mesh.thickness = 20000;
        cavity.bodies = 1;
        const std::int64_t floor = 1510000;
        const std::int64_t lid = 1540000;
        const std::int64_t ring = 1525000;
        auto square = [&cavity](std::int64_t z) {
            cavity.mesh.faces.push_back(face(unitsAt(0, 0, z), unitsAt(10, 0, z), unitsAt(10, 10, z)));
            cavity.mesh.faces.push_back(face(unitsAt(0, 0, z), unitsAt(10, 10, z), unitsAt(0, 10, z)));
        };
        square(floor);
        square(lid);
        const std::int64_t outer[4][2] = {{-1, -1}, {11, -1}, {11, 11}, {-1, 11}};
        const std::int64_t inner[4][2] = {{1, 1}, {9, 1}, {9, 9}, {1, 9}};
        for (int k = 0; k < 4; ++k) {
            const int l = (k + 1) % 4;
            cavity.mesh.faces.push_back(face(unitsAt(outer[k][0], outer[k][1], ring), unitsAt(outer[l][0], outer[l][1], ring),
                                             unitsAt(inner[l][0], inner[l][1], ring)));
            cavity.mesh.faces.push_back(face(unitsAt(outer[k][0], outer[k][1], ring), unitsAt(inner[l][0], inner[l][1], ring),
                                             unitsAt(inner[k][0], inner[k][1], ring)));
        }
        cases.push_back(cavity);
    }
    UnionCase negative;
    negative.name = "ANegativeThickness";
    negative.mesh = joined(ground, moved(terrain(25, 2, 2), 30000, 30000, 5000));
    negative.mesh.thickness = -tableThickness;
    cases.push_back(negative);
    return cases;
}

Mesh randomCrowd(std::uint64_t seed) {
    Random random{seed * 7919 + 13};
    Mesh mesh;
    const std::int64_t bases[4] = {1400000, 1400000, 1520000, 1535000};
    const std::int64_t thicknesses[5] = {0, 0, 15000, 5000, -10000};
    mesh.base = bases[random.between(0, 3)];
    mesh.thickness = thicknesses[random.between(0, 4)];
    const std::int64_t grid = random.between(3, 10);
    const auto faces = random.between(2, 25);
    std::vector<Corner> shared;
    for (std::int64_t f = 0; f < faces; ++f) {
        Triangle t;
        for (Corner& c : t.corner) {
            if (!shared.empty() && random.chance(0.4)) {
                c = shared[static_cast<std::size_t>(random.between(0, static_cast<std::int64_t>(shared.size()) - 1))];
                if (random.chance(0.2)) {
                    c.z += random.between(-2, 2) * 5000;
                }
            } else {
                c = {surveyX + random.between(0, grid) * 10000, surveyY + random.between(0, grid) * 10000,
                     1500000 + random.between(0, 5) * 10000};
            }
            shared.push_back(c);
        }
        if (footprintTwice(t) != 0) {
            mesh.faces.push_back(t);
        }
    }
    return mesh;
}

Mesh randomOverlaps(std::uint64_t seed) {
    Random random{seed};
    Mesh mesh;
    mesh.base = tableBase;
    mesh.thickness = random.chance(0.5) ? tableThickness : 0;
    std::vector<Corner> shared;
    const auto faces = random.between(2, 7);
    for (std::int64_t f = 0; f < faces; ++f) {
        Triangle t;
        for (Corner& c : t.corner) {
            if (!shared.empty() && random.chance(0.3)) {
                c = shared[static_cast<std::size_t>(random.between(0, static_cast<std::int64_t>(shared.size()) - 1))];
            } else {
                c = {surveyX + random.between(0, 8) * 10000, surveyY + random.between(0, 8) * 10000,
                     1500000 + random.between(0, 4) * 10000};
            }
            shared.push_back(c);
        }
        if (hasFootprint(t)) {
            mesh.faces.push_back(t);
        }
    }
    return mesh;
}

Mesh edgeBaredUnderTwoFaces() {
    Mesh mesh;
    mesh.base = tableBase;
    auto at = [](std::int64_t x, std::int64_t y, std::int64_t z) {
        return Corner{surveyX + x * unitsPerOne, surveyY + y * unitsPerOne, z * unitsPerOne};
    };
    mesh.faces.push_back(Triangle{{at(0, 0, 150), at(2, 0, 151), at(2, 4, 152)}});
    mesh.faces.push_back(Triangle{{at(2, 0, 151), at(5, 2, 150), at(2, 4, 152)}});
    mesh.faces.push_back(Triangle{{at(2, -2, 160), at(9, -2, 161), at(2, 2, 162)}});
    mesh.faces.push_back(Triangle{{at(2, 2, 162), at(9, -2, 161), at(2, 6, 160)}});
    return mesh;
}

// One survey of 8 x 5 squares split in two: the first over the western six columns, the second over the
// eastern four, its points moved a hair in plan and a metre up, each by a few centimetres more or less,
// so that the two overlap along two columns.
Mesh surveysAHairApart(std::uint64_t seed, std::int64_t dx, std::int64_t dy, std::int64_t thickness) {
    TerrainShape shape;
    shape.columns = 8;
    shape.rows = 5;
    const Mesh all = randomTerrain(seed, shape);
    Mesh mesh;
    const auto column = [&shape](const Triangle& face) {
        const std::int64_t x = (face.corner[0].x + face.corner[1].x + face.corner[2].x) / 3 - surveyX;
        return x / shape.spacing;
    };
    for (const Triangle& face : all.faces) {
        if (column(face) < 6) {
            mesh.faces.push_back(face);
        }
    }
    for (Triangle face : all.faces) {
        if (column(face) >= 4) {
            for (Corner& corner : face.corner) {
                const auto rough = static_cast<std::int64_t>((static_cast<std::uint64_t>(corner.x) * 2654435761U ^
                                                              static_cast<std::uint64_t>(corner.y) * 40503U) %
                                                             1201);
                corner = {corner.x + dx, corner.y + dy, corner.z + 10000 + rough - 600};
            }
            mesh.faces.push_back(face);
        }
    }
    mesh.base = -10000000;  // a base a thousand metres down: single precision keeps 0.00012 there
    mesh.thickness = thickness;
    return mesh;
}

double enclosedVolume(const std::vector<double>& t) {
    if (t.empty()) {
        return 0;
    }
    long double sixTimes = 0;
    for (std::size_t i = 0; i + 9 <= t.size(); i += 9) {
        long double a[3];
        long double b[3];
        long double c[3];
        for (std::size_t k = 0; k < 3; ++k) {
            a[k] = static_cast<long double>(t[i + k]) - static_cast<long double>(t[k]);
            b[k] = static_cast<long double>(t[i + 3 + k]) - static_cast<long double>(t[k]);
            c[k] = static_cast<long double>(t[i + 6 + k]) - static_cast<long double>(t[k]);
        }
        sixTimes += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                    a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return static_cast<double>(sixTimes / 6);
}

std::string stlOf(const std::vector<double>& triangles) {
    double lowest[3] = {0, 0, 0};
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const double whole = std::floor(triangles[i]);
        lowest[i % 3] = i < 3 ? whole : std::min(lowest[i % 3], whole);
    }
    std::string bytes(80, ' ');
    const auto count = static_cast<std::uint32_t>(triangles.size() / 9);
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    for (std::size_t t = 0; t < count; ++t) {
        float values[12] = {};
        for (std::size_t i = 0; i < 9; ++i) {
            values[3 + i] = static_cast<float>(triangles[9 * t + i] - lowest[i % 3]);
        }
        bytes.append(reinterpret_cast<const char*>(values), sizeof values);
        bytes.append(2, '\0');
    }
    return bytes;
}

void PrintTo(const UnionCase& c, std::ostream* out) { *out << c.name; }

// --- Files ---

std::string temporaryPath(const std::string& stem) {
    static std::uint64_t made = 0;
    static Random random{std::random_device{}() ^
                         static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    const std::string name = "m2s-body-" + stem + "-" + std::to_string(random.next() % 1000000000u) + "-" +
                             std::to_string(++made);
    return (std::filesystem::temp_directory_path() / name).string();
}

bool writeBytes(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

std::string readBytes(const std::string& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char block[1 << 16];
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) {
            bytes.append(block, n);
        }
        std::fclose(file);
    }
    return bytes;
}

// --- The STL ---

namespace {

struct Point {
    double x, y, z;
};

Point operator-(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point cross(const Point& a, const Point& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const Point& a, const Point& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A corner as its three single-precision values' bits, -0 taken as 0: equal corners, equal keys.
using CornerKey = std::array<std::uint32_t, 3>;

struct StlTriangle {
    CornerKey key[3];
    Point corner[3];
};

std::uint32_t bitsOf(float value) {
    if (value == 0.0f) {
        value = 0.0f;
    }
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::uint32_t littleEndian32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::string describe(const Point& p) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.6f, %.6f, %.6f)", p.x, p.y, p.z);
    return text;
}

void noteFault(StlCheck& check, const std::string& fault) {
    if (check.firstFault.empty()) {
        check.firstFault = fault;
    }
}

void checkEdges(const std::vector<StlTriangle>& triangles, StlCheck& check) {
    struct Edge {
        CornerKey from, to;
        std::uint32_t triangle;
        bool operator<(const Edge& e) const { return from != e.from ? from < e.from : to < e.to; }
    };
    std::vector<Edge> edges;
    edges.reserve(3 * triangles.size());
    for (std::uint32_t t = 0; t < triangles.size(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            edges.push_back({triangles[t].key[k], triangles[t].key[(k + 1) % 3], t});
        }
    }
    std::sort(edges.begin(), edges.end());
    for (const Edge& e : edges) {
        const auto same = std::equal_range(edges.begin(), edges.end(), e);
        const auto reverse = std::equal_range(edges.begin(), edges.end(), Edge{e.to, e.from, 0});
        if (same.second - same.first > 1 && same.first->triangle == e.triangle) {
            ++check.sharedEdges;
        }
        if (same.second - same.first != reverse.second - reverse.first) {
            ++check.openEdges;
            const StlTriangle& t = triangles[e.triangle];
            std::size_t k = 0;
            while (t.key[k] != e.from) {
                ++k;
            }
            noteFault(check, "the edge " + describe(t.corner[k]) + " to " + describe(t.corner[(k + 1) % 3]) +
                                 " is met " + std::to_string(reverse.second - reverse.first) +
                                 " times by its reverse and runs " + std::to_string(same.second - same.first) +
                                 " times this way");
        }
    }
}

ExactTriangle exactOf(const StlTriangle& t) {
    ExactTriangle exact;
    for (std::size_t k = 0; k < 3; ++k) {
        exact.corner[k] = {t.corner[k].x, t.corner[k].y, t.corner[k].z};
        exact.key[k] = t.key[k];
    }
    return exact;
}

void checkCrossings(const std::vector<StlTriangle>& triangles, StlCheck& check) {
    check.crossingsTested = true;
    std::vector<ExactTriangle> exact(triangles.size());
    std::transform(triangles.begin(), triangles.end(), exact.begin(), exactOf);
    const Crossings crossings = findCrossings(exact);
    check.crossingPairs = crossings.count;
    if (!crossings.first.empty()) {
        const StlTriangle& a = triangles[crossings.first[0].first];
        const StlTriangle& b = triangles[crossings.first[0].second];
        noteFault(check, "the triangles " + describe(a.corner[0]) + describe(a.corner[1]) + describe(a.corner[2]) +
                             " and " + describe(b.corner[0]) + describe(b.corner[1]) + describe(b.corner[2]) +
                             " meet other than at a shared edge or corner");
    }
}

}  // namespace

StlCheck checkStl(const std::string& bytes) {
    StlCheck check;
    if (bytes.size() < 84) {
        check.firstFault = "shorter than an STL header";
        return check;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    check.triangles = littleEndian32(data + 80);
    if (bytes.size() != 84 + 50 * static_cast<std::size_t>(check.triangles)) {
        check.firstFault = "the size is not that of " + std::to_string(check.triangles) + " triangles";
        return check;
    }
    check.readable = true;
    std::vector<StlTriangle> triangles(check.triangles);
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const unsigned char* at = data + 84 + 50 * t + 12;
        StlTriangle& triangle = triangles[t];
        for (std::size_t k = 0; k < 3; ++k) {
            float xyz[3];
            for (std::size_t i = 0; i < 3; ++i) {
                const std::uint32_t bits = littleEndian32(at + 12 * k + 4 * i);
                std::memcpy(&xyz[i], &bits, sizeof bits);
                triangle.key[k][i] = bitsOf(xyz[i]);
                if (!std::isfinite(xyz[i])) {
                    check.readable = false;
                    check.firstFault = "a corner's number is not finite";
                    return check;
                }
            }
            triangle.corner[k] = {static_cast<double>(xyz[0]), static_cast<double>(xyz[1]),
                                  static_cast<double>(xyz[2])};
        }
    }
    if (triangles.empty()) {
        check.crossingsTested = true;
        return check;
    }
    const Point origin = triangles[0].corner[0];
    double sixTimes = 0;
    for (const StlTriangle& t : triangles) {
        const Point a = t.corner[0] - origin;
        const Point b = t.corner[1] - origin;
        const Point c = t.corner[2] - origin;
        sixTimes += dot(a, cross(b, c));
        if (flatTriangle(exactOf(t))) {
            ++check.flatTriangles;
            noteFault(check, "the triangle " + describe(t.corner[0]) + describe(t.corner[1]) + describe(t.corner[2]) +
                                 " is flat");
        }
    }
    check.volume = sixTimes / 6;
    checkEdges(triangles, check);
    if (check.flatTriangles == 0) {
        checkCrossings(triangles, check);
    }
    return check;
}

std::string faultsOf(const StlCheck& check) {
    if (!check.readable) {
        return "not a binary STL: " + check.firstFault;
    }
    if (check.openEdges == 0 && check.flatTriangles == 0 && check.crossingPairs == 0) {
        return "";
    }
    return std::to_string(check.openEdges) + " open edges, " + std::to_string(check.flatTriangles) +
           " flat triangles, " + std::to_string(check.crossingPairs) + " crossing pairs; first: " + check.firstFault;
}

}  // namespace m2s::replay::bodytest
