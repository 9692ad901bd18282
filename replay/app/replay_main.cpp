// mesh2solid-replay: checks a mesh2solid command script before it is played back in the CAD application,
// names the faces that would derail it, and builds the body of its solids.
#include "replay_run.hpp"

int main(int argc, char** argv) { return m2s::replay::runReplay(argc, argv, m2s::replay::ReplayHost{}); }
