// Reading the script once: every face's block read and checked, the faces that give no solid named in
// script order, and the solids and the faces' places collected for the body. A large script's second half
// is read beside the first, where there are threads.
#include "script_pass.hpp"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "face_check.hpp"

namespace m2s::replay {
namespace {

// What one part of the script gave: its tally, its refused faces (numbered within the part) and its
// solids.
struct ScriptPart {
    struct Refused {
        std::uint64_t face;
        std::uint64_t line;
        FaceRefusal refusal;
    };
    Tally tally;
    std::vector<Refused> refused;
    BodySolids solids;
    FacePlaces places;
    BlockStatus status = BlockStatus::end;
    std::uint64_t lines = 0;
};

// Reads the blocks the reader gives and checks each; with report, the progress is drawn, counting the
// faces of this part times the parts read side by side (the others going as fast).
void readPart(ScriptReader& reader, bool keepSolids, ScriptPart& part, Progress* report, std::uint64_t sideBySide) {
    FaceBlock block;
    while ((part.status = readFaceBlock(reader, block)) == BlockStatus::face) {
        SolidVolume volume;
        const FaceRefusal refusal = checkFace(block, volume);
        ++part.tally.faces;
        if (refusal == FaceRefusal::none) {
            ++part.tally.solids;
            addVolume(part.tally, volume);
            if (keepSolids) {
                addSolid(part.solids, block, part.tally.faces);
            }
            addFacePlace(part.places, block, part.tally.faces, block.firstLine);
        } else {
            ++part.tally.refused;
            part.refused.push_back({part.tally.faces, block.firstLine, refusal});
        }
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

std::uint64_t splitPoint(ScriptReader& reader, std::uint64_t size) {
    if (size < smallestSplit || !startScriptAt(reader, size / 2, UINT64_MAX)) {
        return 0;
    }
    std::vector<char> window(1 << 16);
    const std::size_t got = std::fread(window.data(), 1, window.size(), reader.file);
    for (const char* start : {"\n_PLINE\r\n", "\n_PLINE\n"}) {
        const std::string_view mark(start);
        const std::string_view seen(window.data(), got);
        const std::size_t at = seen.find(mark);
        if (at != std::string_view::npos) {
            return size / 2 + at + 1;
        }
    }
    return 0;
}

void report(const ScriptPart& part, const Progress& progress, std::uint64_t faceOffset, std::uint64_t lineOffset) {
    for (const ScriptPart::Refused& r : part.refused) {
        reportRefusedFace(progress, r.face + faceOffset, r.line + lineOffset, r.refusal);
    }
}

}  // namespace

// Reads and checks the whole script, reporting every refused face in script order; false with the
// reason when it is not a sequence of blocks.
bool readScript(const ReplayOptions& options, Progress& progress, ScriptReader& reader, bool keepSolids,
                bool threads, Tally& tally, BodySolids& solids, FacePlaces& places, std::string& error) {
    const std::uint64_t split = splitPoint(reader, scriptSize(reader));
    if (split != 0 && threads) {
        auto second = std::make_unique<ScriptReader>();
        ScriptPart parts[2];
        if (openScript(*second, options.scriptPath) && startScriptAt(*second, split, UINT64_MAX) &&
            startScriptAt(reader, 0, split)) {
            std::thread beside([&] { readPart(*second, keepSolids, parts[1], nullptr, 2); });
            readPart(reader, keepSolids, parts[0], &progress, 2);
            beside.join();
            closeScript(*second);
            if (parts[0].status == BlockStatus::end && parts[1].status == BlockStatus::end) {
                report(parts[0], progress, 0, 0);
                report(parts[1], progress, parts[0].tally.faces, parts[0].lines);
                addTally(tally, parts[0].tally);
                addTally(tally, parts[1].tally);
                drawFaces(progress, tally.faces, true);
                solids = std::move(parts[0].solids);
                mergeSolids(solids, parts[1].solids, parts[0].tally.faces);
                places = std::move(parts[0].places);
                mergePlaces(places, parts[1].places, parts[0].tally.faces, parts[0].lines);
                return true;
            }
        }
        closeScript(*second);
    }
    startScriptAt(reader, 0, UINT64_MAX);
    ScriptPart whole;
    readPart(reader, keepSolids, whole, &progress, 1);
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

}  // namespace m2s::replay
