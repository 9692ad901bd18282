// The unions' triangles rounded to single precision and mended where the rounding collapses them. The
// corners are welded by their single-precision numbers, so that corners that round alike are one corner;
// every decision is then taken on those numbers exactly (collapsedInSingle), and a mend only takes
// triangles away or splits one at a corner lying exactly on its side, so the surface it gives is the
// rounded surface itself, without the triangles that had no area left.
#include "stl_mending.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "stl_crossings.hpp"
#include "stl_writer.hpp"

namespace m2s::replay {
namespace {

struct PointKey {
    std::uint32_t bits[3];
    bool operator==(const PointKey& other) const {
        return bits[0] == other.bits[0] && bits[1] == other.bits[1] && bits[2] == other.bits[2];
    }
};

struct PointKeyHash {
    std::size_t operator()(const PointKey& k) const {
        const std::uint64_t h = (static_cast<std::uint64_t>(k.bits[0]) * 0x9E3779B97F4A7C15ULL) ^
                                (static_cast<std::uint64_t>(k.bits[1]) * 0xC2B2AE3D27D4EB4FULL) ^
                                (static_cast<std::uint64_t>(k.bits[2]) * 0x165667B19E3779F9ULL);
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
};

struct Mesh {
    std::vector<float> points;  // three per corner
    std::vector<std::uint32_t> corners;  // three per triangle
    std::vector<double> normals;         // three per triangle
    std::vector<char> alive;
    std::unordered_map<std::uint64_t, std::uint32_t> edgeCount;  // directed edges, first << 32 | second
    std::unordered_map<std::uint64_t, std::uint32_t> edgeOwner;  // a triangle running it, where known
};

std::uint64_t edgeKey(std::uint32_t from, std::uint32_t to) { return static_cast<std::uint64_t>(from) << 32 | to; }

// Three corners' rounded numbers, as a triangle of the file.
void singleOf(const Mesh& m, const std::uint32_t* corners, float (&single)[9]) {
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < 3; ++i) {
            single[3 * k + i] = m.points[3 * corners[k] + i];
        }
    }
}

void singleOf(const Mesh& m, std::size_t t, float (&single)[9]) { singleOf(m, &m.corners[3 * t], single); }

// The triangle across triangle t's side from x to y (which runs it from y to x) where exactly one does,
// and that triangle's third corner.
bool neighbourAcross(const Mesh& m, std::uint32_t x, std::uint32_t y, std::size_t& n, std::uint32_t& third) {
    const std::uint64_t across = edgeKey(y, x);
    const auto count = m.edgeCount.find(across);
    const auto owner = m.edgeOwner.find(across);
    if (count == m.edgeCount.end() || count->second != 1 || owner == m.edgeOwner.end()) {
        return false;
    }
    n = owner->second;
    for (std::size_t i = 0; i < 3; ++i) {
        if (m.corners[3 * n + i] == y && m.corners[3 * n + (i + 1) % 3] == x) {
            third = m.corners[3 * n + (i + 2) % 3];
            return true;
        }
    }
    return false;
}

bool collapses(const Mesh& m, std::size_t t) {
    const std::uint32_t* c = &m.corners[3 * t];
    if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) {
        return true;
    }
    float single[9];
    singleOf(m, t, single);
    return collapsedInSingle(single);
}

// Whether the rounded triangle faces the other way from its unit normal, or so nearly sideways that
// double precision cannot tell: the cross product of its sides against the normal, whose rounding
// error is far below the bound (differences of floats are nearly always exact in double precision,
// and each product and sum adds at most half a unit in the last place).
bool turnedOver(const float (&c)[9], const double* normal) {
    double u[3];
    double v[3];
    for (std::size_t i = 0; i < 3; ++i) {
        u[i] = static_cast<double>(c[3 + i]) - static_cast<double>(c[i]);
        v[i] = static_cast<double>(c[6 + i]) - static_cast<double>(c[i]);
    }
    double along = 0;
    double size = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t j = (i + 1) % 3;
        const std::size_t k = (i + 2) % 3;
        along += normal[i] * (u[j] * v[k] - u[k] * v[j]);
        size += std::fabs(normal[i]) * (std::fabs(u[j] * v[k]) + std::fabs(u[k] * v[j]));
    }
    return !(along > 0x1.0p-40 * size);
}

void addEdges(Mesh& m, std::size_t t) {
    for (std::size_t k = 0; k < 3; ++k) {
        const std::uint64_t key = edgeKey(m.corners[3 * t + k], m.corners[3 * t + (k + 1) % 3]);
        ++m.edgeCount[key];
        m.edgeOwner[key] = static_cast<std::uint32_t>(t);
    }
}

void removeTriangle(Mesh& m, std::size_t t) {
    m.alive[t] = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::uint32_t from = m.corners[3 * t + k];
        const std::uint32_t to = m.corners[3 * t + (k + 1) % 3];
        if (from == to) {
            continue;
        }
        const std::uint64_t key = edgeKey(from, to);
        if (--m.edgeCount[key] == 0) {
            m.edgeCount.erase(key);
        }
        const auto owner = m.edgeOwner.find(key);
        if (owner != m.edgeOwner.end() && owner->second == t) {
            m.edgeOwner.erase(owner);
        }
    }
}

std::size_t addTriangle(Mesh& m, std::uint32_t a, std::uint32_t b, std::uint32_t c, const double* normal) {
    const std::size_t t = m.alive.size();
    m.corners.insert(m.corners.end(), {a, b, c});
    m.normals.insert(m.normals.end(), normal, normal + 3);
    m.alive.push_back(1);
    addEdges(m, t);
    return t;
}

// Of three corners on one line, the one between the other two (3 where none is): along the axis where they lie farthest
// apart, their order there is their order on the line.
std::size_t middleOf(const Mesh& m, const std::uint32_t* c) {
    std::size_t axis = 0;
    float widest = -1;
    for (std::size_t i = 0; i < 3; ++i) {
        const float a = m.points[3 * c[0] + i];
        const float b = m.points[3 * c[1] + i];
        const float d = m.points[3 * c[2] + i];
        const float spread = std::fmax(a, std::fmax(b, d)) - std::fmin(a, std::fmin(b, d));
        if (spread > widest) {
            widest = spread;
            axis = i;
        }
    }
    const float x[3] = {m.points[3 * c[0] + axis], m.points[3 * c[1] + axis], m.points[3 * c[2] + axis]};
    for (std::size_t k = 0; k < 3; ++k) {
        const float p = x[(k + 1) % 3];
        const float q = x[(k + 2) % 3];
        if ((p < x[k] && x[k] < q) || (q < x[k] && x[k] < p)) {
            return k;
        }
    }
    return 3;
}

// Takes the collapsed triangle t away, splitting its neighbour where it was flat; false where it cannot.
bool mendOne(Mesh& m, std::size_t t) {
    const std::uint32_t c[3] = {m.corners[3 * t], m.corners[3 * t + 1], m.corners[3 * t + 2]};
    if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) {
        // Its corners round to one or two points: it has no area, and its neighbours meet each other. Its
        // edges were never counted.
        m.alive[t] = 0;
        return true;
    }
    const std::size_t k = middleOf(m, c);
    if (k == 3) {
        return false;
    }
    const std::uint32_t middle = c[k];
    const std::uint32_t x = c[(k + 1) % 3];
    const std::uint32_t y = c[(k + 2) % 3];
    // The neighbour across the long side.
    std::size_t n = 0;
    std::uint32_t r = 0;
    if (!neighbourAcross(m, x, y, n, r)) {
        return false;
    }
    const double normal[3] = {m.normals[3 * n], m.normals[3 * n + 1], m.normals[3 * n + 2]};
    const std::uint64_t newEdges[4] = {edgeKey(y, middle), edgeKey(middle, x), edgeKey(middle, r),
                                       edgeKey(r, middle)};
    removeTriangle(m, t);
    removeTriangle(m, n);
    if (r == middle) {
        // The neighbour is the same sliver the other way round: both go.
        return true;
    }
    for (const std::uint64_t key : newEdges) {
        if (m.edgeCount.count(key) != 0) {
            return false;  // the split would run an edge twice the same way
        }
    }
    addTriangle(m, y, middle, r, normal);
    addTriangle(m, middle, x, r, normal);
    return true;
}

// Whether a thin triangle and its neighbour face nearly alike: a thin triangle's normal, worked out from
// corners a hair apart, is only roughly its plane's, and the unfolding moves the surface by no more than
// the thin triangle's width. Whether the result crosses anything is tested exactly afterwards.
bool alike(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] > 0.9; }

// Turns the rounded triangle t the right way again with a neighbour facing nearly alike: a thin triangle
// whose apex rounded over its base, and the neighbour across that base, make a quadrilateral with a fold;
// the other diagonal of the four corners unfolds it.
// False where no neighbour gives two triangles that face their way.
bool unfoldOne(Mesh& m, std::size_t t) {
    const std::uint32_t c[3] = {m.corners[3 * t], m.corners[3 * t + 1], m.corners[3 * t + 2]};
    for (std::size_t k = 0; k < 3; ++k) {
        const std::uint32_t x = c[k];
        const std::uint32_t y = c[(k + 1) % 3];
        const std::uint32_t apex = c[(k + 2) % 3];
        std::size_t n = 0;
        std::uint32_t r = apex;
        if (!neighbourAcross(m, x, y, n, r) || !alike(&m.normals[3 * t], &m.normals[3 * n])) {
            continue;
        }
        if (r == apex || m.edgeCount.count(edgeKey(apex, r)) != 0 || m.edgeCount.count(edgeKey(r, apex)) != 0) {
            continue;
        }
        const double normal[3] = {m.normals[3 * n], m.normals[3 * n + 1], m.normals[3 * n + 2]};
        const std::uint32_t first[3] = {apex, x, r};
        const std::uint32_t second[3] = {r, y, apex};
        bool faces = true;
        for (const std::uint32_t* corners : {first, second}) {
            float single[9];
            singleOf(m, corners, single);
            faces = faces && !collapsedInSingle(single) && !turnedOver(single, normal);
        }
        if (!faces) {
            continue;
        }
        removeTriangle(m, t);
        removeTriangle(m, n);
        addTriangle(m, apex, x, r, normal);
        addTriangle(m, r, y, apex, normal);
        return true;
    }
    return false;
}

}  // namespace

SingleTriangles roundAndMend(const std::vector<double>& triangles, const double (&offset)[3], NearbyTriangles nearby,
                             void* context) {
    SingleTriangles out;
    const std::size_t count = triangles.size() / 9;
    out.corners.reserve(9 * count);
    out.normals.reserve(3 * count);
    std::uint64_t faults = 0;
    for (std::size_t t = 0; t < count; ++t) {
        float single[9];
        double normal[3];
        roundTriangle(offset, &triangles[9 * t], single, normal);
        out.corners.insert(out.corners.end(), single, single + 9);
        out.normals.insert(out.normals.end(), normal, normal + 3);
        if (collapsedInSingle(single) || turnedOver(single, normal)) {
            ++faults;
        }
    }
    if (faults == 0) {
        return out;
    }
    // Weld the corners by their rounded numbers and mend.
    Mesh m;
    std::unordered_map<PointKey, std::uint32_t, PointKeyHash> ids;
    ids.reserve(3 * count);
    m.corners.reserve(3 * count);
    for (std::size_t t = 0; t < count; ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            PointKey key{};
            std::memcpy(key.bits, &out.corners[9 * t + 3 * k], sizeof key.bits);
            const auto [at, added] = ids.emplace(key, static_cast<std::uint32_t>(m.points.size() / 3));
            if (added) {
                m.points.insert(m.points.end(), &out.corners[9 * t + 3 * k], &out.corners[9 * t + 3 * k] + 3);
            }
            m.corners.push_back(at->second);
        }
    }
    m.normals = out.normals;
    m.alive.assign(count, 1);
    std::unordered_map<std::uint64_t, std::uint32_t> before;
    for (std::size_t t = 0; t < count; ++t) {
        const std::uint32_t* c = &m.corners[3 * t];
        if (c[0] != c[1] && c[1] != c[2] && c[0] != c[2]) {
            addEdges(m, t);
        }
    }
    for (const auto& [key, runs] : m.edgeCount) {
        if (runs > 1) {
            before.emplace(key, runs);
        }
    }
    bool mended = true;
    // A split may leave a flat triangle in turn; every mend takes one flat triangle away for good.
    const std::size_t most = 4 * count + 16;
    std::size_t steps = 0;
    for (std::size_t t = 0; t < m.alive.size() && mended; ++t) {
        if (m.alive[t] == 0) {
            continue;
        }
        if (collapses(m, t)) {
            mended = ++steps <= most && mendOne(m, t);
        }
    }
    for (std::size_t t = 0; t < m.alive.size() && mended; ++t) {
        if (m.alive[t] == 0) {
            continue;
        }
        float single[9];
        singleOf(m, t, single);
        if (turnedOver(single, &m.normals[3 * t])) {
            mended = ++steps <= most && unfoldOne(m, t);
        }
    }
    // The mended triangles tested exactly, as rounded, against each other and the direct body's nearby:
    // a corner that rounded onto another sheet's edge, or through its face, is a crossing, and then
    // nothing is mended.
    if (mended) {
        float low[3] = {0, 0, 0};
        float high[3] = {0, 0, 0};
        bool any = false;
        std::vector<ExactTriangle> all;
        for (std::size_t t = 0; t < m.alive.size(); ++t) {
            if (m.alive[t] == 0) {
                continue;
            }
            float single[9];
            singleOf(m, t, single);
            all.push_back(exactOfSingle(single));
            for (std::size_t c = 0; c < 9; ++c) {
                low[c % 3] = any ? std::fmin(low[c % 3], single[c]) : single[c];
                high[c % 3] = any ? std::fmax(high[c % 3], single[c]) : single[c];
                any = any || c == 2;
            }
        }
        if (nearby != nullptr) {
            std::vector<ExactTriangle> direct;
            nearby(context, low, high, direct);
            all.insert(all.end(), direct.begin(), direct.end());
        }
        mended = findCrossings(all).count == 0;
    }
    // Every edge runs each way as often as before, and every triangle kept faces its own way.
    for (const auto& [key, runs] : m.edgeCount) {
        if (!mended) {
            break;
        }
        if (runs > 1) {
            const auto was = before.find(key);
            mended = was != before.end() && was->second >= runs;
        }
    }
    SingleTriangles mendedOut;
    for (std::size_t t = 0; t < m.alive.size() && mended; ++t) {
        if (m.alive[t] == 0) {
            continue;
        }
        float single[9];
        singleOf(m, t, single);
        if (collapsedInSingle(single) || turnedOver(single, &m.normals[3 * t])) {
            mended = false;
            break;
        }
        mendedOut.corners.insert(mendedOut.corners.end(), single, single + 9);
        mendedOut.normals.insert(mendedOut.normals.end(), &m.normals[3 * t], &m.normals[3 * t] + 3);
    }
    if (!mended) {
        out.unmended = faults;
        return out;
    }
    mendedOut.mended = faults;
    return mendedOut;
}

}  // namespace m2s::replay
