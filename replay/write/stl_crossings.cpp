// The exact crossing test of the STL check. Orientations come first in double precision with the error
// bounds of Shewchuk's filters; where the sign is in doubt, every coordinate is taken as a whole number
// of the smallest power of two any of them needs (their common step), and the determinant is worked out
// in integers as wide as it takes. Every other question is put to those two orientations: which side
// of a plane, which side of a line in a coordinate plane.
#include "stl_crossings.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace m2s::replay {
namespace {

// --- Whole numbers as wide as a determinant of single-precision corners needs ---

// A float's value is a 24-bit whole number times a power of two from 2^-149 to 2^104: in steps of
// 2^-149 a coordinate has at most 278 bits, a difference 279 (5 limbs of 64) and a 3 x 3 determinant of
// differences 840. A product takes as many limbs as its factors together, a sum one more.
constexpr std::size_t limbCount = 18;

struct Whole {
    std::uint64_t limb[limbCount] = {};
    std::size_t used = 0;   // limbs in use; 0 for zero
    bool negative = false;
};

__extension__ typedef unsigned __int128 Carry;  // a compiler extension, named once

void trim(Whole& w) {
    while (w.used > 0 && w.limb[w.used - 1] == 0) {
        --w.used;
    }
    if (w.used == 0) {
        w.negative = false;
    }
}

int compareMagnitude(const Whole& a, const Whole& b) {
    if (a.used != b.used) {
        return a.used < b.used ? -1 : 1;
    }
    for (std::size_t i = a.used; i-- > 0;) {
        if (a.limb[i] != b.limb[i]) {
            return a.limb[i] < b.limb[i] ? -1 : 1;
        }
    }
    return 0;
}

// |a| + |b| or |a| - |b| (|a| >= |b|), with the sign given.
Whole addMagnitudes(const Whole& a, const Whole& b, bool negative) {
    Whole sum;
    Carry carry = 0;
    const std::size_t n = std::max(a.used, b.used);
    for (std::size_t i = 0; i < n; ++i) {
        carry += static_cast<Carry>(i < a.used ? a.limb[i] : 0) + (i < b.used ? b.limb[i] : 0);
        sum.limb[i] = static_cast<std::uint64_t>(carry);
        carry >>= 64;
    }
    sum.used = n;
    if (carry != 0) {
        sum.limb[sum.used++] = static_cast<std::uint64_t>(carry);
    }
    sum.negative = negative;
    trim(sum);
    return sum;
}

Whole subtractMagnitudes(const Whole& a, const Whole& b, bool negative) {
    Whole difference;
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < a.used; ++i) {
        const std::uint64_t subtrahend = i < b.used ? b.limb[i] : 0;
        const std::uint64_t d = a.limb[i] - subtrahend - borrow;
        borrow = (a.limb[i] < subtrahend || (a.limb[i] == subtrahend && borrow != 0)) ? 1 : 0;
        difference.limb[i] = d;
    }
    difference.used = a.used;
    difference.negative = negative;
    trim(difference);
    return difference;
}

Whole add(const Whole& a, const Whole& b) {
    if (a.negative == b.negative) {
        return addMagnitudes(a, b, a.negative);
    }
    return compareMagnitude(a, b) >= 0 ? subtractMagnitudes(a, b, a.negative) : subtractMagnitudes(b, a, b.negative);
}

Whole negated(Whole a) {
    a.negative = a.used != 0 && !a.negative;
    return a;
}

Whole subtract(const Whole& a, const Whole& b) { return add(a, negated(b)); }

Whole multiply(const Whole& a, const Whole& b) {
    Whole product;
    if (a.used == 0 || b.used == 0) {
        return product;
    }
    for (std::size_t i = 0; i < a.used; ++i) {
        Carry carry = 0;
        for (std::size_t j = 0; j < b.used; ++j) {
            carry += static_cast<Carry>(a.limb[i]) * b.limb[j] + product.limb[i + j];
            product.limb[i + j] = static_cast<std::uint64_t>(carry);
            carry >>= 64;
        }
        product.limb[i + b.used] = static_cast<std::uint64_t>(carry);
    }
    product.used = a.used + b.used;
    product.negative = a.negative != b.negative;
    trim(product);
    return product;
}

int signOf(const Whole& w) { return w.used == 0 ? 0 : w.negative ? -1 : 1; }

// The exponent of a value's lowest set bit: value = odd * 2^exponent.
int lowestBit(double value) {
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    int zeros = 0;
    while ((mantissa & 1) == 0) {
        mantissa >>= 1;
        ++zeros;
    }
    return exponent - 53 + zeros;
}

// The value in whole steps of 2^step (which divides it).
Whole wholeOf(double value, int step) {
    Whole w;
    if (value == 0) {
        return w;
    }
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    int shift = exponent - 53 - step;
    while (shift < 0) {
        mantissa >>= 1;
        ++shift;
    }
    const std::size_t whole = static_cast<std::size_t>(shift) / 64;
    const int part = shift % 64;
    w.limb[whole] = mantissa << part;
    if (part != 0) {
        w.limb[whole + 1] = mantissa >> (64 - part);
    }
    w.used = whole + 2;
    w.negative = value < 0;
    trim(w);
    return w;
}

using Point = std::array<double, 3>;

int commonStep(const Point* const* points, std::size_t count) {
    int step = 0;
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
        for (const double v : *points[i]) {
            if (v != 0) {
                step = any ? std::min(step, lowestBit(v)) : lowestBit(v);
                any = true;
            }
        }
    }
    return step;
}

// --- Orientations ---

constexpr double epsilon = 0x1.0p-53;
constexpr double orient3dBound = (7.0 + 56.0 * epsilon) * epsilon;
constexpr double orient2dBound = (3.0 + 16.0 * epsilon) * epsilon;

// The sign of the determinant of a - d, b - d, c - d: positive when d lies below the plane of a, b, c
// seen turning counter-clockwise from above.
int orient3d(const Point& a, const Point& b, const Point& c, const Point& d) {
    const double adx = a[0] - d[0], bdx = b[0] - d[0], cdx = c[0] - d[0];
    const double ady = a[1] - d[1], bdy = b[1] - d[1], cdy = c[1] - d[1];
    const double adz = a[2] - d[2], bdz = b[2] - d[2], cdz = c[2] - d[2];
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const double cdxady = cdx * ady, adxcdy = adx * cdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;
    const double det = adz * (bdxcdy - cdxbdy) + bdz * (cdxady - adxcdy) + cdz * (adxbdy - bdxady);
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * std::fabs(adz) +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * std::fabs(bdz) +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * std::fabs(cdz);
    // A product of single-precision differences never underflows: a permanent of zero has a zero
    // factor in every term.
    if (permanent == 0) {
        return 0;
    }
    const double bound = orient3dBound * permanent;
    if (det > bound || -det > bound) {
        return det > 0 ? 1 : -1;
    }
    const Point* points[4] = {&a, &b, &c, &d};
    const int step = commonStep(points, 4);
    Whole w[4][3];
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            w[i][k] = wholeOf((*points[i])[k], step);
        }
    }
    Whole r[3][3];
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            r[i][k] = subtract(w[i][k], w[3][k]);
        }
    }
    const Whole minor0 = subtract(multiply(r[1][0], r[2][1]), multiply(r[2][0], r[1][1]));
    const Whole minor1 = subtract(multiply(r[2][0], r[0][1]), multiply(r[0][0], r[2][1]));
    const Whole minor2 = subtract(multiply(r[0][0], r[1][1]), multiply(r[1][0], r[0][1]));
    return signOf(add(add(multiply(r[0][2], minor0), multiply(r[1][2], minor1)), multiply(r[2][2], minor2)));
}

// The sign of the turn a, b, c in the coordinate plane without axis drop.
int orient2d(const Point& a, const Point& b, const Point& c, std::size_t drop) {
    const std::size_t u = drop == 0 ? 1 : 0;
    const std::size_t v = drop == 2 ? 1 : 2;
    const double left = (a[u] - c[u]) * (b[v] - c[v]);
    const double right = (a[v] - c[v]) * (b[u] - c[u]);
    const double det = left - right;
    const double sum = std::fabs(left) + std::fabs(right);
    if (sum == 0) {
        return 0;
    }
    if (det > orient2dBound * sum || -det > orient2dBound * sum) {
        return det > 0 ? 1 : -1;
    }
    const Point* points[3] = {&a, &b, &c};
    const int step = commonStep(points, 3);
    const Whole acu = subtract(wholeOf(a[u], step), wholeOf(c[u], step));
    const Whole bcv = subtract(wholeOf(b[v], step), wholeOf(c[v], step));
    const Whole acv = subtract(wholeOf(a[v], step), wholeOf(c[v], step));
    const Whole bcu = subtract(wholeOf(b[u], step), wholeOf(c[u], step));
    return signOf(subtract(multiply(acu, bcv), multiply(acv, bcu)));
}

// A coordinate plane onto which the triangle a, b, c projects without losing its area; 3 when none does.
std::size_t projectionOf(const Point& a, const Point& b, const Point& c) {
    for (const std::size_t drop : {std::size_t{2}, std::size_t{1}, std::size_t{0}}) {
        if (orient2d(a, b, c, drop) != 0) {
            return drop;
        }
    }
    return 3;
}

// --- Segments and triangles ---

bool between(double p, double a, double b) { return std::min(a, b) <= p && p <= std::max(a, b); }

// Whether p, known to be on the line through a and b, lies on the closed segment.
bool onSegment(const Point& p, const Point& a, const Point& b) {
    return between(p[0], a[0], b[0]) && between(p[1], a[1], b[1]) && between(p[2], a[2], b[2]);
}

// Whether the closed segments pq and ab of one plane meet, seen in the coordinate plane without drop.
bool segmentsMeet(const Point& p, const Point& q, const Point& a, const Point& b, std::size_t drop) {
    const int pqa = orient2d(p, q, a, drop);
    const int pqb = orient2d(p, q, b, drop);
    const int abp = orient2d(a, b, p, drop);
    const int abq = orient2d(a, b, q, drop);
    if (pqa * pqb < 0 && abp * abq < 0) {
        return true;
    }
    return (pqa == 0 && onSegment(a, p, q)) || (pqb == 0 && onSegment(b, p, q)) || (abp == 0 && onSegment(p, a, b)) ||
           (abq == 0 && onSegment(q, a, b));
}

// Whether p lies in the closed triangle a, b, c of its plane.
bool inTriangle(const Point& p, const Point& a, const Point& b, const Point& c, std::size_t drop) {
    const int ab = orient2d(a, b, p, drop);
    const int bc = orient2d(b, c, p, drop);
    const int ca = orient2d(c, a, p, drop);
    return (ab >= 0 && bc >= 0 && ca >= 0) || (ab <= 0 && bc <= 0 && ca <= 0);
}

// Whether the closed segment pq meets the closed triangle a, b, c (not flat).
bool segmentMeetsTriangle(const Point& p, const Point& q, const Point& a, const Point& b, const Point& c) {
    const int sp = orient3d(a, b, c, p);
    const int sq = orient3d(a, b, c, q);
    if (sp * sq > 0) {
        return false;
    }
    if (sp == 0 && sq == 0) {
        const std::size_t drop = projectionOf(a, b, c);
        return inTriangle(p, a, b, c, drop) || inTriangle(q, a, b, c, drop) || segmentsMeet(p, q, a, b, drop) ||
               segmentsMeet(p, q, b, c, drop) || segmentsMeet(p, q, c, a, drop);
    }
    // The segment reaches the plane at one point, which lies in the triangle when the line through p
    // and q passes each of its edges on the same side.
    const int ab = orient3d(p, q, a, b);
    const int bc = orient3d(p, q, b, c);
    const int ca = orient3d(p, q, c, a);
    return (ab >= 0 && bc >= 0 && ca >= 0) || (ab <= 0 && bc <= 0 && ca <= 0);
}

bool sameCorner(const ExactTriangle& s, std::size_t i, const ExactTriangle& t, std::size_t j) {
    return s.key[i] == t.key[j];
}

}  // namespace

bool flatTriangle(const ExactTriangle& t) {
    return t.key[0] == t.key[1] || t.key[1] == t.key[2] || t.key[2] == t.key[0] ||
           projectionOf(t.corner[0], t.corner[1], t.corner[2]) == 3;
}

bool meetImproperly(const ExactTriangle& s, const ExactTriangle& t) {
    // Which corners of t are corners of s.
    int shared = 0;
    int inS[3] = {-1, -1, -1};  // per corner of t: the corner of s it is, or -1
    for (std::size_t j = 0; j < 3; ++j) {
        for (std::size_t i = 0; i < 3; ++i) {
            if (sameCorner(s, i, t, j)) {
                inS[j] = static_cast<int>(i);
                ++shared;
            }
        }
    }
    if (shared == 3) {
        return true;
    }
    if (shared == 2) {
        // Along a shared edge they meet in it alone unless they lie in one plane on the same side of it.
        std::size_t other = 0;
        while (inS[other] >= 0) {
            ++other;
        }
        std::size_t own = 0;
        while (own == static_cast<std::size_t>(inS[(other + 1) % 3]) ||
               own == static_cast<std::size_t>(inS[(other + 2) % 3])) {
            ++own;
        }
        const Point& a = t.corner[(other + 1) % 3];
        const Point& b = t.corner[(other + 2) % 3];
        const Point& d = t.corner[other];
        const Point& c = s.corner[own];
        if (orient3d(a, b, c, d) != 0) {
            return false;
        }
        const std::size_t drop = projectionOf(a, b, c);
        return orient2d(a, b, c, drop) == orient2d(a, b, d, drop);
    }
    if (shared == 1) {
        // Their common part holds the shared corner; any more of it reaches the edge of one of them
        // that lies across from that corner.
        std::size_t j = 0;
        while (inS[j] < 0) {
            ++j;
        }
        const auto i = static_cast<std::size_t>(inS[j]);
        return segmentMeetsTriangle(s.corner[(i + 1) % 3], s.corner[(i + 2) % 3], t.corner[0], t.corner[1],
                                    t.corner[2]) ||
               segmentMeetsTriangle(t.corner[(j + 1) % 3], t.corner[(j + 2) % 3], s.corner[0], s.corner[1],
                                    s.corner[2]);
    }
    // Two triangles that meet have an edge of one in the other.
    for (std::size_t k = 0; k < 3; ++k) {
        if (segmentMeetsTriangle(s.corner[k], s.corner[(k + 1) % 3], t.corner[0], t.corner[1], t.corner[2]) ||
            segmentMeetsTriangle(t.corner[k], t.corner[(k + 1) % 3], s.corner[0], s.corner[1], s.corner[2])) {
            return true;
        }
    }
    return false;
}

Crossings findCrossings(const std::vector<ExactTriangle>& triangles, std::size_t limit) {
    Crossings found;
    const std::size_t n = triangles.size();
    if (n < 2) {
        return found;
    }
    struct Box {
        Point low, high;
    };
    std::vector<Box> boxes(n);
    Box all{triangles[0].corner[0], triangles[0].corner[0]};
    for (std::size_t t = 0; t < n; ++t) {
        Box& box = boxes[t];
        box = {triangles[t].corner[0], triangles[t].corner[0]};
        for (const Point& c : triangles[t].corner) {
            for (std::size_t k = 0; k < 3; ++k) {
                box.low[k] = std::min(box.low[k], c[k]);
                box.high[k] = std::max(box.high[k], c[k]);
                all.low[k] = std::min(all.low[k], c[k]);
                all.high[k] = std::max(all.high[k], c[k]);
            }
        }
    }
    // About one cell per triangle, square, over the plan; at most 2048 along a side.
    const double width = all.high[0] - all.low[0];
    const double depth = all.high[1] - all.low[1];
    double side = std::sqrt(std::max(width * depth, 0.0) / static_cast<double>(n));
    side = std::max({side, width / 2048, depth / 2048});
    if (!(side > 0)) {
        side = 1;
    }
    const auto cells = [&](double extent) { return static_cast<std::size_t>(extent / side) + 1; };
    const std::size_t columns = cells(width);
    const std::size_t rows = cells(depth);
    auto cellX = [&](double x) { return std::min(columns - 1, static_cast<std::size_t>((x - all.low[0]) / side)); };
    auto cellY = [&](double y) { return std::min(rows - 1, static_cast<std::size_t>((y - all.low[1]) / side)); };
    std::vector<std::uint32_t> start(columns * rows + 1, 0);
    for (const Box& box : boxes) {
        for (std::size_t y = cellY(box.low[1]); y <= cellY(box.high[1]); ++y) {
            for (std::size_t x = cellX(box.low[0]); x <= cellX(box.high[0]); ++x) {
                ++start[y * columns + x + 1];
            }
        }
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::uint32_t> filled(start.begin(), start.end() - 1);
    std::vector<std::uint32_t> members(start.back());
    for (std::uint32_t t = 0; t < n; ++t) {
        const Box& box = boxes[t];
        for (std::size_t y = cellY(box.low[1]); y <= cellY(box.high[1]); ++y) {
            for (std::size_t x = cellX(box.low[0]); x <= cellX(box.high[0]); ++x) {
                members[filled[y * columns + x]++] = t;
            }
        }
    }
    for (std::size_t cell = 0; cell + 1 < start.size(); ++cell) {
        const std::size_t x = cell % columns;
        const std::size_t y = cell / columns;
        for (std::uint32_t i = start[cell]; i < start[cell + 1]; ++i) {
            for (std::uint32_t j = i + 1; j < start[cell + 1]; ++j) {
                const std::uint32_t p = members[i];
                const std::uint32_t q = members[j];
                const Box& bp = boxes[p];
                const Box& bq = boxes[q];
                bool apart = false;
                for (std::size_t k = 0; k < 3; ++k) {
                    apart = apart || bp.high[k] < bq.low[k] || bq.high[k] < bp.low[k];
                }
                // Each pair in the one cell that holds the lowest corner of the boxes' common part.
                if (apart || cellX(std::max(bp.low[0], bq.low[0])) != x || cellY(std::max(bp.low[1], bq.low[1])) != y) {
                    continue;
                }
                if (meetImproperly(triangles[p], triangles[q])) {
                    if (found.first.size() < limit) {
                        found.first.emplace_back(std::min(p, q), std::max(p, q));
                    }
                    ++found.count;
                }
            }
        }
    }
    return found;
}

ExactTriangle exactOfSingle(const float* corners) {
    ExactTriangle t;
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < 3; ++i) {
            t.corner[k][i] = static_cast<double>(corners[3 * k + i]);
        }
        std::memcpy(t.key[k].data(), corners + 3 * k, 3 * sizeof(float));
    }
    return t;
}

}  // namespace m2s::replay
