// The replay from start to end: the command line, the faces one by one, the body and the summary.
#pragma once

#include "replay_options.hpp"

namespace m2s::replay {

int runReplay(int argc, char** argv);

}  // namespace m2s::replay
