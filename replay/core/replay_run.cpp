// The replay's run: reads the command line, checks the script face by face on the points, names every
// face that gives no solid, then builds and writes the body where asked, and ends with the summary line.
// The body is built directly where the solids' footprints do not overlap; the kernel unites the rest,
// where the tool has one. Progress goes to standard error only when a person is watching it there.
#include "replay_run.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "direct_body.hpp"
#include "face_check.hpp"
#include "face_places.hpp"
#include "kernel_route.hpp"
#include "prism_union.hpp"
#include "replay_report.hpp"
#include "script_reader.hpp"
#include "step_writer.hpp"
#include "stl_writer.hpp"

namespace m2s::replay {
namespace {

// Reading the script's two halves side by side, where there are threads.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool parallelReading = false;
#else
// Only a WebAssembly build without threads turns this off; readScript tests it before starting the
// second reader's thread, so there the script is always read in one pass.
constexpr bool parallelReading = true;
#endif

// Printed to standard error after a wrong command line, and to standard output ahead of the help
// text.
constexpr const char* usageLine =
    "Usage: mesh2solid-replay SCRIPT [--fuse] [--stl FILE] [--step FILE [--units UNIT]] [--kernel]\n";

constexpr const char* helpText =
    "\n"
    "Checks a command script written by mesh2solid before it is played back in the CAD application, and\n"
    "builds the body of its solids. Each block is read as the CAD application takes it in: a closed\n"
    "polyline at the first vertex's Z, its extrusion along +Z, then one or two slices, each keeping the\n"
    "part on the keep point's side of the plane through three points. Every face that gives no solid is\n"
    "named, so that it can be mended before the script is played back: in the CAD application such a\n"
    "face sends the lines after it to the wrong prompts.\n"
    "\n"
    "Options:\n"
    "  --fuse       unite the solids into the body and count its separate solids\n"
    "  --stl FILE   write the body (the solids one by one without --fuse) as a binary STL. STL numbers\n"
    "               have about 7 digits, so the body is moved by the whole units of its lowest corner\n"
    "               (shown with the progress): 512345.1216 becomes 0.1216. Where the body spans so\n"
    "               far that they would merge corners or flatten a triangle, no STL is written: a\n"
    "               message names the span and the faces far from the rest, and the status is 3\n"
    "  --step FILE  write it as one STEP file (AP214), one solid per body, the script's numbers unchanged;\n"
    "               faces in one plane that meet are one face\n"
    "  --units UNIT the length unit the STEP file declares for the script's numbers: mm (the default),\n"
    "               cm, m, km, in, ft or us-ft (the US survey foot). The numbers stay as they are; an\n"
    "               application that converts units on import then puts the body at its true size, so a\n"
    "               survey drawn in metres wants m\n"
    "  --kernel     build every solid and their union in the Open CASCADE geometry kernel, block by\n"
    "               block, as the CAD application does: the slow way, kept for comparison\n"
    "  --help       show this text\n"
    "\n"
    "The body is built directly from the faces where their footprints (the faces seen from above) do not\n"
    "overlap: the faces on top, the footprints at the base (or the faces lowered by the thickness) at the\n"
    "bottom, and walls along the outline. Faces whose footprints overlap another's (a face above others,\n"
    "the same face twice at other heights), solids of another shape (a corner at or below the base, a\n"
    "negative thickness) and the faces they touch are united exactly as overlapping solids, which a note\n"
    "on standard error counts: in a piece of mesh of up to 2,000 faces the whole piece, in a larger one\n"
    "only those faces and a ring around them, the rest built directly and joined to their union. A face\n"
    "written twice alike is built once.\n"
    "\n"
    "Standard output: one line for every face that gives no solid, in script order,\n"
    "  face N (line L): REASON\n"
    "N counting the faces from 1 and L the script line (from 1) of the face's _PLINE. REASON is one of\n"
    "  footprint of zero area           the polyline's corners are collinear seen from above\n"
    "  extrusion of zero height         the extrusion height is zero\n"
    "  collinear slicing points         the three points of a slicing plane span no plane\n"
    "  keep point on the slicing plane  the point on the side to keep lies on that plane\n"
    "  nothing left after slicing       the side kept holds nothing of the solid\n"
    "and always, as the last line,\n"
    "  faces F, solids S, refused R, volume V\n"
    "V being the sum of the solids' volumes with 6 decimals; --fuse adds \", bodies B\", the number of\n"
    "separate solids of the body.\n"
    "\n"
    "Tolerance: three points count as collinear (two or three equal points too) when the triangle they\n"
    "span is no higher than 1e-9 times its longest side. A keep point counts as on the slicing plane\n"
    "within 1e-9 times the longest side of the slicing triangle, a height as zero within 1e-9 times the\n"
    "footprint's longest side. Numbers with four decimals are compared exactly, as whole ten-thousandths\n"
    "(a block with more decimals as read, in 80-bit extended precision); the body is built exactly on\n"
    "them.\n"
    "\n"
    "Exit status: 0 every face gave a solid (an empty script too), 1 some faces gave none, 2 the script\n"
    "cannot be read or is not a sequence of face blocks (a message on standard error names the line and\n"
    "what was expected there) or the command line is wrong, 3 the body or an output file failed.\n"
    "\n"
    "Faces far from the rest (outside the main cluster of the faces, in squares of 1024 units that\n"
    "touch) are named in a note on standard error, when no STL is asked for, where they widen the\n"
    "span past 1024 units and so coarsen what an STL keeps: a stray face at the origin beside a survey\n"
    "in UTM coordinates leaves an STL whole units only.\n"
    "\n"
    "While it works, the faces done of the total and the faces per second are shown on standard error\n"
    "when that is a terminal.\n"
    "\n"
    "Where SOURCE_DATE_EPOCH is set (whole seconds since 1970-01-01 UTC), the STEP file gives that moment\n"
    "as its time instead of the time of writing, so that the same script gives the same bytes.\n";

// Reads the arguments in one pass and in any order, so a later --stl or --step replaces an earlier
// one. It returns false after its own message, and the caller then prints the usage line and exits
// with the command-line status. --units is accepted without --step and only sets the unit.
bool readOptions(int argc, char** argv, ReplayOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // --step and --stl share one branch; isStep picks which path the next argument fills.
        const bool isStep = std::strcmp(argument, "--step") == 0;
        if (isStep || std::strcmp(argument, "--stl") == 0) {
            // The option is the last argument, so it has no value to take.
            if (i + 1 == argc) {
                std::fprintf(stderr, "mesh2solid-replay: %s needs a file name\n", argument);
                return false;
            }
            (isStep ? options.stepPath : options.stlPath) = argv[++i];
        } else if (std::strcmp(argument, "--units") == 0) {
            if (i + 1 == argc) {
                std::fprintf(stderr, "mesh2solid-replay: --units needs a unit: %s\n", lengthUnitNames);
                return false;
            }
            // lengthUnitNamed fills options.step.unit only for a known name; otherwise the message
            // lists the accepted names.
            if (!lengthUnitNamed(argv[++i], options.step.unit)) {
                std::fprintf(stderr, "mesh2solid-replay: unknown unit \"%s\" for --units: use %s\n", argv[i],
                             lengthUnitNames);
                return false;
            }
        } else if (std::strcmp(argument, "--fuse") == 0) {
            options.fuse = true;
        } else if (std::strcmp(argument, "--kernel") == 0) {
            options.kernel = true;
        } else if (std::strcmp(argument, "--help") == 0) {
            options.help = true;
        } else if (argument[0] == '-' && argument[1] != 0) {
            std::fprintf(stderr, "mesh2solid-replay: unknown option %s\n", argument);
            return false;
        } else if (options.scriptPath != nullptr) {
            std::fprintf(stderr, "mesh2solid-replay: one script only (%s, then %s)\n", options.scriptPath,
                         argument);
            return false;
        } else {
            options.scriptPath = argument;
        }
    }
    // --help alone is accepted, so the help can be shown without a script.
    if (options.scriptPath == nullptr && !options.help) {
        std::fprintf(stderr, "mesh2solid-replay: no script named\n");
        return false;
    }
    return true;
}

// The moment a STEP file gives as its time, where the reproducible-builds convention sets one; false
// (after a message) for a value that is not whole seconds, which is refused rather than guessed at. An
// empty value counts as none, as in shell scripts that clear it.
bool readStepTime(ReplayOptions& options) {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    // Without --step the variable is ignored entirely, so a malformed value harms no other run.
    if (options.stepPath == nullptr || epoch == nullptr || *epoch == 0) {
        return true;
    }
    std::int64_t seconds = 0;
    if (!epochSecondsFromText(epoch, seconds)) {
        std::fprintf(stderr,
                     "mesh2solid-replay: SOURCE_DATE_EPOCH must be whole seconds since 1970-01-01 UTC, digits "
                     "only, up to the end of 9999; found \"%s\"\n",
                     epoch);
        return false;
    }
    // Stored only after epochSecondsFromText has accepted the whole text; otherwise
    // options.step.time is left as it was.
    options.step.time = seconds;
    return true;
}

// The faces a group of the kernel's starts with, for a message: "face 7 (its footprint overlaps another
// face's) and 3 more".
std::string describeGroup(const KernelGroup& group) {
    // A group of one face gives only the first part, with no " and N more".
    std::string text = "face " + std::to_string(group.firstFace) + " (" + kernelReasonText(group.reason) + ")";
    if (group.faces.size() > 1) {
        text += " and " + std::to_string(group.faces.size() - 1) + " more";
    }
    return text;
}

// Whether a group holds a block with numbers off the grid (only in a script edited by hand), which the
// exact union cannot place: the kernel, where there is one, unites such a group.
bool offGrid(const KernelGroup& group) {
    // A single off-grid block is enough to mark the whole group.
    for (const FaceBlock& block : group.blocks) {
        if (!block.grid.onGrid) {
            return true;
        }
    }
    return false;
}

// The groups of overlapping solids, each united exactly; false (after a message) where that fails.
bool uniteOverlaps(const ReplayOptions& options, const Progress& progress, const DirectBody& body,
                   std::vector<KernelUnion>& unions) {
    // The total of faces over all groups is only for the note. The caller calls this only with at
    // least one group, since front() is read for the first group's description.
    std::size_t faces = 0;
    for (const KernelGroup& group : body.kernelGroups) {
        faces += group.faces.size();
    }
    // The progress line is cleared first, so the note does not land in the middle of it.
    clearProgress(progress);
    const std::size_t groups = body.kernelGroups.size();
    std::fprintf(stderr, "mesh2solid-replay: %zu faces in %zu group%s are united as overlapping solids, first %s\n",
                 faces, groups, groups == 1 ? "" : "s", describeGroup(body.kernelGroups.front()).c_str());
    const Clock::time_point start = beginStep(progress, "uniting overlapping solids");
    // Union g belongs to group g. planJoin and both writers rely on this pairing of indices.
    unions.resize(body.kernelGroups.size());
    for (std::size_t g = 0; g < body.kernelGroups.size(); ++g) {
        std::string error;
        const KernelGroup& group = body.kernelGroups[g];
        // An off-grid group goes to the kernel only where the build has one; otherwise, like every
        // on-grid group, it goes to the exact union of prisms. For a joined group the first two
        // flags are true whatever the outputs are, since planJoin reads both its faces and its
        // triangles.
        const bool united = offGrid(group) && kernelAvailable()
                                ? unionInKernel(group.blocks, options.stepPath != nullptr || group.joined,
                                                options.stlPath != nullptr || group.joined, group.joined, unions[g],
                                                error)
                                : unionOfPrisms(group.blocks, unions[g], error);
        // The first group that fails ends the step with its message; the unions made so far are
        // dropped with the vector when makeBody returns false.
        if (!united) {
            failStep(progress, error);
            return false;
        }
    }
    endStep(progress, start);
    return true;
}

// How the kernel's unions meet the direct body: of a joined union, the faces over the columns it unites
// for itself are kept, those over the columns the direct body builds too are left out; and every solid,
// the direct body's and the unions', belongs to a body.
struct JoinPlan {
    // bodyOfDirect maps each of the direct body's bodies to its final body number. bodies counts
    // the final bodies, including the solids of the unions that stand apart.
    std::vector<JoinedFaces> joined;      // per union; kept empty for a union that stands apart
    std::vector<std::uint32_t> bodyOfDirect;
    long long bodies = 0;
};

// Whether a point of the plan lies in a block's footprint, its edges included.
bool inFootprint(const FaceBlock& given, double x, double y) {
    // The footprint is a triangle. The point is tested against its three edges by the sign of the
    // cross product, in long double so that large coordinates keep their digits.
    const FaceBlock block = withScriptPoints(given);
    int sides[2] = {0, 0};
    for (int k = 0; k < 3; ++k) {
        const ScriptPoint& p = block.outline[k];
        const ScriptPoint& q = block.outline[(k + 1) % 3];
        const long double turn = (q.x - p.x) * (static_cast<long double>(y) - p.y) -
                                 (q.y - p.y) * (static_cast<long double>(x) - p.x);
        if (turn > 0) {
            sides[0] = 1;
        } else if (turn < 0) {
            sides[1] = 1;
        }
    }
    // The point is inside, or on an edge, when no two edges turn opposite ways. Take the triangle
    // (0,0),(1,0),(0,1) and the point (2,2): the first edge gives +2 and the second gives -3, so
    // the point is outside. A point on an edge gives 0 for that edge and is not refused by it.
    return sides[0] + sides[1] < 2;
}

// Finds the root of a set in the union-find, halving the path on the way. Every index passed in
// must be below parent.size().
std::uint32_t findBody(std::vector<std::uint32_t>& parent, std::uint32_t a) {
    while (parent[a] != a) {
        parent[a] = parent[parent[a]];
        a = parent[a];
    }
    return a;
}

// Gives the direct body's bodies the first nodes of a union-find and each solid of a joined union
// one node after them. Each face of a joined union is then decided kept or left out by the block
// under it. Direct columns that meet a column owned by a joined solid across an edge are merged
// with that solid. Finally every root with a present member is numbered.
JoinPlan planJoin(const DirectBody& body, const std::vector<KernelUnion>& unions) {
    JoinPlan plan;
    plan.joined.resize(unions.size());
    const std::size_t n = body.columns.size();
    // Bodies of the union of sets: the direct body's first, then the joined unions' solids.
    std::vector<std::uint32_t> parent(static_cast<std::size_t>(body.bodies));
    std::vector<std::uint32_t> solidOfColumn;
    // Every direct body counts; a union's solid counts only if at least one of its faces is kept.
    std::vector<bool> present(parent.size(), true);
    // The solids of a union that stands apart are each a body of their own and never merge, so
    // they are only counted.
    long long apart = 0;
    for (std::size_t g = 0; g < unions.size(); ++g) {
        const KernelGroup& group = body.kernelGroups[g];
        const KernelUnion& u = unions[g];
        // Leaves this union's entry in plan.joined untouched; the writers tell a union that stands
        // apart by its null faces pointer.
        if (!group.joined) {
            apart += u.solids;
            continue;
        }
        // Allocated only once some union is joined; left empty, it also skips the joining pass
        // below.
        if (solidOfColumn.empty()) {
            solidOfColumn.assign(n, noColumn);
        }
        JoinedFaces& join = plan.joined[g];
        // Points into unions[g], so the plan is only valid while unions lives, as both do inside
        // makeBody.
        join.faces = &u.faces;
        join.kept.assign(u.faces.faces.size(), true);
        join.solidBody.resize(u.faces.solids.size());
        // The node index of this union's first solid; its solids are pushed in order, so solid s
        // gets firstSolid + s.
        const auto firstSolid = static_cast<std::uint32_t>(parent.size());
        std::vector<std::size_t> firstTriangle(u.faces.faces.size(), SIZE_MAX);
        // Walking backwards leaves each face with its lowest-numbered triangle. A face with no
        // triangle stays at SIZE_MAX and is skipped below, keeping its initial true.
        for (std::size_t t = u.triangleFaces.size(); t-- > 0;) {
            firstTriangle[u.triangleFaces[t]] = t;
        }
        for (std::size_t s = 0; s < u.faces.solids.size(); ++s) {
            const BodySolid& solid = u.faces.solids[s];
            bool anyKept = false;
            for (std::uint32_t f = solid.firstFace; f < solid.firstFace + solid.faceCount; ++f) {
                if (firstTriangle[f] == SIZE_MAX) {
                    continue;
                }
                // The centroid of the face's first triangle, in plan, stands for the whole face.
                const double* t = &u.triangles[9 * firstTriangle[f]];
                const double* normal = u.faces.faces[f].normal;
                double x = (t[0] + t[3] + t[6]) / 3;
                double y = (t[1] + t[4] + t[7]) / 3;
                // A wall stands on its column's edge: a point just inside it tells the column.
                const bool wall = std::fabs(normal[2]) < 0.5;
                if (wall) {
                    x -= 1e-6 * normal[0];
                    y -= 1e-6 * normal[1];
                }
                bool keep = false;
                bool found = false;
                std::uint32_t keptColumn = noColumn;
                // The exact union records each face's block. A kernel union does not, so the loop
                // below looks for the block by footprint.
                if (!u.faceBlocks.empty()) {
                    // The exact union knows each face's block.
                    const std::uint32_t i = u.faceBlocks[f];
                    found = true;
                    keep = group.keep[i] != 0;
                    keptColumn = keep ? group.columns[i] : noColumn;
                }
                // The faceBlocks test in the condition makes this loop run only for a kernel
                // union. Any kept block under the point keeps the face, and the last such block
                // gives the column.
                for (std::size_t i = 0; i < group.blocks.size() && u.faceBlocks.empty(); ++i) {
                    if (inFootprint(group.blocks[i], x, y)) {
                        found = true;
                        if (group.keep[i] != 0) {
                            keep = true;
                            keptColumn = group.columns[i];
                        }
                    }
                }
                // A face over no block of the group is kept rather than dropped.
                join.kept[f] = keep || !found;
                anyKept = anyKept || join.kept[f];
                // Only faces that are not walls record which solid took their column, since the
                // nudged point of a wall is not used to claim a column.
                if (keep && !wall && keptColumn != noColumn) {
                    solidOfColumn[keptColumn] = firstSolid + static_cast<std::uint32_t>(s);
                }
            }
            // Every solid of a joined union gets a node, even one with no kept face; present then
            // records whether it counts.
            parent.push_back(static_cast<std::uint32_t>(parent.size()));
            present.push_back(anyKept);
        }
    }
    // Gives every node, the direct bodies' included, its own root before any merging.
    std::iota(parent.begin(), parent.end(), 0u);
    // A direct column meets a joined union's column along an edge: their bodies are one.
    if (!solidOfColumn.empty()) {
        // Merges a directly built column's body with the joined solid that holds the neighbour
        // column. The neighbour must be a real column (below n), not built directly, and claimed
        // by a joined union. The smaller root wins, so a set's root is its lowest node and direct
        // bodies number before union solids.
        auto join = [&](std::uint32_t column, std::uint32_t other) {
            if (other < n && !body.built[other] && solidOfColumn[other] != noColumn) {
                const std::uint32_t p = findBody(parent, body.body[column]);
                const std::uint32_t q = findBody(parent, solidOfColumn[other]);
                parent[std::max(p, q)] = std::min(p, q);
            }
        };
        // Each column has three edges, indexed 3c to 3c+2. A cut edge has several pieces,
        // firstPiece[edge] up to firstPiece[edge+1], each with its own neighbour.
        for (std::uint32_t edge = 0; edge < 3 * n; ++edge) {
            const std::uint32_t c = edge / 3;
            if (!body.built[c]) {
                continue;
            }
            if (body.across[edge] == cutEdge) {
                for (std::uint32_t p = body.firstPiece[edge]; p < body.firstPiece[edge + 1]; ++p) {
                    join(c, body.pieces[p].across);
                }
            } else {
                join(c, body.across[edge]);
            }
        }
    }
    // noColumn marks a root that has no number yet.
    std::vector<std::uint32_t> number(parent.size(), noColumn);
    std::uint32_t bodies = 0;
    for (std::uint32_t i = 0; i < parent.size(); ++i) {
        const std::uint32_t root = findBody(parent, i);
        // Roots are numbered in the order of their first present member; a set with no present
        // member gets no number.
        if (present[i] && number[root] == noColumn) {
            number[root] = bodies++;
        }
    }
    plan.bodyOfDirect.resize(static_cast<std::size_t>(body.bodies));
    // Every direct body is present, so its root always has a number here.
    for (std::uint32_t i = 0; i < plan.bodyOfDirect.size(); ++i) {
        plan.bodyOfDirect[i] = number[findBody(parent, i)];
    }
    // Walks the union solids in the order they were pushed. Only joined unions have a non-empty
    // solidBody, so the indices stay in step with the nodes.
    std::uint32_t solidIndex = static_cast<std::uint32_t>(body.bodies);
    for (JoinedFaces& join : plan.joined) {
        for (std::uint32_t& solidBody : join.solidBody) {
            const std::uint32_t root = findBody(parent, solidIndex++);
            // A solid with no kept face and no present partner gets 0; none of its faces is kept.
            solidBody = number[root] == noColumn ? 0 : number[root];
        }
    }
    // The numbered bodies plus one for each solid of the unions that stand apart.
    plan.bodies = bodies + apart;
    return plan;
}

// Why no STL was written where single precision collapses triangles, and what to do.
std::string collapsedText(const StlStream& stl, const Outlying& outlying) {
    std::string text = "no STL written: over the body's span of " + unitsText(outlying.span) +
                       " units its single-precision numbers keep corners only to steps of " +
                       unitsText(singleStep(outlying.span)) + ", and " + std::to_string(stl.collapsed) +
                       (stl.collapsed == 1 ? " triangle would collapse" : " triangles would collapse") +
                       " (corners merged or on one line). ";
    // Where faces lie far from the rest they are named, as the likely cause of the wide span.
    if (outlying.faces > 0) {
        return text + outlyingText(outlying) + ". Remove " + (outlying.faces == 1 ? "it" : "them") +
               ", or write STEP (--step), which keeps the script's numbers";
    }
    return text + "Write STEP (--step), which keeps the script's numbers";
}

// Works out the offset, opens the file with it, adds the unions' triangles and then the direct
// body's, and closes the file. The collapse count is read only after closing. A collapse removes
// the file and fails the step.
bool writeStl(const ReplayOptions& options, const Progress& progress, const DirectBody& body,
              const std::vector<KernelUnion>& unions, const JoinPlan& plan, const Outlying& outlying) {
    const Clock::time_point start = beginStep(progress, "writing the STL file");
    // The body is moved by the whole units of its lowest corner.
    double lowest[3] = {0, 0, 0};
    bool any = false;
    GridPoint corner;
    if (lowestCorner(body, corner)) {
        // Whole units below the corner, by integer division rounded down.
        const auto wholeUnits = [](std::int64_t units) {
            const std::int64_t quotient = units / 10000;
            return static_cast<double>(units % 10000 < 0 ? quotient - 1 : quotient);
        };
        lowest[0] = wholeUnits(corner.x);
        lowest[1] = wholeUnits(corner.y);
        lowest[2] = wholeUnits(corner.z);
        any = true;
    }
    // Union triangles are plain doubles, nine per triangle, so every coordinate is floored and
    // taken per axis by i % 3.
    for (const KernelUnion& u : unions) {
        for (std::size_t i = 0; i < u.triangles.size(); ++i) {
            const double whole = std::floor(u.triangles[i]);
            lowest[i % 3] = any ? std::min(lowest[i % 3], whole) : whole;
            // Until one corner is in, each axis takes its first value; any turns true after the
            // first z, and was already true when the direct body had a corner.
            any = any || i % 3 == 2;
        }
    }
    // Adding 0 turns a -0 into 0.
    const double offset[3] = {-lowest[0] + 0.0, -lowest[1] + 0.0, -lowest[2] + 0.0};
    StlStream stl;
    std::string error;
    if (!openStl(stl, options.stlPath, offset, error)) {
        failStep(progress, error);
        return false;
    }
    for (std::size_t g = 0; g < unions.size(); ++g) {
        const KernelUnion& u = unions[g];
        const JoinedFaces& join = plan.joined[g];
        // A union that stands apart gives all its triangles. A joined one gives only those of kept
        // faces, their corners passed through onGrid first.
        for (std::size_t t = 0; 9 * t + 9 <= u.triangles.size(); ++t) {
            if (join.faces == nullptr) {
                addStlTriangle(stl, &u.triangles[9 * t]);
            } else if (join.kept[u.triangleFaces[t]]) {
                double corners[9];
                for (std::size_t i = 0; i < 9; ++i) {
                    corners[i] = onGrid(u.triangles[9 * t + i]);
                }
                addStlTriangle(stl, corners);
            }
        }
    }
    emitTriangles(body, stl);
    if (!closeStl(stl, error)) {
        failStep(progress, error);
        return false;
    }
    // The count is only known once every triangle has been added. The file written so far is
    // removed, so no coarse STL is left behind.
    if (stl.collapsed != 0) {
        std::remove(options.stlPath);
        failStep(progress, collapsedText(stl, outlying));
        return false;
    }
    // The offset follows the progress text of this step, only where progress is shown.
    if (progress.shown) {
        std::fprintf(stderr, " (moved by %.0f,%.0f,%.0f)", offset[0], offset[1], offset[2]);
    }
    // Where replayWatch is set, it receives the offset used.
    if (replayWatch != nullptr) {
        std::copy(offset, offset + 3, replayWatch->stlOffset);
    }
    endStep(progress, start);
    return true;
}

// Adds the faces of a kernel union after those already there.
void appendUnionFaces(const BodyFaces& from, BodyFaces& to) {
    // The counts are taken before anything is appended. Every index copied from the other faces is
    // moved past them: with 10 points already there, a corner pointing at point 3 becomes 13.
    const auto points = static_cast<std::uint32_t>(to.points.size());
    const auto corners = static_cast<std::uint32_t>(to.loopCorners.size());
    const auto loops = static_cast<std::uint32_t>(to.loops.size());
    const auto faces = static_cast<std::uint32_t>(to.faces.size());
    to.points.insert(to.points.end(), from.points.begin(), from.points.end());
    for (std::uint32_t corner : from.loopCorners) {
        to.loopCorners.push_back(corner + points);
    }
    for (BodyLoop loop : from.loops) {
        loop.firstCorner += corners;
        to.loops.push_back(loop);
    }
    for (BodyFace face : from.faces) {
        face.firstLoop += loops;
        to.faces.push_back(face);
    }
    for (BodySolid solid : from.solids) {
        solid.firstFace += faces;
        to.solids.push_back(solid);
    }
}

// The faces of unions that stand apart are copied whole. Joined unions are handed to appendFaces
// with the direct body and its body numbers, which decide what of them is written.
bool writeStep(const ReplayOptions& options, const Progress& progress, const DirectBody& body,
               const std::vector<KernelUnion>& unions, const JoinPlan& plan) {
    const Clock::time_point start = beginStep(progress, "writing the STEP file");
    BodyFaces faces;
    std::vector<JoinedFaces> joined;
    for (std::size_t g = 0; g < unions.size(); ++g) {
        if (plan.joined[g].faces == nullptr) {
            appendUnionFaces(unions[g].faces, faces);
        } else {
            joined.push_back(plan.joined[g]);
        }
    }
    appendFaces(body, faces, plan.bodyOfDirect, joined);
    std::string error;
    if (!writeStepFile(faces, options.stepPath, error, options.step)) {
        failStep(progress, error);
        return false;
    }
    endStep(progress, start);
    return true;
}

// Builds the body (or, without --fuse, the solids one by one) and writes what the options ask for;
// false (after a message) when that fails.
bool makeBody(const ReplayOptions& options, const Progress& progress, BodySolids& solids, const Outlying& outlying,
              long long& bodies) {
    // Analyses the body, unites its overlapping groups, plans how the unions join it, and then
    // writes each asked-for file. bodies is set once the plan is made, so a later write failure
    // still reports it.
    const Clock::time_point start = beginStep(progress, options.fuse ? "building the body" : "building the solids");
    DirectBody body;
    // The tests send small groups the joined way too.
    std::size_t wholeGroup = defaultWholeGroup;
    // strtoull reads a value that is not a number as 0.
    if (const char* limit = std::getenv("MESH2SOLID_REPLAY_WHOLE_GROUP")) {
        wholeGroup = static_cast<std::size_t>(std::strtoull(limit, nullptr, 10));
    }
    // Without --fuse the solids are kept one by one rather than united.
    analyseBody(solids, body, !options.fuse, wholeGroup);
    endStep(progress, start);
    if (body.duplicates != 0) {
        clearProgress(progress);
        std::fprintf(stderr, "mesh2solid-replay: %" PRIu64 " faces repeat another exactly and are built once\n",
                     body.duplicates);
    }
    std::vector<KernelUnion> unions;
    // uniteOverlaps is reached only when there are groups, since it reads the first group's
    // description.
    if (!body.kernelGroups.empty() && !uniteOverlaps(options, progress, body, unions)) {
        return false;
    }
    // Also run with no unions, so the body count of the direct body alone comes from the same
    // place.
    const JoinPlan plan = planJoin(body, unions);
    bodies = plan.bodies;
    // The STEP file is written even where the STL is not.
    const bool stl = options.stlPath == nullptr || writeStl(options, progress, body, unions, plan, outlying);
    const bool step = options.stepPath == nullptr || writeStep(options, progress, body, unions, plan);
    return stl && step;
}

// What one part of the script gave: its tally, its refused faces (numbered within the part) and its
// solids.
struct ScriptPart {
    // face is the face's number and line its _PLINE line, both counted within the part; the caller
    // adds the offsets.
    struct Refused {
        std::uint64_t face;
        std::uint64_t line;
        FaceRefusal refusal;
    };
    Tally tally;
    std::vector<Refused> refused;
    BodySolids solids;
    FacePlaces places;
    // Where reading stopped, either at the end or at a block that could not be read.
    BlockStatus status = BlockStatus::end;
    // The reader's line count at the end of the part, used as the line offset of the part after
    // it.
    std::uint64_t lines = 0;
};

// Reads the blocks the reader gives and checks each; with report, the progress is drawn, counting the
// faces of this part times the parts read side by side (the others going as fast).
void readPart(ScriptReader& reader, bool keepSolids, ScriptPart& part, Progress* report, std::uint64_t sideBySide) {
    // One block is reused for every face of the part.
    FaceBlock block;
    while ((part.status = readFaceBlock(reader, block)) == BlockStatus::face) {
        SolidVolume volume;
        const FaceRefusal refusal = checkFace(block, volume);
        // Counted first, so faces are numbered from 1 and the count doubles as this face's number.
        ++part.tally.faces;
        if (refusal == FaceRefusal::none) {
            ++part.tally.solids;
            addVolume(part.tally, volume);
            if (keepSolids) {
                addSolid(part.solids, block, part.tally.faces);
            }
            // Only faces that gave a solid have a place, so only they can be named as far from the
            // rest.
            addFacePlace(part.places, block, part.tally.faces, block.firstLine);
        } else {
            ++part.tally.refused;
            part.refused.push_back({part.tally.faces, block.firstLine, refusal});
        }
        // Drawn once every 4096 faces, and not as the final count.
        if (report != nullptr && (part.tally.faces & 0xFFF) == 0) {
            drawFaces(*report, part.tally.faces * sideBySide, false);
        }
    }
    part.lines = reader.lineNumber;
}

// Where a script is large enough, its second half is read beside the first, from the first line
// "_PLINE" after its middle. A part that does not end cleanly at that line (a block cut there: a script
// that is no sequence of blocks) sends the whole script back to one reading from the start.
constexpr std::uint64_t smallestSplit = std::uint64_t{1} << 22;

// Returns the byte offset of the first "_PLINE" line after the middle, or 0 for no split. There is
// no split in a script under 4 MiB (1 << 22 bytes), where seeking fails, or where no mark lies in
// the 64 KiB after the middle. The reader is left mid-file, and readScript repositions it before
// any reading.
std::uint64_t splitPoint(ScriptReader& reader, std::uint64_t size) {
    if (size < smallestSplit || !startScriptAt(reader, size / 2, UINT64_MAX)) {
        return 0;
    }
    std::vector<char> window(1 << 16);
    const std::size_t got = std::fread(window.data(), 1, window.size(), reader.file);
    // The CRLF form is looked for first, then the LF form.
    for (const char* start : {"\n_PLINE\r\n", "\n_PLINE\n"}) {
        const std::string_view mark(start);
        const std::string_view seen(window.data(), got);
        const std::size_t at = seen.find(mark);
        if (at != std::string_view::npos) {
            // The + 1 steps past the newline, so the second part starts on the "_PLINE" line
            // itself.
            return size / 2 + at + 1;
        }
    }
    return 0;
}

// The offsets turn a part's face and line numbers into the whole script's.
void report(const ScriptPart& part, const Progress& progress, std::uint64_t faceOffset, std::uint64_t lineOffset) {
    for (const ScriptPart::Refused& r : part.refused) {
        reportRefusedFace(progress, r.face + faceOffset, r.line + lineOffset, r.refusal);
    }
}

// Reads and checks the whole script, reporting every refused face in script order; false with the
// reason when it is not a sequence of blocks.
bool readScript(const ReplayOptions& options, Progress& progress, ScriptReader& reader, bool keepSolids,
                Tally& tally, BodySolids& solids, FacePlaces& places, std::string& error) {
    // A split needs both a split point and threads.
    const std::uint64_t split = splitPoint(reader, scriptSize(reader));
    if (split != 0 && parallelReading) {
        auto second = std::make_unique<ScriptReader>();
        ScriptPart parts[2];
        // The first reader is limited to the bytes before the split and the second starts at it,
        // so neither reads the other's blocks.
        if (openScript(*second, options.scriptPath) && startScriptAt(*second, split, UINT64_MAX) &&
            startScriptAt(reader, 0, split)) {
            std::thread beside([&] { readPart(*second, keepSolids, parts[1], nullptr, 2); });
            readPart(reader, keepSolids, parts[0], &progress, 2);
            beside.join();
            closeScript(*second);
            // Faces are reported only after both parts are done, the first part's ahead, so the
            // lines stay in script order.
            if (parts[0].status == BlockStatus::end && parts[1].status == BlockStatus::end) {
                report(parts[0], progress, 0, 0);
                // The second part's numbers continue from the first part's face count and line
                // count.
                report(parts[1], progress, parts[0].tally.faces, parts[0].lines);
                addTally(tally, parts[0].tally);
                addTally(tally, parts[1].tally);
                drawFaces(progress, tally.faces, true);
                solids = std::move(parts[0].solids);
                // The second part's solids and places are numbered on from the first part's faces,
                // the places also by its lines.
                mergeSolids(solids, parts[1].solids, parts[0].tally.faces);
                places = std::move(parts[0].places);
                mergePlaces(places, parts[1].places, parts[0].tally.faces, parts[0].lines);
                return true;
            }
        }
        closeScript(*second);
    }
    // The fallback reads the whole script from the start, so that a malformed script's error
    // carries its line in the whole script.
    startScriptAt(reader, 0, UINT64_MAX);
    ScriptPart whole;
    readPart(reader, keepSolids, whole, &progress, 1);
    // The faces read before a malformed block are still reported and tallied, and the caller
    // prints the summary of them.
    report(whole, progress, 0, 0);
    addTally(tally, whole.tally);
    drawFaces(progress, tally.faces, true);
    solids = std::move(whole.solids);
    places = std::move(whole.places);
    if (whole.status == BlockStatus::malformed) {
        error = reader.error;
        return false;
    }
    return true;
}

}  // namespace

// Takes the options, then handles help, the STEP time and the kernel route, then reads and checks
// the script, notes faces far from the rest, builds the body, and prints the summary. A wrong
// command line, an unreadable script or a missing kernel give the same status.
int runReplay(int argc, char** argv) {
    ReplayOptions options;
    if (!readOptions(argc, argv, options)) {
        std::fputs(usageLine, stderr);
        return scriptUnreadable;
    }
    if (options.help) {
        std::fputs(usageLine, stdout);
        std::fputs(helpText, stdout);
        // Help ends the run with the all-faces status, before the script is opened or read.
        return everyFaceGaveSolid;
    }
    if (!readStepTime(options)) {
        return scriptUnreadable;
    }
    // --kernel takes a separate route, after checking that the build has the kernel and that it
    // can declare the unit.
    if (options.kernel) {
        if (!kernelAvailable()) {
            std::fputs("mesh2solid-replay: --kernel needs the geometry kernel, which this build does not have\n",
                       stderr);
            return scriptUnreadable;
        }
        if (options.stepPath != nullptr && options.step.unit == LengthUnit::usSurveyFoot) {
            std::fputs("mesh2solid-replay: --kernel writes STEP in mm, cm, m, km, in or ft: the geometry kernel "
                       "knows no US survey foot\n",
                       stderr);
            return scriptUnreadable;
        }
        return runKernelReplay(options);
    }

    Tally tally;
    const auto reader = std::make_unique<ScriptReader>();
    Progress progress;
    if (!openForReplay(options, *reader, progress)) {
        return scriptUnreadable;
    }

    // Solids are kept, and a body is built, only where keepsSolids says the options need them.
    const bool keepSolids = keepsSolids(options);
    BodySolids solids;
    FacePlaces places;
    std::string error;
    const bool read = readScript(options, progress, *reader, keepSolids, tally, solids, places, error);
    closeScript(*reader);
    if (!read) {
        std::fprintf(stderr, "mesh2solid-replay: %s: %s\n", options.scriptPath, error.c_str());
        // The summary is still printed, with the faces read before the error and no bodies.
        printSummary(tally, options, 0);
        return scriptUnreadable;
    }

    // Faces far from the rest that would cost an STL its decimals: named here unless an STL is written,
    // which names them where it cannot be.
    const Outlying outlying = outlyingFaces(places);
    // When an STL is asked for, the same faces are named by writeStl only if the STL cannot be
    // written.
    if (options.stlPath == nullptr && outliersCoarsenStl(outlying)) {
        clearProgress(progress);
        std::fprintf(stderr,
                     "mesh2solid-replay: %s; with %s the faces span %s units, over which an STL keeps corners "
                     "only to steps of %s (of %s without): write STEP, or remove %s, to keep the script's decimals\n",
                     outlyingText(outlying).c_str(), outlying.faces == 1 ? "it" : "them",
                     unitsText(outlying.span).c_str(), unitsText(singleStep(outlying.span)).c_str(),
                     unitsText(singleStep(outlying.mainSpan)).c_str(), outlying.faces == 1 ? "it" : "them");
    }

    long long bodies = 0;
    // On failure the summary still follows, with the body count as makeBody left it.
    if (keepSolids && !makeBody(options, progress, solids, outlying, bodies)) {
        printSummary(tally, options, bodies);
        return outputFailed;
    }
    printSummary(tally, options, bodies);
    // Refused faces decide the status only once everything asked for was built and written.
    return tally.refused == 0 ? everyFaceGaveSolid : someFacesRefused;
}

}  // namespace m2s::replay
