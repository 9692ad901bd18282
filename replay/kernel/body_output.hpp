// What the replay keeps of its solids when asked to: the solids themselves, fused into the body or not,
// written as one STEP file and as a binary STL of their meshes. Without an output nothing is kept.
#pragma once

#include <NCollection_DataMap.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS_Shape.hxx>

#include <cstdint>
#include <string>
#include <vector>

#include "step_writer.hpp"

namespace m2s::replay {

// Fuses the solids into the body. Adjacent prisms share whole walls and never overlap, which lets the
// kernel glue them instead of intersecting them; groups of consecutive solids are fused first, on all
// processors, then their bodies. Where the body's volume falls short of the solids' (solidsVolume),
// some of them overlap (faces above one another), and they are fused again the slow way, intersected:
// overlapping is then true. False (with the reason) when the kernel fails.
// glueFirst false: the solids are known to overlap, and are fused the slow way at once. Glued solids that
// overlap may also come out whole, side by side: where two of the body's solids have boxes that share
// some volume, they are fused again the slow way too.
// mergeFaces: faces of the body in one plane that meet become one face.
// sources: where given, the solids' faces each with the numbers of the blocks they come from; on return,
// the body's faces with theirs, taken from the kernel's own record of which faces each step split,
// merged or removed.
using FaceSources = NCollection_DataMap<TopoDS_Shape, std::vector<std::uint32_t>, TopTools_ShapeMapHasher>;
bool fuseSolids(const TopTools_ListOfShape& solids, double solidsVolume, bool glueFirst, bool mergeFaces,
                TopoDS_Shape& body, bool& overlapping, std::string& error, FaceSources* sources = nullptr);

// The solids as one compound.
TopoDS_Shape compoundOf(const TopTools_ListOfShape& solids);

// The number of separate solids in a shape.
int countSolids(const TopoDS_Shape& shape);

// In the options' unit, the shape's numbers as they are, and with their time. The kernel knows no US
// survey foot: that unit is for the direct way's writer only.
bool writeStep(const TopoDS_Shape& shape, const char* path, const StepFileOptions& options, std::string& error);
// The STL's body is moved by offset (whole units), so that its single-precision numbers keep the
// decimals of survey coordinates.
struct StlOffset {
    double x = 0, y = 0, z = 0;
};
bool writeStl(const TopoDS_Shape& shape, const char* path, StlOffset& offset, std::string& error);

}  // namespace m2s::replay
