// The body as a binary STL, its triangles written as they are made.
#include "body_stl.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "stl_crossings.hpp"
#include "stl_mending.hpp"

namespace m2s::replay {
namespace {

void addToStl(void* stl, const double* corners) { addStlTriangle(*static_cast<StlStream*>(stl), corners); }

// The direct body's triangles rounded as the file has them, those whose boxes meet a box.
struct NearTriangles {
    const double (&offset)[3];
    float low[3];
    float high[3];
    std::vector<ExactTriangle> triangles;
};

void addIfNear(void* target, const double* corners) {
    auto& near = *static_cast<NearTriangles*>(target);
    float single[9];
    double normal[3];
    roundTriangle(near.offset, corners, single, normal);
    for (std::size_t i = 0; i < 3; ++i) {
        const float low = std::min({single[i], single[3 + i], single[6 + i]});
        const float high = std::max({single[i], single[3 + i], single[6 + i]});
        if (high < near.low[i] || low > near.high[i]) {
            return;
        }
    }
    near.triangles.push_back(exactOfSingle(single));
}

// The direct body's triangles near the unions' mended ones.
struct Nearby {
    const DirectBody& body;
    const double (&offset)[3];
};

void directNearby(void* context, const float (&low)[3], const float (&high)[3], std::vector<ExactTriangle>& into) {
    const auto& nearby = *static_cast<const Nearby*>(context);
    NearTriangles near{nearby.offset, {low[0], low[1], low[2]}, {high[0], high[1], high[2]}, {}};
    emitTriangles(nearby.body, {&near, addIfNear});
    into = std::move(near.triangles);
}

// Where the parts of the body (the direct body and each union, built apart) touch at a point of the plan,
// a vertical edge of one may pass by a corner of another at a height between its ends: the two would meet
// other than at a shared edge or corner. The heights of every part's corners at the places where a union
// has a corner are gathered, and every vertical edge there is split at the heights between its ends.
// Each part is a proper mesh on its own, so only the other parts' corners split it.
struct PlanKey {
    std::uint64_t x;
    std::uint64_t y;
    bool operator==(const PlanKey&) const = default;
};

struct PlanKeyHash {
    std::size_t operator()(const PlanKey& k) const {
        return static_cast<std::size_t>((k.x * 0x9E3779B97F4A7C15ULL) ^ (k.y * 0xC2B2AE3D27D4EB4FULL) ^ (k.x >> 29));
    }
};

PlanKey keyOf(const double* corner) {
    // Adding 0 turns a -0 into 0, which is the same place.
    const double x = corner[0] + 0.0;
    const double y = corner[1] + 0.0;
    PlanKey key{};
    std::memcpy(&key.x, &x, sizeof x);
    std::memcpy(&key.y, &y, sizeof y);
    return key;
}

using ContactHeights = std::unordered_map<PlanKey, std::vector<double>, PlanKeyHash>;

// The corner of a vertical edge's start: i such that corners i and i + 1 stand one over the other; 3 where
// none do.
std::size_t verticalEdge(const double* corners) {
    for (std::size_t i = 0; i < 3; ++i) {
        const double* a = corners + 3 * i;
        const double* b = corners + 3 * ((i + 1) % 3);
        if (a[0] == b[0] && a[1] == b[1] && a[2] != b[2]) {
            return i;
        }
    }
    return 3;
}

// The triangle, its vertical edge split at the heights gathered there, as triangles to add.
template <typename Add>
void splitAtContacts(const ContactHeights& contacts, const double* corners, Add add) {
    const std::size_t i = verticalEdge(corners);
    const auto found = i == 3 ? contacts.end() : contacts.find(keyOf(corners + 3 * i));
    if (found == contacts.end()) {
        add(corners);
        return;
    }
    const double* a = corners + 3 * i;
    const double* b = corners + 3 * ((i + 1) % 3);
    const double* c = corners + 3 * ((i + 2) % 3);
    const double low = std::min(a[2], b[2]);
    const double high = std::max(a[2], b[2]);
    std::vector<double> between;
    for (const double z : found->second) {
        if (z > low && z < high) {
            between.push_back(z);
        }
    }
    if (between.empty()) {
        add(corners);
        return;
    }
    std::sort(between.begin(), between.end());
    between.erase(std::unique(between.begin(), between.end()), between.end());
    if (a[2] > b[2]) {
        std::reverse(between.begin(), between.end());
    }
    // A fan from the corner off the edge, in the triangle's own turn: a, the heights on the way, b.
    double from[3] = {a[0], a[1], a[2]};
    for (std::size_t k = 0; k <= between.size(); ++k) {
        const double to[3] = {a[0], a[1], k < between.size() ? between[k] : b[2]};
        const double piece[9] = {from[0], from[1], from[2], to[0], to[1], to[2], c[0], c[1], c[2]};
        add(piece);
        from[2] = to[2];
    }
}

// The direct body's corners on its vertical edges where a union has a corner.
void gatherDirect(void* target, const double* corners) {
    auto& contacts = *static_cast<ContactHeights*>(target);
    const std::size_t i = verticalEdge(corners);
    if (i == 3) {
        return;
    }
    const auto found = contacts.find(keyOf(corners + 3 * i));
    if (found != contacts.end()) {
        found->second.push_back(corners[3 * i + 2]);
        found->second.push_back(corners[3 * ((i + 1) % 3) + 2]);
    }
}

struct SplitSink {
    const ContactHeights& contacts;
    StlStream& stl;
};

void addSplit(void* target, const double* corners) {
    auto& sink = *static_cast<SplitSink*>(target);
    splitAtContacts(sink.contacts, corners, [&sink](const double* piece) { addStlTriangle(sink.stl, piece); });
}

}  // namespace

TriangleSink stlSink(StlStream& stl) { return {&stl, addToStl}; }

bool writeBodyStl(const char* path, const DirectBody& body, const std::vector<KernelUnion>& unions,
                  const JoinPlan& plan, StlStream& stl, std::string& error) {
    // The body is moved by the whole units of its lowest corner.
    double lowest[3] = {0, 0, 0};
    bool any = false;
    GridPoint corner;
    if (lowestCorner(body, corner)) {
        // Whole units below the corner, by integer division rounded down.
        const auto wholeUnits = [](std::int64_t units) {
            const std::int64_t quotient = units / 10000;
            return static_cast<double>(units % 10000 < 0 ? quotient - 1 : quotient);
        };
        lowest[0] = wholeUnits(corner.x);
        lowest[1] = wholeUnits(corner.y);
        lowest[2] = wholeUnits(corner.z);
        any = true;
    }
    for (const KernelUnion& u : unions) {
        for (std::size_t i = 0; i < u.triangles.size(); ++i) {
            const double whole = std::floor(u.triangles[i]);
            lowest[i % 3] = any ? std::min(lowest[i % 3], whole) : whole;
            any = any || i % 3 == 2;
        }
    }
    // Adding 0 turns a -0 into 0.
    const double offset[3] = {-lowest[0] + 0.0, -lowest[1] + 0.0, -lowest[2] + 0.0};
    if (!openStl(stl, path, offset, error)) {
        return false;
    }
    // The unions' triangles, where a union is joined those of the faces it keeps, their corners put back
    // on the grid; rounded, and mended where the rounding collapses some.
    std::vector<double> kept;
    for (std::size_t g = 0; g < unions.size(); ++g) {
        const KernelUnion& u = unions[g];
        const JoinedFaces& join = plan.joined[g];
        for (std::size_t t = 0; 9 * t + 9 <= u.triangles.size(); ++t) {
            if (join.faces == nullptr) {
                kept.insert(kept.end(), &u.triangles[9 * t], &u.triangles[9 * t] + 9);
            } else if (join.kept[u.triangleFaces[t]]) {
                for (std::size_t i = 0; i < 9; ++i) {
                    kept.push_back(onGrid(u.triangles[9 * t + i]));
                }
            }
        }
    }
    // Where the unions touch the direct body or each other at a point, their vertical edges are split at
    // one another's corners.
    ContactHeights contacts;
    if (!kept.empty()) {
        for (std::size_t c = 0; 3 * c + 3 <= kept.size(); ++c) {
            contacts[keyOf(&kept[3 * c])].push_back(kept[3 * c + 2]);
        }
        // The direct body's columns there: those with a corner at such a place, and those whose wall
        // has a piece ending there.
        std::vector<std::uint8_t> atContact(body.vertexX.size(), 0);
        for (const auto& [key, heights] : contacts) {
            double x = 0;
            double y = 0;
            std::memcpy(&x, &key.x, sizeof x);
            std::memcpy(&y, &key.y, sizeof y);
            const std::uint32_t v = vertexAtPoint(body, static_cast<std::int64_t>(std::nearbyint(x * 10000.0)),
                                                  static_cast<std::int64_t>(std::nearbyint(y * 10000.0)));
            if (v != noColumn) {
                atContact[v] = 1;
            }
        }
        std::vector<std::uint8_t> near(body.columns.size(), 0);
        for (std::size_t c = 0; c < body.columns.size(); ++c) {
            for (const std::uint32_t v : body.columns[c].vertex) {
                near[c] = near[c] != 0 || atContact[v] != 0 ? 1 : 0;
            }
        }
        for (const EdgePiece& piece : body.pieces) {
            if (atContact[piece.from] != 0 || atContact[piece.to] != 0) {
                near[piece.edge / 3] = 1;
            }
        }
        emitTriangles(body, {&contacts, gatherDirect}, &near);
        std::vector<double> split;
        split.reserve(kept.size());
        for (std::size_t t = 0; 9 * t + 9 <= kept.size(); ++t) {
            splitAtContacts(contacts, &kept[9 * t],
                            [&split](const double* piece) { split.insert(split.end(), piece, piece + 9); });
        }
        kept.swap(split);
    }
    Nearby nearby{body, offset};
    const SingleTriangles single = roundAndMend(kept, offset, directNearby, &nearby);
    kept = std::vector<double>();
    for (std::size_t t = 0; 9 * t + 9 <= single.corners.size(); ++t) {
        float corners[9];
        double normal[3];
        std::copy(&single.corners[9 * t], &single.corners[9 * t] + 9, corners);
        std::copy(&single.normals[3 * t], &single.normals[3 * t] + 3, normal);
        addSingleTriangle(stl, corners, normal);
    }
    stl.collapsed += single.unmended;
    stl.mended += single.mended;
    if (contacts.empty()) {
        emitTriangles(body, stlSink(stl));
    } else {
        SplitSink sink{contacts, stl};
        emitTriangles(body, {&sink, addSplit});
    }
    return closeStl(stl, error);
}

}  // namespace m2s::replay
