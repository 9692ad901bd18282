// Reading the script once: the faces checked, the refused ones named, the solids collected.
#pragma once

#include <string>

#include "direct_body.hpp"
#include "face_places.hpp"
#include "replay_options.hpp"
#include "replay_report.hpp"
#include "script_reader.hpp"

namespace m2s::replay {

// Reads and checks the whole script, reporting every refused face in script order; false with the
// reason when it is not a sequence of blocks. With threads, a large script's halves are read side by side.
bool readScript(const ReplayOptions& options, Progress& progress, ScriptReader& reader, bool keepSolids,
                bool threads, Tally& tally, BodySolids& solids, FacePlaces& places, std::string& error);

}  // namespace m2s::replay
