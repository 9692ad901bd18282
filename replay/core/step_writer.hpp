// The body as a STEP file (AP214): one manifold solid per body, planar faces and straight edges, the
// points' coordinates written as they are. Written as it goes, so that memory does not grow with the
// file.
#pragma once

#include <string>

#include "body_faces.hpp"

namespace m2s::replay {

// False, with the reason naming the file, when it cannot be written (it cannot be opened, a write fails,
// the disk is full) or the body is no set of closed shells (an edge in one face only, or run the same
// way by both; an edge of no length; a number that is not finite). A file begun is left as far as it got.
bool writeStepFile(const BodyFaces& body, const char* path, std::string& error);

}  // namespace m2s::replay
