// The replay from start to end: the command line, the faces one by one, the outputs and the summary.
#pragma once

namespace m2s::replay {

// Exit statuses.
constexpr int everyFaceGaveSolid = 0;
constexpr int someFacesRefused = 1;
constexpr int scriptUnreadable = 2;  // also a command line that cannot be used
constexpr int outputFailed = 3;

int runReplay(int argc, char** argv);

}  // namespace m2s::replay
