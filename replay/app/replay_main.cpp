// mesh2solid-replay: plays a mesh2solid command script back in a geometry kernel and names the faces
// that would derail its playback in the CAD application.
#include "replay_run.hpp"

int main(int argc, char** argv) { return m2s::replay::runReplay(argc, argv); }
