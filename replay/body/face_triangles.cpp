// Diagonal flips in a planar face's mesh, each raising the lower altitude of the two triangles it
// changes. Delaunay's criterion would not do: a sliver whose short side is very short has a small
// circle around it, and the flip it needs is the one that gives a long thin triangle of real height.
// The points are the kernel's doubles, not grid numbers, so a flip is made only where its two new
// triangles turn the right way round by a clear margin and the altitude grows by more than rounding
// could make up: rounding can neither fold a triangle over nor make two flips undo each other.
#include "face_triangles.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace m2s::replay {
namespace {

// A node's place in the face's plane.
struct PlanePoint {
    double x;
    double y;
};

struct Vec3 {
    double x;
    double y;
    double z;
};

Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 crossOf(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dotOf(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 pointOf(const std::vector<double>& points, std::uint32_t node) {
    return {points[3 * node], points[3 * node + 1], points[3 * node + 2]};
}

// Twice the signed area of p, q, r in the face's plane: positive when they turn the face's way.
double turn(const PlanePoint& p, const PlanePoint& q, const PlanePoint& r) {
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
}

// The triangle's lowest altitude: twice its area over its longest side.
double altitude(const PlanePoint& p, const PlanePoint& q, const PlanePoint& r) {
    auto length = [](const PlanePoint& from, const PlanePoint& to) { return std::hypot(to.x - from.x, to.y - from.y); };
    const double longest = std::max({length(p, q), length(q, r), length(r, p)});
    return longest > 0 ? std::fabs(turn(p, q, r)) / longest : 0;
}

std::uint64_t edgeKey(std::uint32_t from, std::uint32_t to) { return static_cast<std::uint64_t>(from) << 32 | to; }

}  // namespace

std::size_t improveFaceTriangles(const std::vector<double>& points, std::vector<std::uint32_t>& triangles) {
    const std::size_t count = triangles.size() / 3;
    if (count < 2) {
        return 0;
    }
    // The face's plane: its normal from all its triangles, two directions in it, and every node's place
    // there, measured from the first node so that survey coordinates lose no digits.
    const Vec3 origin = pointOf(points, triangles[0]);
    Vec3 normal{0, 0, 0};
    for (std::size_t t = 0; t < count; ++t) {
        const Vec3 a = pointOf(points, triangles[3 * t]);
        const Vec3 n = crossOf(pointOf(points, triangles[3 * t + 1]) - a, pointOf(points, triangles[3 * t + 2]) - a);
        normal = {normal.x + n.x, normal.y + n.y, normal.z + n.z};
    }
    const double normalLength = std::sqrt(dotOf(normal, normal));
    if (!(normalLength > 0)) {
        return 0;
    }
    normal = {normal.x / normalLength, normal.y / normalLength, normal.z / normalLength};
    // u across the normal and the axis it is least along, v = normal x u: (u, v) turn the face's way.
    const double ax = std::fabs(normal.x);
    const double ay = std::fabs(normal.y);
    const double az = std::fabs(normal.z);
    const Vec3 axis = ax <= ay && ax <= az ? Vec3{1, 0, 0} : ay <= az ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
    Vec3 u = crossOf(normal, axis);
    const double uLength = std::sqrt(dotOf(u, u));
    u = {u.x / uLength, u.y / uLength, u.z / uLength};
    const Vec3 v = crossOf(normal, u);
    std::vector<PlanePoint> place(points.size() / 3);
    for (std::size_t node = 0; node < place.size(); ++node) {
        const Vec3 d = pointOf(points, static_cast<std::uint32_t>(node)) - origin;
        place[node] = {dotOf(d, u), dotOf(d, v)};
    }
    double extent = 0;
    for (const std::uint32_t node : triangles) {
        extent = std::max({extent, std::fabs(place[node].x), std::fabs(place[node].y)});
    }
    if (!(extent > 0)) {
        return 0;
    }
    // Margins far above the rounding of these sums of products, far below any shape a body has.
    const double turnMargin = 1e-12 * extent * extent;
    const double heightMargin = 1e-12 * extent;

    // Each directed edge to the triangle that runs it.
    std::unordered_map<std::uint64_t, std::uint32_t> runBy;
    runBy.reserve(3 * count);
    auto enter = [&](std::uint32_t t) {
        for (std::size_t k = 0; k < 3; ++k) {
            runBy[edgeKey(triangles[3 * t + k], triangles[3 * t + (k + 1) % 3])] = t;
        }
    };
    auto leave = [&](std::uint32_t t) {
        for (std::size_t k = 0; k < 3; ++k) {
            runBy.erase(edgeKey(triangles[3 * t + k], triangles[3 * t + (k + 1) % 3]));
        }
    };
    std::vector<std::array<std::uint32_t, 2>> pending;
    for (std::uint32_t t = 0; t < count; ++t) {
        enter(t);
        for (std::size_t k = 0; k < 3; ++k) {
            pending.push_back({triangles[3 * t + k], triangles[3 * t + (k + 1) % 3]});
        }
    }
    // The cap only guards against the unforeseen: a face's mesh needs a handful of flips at most.
    const std::size_t flipLimit = 4 * count * count + 16;
    std::size_t flips = 0;
    while (!pending.empty() && flips < flipLimit) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        const auto first = runBy.find(edgeKey(a, b));
        const auto second = runBy.find(edgeKey(b, a));
        if (first == runBy.end() || second == runBy.end()) {
            continue;  // on the outline, or flipped away since
        }
        const std::uint32_t t1 = first->second;
        const std::uint32_t t2 = second->second;
        // t1 runs a, b, c; t2 runs b, a, d.
        auto thirdOf = [&triangles](std::uint32_t t, std::uint32_t p, std::uint32_t q) {
            for (std::size_t k = 0; k < 3; ++k) {
                const std::uint32_t n = triangles[3 * t + k];
                if (n != p && n != q) {
                    return n;
                }
            }
            return p;
        };
        const std::uint32_t c = thirdOf(t1, a, b);
        const std::uint32_t d = thirdOf(t2, a, b);
        if (c == d || c == a || d == a) {
            continue;
        }
        const PlanePoint& pa = place[a];
        const PlanePoint& pb = place[b];
        const PlanePoint& pc = place[c];
        const PlanePoint& pd = place[d];
        // The quadrilateral a, d, b, c must be convex at a and b for the diagonal c, d to lie inside it.
        if (turn(pa, pd, pc) <= turnMargin || turn(pd, pb, pc) <= turnMargin) {
            continue;
        }
        // Flipped only where the lower of the two triangles' altitudes grows: the sorted altitudes of
        // the whole face then grow with every flip, so the flips come to an end.
        const double before = std::min(altitude(pa, pb, pc), altitude(pb, pa, pd));
        const double after = std::min(altitude(pa, pd, pc), altitude(pd, pb, pc));
        if (after <= before * (1 + 1e-9) + heightMargin) {
            continue;
        }
        leave(t1);
        leave(t2);
        triangles[3 * t1] = a;
        triangles[3 * t1 + 1] = d;
        triangles[3 * t1 + 2] = c;
        triangles[3 * t2] = d;
        triangles[3 * t2 + 1] = b;
        triangles[3 * t2 + 2] = c;
        enter(t1);
        enter(t2);
        ++flips;
        pending.push_back({a, d});
        pending.push_back({d, b});
        pending.push_back({b, c});
        pending.push_back({c, a});
    }
    return flips;
}

}  // namespace m2s::replay
