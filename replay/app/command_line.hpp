// The replay's command line: the options read from it, and the texts shown for a wrong one or --help.
#pragma once

#include "replay_options.hpp"

namespace m2s::replay {

extern const char* const usageLine;
extern const char* const helpText;

// Reads the arguments into options; false (after a message on standard error) where they cannot be used.
bool readOptions(int argc, char** argv, ReplayOptions& options);

// The moment a STEP file gives as its time, where the reproducible-builds convention sets one; false
// (after a message) for a value that is not whole seconds.
bool readStepTime(ReplayOptions& options);

}  // namespace m2s::replay
