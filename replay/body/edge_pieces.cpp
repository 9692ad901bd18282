// The edges: every column's edge meets the one that runs the other way between the same corners (an
// inner edge, or a step between columns of other heights); the rest, with the corners that touch them,
// are cut into pieces along their lines, so that an edge meeting several others (a T-junction) or none
// (the outline) is known piece by piece.
//
// Input: the body's columns, the touches. Output: per edge, the column met end to end (across), or its
// pieces (pieces, firstPiece); columns meeting at other heights marked for the kernel's groups.
#include "body_analysis.hpp"
#include "key_sort.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <numeric>

namespace m2s::replay {
namespace {

bool meetAlike(const DirectBody& b, std::uint32_t edgeP, std::uint32_t edgeQ, std::uint32_t from, std::uint32_t to) {
    for (const bool top : {true, false}) {
        for (const std::uint32_t v : {from, to}) {
            if (!sameHeight(heightAt(b, edgeP / 3, edgeP % 3, v, top), heightAt(b, edgeQ / 3, edgeQ % 3, v, top))) {
                return false;
            }
        }
    }
    return true;
}

// A line in the plan: its direction reduced to lowest terms and turned to point right (or up), and its
// place, so that edges on one line have equal lines.
struct Line {
    std::int64_t dx;
    std::int64_t dy;
    Wide place;
};

bool operator<(const Line& p, const Line& q) {
    return p.dx != q.dx ? p.dx < q.dx : p.dy != q.dy ? p.dy < q.dy : p.place < q.place;
}
bool operator==(const Line& p, const Line& q) { return p.dx == q.dx && p.dy == q.dy && p.place == q.place; }

std::int64_t greatestDivisor(std::int64_t p, std::int64_t q) {
    p = std::llabs(p);
    q = std::llabs(q);
    while (q != 0) {
        const std::int64_t r = p % q;
        p = q;
        q = r;
    }
    return p;
}

// The line through p and q, and whether p to q runs along it.
Line lineThrough(const DirectBody& b, std::uint32_t p, std::uint32_t q, bool& forward) {
    std::int64_t dx = b.vertexX[q] - b.vertexX[p];
    std::int64_t dy = b.vertexY[q] - b.vertexY[p];
    const std::int64_t g = greatestDivisor(dx, dy);
    dx /= g;
    dy /= g;
    forward = dx > 0 || (dx == 0 && dy > 0);
    if (!forward) {
        dx = -dx;
        dy = -dy;
    }
    return {dx, dy, cross(dx, dy, b.vertexX[p], b.vertexY[p])};
}

Wide along(const DirectBody& b, const Line& line, std::uint32_t v) {
    return static_cast<Wide>(line.dx) * b.vertexX[v] + static_cast<Wide>(line.dy) * b.vertexY[v];
}


}  // namespace

// Edges between the same two vertices: one each way is an inner edge (or a step between columns of
// other heights); anything else is a footprint over another. Edges that meet no other end to end, or
// more than one, go into lone.
void meetEdges(DirectBody& b, Analysis& a, std::vector<std::uint32_t>& lone) {
    const std::size_t n = b.columns.size();
    // Twelve bytes: the sort below holds two copies of them.
    struct Key {
        std::uint32_t low;   // the larger end's vertex
        std::uint32_t high;  // the smaller end's
        std::uint32_t edge;
    };
    const auto endsOf = [](const Key& key) { return (std::uint64_t{key.high} << 32) | key.low; };
    std::vector<Key> keys;
    keys.reserve(3 * n);
    for (std::size_t c = 0; c < n; ++c) {
        if (a.dropped[c]) {
            continue;
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const auto edge = static_cast<std::uint32_t>(3 * c + k);
            const std::uint32_t p = edgeStart(b, edge);
            const std::uint32_t q = edgeEnd(b, edge);
            keys.push_back({std::max(p, q), std::min(p, q), edge});
        }
    }
    // Stable: the keys were made in the order of their edges, which equal ends keep.
    sortByKey(keys, endsOf);
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t j = i + 1;
        while (j < keys.size() && endsOf(keys[j]) == endsOf(keys[i])) {
            ++j;
        }
        if (j - i == 1) {
            lone.push_back(keys[i].edge);
            b.across[keys[i].edge] = cutEdge;
        } else if (j - i == 2 && edgeStart(b, keys[i].edge) == edgeEnd(b, keys[i + 1].edge)) {
            const std::uint32_t p = keys[i].edge;
            const std::uint32_t q = keys[i + 1].edge;
            b.across[p] = q / 3;
            b.across[q] = p / 3;
            joinSets(a.sets, p / 3, q / 3);
            if (!meetAlike(b, p, q, edgeStart(b, p), edgeEnd(b, p))) {
                needKernel(a, p / 3, KernelReason::unequalColumns);
                needKernel(a, q / 3, KernelReason::unequalColumns);
            }
        } else {
            // Footprints over one another. Their edges are cut along their line as well, so that an edge
            // of another column on that line, running the other way over a stretch, meets them there.
            for (std::size_t e = i; e < j; ++e) {
                needKernel(a, keys[e].edge / 3, KernelReason::overlap);
                joinSets(a.sets, keys[e].edge / 3, keys[i].edge / 3);
                lone.push_back(keys[e].edge);
                b.across[keys[e].edge] = cutEdge;
            }
        }
        i = j;
    }
}

// The edges that met no edge end to end, with the corners that touch them, cut into pieces along their
// lines: on each line, between every two neighbouring points that an edge or a touching corner puts
// there, at most one edge runs each way.
void cutLoneEdges(DirectBody& b, Analysis& a, const std::vector<std::uint32_t>& lone) {
    struct Mark {
        Line line;
        Wide at;
        std::uint32_t vertex;
        std::uint32_t edge;  // noColumn for a touching corner
    };
    std::vector<Mark> marks;
    for (std::uint32_t edge : lone) {
        b.across[edge] = cutEdge;
        bool forward = false;
        const std::uint32_t p = edgeStart(b, edge);
        const std::uint32_t q = edgeEnd(b, edge);
        const Line line = lineThrough(b, p, q, forward);
        marks.push_back({line, along(b, line, forward ? p : q), forward ? p : q, edge});
    }
    for (const Analysis::Touch& touch : a.touches) {
        if (b.across[touch.edge] != cutEdge) {
            continue;  // an edge met end to end has a column on both sides: the corner overlaps one
        }
        bool forward = false;
        const Line line = lineThrough(b, edgeStart(b, touch.edge), edgeEnd(b, touch.edge), forward);
        marks.push_back({line, along(b, line, touch.vertex), touch.vertex, noColumn});
    }
    std::sort(marks.begin(), marks.end(), [](const Mark& p, const Mark& q) {
        return p.line < q.line || (p.line == q.line && p.at < q.at);
    });

    std::vector<EdgePiece> pieces;
    std::uint32_t lineNumber = 0;
    for (std::size_t i = 0; i < marks.size(); ++lineNumber) {
        std::size_t j = i + 1;
        while (j < marks.size() && marks[j].line == marks[i].line) {
            ++j;
        }
        const Line line = marks[i].line;
        // The line's points in order, each once.
        struct Point {
            Wide at;
            std::uint32_t vertex;
        };
        std::vector<Point> points;
        for (std::size_t m = i; m < j; ++m) {
            points.push_back({marks[m].at, marks[m].vertex});
            if (marks[m].edge != noColumn) {
                const std::uint32_t edge = marks[m].edge;
                const std::uint32_t far = edgeStart(b, edge) == marks[m].vertex ? edgeEnd(b, edge) : edgeStart(b, edge);
                points.push_back({along(b, line, far), far});
            }
        }
        std::sort(points.begin(), points.end(), [](const Point& p, const Point& q) { return p.at < q.at; });
        points.erase(std::unique(points.begin(), points.end(), [](const Point& p, const Point& q) { return p.at == q.at; }),
                     points.end());
        const std::size_t gaps = points.size() - 1;
        std::vector<std::uint32_t> forwardEdge(gaps, noColumn);
        std::vector<std::uint32_t> backwardEdge(gaps, noColumn);
        auto indexOf = [&points](Wide at) {
            return static_cast<std::size_t>(
                std::lower_bound(points.begin(), points.end(), at, [](const Point& p, Wide w) { return p.at < w; }) -
                points.begin());
        };
        for (std::size_t m = i; m < j; ++m) {
            const std::uint32_t edge = marks[m].edge;
            if (edge == noColumn) {
                continue;
            }
            const bool forward = edgeStart(b, edge) == marks[m].vertex;
            const std::uint32_t far = forward ? edgeEnd(b, edge) : edgeStart(b, edge);
            std::vector<std::uint32_t>& owners = forward ? forwardEdge : backwardEdge;
            for (std::size_t g = indexOf(marks[m].at); g < indexOf(along(b, line, far)); ++g) {
                if (owners[g] != noColumn) {
                    // Two footprints on one side of the same stretch overlap there.
                    needKernel(a, edge / 3, KernelReason::overlap);
                    needKernel(a, owners[g] / 3, KernelReason::overlap);
                    joinSets(a.sets, edge / 3, owners[g] / 3);
                } else {
                    owners[g] = edge;
                }
            }
        }
        for (std::size_t g = 0; g < gaps; ++g) {
            const std::uint32_t f = forwardEdge[g];
            const std::uint32_t r = backwardEdge[g];
            const std::uint32_t low = points[g].vertex;
            const std::uint32_t high = points[g + 1].vertex;
            if (f != noColumn && r != noColumn) {
                joinSets(a.sets, f / 3, r / 3);
                if (!meetAlike(b, f, r, low, high)) {
                    needKernel(a, f / 3, KernelReason::unequalColumns);
                    needKernel(a, r / 3, KernelReason::unequalColumns);
                }
            }
            if (f != noColumn) {
                pieces.push_back({f, low, high, r == noColumn ? noColumn : r / 3, lineNumber});
            }
            if (r != noColumn) {
                pieces.push_back({r, high, low, f == noColumn ? noColumn : f / 3, lineNumber});
            }
        }
        i = j;
    }
    // Edge by edge, each edge's pieces from its start on.
    std::vector<Wide> position(pieces.size());
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const std::uint32_t start = edgeStart(b, pieces[p].edge);
        const std::uint32_t end = edgeEnd(b, pieces[p].edge);
        position[p] = static_cast<Wide>(b.vertexX[pieces[p].from] - b.vertexX[start]) * (b.vertexX[end] - b.vertexX[start]) +
                      static_cast<Wide>(b.vertexY[pieces[p].from] - b.vertexY[start]) * (b.vertexY[end] - b.vertexY[start]);
    }
    std::vector<std::uint32_t> order(pieces.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t p, std::uint32_t q) {
        return pieces[p].edge != pieces[q].edge ? pieces[p].edge < pieces[q].edge : position[p] < position[q];
    });
    b.pieces.resize(pieces.size());
    for (std::size_t p = 0; p < order.size(); ++p) {
        b.pieces[p] = pieces[order[p]];
    }
    b.firstPiece.assign(b.across.size() + 1, 0);
    for (const EdgePiece& piece : b.pieces) {
        ++b.firstPiece[piece.edge + 1];
    }
    std::partial_sum(b.firstPiece.begin(), b.firstPiece.end(), b.firstPiece.begin());
}

}  // namespace m2s::replay
