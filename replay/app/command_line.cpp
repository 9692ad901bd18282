// The replay's command line: its options, the usage line and the help text, and the moment a STEP file
// gives as its time (SOURCE_DATE_EPOCH).
#include "command_line.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace m2s::replay {

// The single line shown for a command line that cannot be used: the script as the one argument
// without a leading dash, and every option in brackets. --units sits inside the --step bracket
// because the unit it sets belongs to the STEP file's options, though readOptions accepts it
// without --step.
const char* const usageLine =
    "Usage: mesh2solid-replay SCRIPT [--fuse] [--stl FILE] [--step FILE [--units UNIT]] [--kernel]\n";

// The exit statuses this text lists, 0 to 3, are the four constants of replay_options.hpp, and the
// summary line it describes is the one printSummary writes. A change to either should be made here
// too, since nothing ties the text to the code.
const char* const helpText =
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
    "               message names the span and the faces far from the rest, and the status is 3.\n"
    "               Where overlapping surveys a hair apart give the union triangles thinner than\n"
    "               that, those are taken out or split first, where the STL stays closed\n"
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
    "written twice alike is built once; a face whose solid lies wholly under overlapping ones (a terrain\n"
    "under a roof, flat down to the base) adds nothing and is left out before the rest is united. Slabs\n"
    "that overlap in plan but lie wholly apart in height (a deck's slab above a terrain's) are built\n"
    "directly, each as if alone. Air closed in by overlapping slabs is a void of the solid around it.\n"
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

// Walks the arguments once, left to right, so options and the script may come in any order. A
// repeated --stl, --step or --units keeps the last value. The first unusable argument prints its
// message and returns false at once, leaving options partly filled.
bool readOptions(int argc, char** argv, ReplayOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // --step and --stl take a file name the same way, so one branch serves both and the flag
        // picks which field the name goes to.
        const bool isStep = std::strcmp(argument, "--step") == 0;
        if (isStep || std::strcmp(argument, "--stl") == 0) {
            // The option is the last argument, so no name follows it. Without this check argv[++i]
            // would read past the end of the arguments.
            if (i + 1 == argc) {
                std::fprintf(stderr, "mesh2solid-replay: %s needs a file name\n", argument);
                return false;
            }
            (isStep ? options.stepPath : options.stlPath) = argv[++i];
        } else if (std::strcmp(argument, "--units") == 0) {
            // Checked before the increment below, as for --stl and --step, so a trailing --units
            // never reads past argv.
            if (i + 1 == argc) {
                std::fprintf(stderr, "mesh2solid-replay: --units needs a unit: %s\n", lengthUnitNames);
                return false;
            }
            // argv[++i] moves past the unit so that it is not taken as the script. lengthUnitNamed
            // fills options.step.unit only when the name is known; on failure argv[i] is still the
            // unknown name the message shows.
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
            // --help does not end the loop. The arguments after it are still checked, so "--help
            // --bogus" fails as an unknown option.
            options.help = true;
        } else if (argument[0] == '-' && argument[1] != 0) {
            std::fprintf(stderr, "mesh2solid-replay: unknown option %s\n", argument);
            return false;
        } else if (options.scriptPath != nullptr) {
            std::fprintf(stderr, "mesh2solid-replay: one script only (%s, then %s)\n", options.scriptPath,
                         argument);
            return false;
        } else {
            // Keeps the pointer into argv, not a copy of the text.
            options.scriptPath = argument;
        }
    }
    // A script is required unless --help was given, so after a true return scriptPath may be null
    // only when help is set.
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
    // getenv's pointer is only read within this call, so it need not outlive it.
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    // The variable is read only when a STEP file is asked for. For example, SOURCE_DATE_EPOCH=abc
    // with only --stl returns true and is never parsed.
    if (options.stepPath == nullptr || epoch == nullptr || *epoch == 0) {
        return true;
    }
    std::int64_t seconds = 0;
    // Any text epochSecondsFromText refuses makes the whole run fail rather than fall back to the
    // time of writing.
    if (!epochSecondsFromText(epoch, seconds)) {
        std::fprintf(stderr,
                     "mesh2solid-replay: SOURCE_DATE_EPOCH must be whole seconds since 1970-01-01 UTC, digits "
                     "only, up to the end of 9999; found \"%s\"\n",
                     epoch);
        return false;
    }
    // Set only after the text is accepted; otherwise options.step.time keeps its default.
    options.step.time = seconds;
    return true;
}

}  // namespace m2s::replay
