// The fuse and the two file formats. The fuse takes many solids in each operation: one fuse per face
// would rebuild the growing body every time.
#include "body_output.hpp"

#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepTools_History.hxx>
#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Builder.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <APIHeaderSection_MakeHeader.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <OSD_Parallel.hxx>
#include <STEPControl_Controller.hxx>
#include <STEPControl_Writer.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <Standard_Failure.hxx>
#include <StepData_Protocol.hxx>
#include <StepData_StepModel.hxx>
#include <StepData_StepWriter.hxx>
#include <StlAPI_Writer.hxx>
#include <TCollection_HAsciiString.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

namespace m2s::replay {
namespace {

// Faces that follow one another in a script mostly lie side by side, so a group of consecutive solids
// shares most of its walls within itself. Fusing such groups first and the groups' bodies last keeps
// every fuse small: the kernel's cost per argument grows with the number of arguments.
constexpr int solidsPerGroup = 500;

// Solids that meet only at shared walls fuse to a body of the same volume; beyond this relative
// difference some of them overlap.
constexpr double overlapTolerance = 1e-9;

// One fuse of many solids. Glued, the kernel only looks for walls the solids share, which is right
// and fast where they never overlap; otherwise it intersects them.
// The faces' sources carried through one step: a face the step split or merged hands its blocks on to
// what it became, one the step removed drops out, one it left alone keeps them.
void follow(FaceSources& sources, const BRepTools_History& history) {
    FaceSources next;
    const auto add = [&next](const TopoDS_Shape& face, const std::vector<std::uint32_t>& blocks) {
        if (!next.IsBound(face)) {
            next.Bind(face, blocks);
            return;
        }
        std::vector<std::uint32_t>& known = next.ChangeFind(face);
        for (const std::uint32_t b : blocks) {
            if (std::find(known.begin(), known.end(), b) == known.end()) {
                known.push_back(b);
            }
        }
    };
    for (FaceSources::Iterator it(sources); it.More(); it.Next()) {
        const TopTools_ListOfShape& modified = history.Modified(it.Key());
        if (modified.IsEmpty()) {
            if (!history.IsRemoved(it.Key())) {
                add(it.Key(), it.Value());
            }
            continue;
        }
        for (const TopoDS_Shape& face : modified) {
            add(face, it.Value());
        }
    }
    sources.Exchange(next);
}

// history: where given, the fuse's record of what became of its arguments' faces (null for fewer than
// two solids, which are left as they are).
bool fuseOnce(const TopTools_ListOfShape& solids, bool glued, bool runParallel, TopoDS_Shape& body,
              std::string& error, Handle(BRepTools_History)* history = nullptr) {
    if (solids.Size() < 2) {
        body = compoundOf(solids);
        return true;
    }
    try {
        TopTools_ListOfShape objects;
        TopTools_ListOfShape tools;
        for (const TopoDS_Shape& solid : solids) {
            (objects.IsEmpty() ? objects : tools).Append(solid);
        }
        BRepAlgoAPI_Fuse fuse;
        fuse.SetArguments(objects);
        fuse.SetTools(tools);
        if (glued) {
            fuse.SetGlue(BOPAlgo_GlueShift);
        }
        fuse.SetRunParallel(runParallel);
        fuse.SetToFillHistory(history != nullptr);
        fuse.Build();
        if (fuse.HasErrors()) {
            error = "the kernel could not fuse the solids";
            return false;
        }
        body = fuse.Shape();
        if (history != nullptr) {
            *history = fuse.History();
        }
    } catch (const Standard_Failure& failure) {
        error = std::string("the kernel could not fuse the solids: ") + failure.GetMessageString();
        return false;
    }
    return true;
}

// The fuse's record applied to the sources, where they are followed.
void followFuse(FaceSources* sources, const Handle(BRepTools_History)& history) {
    if (sources != nullptr && !history.IsNull()) {
        follow(*sources, *history);
    }
}

bool fuseGroups(const TopTools_ListOfShape& solids, bool glued, TopoDS_Shape& body, std::string& error,
                FaceSources* sources) {
    Handle(BRepTools_History) history;
    Handle(BRepTools_History)* wanted = sources != nullptr ? &history : nullptr;
    if (solids.Size() <= solidsPerGroup) {
        const bool fused = fuseOnce(solids, glued, true, body, error, wanted);
        followFuse(sources, history);
        return fused;
    }
    std::vector<TopTools_ListOfShape> groups((static_cast<std::size_t>(solids.Size()) + solidsPerGroup - 1) /
                                             solidsPerGroup);
    std::size_t filled = 0;
    for (const TopoDS_Shape& solid : solids) {
        groups[filled / solidsPerGroup].Append(solid);
        ++filled;
    }
    // The groups are fused side by side, each in one thread.
    std::vector<TopoDS_Shape> groupBodies(groups.size());
    std::vector<std::string> groupErrors(groups.size());
    std::vector<Handle(BRepTools_History)> groupHistories(groups.size());
    OSD_Parallel::For(0, static_cast<int>(groups.size()), [&](int i) {
        const auto g = static_cast<std::size_t>(i);
        fuseOnce(groups[g], glued, false, groupBodies[g], groupErrors[g],
                 sources != nullptr ? &groupHistories[g] : nullptr);
        groups[g].Clear();
    });
    // Each group's record names only its own solids' faces, and leaves the others' alone.
    for (const Handle(BRepTools_History)& groupHistory : groupHistories) {
        followFuse(sources, groupHistory);
    }
    TopTools_ListOfShape parts;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (!groupErrors[g].empty()) {
            error = groupErrors[g];
            return false;
        }
        for (TopExp_Explorer solid(groupBodies[g], TopAbs_SOLID); solid.More(); solid.Next()) {
            parts.Append(solid.Current());
        }
    }
    groupBodies.clear();
    const bool fused = fuseOnce(parts, glued, true, body, error, wanted);
    followFuse(sources, history);
    return fused;
}

double volumeOf(const TopoDS_Shape& shape) {
    GProp_GProps properties;
    BRepGProp::VolumeProperties(shape, properties);
    return properties.Mass();
}

// Faces of the body that lie in one plane and meet (the base, the walls of a straight border, a flat
// area of the surface) become one face, as the CAD application's union leaves them.
bool mergeCoplanarFaces(TopoDS_Shape& body, std::string& error, FaceSources* sources) {
    try {
        ShapeUpgrade_UnifySameDomain unify(body, Standard_True, Standard_True, Standard_False);
        unify.Build();
        body = unify.Shape();
        if (sources != nullptr && !unify.History().IsNull()) {
            follow(*sources, *unify.History());
        }
    } catch (const Standard_Failure& failure) {
        error = std::string("the kernel could not merge the body's faces: ") + failure.GetMessageString();
        return false;
    }
    return true;
}


// Whether two of the body's separate solids have boxes that share some volume: glued, solids that overlap
// may come out as they went in, each whole, with no volume lost to show it.
bool solidsMayOverlap(const TopoDS_Shape& body) {
    std::vector<Bnd_Box> boxes;
    for (TopExp_Explorer solid(body, TopAbs_SOLID); solid.More(); solid.Next()) {
        Bnd_Box box;
        BRepBndLib::AddOptimal(solid.Current(), box, Standard_False, Standard_False);
        // Solids side by side share a wall: their boxes meet there without overlapping.
        box.SetGap(-1e-7);
        boxes.push_back(box);
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            if (!boxes[i].IsOut(boxes[j])) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool fuseSolids(const TopTools_ListOfShape& solids, double solidsVolume, bool glueFirst, bool mergeFaces,
                TopoDS_Shape& body, bool& overlapping, std::string& error, FaceSources* sources) {
    overlapping = !glueFirst;
    const FaceSources given = sources != nullptr && glueFirst ? *sources : FaceSources();
    if (glueFirst && !fuseGroups(solids, true, body, error, sources)) {
        return false;
    }
    if (overlapping || std::fabs(volumeOf(body) - solidsVolume) > overlapTolerance * solidsVolume ||
        solidsMayOverlap(body)) {
        overlapping = true;
        if (sources != nullptr && glueFirst) {
            *sources = given;
        }
        if (!fuseGroups(solids, false, body, error, sources)) {
            return false;
        }
    }
    return !mergeFaces || mergeCoplanarFaces(body, error, sources);
}

TopoDS_Shape compoundOf(const TopTools_ListOfShape& solids) {
    BRep_Builder builder;
    TopoDS_Compound compound;
    builder.MakeCompound(compound);
    for (const TopoDS_Shape& solid : solids) {
        builder.Add(compound, solid);
    }
    return compound;
}

int countSolids(const TopoDS_Shape& shape) {
    int count = 0;
    for (TopExp_Explorer solids(shape, TopAbs_SOLID); solids.More(); solids.Next()) {
        ++count;
    }
    return count;
}

namespace {

bool cannotWrite(const char* path, const char* reason, std::string& error) {
    error = std::string("cannot write ") + path;
    if (reason != nullptr && *reason != 0) {
        error += std::string(": ") + reason;
    }
    return false;
}

// The kernel's name of a unit, the one the shape's numbers are taken in and the file's: the same, so
// that the numbers are written as they are. Null for the US survey foot, which the kernel lacks.
const char* kernelUnitName(LengthUnit unit) {
    switch (unit) {
    case LengthUnit::millimetre: return "MM";
    case LengthUnit::centimetre: return "CM";
    case LengthUnit::metre: return "M";
    case LengthUnit::kilometre: return "KM";
    case LengthUnit::inch: return "INCH";
    case LengthUnit::foot: return "FT";
    case LengthUnit::usSurveyFoot: return nullptr;
    }
    return nullptr;
}

}  // namespace

bool writeStep(const TopoDS_Shape& shape, const char* path, const StepFileOptions& options, std::string& error) {
    const char* unit = kernelUnitName(options.unit);
    if (unit == nullptr) {
        return cannotWrite(path, "the geometry kernel's writer knows no US survey foot", error);
    }
    try {
        STEPControl_Controller::Init();
        Interface_Static::SetCVal("write.step.schema", "AP214IS");
        // Every face is planar: a reader finds an edge's place on a plane at once, so the curves in
        // the faces' parameters would only double the file.
        Interface_Static::SetIVal("write.surfacecurve.mode", 0);
        const std::string shapeUnit = Interface_Static::CVal("xstep.cascade.unit");
        const std::string fileUnit = Interface_Static::CVal("write.step.unit");
        Interface_Static::SetCVal("xstep.cascade.unit", unit);
        Interface_Static::SetCVal("write.step.unit", unit);
        STEPControl_Writer writer;
        const IFSelect_ReturnStatus transferred = writer.Transfer(shape, STEPControl_AsIs);
        // Put back, so that the kernel reads and writes in millimetres elsewhere in the process.
        Interface_Static::SetCVal("xstep.cascade.unit", shapeUnit.c_str());
        Interface_Static::SetCVal("write.step.unit", fileUnit.c_str());
        if (transferred != IFSelect_RetDone) {
            error = std::string("the kernel could not translate the solids for ") + path;
            return false;
        }
        APIHeaderSection_MakeHeader header(writer.Model());
        header.SetTimeStamp(new TCollection_HAsciiString(stepTimeStamp(options).c_str()));
        // The file's text is made here rather than by writer.Write, for the reals: 15 significant
        // digits instead of 13, which would leave points computed at survey coordinates (4612345.6043)
        // a micrometre off, enough to show in the volume of a thin slab.
        StepData_StepWriter text(writer.Model());
        text.FloatWriter().SetFormat("%.14E");
        text.FloatWriter().SetFormatForRange("", 0, 0);
        text.SendModel(Handle(StepData_Protocol)::DownCast(writer.Model()->Protocol()));
        std::ofstream file(path, std::ios::binary);
        if (!file) {
            return cannotWrite(path, std::strerror(errno), error);
        }
        if (!text.Print(file) || !file.flush()) {
            return cannotWrite(path, nullptr, error);
        }
    } catch (const Standard_Failure& failure) {
        return cannotWrite(path, failure.GetMessageString(), error);
    }
    return true;
}

bool writeStl(const TopoDS_Shape& shape, const char* path, StlOffset& offset, std::string& error) {
    try {
        // Every face is planar, so the deflection only has to be positive: a straight edge gives its
        // two ends whatever it is.
        BRepMesh_IncrementalMesh mesh(shape, 1.0, Standard_False, 0.5, Standard_True);
        // STL holds single-precision numbers, about 7 digits: at survey coordinates that is half a
        // metre. The body is moved by the whole units of its lowest corner, which keeps the decimals.
        Bnd_Box box;
        BRepBndLib::AddOptimal(shape, box, Standard_False, Standard_False);
        if (!box.IsVoid()) {
            const gp_Pnt lowest = box.CornerMin();
            offset = {-std::floor(lowest.X()), -std::floor(lowest.Y()), -std::floor(lowest.Z())};
        }
        gp_Trsf move;
        move.SetTranslation(gp_Vec(offset.x, offset.y, offset.z));
        StlAPI_Writer writer;
        writer.ASCIIMode() = Standard_False;
        if (!writer.Write(shape.Moved(TopLoc_Location(move)), path)) {
            return cannotWrite(path, nullptr, error);
        }
    } catch (const Standard_Failure& failure) {
        return cannotWrite(path, failure.GetMessageString(), error);
    }
    return true;
}

}  // namespace m2s::replay
