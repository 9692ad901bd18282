// The fuse and the two file formats, each one call into the kernel. The fuse takes all the solids in
// one operation: one fuse per face would rebuild the growing body every time.
#include "body_output.hpp"

#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Builder.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Controller.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <StlAPI_Writer.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Compound.hxx>

namespace m2s::replay {

bool fuseSolids(const TopTools_ListOfShape& solids, TopoDS_Shape& body, std::string& error) {
    // Fewer than two solids need no boolean operation: an empty list or a single solid comes back
    // as a compound of them, so an empty script still succeeds, with an empty compound as the
    // body.
    if (solids.Size() < 2) {
        body = compoundOf(solids);
        return true;
    }
    try {
        TopTools_ListOfShape objects;
        TopTools_ListOfShape tools;
        // The first solid becomes the only argument and every later solid a tool, so a single
        // Build call fuses all of them at once.
        for (const TopoDS_Shape& solid : solids) {
            (objects.IsEmpty() ? objects : tools).Append(solid);
        }
        BRepAlgoAPI_Fuse fuse;
        fuse.SetArguments(objects);
        fuse.SetTools(tools);
        // The glue option tells the kernel that the solids meet by shared or partly shared faces
        // rather than crossing one another, which lets it skip most of the intersection work.
        fuse.SetGlue(BOPAlgo_GlueShift);
        fuse.SetRunParallel(Standard_True);
        // No history of which input face became which result face is kept, since only the
        // resulting shape is used.
        fuse.SetToFillHistory(Standard_False);
        fuse.Build();
        // The kernel reports failure through HasErrors as well as by throwing, so both paths set
        // error and return false, leaving body as it was.
        if (fuse.HasErrors()) {
            error = "the kernel could not fuse the solids";
            return false;
        }
        body = fuse.Shape();
    } catch (const Standard_Failure& failure) {
        error = std::string("the kernel could not fuse the solids: ") + failure.GetMessageString();
        return false;
    }
    return true;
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
    // Every solid reachable in the shape is counted, those inside compounds too, so an unfused
    // compound of n prisms gives n.
    for (TopExp_Explorer solids(shape, TopAbs_SOLID); solids.More(); solids.Next()) {
        ++count;
    }
    return count;
}

bool writeStep(const TopoDS_Shape& shape, const char* path, std::string& error) {
    try {
        // Init registers the STEP translator before its schema parameter is set; that parameter is
        // a process-wide setting, so it is set again on every call before the writer is made.
        STEPControl_Controller::Init();
        Interface_Static::SetCVal("write.step.schema", "AP214IS");
        STEPControl_Writer writer;
        if (writer.Transfer(shape, STEPControl_AsIs) != IFSelect_RetDone) {
            error = std::string("the kernel could not translate the solids for ") + path;
            return false;
        }
        if (writer.Write(path) != IFSelect_RetDone) {
            error = std::string("cannot write ") + path;
            return false;
        }
    } catch (const Standard_Failure& failure) {
        error = std::string("cannot write ") + path + ": " + failure.GetMessageString();
        return false;
    }
    return true;
}

bool writeStl(const TopoDS_Shape& shape, const char* path, std::string& error) {
    try {
        // Every face is planar, so the deflection only has to be positive: a straight edge gives its
        // two ends whatever it is.
        BRepMesh_IncrementalMesh mesh(shape, 1.0, Standard_False, 0.5, Standard_True);
        // The writer takes its triangles from the mesh that the line above stored on the shape's
        // faces, so meshing has to come first; without it the faces would have no triangles to
        // write.
        StlAPI_Writer writer;
        writer.ASCIIMode() = Standard_False;
        if (!writer.Write(shape, path)) {
            error = std::string("cannot write ") + path;
            return false;
        }
    } catch (const Standard_Failure& failure) {
        error = std::string("cannot write ") + path + ": " + failure.GetMessageString();
        return false;
    }
    return true;
}

}  // namespace m2s::replay
