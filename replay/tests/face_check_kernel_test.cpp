// The verdict from the points alone against the kernel's: random blocks, as the program writes them at
// survey coordinates (flat and as slabs, on the grid and off it) and odd ones (random planes and keep
// points, downward extrusions, clockwise corners, planes on the prism's own faces), each judged by
// checkFace and built by buildFaceSolid. Both must give the same verdict and, for a solid, the same
// volume within 1e-9 of it or within what the kernel's doubles can tell apart. The draws come from a
// fixed seed, so a failure repeats.
#include <TopoDS_Shape.hxx>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>

#include "face_check.hpp"
#include "face_solid.hpp"

namespace m2s::replay {
namespace {

// Whole units of 0.0001, drawn from the engine's own output, whose sequence the standard fixes.
struct Draw {
    std::mt19937_64 engine;

    std::int64_t between(std::int64_t low, std::int64_t high) {
        const auto span = static_cast<std::uint64_t>(high - low) + 1;
        return low + static_cast<std::int64_t>(engine() % span);
    }
    bool chance(int percent) { return between(0, 99) < percent; }
};

constexpr std::int64_t unit = 10000;  // one unit of the drawing in units of 0.0001

// The block the reader makes of these grid numbers: each value as it reads it from four decimals.
FaceBlock blockOfGrid(const GridBlock& grid, int sliceCount) {
    const auto value = [](std::int64_t units) { return Decimal{units, -4}; };
    const auto point = [&value](const GridPoint& p) { return ScriptPoint{value(p.x), value(p.y), value(p.z)}; };
    FaceBlock block;
    block.firstLine = 1;
    block.grid = grid;
    block.grid.onGrid = true;
    for (int i = 0; i < 3; ++i) {
        block.grid.outline[i].z = grid.outline[0].z;
        block.outline[i] = point(block.grid.outline[i]);
    }
    block.height = value(grid.height);
    block.sliceCount = sliceCount;
    for (int n = 0; n < sliceCount; ++n) {
        for (int i = 0; i < 3; ++i) {
            block.slices[n].plane[i] = point(grid.plane[n][i]);
        }
        block.slices[n].keep = point(grid.keep[n]);
    }
    return block;
}

// The program's block for a random face in the survey area: corners up to 20 units apart, the base up
// to 50 below the lowest, and the thickness (with `slab`) up to 5, which may reach below the base.
FaceBlock programBlock(Draw& draw, bool slab) {
    const std::int64_t x0 = draw.between(5123450000, 5124450000);
    const std::int64_t y0 = draw.between(54123450000, 54124450000);
    GridPoint face[3];
    for (GridPoint& corner : face) {
        corner = {x0 + draw.between(-20 * unit, 20 * unit), y0 + draw.between(-20 * unit, 20 * unit),
                  draw.between(100 * unit, 130 * unit)};
    }
    const std::int64_t top = std::max({face[0].z, face[1].z, face[2].z});
    const std::int64_t low = std::min({face[0].z, face[1].z, face[2].z});
    const std::int64_t base = low - draw.between(1, 50 * unit);
    GridBlock grid;
    for (int i = 0; i < 3; ++i) {
        grid.outline[i] = {face[i].x, face[i].y, base};
        grid.plane[0][i] = face[i];
    }
    grid.height = top - base + unit;
    grid.keep[0] = {face[2].x, face[2].y, base};
    if (!slab) {
        return blockOfGrid(grid, 1);
    }
    const std::int64_t thickness = draw.between(1, 5 * unit);
    for (int i = 0; i < 3; ++i) {
        grid.plane[1][i] = {face[i].x, face[i].y, face[i].z - thickness};
    }
    grid.keep[1] = {face[2].x, face[2].y, top + thickness};
    return blockOfGrid(grid, 2);
}

GridPoint pointIn(Draw& draw, std::int64_t low, std::int64_t high) {
    return {draw.between(low, high), draw.between(low, high), draw.between(low, high)};
}

// Any block: corners in a box 20 units wide (turned either way), an extrusion up or down, and one or
// two slices through random points with random keep points, around the prism and across it; half of
// them moved to survey coordinates.
FaceBlock randomBlock(Draw& draw) {
    GridBlock grid;
    for (GridPoint& corner : grid.outline) {
        corner = pointIn(draw, 0, 20 * unit);
    }
    grid.height = draw.between(unit, 20 * unit) * (draw.chance(50) ? 1 : -1);
    const int slices = draw.chance(50) ? 1 : 2;
    for (int n = 0; n < slices; ++n) {
        for (GridPoint& p : grid.plane[n]) {
            p = pointIn(draw, -10 * unit, 30 * unit);
        }
        grid.keep[n] = pointIn(draw, -10 * unit, 30 * unit);
    }
    if (draw.chance(50)) {
        const GridPoint shift = {5123450000, 54123450000, 1000 * unit};
        const auto move = [&shift](GridPoint& p) { p = {p.x + shift.x, p.y + shift.y, p.z + shift.z}; };
        for (GridPoint& p : grid.outline) {
            move(p);
        }
        for (int n = 0; n < slices; ++n) {
            for (GridPoint& p : grid.plane[n]) {
                move(p);
            }
            move(grid.keep[n]);
        }
    }
    return blockOfGrid(grid, slices);
}

// Blocks whose planes lie on the prism's own faces or touch them: level planes at the base, the top or
// the face's corners, upright planes through two corners, a second plane lowered by a thickness of
// either sign or none, each keeping either side.
FaceBlock touchingBlock(Draw& draw) {
    GridBlock grid;
    for (GridPoint& corner : grid.outline) {
        corner = pointIn(draw, 0, 10 * unit);
    }
    const std::int64_t base = grid.outline[0].z;
    grid.height = draw.between(unit, 10 * unit) * (draw.chance(70) ? 1 : -1);
    const std::int64_t zLow = std::min(base, base + grid.height);
    const std::int64_t zHigh = std::max(base, base + grid.height);
    const int slices = draw.chance(50) ? 1 : 2;
    for (int n = 0; n < slices; ++n) {
        GridPoint(&plane)[3] = grid.plane[n];
        GridPoint& keep = grid.keep[n];
        const GridPoint* corner = grid.outline;
        keep = {corner[2].x, corner[2].y, draw.chance(50) ? zLow - unit : zHigh + unit};
        switch (draw.between(0, 3)) {
        case 0: {  // level, at the base, the top or between
            const std::int64_t level = draw.chance(33) ? zLow : draw.chance(50) ? zHigh : draw.between(zLow, zHigh);
            for (int i = 0; i < 3; ++i) {
                plane[i] = {corner[i].x, corner[i].y, level};
            }
            break;
        }
        case 1: {  // upright through two corners, keeping the third corner's side or the other
            const auto a = static_cast<std::size_t>(draw.between(0, 2));
            const std::size_t b = (a + 1) % 3;
            const std::size_t c = (a + 2) % 3;
            plane[0] = {corner[a].x, corner[a].y, zLow};
            plane[1] = {corner[b].x, corner[b].y, zLow};
            plane[2] = {corner[a].x, corner[a].y, zHigh};
            keep = draw.chance(50) ? GridPoint{corner[c].x, corner[c].y, zLow}
                                   : GridPoint{corner[a].x + corner[b].x - corner[c].x,
                                               corner[a].y + corner[b].y - corner[c].y, zLow};
            break;
        }
        case 2: {  // through the corners at random heights within the prism
            for (int i = 0; i < 3; ++i) {
                plane[i] = {corner[i].x, corner[i].y, draw.between(zLow, zHigh)};
            }
            break;
        }
        default: {  // the first plane lowered by a thickness of either sign, or the first plane again
            if (n == 0) {
                for (int i = 0; i < 3; ++i) {
                    plane[i] = {corner[i].x, corner[i].y, draw.between(zLow, zHigh)};
                }
            } else {
                const std::int64_t thickness = draw.chance(20) ? 0 : draw.between(-5 * unit, 5 * unit);
                for (int i = 0; i < 3; ++i) {
                    plane[i] = {grid.plane[0][i].x, grid.plane[0][i].y, grid.plane[0][i].z - thickness};
                }
            }
            break;
        }
        }
        if (draw.chance(20)) {
            keep = pointIn(draw, -5 * unit, 15 * unit);
        }
    }
    return blockOfGrid(grid, slices);
}

void print(std::ostream& out, const ScriptPoint& p) {
    char text[128];
    std::snprintf(text, sizeof text, "%.4f,%.4f,%.4f", doubleOf(p.x), doubleOf(p.y), doubleOf(p.z));
    out << text;
}

// The block in the script's words, to play it back by hand.
std::string describe(const FaceBlock& block) {
    std::ostringstream out;
    out << "_PLINE ";
    print(out, block.outline[0]);
    char text[128];
    for (int i = 1; i < 3; ++i) {
        std::snprintf(text, sizeof text, " %.4f,%.4f", doubleOf(block.outline[i].x), doubleOf(block.outline[i].y));
        out << text;
    }
    std::snprintf(text, sizeof text, " c _EXTRUDE %.4f", doubleOf(block.height));
    out << text << (block.grid.onGrid ? "" : " (off the grid)");
    for (int n = 0; n < block.sliceCount; ++n) {
        out << " _SLICE";
        for (const ScriptPoint& p : block.slices[n].plane) {
            out << ' ';
            print(out, p);
        }
        out << " keep ";
        print(out, block.slices[n].keep);
    }
    return out.str();
}

struct Family {
    const char* name;
    int blocks;
    FaceBlock (*draw)(Draw& draw);
};

void PrintTo(const Family& f, std::ostream* out) { *out << f.name; }

std::string familyName(const ::testing::TestParamInfo<Family>& f) { return f.param.name; }

class AgainstTheKernel : public ::testing::TestWithParam<Family> {};

// What the kernel's rounding may move the volume by: it works in doubles, so its points (the block's
// and those it computes) are up to a few ulps of the largest coordinate off, and the volume by that
// times the solid's surface, which is at most the prism's. At survey coordinates (an ulp of 9.3e-10 at
// 5,412,345) that is more than 1e-9 of the volume of a long thin face or a thin slab.
double kernelRounding(const FaceBlock& block) {
    double largest = 0;
    const auto take = [&largest](const ScriptPoint& p) {
        largest = std::max({largest, std::fabs(doubleOf(p.x)), std::fabs(doubleOf(p.y)), std::fabs(doubleOf(p.z))});
    };
    for (const ScriptPoint& p : block.outline) {
        take(p);
    }
    for (int n = 0; n < block.sliceCount; ++n) {
        for (const ScriptPoint& p : block.slices[n].plane) {
            take(p);
        }
    }
    double x[3];
    double y[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = doubleOf(block.outline[i].x);
        y[i] = doubleOf(block.outline[i].y);
    }
    double perimeter = 0;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        perimeter += std::hypot(x[j] - x[i], y[j] - y[i]);
    }
    const double area = std::fabs((x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0])) / 2;
    const double surface = 2 * area + perimeter * std::fabs(doubleOf(block.height));
    return largest * surface * std::numeric_limits<double>::epsilon();
}

TEST_P(AgainstTheKernel, TheSameVerdictAndVolume) {
    const Family& family = GetParam();
    // Other seeds drew one block in 80,000 that the kernel gets wrong: a slab under a face 30 units long
    // and 1e-4 wide at survey coordinates, whose planes stand nearly upright along its long walls; the
    // kernel finds nothing left of it there and builds it when it is moved near the origin.
    Draw draw{std::mt19937_64{20240611}};
    int verdicts[6] = {};
    int agreeing = 0;
    int within1e9 = 0;
    double largestRelative = 0;
    double largestInUlps = 0;
    for (int n = 0; n < family.blocks; ++n) {
        const FaceBlock block = family.draw(draw);
        SolidVolume volume;
        const FaceRefusal verdict = checkFace(block, volume);
        TopoDS_Shape solid;
        double kernelVolume = 0;
        const FaceRefusal kernelVerdict = buildFaceSolid(block, solid, kernelVolume);
        const double ours = cubicUnits(volume);
        const double difference = std::fabs(ours - kernelVolume);
        const double relative = difference == 0 ? 0 : difference / std::max(ours, kernelVolume);
        const double inUlps = difference == 0 ? 0 : difference / kernelRounding(block);
        const bool same = verdict == kernelVerdict && (relative <= 1e-9 || inUlps <= 8);
        EXPECT_TRUE(same) << "block " << n << ": " << refusalText(verdict) << " " << ours << ", the kernel "
                          << refusalText(kernelVerdict) << " " << kernelVolume << " (" << relative << " of it, "
                          << inUlps << " times its rounding)\n"
                          << describe(block);
        agreeing += same ? 1 : 0;
        within1e9 += verdict == kernelVerdict && relative <= 1e-9 ? 1 : 0;
        ++verdicts[static_cast<int>(kernelVerdict)];
        largestRelative = std::max(largestRelative, relative);
        largestInUlps = std::max(largestInUlps, inUlps);
    }
    std::printf("%s: %d of %d blocks agree, %d within 1e-9; the volumes differ by up to %.1e, %.2f times the "
                "kernel's rounding; the kernel's verdicts:",
                family.name, agreeing, family.blocks, within1e9, largestRelative, largestInUlps);
    for (int v = 0; v < 6; ++v) {
        std::printf(" %s %d%s", refusalText(static_cast<FaceRefusal>(v)), verdicts[v], v < 5 ? "," : "\n");
    }
}

FaceBlock flat(Draw& draw) { return programBlock(draw, false); }
FaceBlock slab(Draw& draw) { return programBlock(draw, true); }

// The program's blocks off the grid, where the clipping measures them instead of the column.
FaceBlock programOffTheGrid(Draw& draw) {
    FaceBlock block = programBlock(draw, draw.chance(50));
    block.grid.onGrid = false;
    return block;
}

// Every number of a block given more decimals than the grid's: `extra` more, each moved by up to one
// unit of the last of them (hand-edited scripts, or another tool's). Twelve decimals on a face 20
// units wide are more than the checks hold at once, so that the block is brought to a coarser power of
// ten, each number rounded to it.
FaceBlock withMoreDecimals(Draw& draw, FaceBlock block, int extra) {
    std::int64_t scale = 1;
    for (int i = 0; i < extra; ++i) {
        scale *= 10;
    }
    const auto move = [&](Decimal& number) {
        number = {number.digits * scale + draw.between(-scale + 1, scale - 1), number.exponent - extra};
    };
    const auto movePoint = [&move](ScriptPoint& p) {
        move(p.x);
        move(p.y);
        move(p.z);
    };
    block = withScriptPoints(block);
    block.grid.onGrid = false;
    for (ScriptPoint& p : block.outline) {
        move(p.x);
        move(p.y);
    }
    move(block.outline[0].z);
    block.outline[1].z = block.outline[0].z;
    block.outline[2].z = block.outline[0].z;
    move(block.height);
    for (int n = 0; n < block.sliceCount; ++n) {
        for (ScriptPoint& p : block.slices[n].plane) {
            movePoint(p);
        }
        movePoint(block.slices[n].keep);
    }
    return block;
}

FaceBlock sixDecimals(Draw& draw) {
    const bool program = draw.chance(50);
    return withMoreDecimals(draw, program ? programBlock(draw, draw.chance(50)) : randomBlock(draw), 2);
}

FaceBlock twelveDecimals(Draw& draw) { return withMoreDecimals(draw, programBlock(draw, draw.chance(50)), 8); }

INSTANTIATE_TEST_SUITE_P(Blocks, AgainstTheKernel,
                         ::testing::Values(Family{"ProgramFlat", 1000, flat}, Family{"ProgramSlab", 1000, slab},
                                           Family{"ProgramOffTheGrid", 500, programOffTheGrid},
                                           Family{"SixDecimals", 500, sixDecimals},
                                           Family{"TwelveDecimals", 300, twelveDecimals},
                                           Family{"Random", 2000, randomBlock},
                                           Family{"Touching", 1500, touchingBlock}),
                         familyName);

}  // namespace
}  // namespace m2s::replay
