// The union the direct body cannot build, made by the geometry kernel: each block's solid as the kernel's
// replay builds it, all of them fused, and the fused body handed back in the core's own terms, as planar
// faces with shared corners for the STEP writer and as outward triangles for the STL writer.
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <OSD_Parallel.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Pln.hxx>
#include <gp_Trsf.hxx>

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "body_output.hpp"
#include "face_solid.hpp"
#include "face_triangles.hpp"
#include "kernel_route.hpp"

namespace m2s::replay {
namespace {

// The blocks' solids, built side by side on all processors, and the sum of their volumes. Every block
// is known to give a solid by the checks on its points; one the kernel still refuses ends the union.
bool buildSolids(const std::vector<FaceBlock>& blocks, TopTools_ListOfShape& solids, double& solidsVolume,
                 FaceSources& sources, std::string& error) {
    if (blocks.size() > static_cast<std::size_t>(INT_MAX)) {
        error = "too many solids for the kernel";
        return false;
    }
    std::vector<TopoDS_Shape> built(blocks.size());
    std::vector<double> volumes(blocks.size(), 0.0);
    std::vector<FaceRefusal> refusals(blocks.size(), FaceRefusal::none);
    OSD_Parallel::For(0, static_cast<int>(blocks.size()), [&](int i) {
        const auto b = static_cast<std::size_t>(i);
        refusals[b] = buildFaceSolid(blocks[b], built[b], volumes[b]);
    });
    double sum = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (refusals[b] != FaceRefusal::none) {
            error = "the kernel gives no solid for the face at line " + std::to_string(blocks[b].firstLine) +
                    ": " + refusalText(refusals[b]);
            return false;
        }
        solids.Append(built[b]);
        sum += volumes[b];
        for (TopExp_Explorer face(built[b], TopAbs_FACE); face.More(); face.Next()) {
            sources.Bind(face.Current(), {static_cast<std::uint32_t>(b)});
        }
    }
    // Only compared with the body's volume, to tell whether some solids overlap.
    solidsVolume = sum;
    return true;
}

// The body's corners, one per vertex of the kernel's topology: faces that meet at a vertex share its
// index, which is what makes each solid's faces a closed shell.
struct CornerMap {
    TopTools_IndexedMapOfShape vertices;
    BodyFaces& faces;
};

std::uint32_t cornerOf(CornerMap& corners, const TopoDS_Vertex& vertex) {
    const int known = corners.vertices.FindIndex(vertex);
    if (known > 0) {
        return static_cast<std::uint32_t>(known - 1);
    }
    const gp_Pnt point = BRep_Tool::Pnt(vertex);
    corners.faces.points.push_back({point.X(), point.Y(), point.Z()});
    return static_cast<std::uint32_t>(corners.vertices.Add(vertex) - 1);
}

// One boundary of a face as a loop of corners, each edge's start in the order the wire runs. The
// explorers hand a face's orientation in its solid on to its wires and their edges, so the outer wire
// already runs counter-clockwise about the outward normal, a reversed face's too: turning a reversed
// face's loops round once more would run every one of its edges the same way as its neighbour's.
bool addLoop(CornerMap& corners, const TopoDS_Wire& wire, const TopoDS_Face& face, std::string& error) {
    BodyFaces& faces = corners.faces;
    const std::size_t first = faces.loopCorners.size();
    int edgesInWire = 0;
    for (TopoDS_Iterator edge(wire); edge.More(); edge.Next()) {
        ++edgesInWire;
    }
    int edgesWalked = 0;
    for (BRepTools_WireExplorer edge(wire, face); edge.More(); edge.Next()) {
        ++edgesWalked;
        if (BRep_Tool::Degenerated(edge.Current())) {
            continue;
        }
        if (BRepAdaptor_Curve(edge.Current()).GetType() != GeomAbs_Line) {
            error = "the kernel's body has a curved edge";
            return false;
        }
        faces.loopCorners.push_back(cornerOf(corners, edge.CurrentVertex()));
    }
    if (edgesWalked != edgesInWire || faces.loopCorners.size() - first < 3) {
        error = "the kernel's body has a face whose boundary is not a closed loop of straight edges";
        return false;
    }
    faces.loops.push_back({static_cast<std::uint32_t>(first),
                           static_cast<std::uint32_t>(faces.loopCorners.size() - first)});
    return true;
}

bool addFace(CornerMap& corners, const TopoDS_Face& face, std::string& error) {
    const BRepAdaptor_Surface surface(face, Standard_False);
    if (surface.GetType() != GeomAbs_Plane) {
        error = "the kernel's body has a face that is not planar";
        return false;
    }
    // The surface's own normal is X × Y of its placement, against the main axis where the placement is
    // left-handed.
    const gp_Ax3 placement = surface.Plane().Position();
    gp_Dir normal = placement.XDirection().Crossed(placement.YDirection());
    if (face.Orientation() == TopAbs_REVERSED) {
        normal.Reverse();
    }
    BodyFaces& faces = corners.faces;
    BodyFace bodyFace;
    bodyFace.firstLoop = static_cast<std::uint32_t>(faces.loops.size());
    bodyFace.normal[0] = normal.X();
    bodyFace.normal[1] = normal.Y();
    bodyFace.normal[2] = normal.Z();
    const TopoDS_Wire outer = BRepTools::OuterWire(face);
    if (outer.IsNull()) {
        error = "the kernel's body has a face without a boundary";
        return false;
    }
    if (!addLoop(corners, outer, face, error)) {
        return false;
    }
    for (TopoDS_Iterator wire(face); wire.More(); wire.Next()) {
        if (wire.Value().ShapeType() == TopAbs_WIRE && !wire.Value().IsSame(outer) &&
            !addLoop(corners, TopoDS::Wire(wire.Value()), face, error)) {
            return false;
        }
    }
    bodyFace.loopCount = static_cast<std::uint32_t>(faces.loops.size()) - bodyFace.firstLoop;
    faces.faces.push_back(bodyFace);
    return true;
}

// Each face's blocks, in the order convertFaces numbers the faces: as the fuse's record gives them.
void faceSourcesOf(const TopoDS_Shape& body, const FaceSources& sources, KernelUnion& result) {
    result.faceSourceStart.push_back(0);
    for (TopExp_Explorer solid(body, TopAbs_SOLID); solid.More(); solid.Next()) {
        for (TopExp_Explorer face(solid.Current(), TopAbs_FACE); face.More(); face.Next()) {
            if (const std::vector<std::uint32_t>* blocks = sources.Seek(face.Current())) {
                result.faceSources.insert(result.faceSources.end(), blocks->begin(), blocks->end());
            }
            result.faceSourceStart.push_back(static_cast<std::uint32_t>(result.faceSources.size()));
        }
    }
}

bool convertFaces(const TopoDS_Shape& body, BodyFaces& faces, std::string& error) {
    faces = BodyFaces{};
    CornerMap corners{TopTools_IndexedMapOfShape(), faces};
    for (TopExp_Explorer solid(body, TopAbs_SOLID); solid.More(); solid.Next()) {
        BodySolid bodySolid;
        bodySolid.firstFace = static_cast<std::uint32_t>(faces.faces.size());
        for (TopExp_Explorer face(solid.Current(), TopAbs_FACE); face.More(); face.Next()) {
            if (!addFace(corners, TopoDS::Face(face.Current()), error)) {
                return false;
            }
        }
        bodySolid.faceCount = static_cast<std::uint32_t>(faces.faces.size()) - bodySolid.firstFace;
        faces.solids.push_back(bodySolid);
    }
    return true;
}

// The surface as triangles, meshed as the kernel's STL writer meshes it; a reversed face's triangles
// are turned round, so that all of them face outwards.
bool convertTriangles(const TopoDS_Shape& body, std::vector<double>& triangles,
                      std::vector<std::uint32_t>& triangleFaces, std::string& error) {
    triangles.clear();
    triangleFaces.clear();
    // Every face is planar, so the deflection only has to be positive.
    const BRepMesh_IncrementalMesh mesh(body, 1.0, Standard_False, 0.5, Standard_True);
    // Solid by solid and face by face, as convertFaces numbers the faces.
    std::uint32_t faceNumber = 0;
    std::vector<double> nodes;
    std::vector<std::uint32_t> faceTriangles;
    for (TopExp_Explorer solid(body, TopAbs_SOLID); solid.More(); solid.Next()) {
        for (TopExp_Explorer explorer(solid.Current(), TopAbs_FACE); explorer.More(); explorer.Next(), ++faceNumber) {
            const TopoDS_Face& face = TopoDS::Face(explorer.Current());
            TopLoc_Location location;
            const Handle(Poly_Triangulation) faceMesh = BRep_Tool::Triangulation(face, location);
            if (faceMesh.IsNull()) {
                error = "the kernel could not mesh a face of the body";
                return false;
            }
            const gp_Trsf placement = location.Transformation();
            const bool reversed = face.Orientation() == TopAbs_REVERSED;
            nodes.clear();
            for (int n = 1; n <= faceMesh->NbNodes(); ++n) {
                const gp_Pnt point = faceMesh->Node(n).Transformed(placement);
                nodes.insert(nodes.end(), {point.X(), point.Y(), point.Z()});
            }
            faceTriangles.clear();
            for (int t = 1; t <= faceMesh->NbTriangles(); ++t) {
                int corner[3];
                faceMesh->Triangle(t).Get(corner[0], corner[1], corner[2]);
                if (reversed) {
                    std::swap(corner[1], corner[2]);
                }
                for (const int n : corner) {
                    faceTriangles.push_back(static_cast<std::uint32_t>(n - 1));
                }
            }
            // The mesher may take three corners of the outline nearly in a line as one triangle, a
            // sliver that single precision in the STL flattens.
            improveFaceTriangles(nodes, faceTriangles);
            for (std::size_t t = 0; 3 * t + 3 <= faceTriangles.size(); ++t) {
                for (std::size_t k = 0; k < 3; ++k) {
                    const double* point = &nodes[3 * faceTriangles[3 * t + k]];
                    triangles.insert(triangles.end(), {point[0], point[1], point[2]});
                }
                triangleFaces.push_back(faceNumber);
            }
        }
    }
    return true;
}

}  // namespace

bool unionInKernel(const std::vector<FaceBlock>& blocks, bool wantFaces, bool wantTriangles, bool apart,
                   KernelUnion& result, std::string& error) {
    result = KernelUnion{};
    // The kernel's own messages would mix with the report on standard output.
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    try {
        TopTools_ListOfShape solids;
        double solidsVolume = 0;
        FaceSources sources;
        if (!buildSolids(blocks, solids, solidsVolume, sources, error)) {
            return false;
        }
        if (solids.IsEmpty()) {
            return true;
        }
        TopoDS_Shape body;
        bool overlapping = false;
        if (!fuseSolids(solids, solidsVolume, false, !apart, body, overlapping, error, &sources)) {
            return false;
        }
        solids.Clear();
        result.solids = countSolids(body);
        if (wantFaces && !convertFaces(body, result.faces, error)) {
            return false;
        }
        if (wantFaces) {
            faceSourcesOf(body, sources, result);
        }
        if (wantTriangles && !convertTriangles(body, result.triangles, result.triangleFaces, error)) {
            return false;
        }
    } catch (const Standard_Failure& failure) {
        error = std::string("the kernel failed on the union: ") + failure.GetMessageString();
        return false;
    }
    return true;
}

}  // namespace m2s::replay
