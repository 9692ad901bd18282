// Sorting the solids into the direct body and the kernel's groups. The steps, each exact on the grid:
// weld the footprints' corners into plan vertices; drop faces that repeat another exactly; find the
// footprints that overlap (a grid of cells over the plan, each pair of footprints in a cell tested by
// separating lines) and the corners that touch another footprint's edge; meet every edge with the one
// that runs the other way between the same corners; cut the rest into pieces along their lines, so that
// an edge meeting several (a T-junction) or none (the outline) is known piece by piece; and join the
// columns that share a piece into bodies. A group of columns that holds one the kernel must build goes to
// the kernel whole.
#include "direct_body.hpp"

#include "body_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <numeric>

namespace m2s::replay {
namespace {

// A union of sets over the columns.
struct Sets {
    std::vector<std::uint32_t> parent;
};

std::uint32_t findSet(Sets& sets, std::uint32_t a) {
    while (sets.parent[a] != a) {
        sets.parent[a] = sets.parent[sets.parent[a]];
        a = sets.parent[a];
    }
    return a;
}

void joinSets(Sets& sets, std::uint32_t a, std::uint32_t b) {
    a = findSet(sets, a);
    b = findSet(sets, b);
    if (a != b) {
        sets.parent[std::max(a, b)] = std::min(a, b);
    }
}

// What the analysis keeps beside the body while it works.
struct Analysis {
    Sets sets;
    std::vector<KernelReason> kernel;  // per column: why it needs the kernel, none if it does not
    std::vector<bool> dropped;         // a repeat of another column
    struct Touch {
        std::uint32_t edge;
        std::uint32_t vertex;
    };
    std::vector<Touch> touches;        // a corner lying inside another column's edge
    std::vector<std::pair<std::uint32_t, std::uint32_t>> overlaps;  // footprints whose interiors meet
};

void needKernel(Analysis& a, std::uint32_t column, KernelReason reason) {
    if (a.kernel[column] == KernelReason::none) {
        a.kernel[column] = reason;
    }
}

// --- Plan vertices and columns ---

std::size_t slotOf(std::int64_t x, std::int64_t y, std::size_t mask) {
    std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15u ^ static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Fu;
    h ^= h >> 29;
    return static_cast<std::size_t>(h) & mask;
}

// The plan vertex at (x, y), added where there is none yet.
std::uint32_t vertexAt(BodySolids& solids, std::int64_t x, std::int64_t y) {
    if (2 * (solids.vertexX.size() + 1) > solids.vertexTable.size()) {
        std::vector<std::uint32_t> table(std::max<std::size_t>(1024, 2 * solids.vertexTable.size()), 0);
        for (std::uint32_t v = 0; v < solids.vertexX.size(); ++v) {
            std::size_t slot = slotOf(solids.vertexX[v], solids.vertexY[v], table.size() - 1);
            while (table[slot] != 0) {
                slot = (slot + 1) & (table.size() - 1);
            }
            table[slot] = v + 1;
        }
        solids.vertexTable.swap(table);
    }
    const std::size_t mask = solids.vertexTable.size() - 1;
    for (std::size_t slot = slotOf(x, y, mask);; slot = (slot + 1) & mask) {
        const std::uint32_t held = solids.vertexTable[slot];
        if (held == 0) {
            solids.vertexX.push_back(x);
            solids.vertexY.push_back(y);
            solids.vertexTable[slot] = static_cast<std::uint32_t>(solids.vertexX.size());
            return static_cast<std::uint32_t>(solids.vertexX.size() - 1);
        }
        if (solids.vertexX[held - 1] == x && solids.vertexY[held - 1] == y) {
            return held - 1;
        }
    }
}

Wide turnOf(const BodySolids& s, const std::uint32_t (&v)[3]) {
    return cross(s.vertexX[v[1]] - s.vertexX[v[0]], s.vertexY[v[1]] - s.vertexY[v[0]], s.vertexX[v[2]] - s.vertexX[v[0]],
                 s.vertexY[v[2]] - s.vertexY[v[0]]);
}

// A footprint without area gives no solid, and other shapes are the kernel's: those columns start marked.
void markOtherShapes(const BodySolids& solids, Analysis& a) {
    for (std::size_t c = 0; c < solids.columns.size(); ++c) {
        if (solids.columnOther[c] >= 0 || turnOf(solids, solids.columns[c].vertex) == 0) {
            needKernel(a, static_cast<std::uint32_t>(c), KernelReason::otherShape);
        }
    }
}

// Columns over the same three vertices with the same heights are one solid written twice: it is built
// once. Over the same vertices at other heights they overlap; where only two stand there and one lies
// within the other (its top nowhere above the other's, its bottom nowhere below), the inner one adds
// nothing to the union and is left out, as where a later survey of raised ground lies over an earlier one.
void dropRepeats(DirectBody& b, Analysis& a) {
    const std::size_t n = b.columns.size();
    struct Key {
        std::uint32_t v[3];
        std::uint32_t column;
    };
    std::vector<Key> keys(n);
    for (std::size_t c = 0; c < n; ++c) {
        Key& key = keys[c];
        // The smallest vertex first keeps the corners' turn: equal keys are the same column.
        const BodyColumn& column = b.columns[c];
        std::size_t first = 0;
        for (std::size_t k = 1; k < 3; ++k) {
            if (column.vertex[k] < column.vertex[first]) {
                first = k;
            }
        }
        for (std::size_t k = 0; k < 3; ++k) {
            key.v[k] = column.vertex[(first + k) % 3];
        }
        key.column = static_cast<std::uint32_t>(c);
    }
    std::sort(keys.begin(), keys.end(), [](const Key& p, const Key& q) {
        return std::lexicographical_compare(p.v, p.v + 3, q.v, q.v + 3) ||
               (std::equal(p.v, p.v + 3, q.v) && p.column < q.column);
    });
    auto sameHeights = [&b](std::uint32_t p, std::uint32_t q) {
        const BodyColumn& cp = b.columns[p];
        const BodyColumn& cq = b.columns[q];
        for (std::size_t i = 0; i < 3; ++i) {
            std::size_t j = 0;
            while (cq.vertex[j] != cp.vertex[i]) {
                ++j;
            }
            if (cp.top[i] != cq.top[j] || bottomOf(cp, i) != bottomOf(cq, j)) {
                return false;
            }
        }
        return true;
    };
    // Over one triangle both ends of a column are planes, so p lies within q where it does at the corners.
    auto within = [&b](std::uint32_t p, std::uint32_t q) {
        const BodyColumn& cp = b.columns[p];
        const BodyColumn& cq = b.columns[q];
        for (std::size_t i = 0; i < 3; ++i) {
            std::size_t j = 0;
            while (cq.vertex[j] != cp.vertex[i]) {
                ++j;
            }
            if (cp.top[i] > cq.top[j] || bottomOf(cp, i) < bottomOf(cq, j)) {
                return false;
            }
        }
        return true;
    };
    for (std::size_t i = 1; i < n; ++i) {
        if (!std::equal(keys[i].v, keys[i].v + 3, keys[i - 1].v)) {
            continue;
        }
        // keys[i - 1] is the first of its run or itself dropped for the first.
        std::size_t first = i - 1;
        while (a.dropped[keys[first].column]) {
            --first;
        }
        const std::uint32_t kept = keys[first].column;
        const std::uint32_t repeat = keys[i].column;
        const bool columns = a.kernel[kept] == KernelReason::none && a.kernel[repeat] == KernelReason::none;
        const bool onlyTwo = first + 1 == i && (first == 0 || !std::equal(keys[i].v, keys[i].v + 3, keys[first - 1].v)) &&
                             (i + 1 == n || !std::equal(keys[i].v, keys[i].v + 3, keys[i + 1].v));
        if (sameHeights(kept, repeat) && columns) {
            a.dropped[repeat] = true;
            ++b.duplicates;
        } else if (columns && onlyTwo && (within(repeat, kept) || within(kept, repeat))) {
            a.dropped[within(repeat, kept) ? repeat : kept] = true;
            ++b.inside;
        } else {
            needKernel(a, kept, KernelReason::overlap);
            needKernel(a, repeat, KernelReason::overlap);
            joinSets(a.sets, kept, repeat);
        }
    }
}

// --- Footprints that overlap or touch ---

struct Box {
    std::int64_t minX, minY, maxX, maxY;
};

Box boxOf(const DirectBody& b, const BodyColumn& c) {
    Box box{b.vertexX[c.vertex[0]], b.vertexY[c.vertex[0]], b.vertexX[c.vertex[0]], b.vertexY[c.vertex[0]]};
    for (std::size_t k = 1; k < 3; ++k) {
        box.minX = std::min(box.minX, b.vertexX[c.vertex[k]]);
        box.maxX = std::max(box.maxX, b.vertexX[c.vertex[k]]);
        box.minY = std::min(box.minY, b.vertexY[c.vertex[k]]);
        box.maxY = std::max(box.maxY, b.vertexY[c.vertex[k]]);
    }
    return box;
}

// Whether the interiors of two footprints meet: two convex polygons whose interiors are apart are
// separated along the normal of one of their edges, where they meet at most in a point.
bool interiorsMeet(const DirectBody& b, const BodyColumn& p, const BodyColumn& q) {
    const BodyColumn* both[2] = {&p, &q};
    for (const BodyColumn* owner : both) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t from = owner->vertex[k];
            const std::uint32_t to = owner->vertex[(k + 1) % 3];
            const std::int64_t nx = b.vertexY[to] - b.vertexY[from];
            const std::int64_t ny = b.vertexX[from] - b.vertexX[to];
            Wide low[2];
            Wide high[2];
            for (std::size_t s = 0; s < 2; ++s) {
                for (std::size_t i = 0; i < 3; ++i) {
                    const std::uint32_t v = both[s]->vertex[i];
                    const Wide along = static_cast<Wide>(nx) * b.vertexX[v] + static_cast<Wide>(ny) * b.vertexY[v];
                    if (i == 0 || along < low[s]) {
                        low[s] = along;
                    }
                    if (i == 0 || along > high[s]) {
                        high[s] = along;
                    }
                }
            }
            if (high[0] <= low[1] || high[1] <= low[0]) {
                return false;
            }
        }
    }
    return true;
}

// Whether vertex v lies inside the edge from p to q, not at its ends.
bool insideEdge(const DirectBody& b, std::uint32_t p, std::uint32_t q, std::uint32_t v) {
    if (v == p || v == q || orientation(b, p, q, v) != 0) {
        return false;
    }
    const Wide fromP = static_cast<Wide>(b.vertexX[v] - b.vertexX[p]) * (b.vertexX[q] - b.vertexX[p]) +
                       static_cast<Wide>(b.vertexY[v] - b.vertexY[p]) * (b.vertexY[q] - b.vertexY[p]);
    const Wide fromQ = static_cast<Wide>(b.vertexX[v] - b.vertexX[q]) * (b.vertexX[p] - b.vertexX[q]) +
                       static_cast<Wide>(b.vertexY[v] - b.vertexY[q]) * (b.vertexY[p] - b.vertexY[q]);
    return fromP > 0 && fromQ > 0;
}

// Only edges that met no edge end to end can have a corner inside them without an overlap.
void recordTouches(const DirectBody& b, Analysis& a, std::uint32_t owner, std::uint32_t other) {
    const BodyColumn& c = b.columns[owner];
    const BodyColumn& o = b.columns[other];
    for (std::size_t k = 0; k < 3; ++k) {
        if (b.across[3 * owner + k] != cutEdge) {
            continue;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            if (insideEdge(b, c.vertex[k], c.vertex[(k + 1) % 3], o.vertex[i])) {
                a.touches.push_back({static_cast<std::uint32_t>(3 * owner + k), o.vertex[i]});
            }
        }
    }
}

// Whether two footprints share an edge and lie on either side of it, as neighbours in a mesh do: then
// their interiors are apart, and no corner of one lies inside an edge of the other.
bool neighboursAcrossAnEdge(const BodyColumn& p, const BodyColumn& q) {
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < 3; ++i) {
            if (p.vertex[k] == q.vertex[(i + 1) % 3] && p.vertex[(k + 1) % 3] == q.vertex[i]) {
                return true;
            }
        }
    }
    return false;
}

// The footprints around each plan vertex, as wedges: a footprint lies within the wedge its corner there
// spans. Where the wedges around a vertex do not overlap (a clean star, as around every corner of a
// terrain or a fan), two footprints that meet there have interiors apart, and a corner of one lies inside
// an edge of the other only where their wedges share a ray to different far corners. Such a pair needs no
// test: without this, a fan of many faces around one corner would test every pair of its faces.
//
// A clean star is closed where each wedge's last ray is the next wedge's first, to the same far corner:
// the footprints around the vertex are neighbours across their edges all the way round, as at the middle
// of a fan. Where asked for, each corner's neighbours in that order are kept too.
struct Stars {
    std::vector<std::uint8_t> clean;      // per vertex
    std::vector<std::uint8_t> sharedRay;  // per corner (3 * column + k): a ray of its wedge runs along another's
    std::vector<std::uint32_t> hub;       // per column: its clean corner with the most footprints around, or noColumn
    std::vector<std::uint8_t> closed;     // per vertex, with the neighbours
    std::vector<std::uint32_t> before;    // per corner: the column whose wedge comes before its own, clockwise
    std::vector<std::uint32_t> after;     // and the one after it
    std::vector<std::uint32_t> firstAt;   // with the neighbours: where each vertex's corners start, for their count
};

// Which way a direction points, as a half turn (0 from east up to before west, 1 from west on) and the
// direction itself, so that directions compare by angle exactly.
struct Direction {
    std::int64_t dx;
    std::int64_t dy;
};

int halfOf(const Direction& d) { return d.dy < 0 || (d.dy == 0 && d.dx < 0) ? 1 : 0; }

bool beforeByAngle(const Direction& p, const Direction& q) {
    const int hp = halfOf(p);
    const int hq = halfOf(q);
    return hp != hq ? hp < hq : cross(p.dx, p.dy, q.dx, q.dy) > 0;
}

Stars starsOf(const DirectBody& b, const Analysis& a, bool neighbours = false) {
    const std::size_t n = b.columns.size();
    Stars stars;
    stars.clean.assign(b.vertexX.size(), 1);
    stars.sharedRay.assign(3 * n, 0);
    if (neighbours) {
        stars.closed.assign(b.vertexX.size(), 0);
        stars.before.assign(3 * n, noColumn);
        stars.after.assign(3 * n, noColumn);
    }
    std::vector<std::uint32_t> firstAt(b.vertexX.size() + 1, 0);
    for (std::size_t c = 0; c < n; ++c) {
        if (a.dropped[c]) {
            continue;
        }
        const std::uint32_t (&corner)[3] = b.columns[c].vertex;
        const bool flat = orientation(b, corner[0], corner[1], corner[2]) == 0;
        for (const std::uint32_t v : b.columns[c].vertex) {
            ++firstAt[v + 1];
            if (flat) {
                stars.clean[v] = 0;  // a footprint without area spans no wedge
            }
        }
    }
    std::partial_sum(firstAt.begin(), firstAt.end(), firstAt.begin());
    std::vector<std::uint32_t> corners(firstAt[b.vertexX.size()]);
    std::vector<std::uint32_t> filled(firstAt.begin(), firstAt.end() - 1);
    for (std::size_t c = 0; c < n; ++c) {
        if (!a.dropped[c]) {
            for (std::uint32_t k = 0; k < 3; ++k) {
                corners[filled[b.columns[c].vertex[k]]++] = static_cast<std::uint32_t>(3 * c + k);
            }
        }
    }
    auto towards = [&b](std::uint32_t corner, std::uint32_t step) {
        const BodyColumn& column = b.columns[corner / 3];
        const std::uint32_t from = column.vertex[corner % 3];
        const std::uint32_t to = column.vertex[(corner % 3 + step) % 3];
        return Direction{b.vertexX[to] - b.vertexX[from], b.vertexY[to] - b.vertexY[from]};
    };
    auto farOf = [&b](std::uint32_t corner, std::uint32_t step) {
        return b.columns[corner / 3].vertex[(corner % 3 + step) % 3];
    };
    for (std::size_t v = 0; v < b.vertexX.size(); ++v) {
        const std::uint32_t first = firstAt[v];
        const std::uint32_t count = firstAt[v + 1] - first;
        if (count < 2 || stars.clean[v] == 0) {
            continue;
        }
        const auto begin = corners.begin() + static_cast<std::ptrdiff_t>(first);
        // Each wedge runs counter-clockwise from the ray to the next corner to the ray to the one after.
        std::sort(begin, begin + static_cast<std::ptrdiff_t>(count), [&towards](std::uint32_t p, std::uint32_t q) {
            return beforeByAngle(towards(p, 1), towards(q, 1));
        });
        bool closed = true;
        for (std::uint32_t i = 0; i < count && stars.clean[v] != 0; ++i) {
            const std::uint32_t here = corners[first + i];
            const std::uint32_t next = corners[first + (i + 1) % count];
            if (neighbours) {
                stars.after[here] = next / 3;
                stars.before[next] = here / 3;
            }
            const Direction start = towards(here, 1);
            const Direction end = towards(here, 2);
            const Direction nextStart = towards(next, 1);
            // The next wedge starts after this one ends: not on its first ray, not inside it.
            const Wide fromStart = cross(start.dx, start.dy, nextStart.dx, nextStart.dy);
            const Wide toEnd = cross(nextStart.dx, nextStart.dy, end.dx, end.dy);
            const bool sameStart = fromStart == 0 && static_cast<Wide>(start.dx) * nextStart.dx +
                                                             static_cast<Wide>(start.dy) * nextStart.dy > 0;
            if (sameStart || (fromStart > 0 && toEnd > 0)) {
                stars.clean[v] = 0;
                break;
            }
            const bool alongEnd = toEnd == 0 && static_cast<Wide>(end.dx) * nextStart.dx +
                                                    static_cast<Wide>(end.dy) * nextStart.dy > 0;
            if (alongEnd && farOf(here, 2) != farOf(next, 1)) {
                stars.sharedRay[here] = 1;
                stars.sharedRay[next] = 1;
            }
            closed = closed && alongEnd && farOf(here, 2) == farOf(next, 1);
        }
        if (neighbours) {
            stars.closed[v] = closed && stars.clean[v] != 0 ? 1 : 0;
        }
    }
    if (neighbours) {
        stars.firstAt = std::move(firstAt);
        return stars;
    }
    stars.hub.assign(n, noColumn);
    for (std::size_t c = 0; c < n; ++c) {
        if (a.dropped[c]) {
            continue;
        }
        std::uint32_t most = 0;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t v = b.columns[c].vertex[k];
            if (stars.clean[v] != 0 && stars.sharedRay[3 * c + k] == 0 && firstAt[v + 1] - firstAt[v] > most) {
                most = firstAt[v + 1] - firstAt[v];
                stars.hub[c] = v;
            }
        }
    }
    return stars;
}

// Whether two footprints meet at a corner of a clean star where neither's wedge shares a ray with
// another's: their interiors are apart and neither has a corner inside the other's edge.
bool apartAtACleanStar(const Stars& stars, const BodyColumn& p, std::uint32_t columnP, const BodyColumn& q,
                       std::uint32_t columnQ) {
    for (std::uint32_t k = 0; k < 3; ++k) {
        for (std::uint32_t i = 0; i < 3; ++i) {
            if (p.vertex[k] == q.vertex[i] && stars.clean[p.vertex[k]] != 0 &&
                stars.sharedRay[3 * columnP + k] == 0 && stars.sharedRay[3 * columnQ + i] == 0) {
                return true;
            }
        }
    }
    return false;
}

// Every pair of footprints whose boxes share a cell of a grid laid over the plan, each pair tested once:
// in the cell that holds the lowest corner of the two boxes' common part.
void findOverlaps(const DirectBody& b, Analysis& a) {
    const std::size_t n = b.columns.size();
    std::vector<std::uint32_t> live;
    for (std::size_t c = 0; c < n; ++c) {
        if (!a.dropped[c]) {
            live.push_back(static_cast<std::uint32_t>(c));
        }
    }
    if (live.size() < 2) {
        return;
    }
    std::vector<Box> boxes(n);
    Box all = boxOf(b, b.columns[live[0]]);
    long double boxArea = 0;
    for (std::uint32_t c : live) {
        boxes[c] = boxOf(b, b.columns[c]);
        boxArea += static_cast<long double>(boxes[c].maxX - boxes[c].minX + 1) *
                   static_cast<long double>(boxes[c].maxY - boxes[c].minY + 1);
        all.minX = std::min(all.minX, boxes[c].minX);
        all.minY = std::min(all.minY, boxes[c].minY);
        all.maxX = std::max(all.maxX, boxes[c].maxX);
        all.maxY = std::max(all.maxY, boxes[c].maxY);
    }
    // About one cell per footprint, square, over the whole plan; but no smaller than a quarter of the
    // footprints' mean box, so that long thin footprints (a fan's) are listed in a few cells each and the
    // grid's entries stay about as many as the footprints.
    const long double width = static_cast<long double>(all.maxX - all.minX) + 1;
    const long double height = static_cast<long double>(all.maxY - all.minY) + 1;
    long double side = std::sqrt(width * height / static_cast<long double>(live.size()));
    side = std::max(side, std::sqrt(boxArea / (4.0L * static_cast<long double>(live.size()))));
    side = std::max(side, std::max(width, height) / 4096.0L);
    const auto cell = static_cast<std::int64_t>(std::max(1.0L, std::ceil(side)));
    const std::int64_t columnsX = (all.maxX - all.minX) / cell + 1;
    const std::int64_t columnsY = (all.maxY - all.minY) / cell + 1;
    auto cellX = [&](std::int64_t x) { return (x - all.minX) / cell; };
    auto cellY = [&](std::int64_t y) { return (y - all.minY) / cell; };

    std::vector<std::uint32_t> start(static_cast<std::size_t>(columnsX * columnsY) + 1, 0);
    for (std::uint32_t c : live) {
        for (std::int64_t y = cellY(boxes[c].minY); y <= cellY(boxes[c].maxY); ++y) {
            for (std::int64_t x = cellX(boxes[c].minX); x <= cellX(boxes[c].maxX); ++x) {
                ++start[static_cast<std::size_t>(y * columnsX + x) + 1];
            }
        }
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::uint32_t> filled(start.begin(), start.end() - 1);
    std::vector<std::uint32_t> members(start.back());
    for (std::uint32_t c : live) {
        for (std::int64_t y = cellY(boxes[c].minY); y <= cellY(boxes[c].maxY); ++y) {
            for (std::int64_t x = cellX(boxes[c].minX); x <= cellX(boxes[c].maxX); ++x) {
                members[filled[static_cast<std::size_t>(y * columnsX + x)]++] = c;
            }
        }
    }
    const Stars stars = starsOf(b, a);
    // A pair is tested in the cell where both boxes have begun, in x and in y: at least one of the two
    // begins in the cell's column and one in its row. Members beginning in both (first), in the column
    // only, in the row only: each member pairs with the later members of the classes that complete it.
    // In a crowded cell most members may meet at one corner of a clean star, the hub (the middle of a
    // fan): pairs of those need no test, so each of them pairs only with the members off the hub.
    constexpr std::uint32_t crowded = 32;
    enum Partners : std::uint8_t { beginFirst, beginInRow, beginInColumn, anyMember };
    std::vector<std::uint32_t> partners[2][4];  // [off the hub only][Partners]: positions, in order
    std::vector<std::uint8_t> kind;              // bit 1: begins in the cell's column, bit 2: in its row
    std::vector<std::uint8_t> onHub;
    for (std::int64_t y = 0; y < columnsY; ++y) {
        for (std::int64_t x = 0; x < columnsX; ++x) {
            const auto cellIndex = static_cast<std::size_t>(y * columnsX + x);
            const std::uint32_t from = start[cellIndex];
            const std::uint32_t to = start[cellIndex + 1];
            if (to - from < 2) {
                continue;
            }
            // The hub: the corner that most members name as theirs, where it is most of them.
            std::uint32_t hub = noColumn;
            if (to - from > crowded) {
                std::uint32_t votes = 0;
                for (std::uint32_t i = from; i < to; ++i) {
                    const std::uint32_t named = stars.hub[members[i]];
                    if (votes == 0) {
                        hub = named;
                        votes = 1;
                    } else {
                        votes = named == hub ? votes + 1 : votes - 1;
                    }
                }
            }
            for (auto& lists : partners) {
                for (std::vector<std::uint32_t>& list : lists) {
                    list.clear();
                }
            }
            kind.assign(to - from, 0);
            onHub.assign(to - from, 0);
            for (std::uint32_t i = from; i < to; ++i) {
                const Box& box = boxes[members[i]];
                const auto k = static_cast<std::uint8_t>((cellX(box.minX) == x ? 1 : 0) | (cellY(box.minY) == y ? 2 : 0));
                kind[i - from] = k;
                onHub[i - from] = hub != noColumn && stars.hub[members[i]] == hub ? 1 : 0;
                const std::size_t lists = hub == noColumn || onHub[i - from] != 0 ? 1 : 2;
                for (std::size_t offHub = 0; offHub < lists; ++offHub) {
                    std::vector<std::uint32_t>(&into)[4] = partners[offHub];
                    into[anyMember].push_back(i);
                    if (k == 3) {
                        into[beginFirst].push_back(i);
                    }
                    if (k == 3 || k == 2) {
                        into[beginInRow].push_back(i);
                    }
                    if (k == 3 || k == 1) {
                        into[beginInColumn].push_back(i);
                    }
                }
            }
            for (std::uint32_t i = from; i < to; ++i) {
                const std::uint8_t k = kind[i - from];
                const Partners which = k == 3 ? anyMember : k == 1 ? beginInRow : k == 2 ? beginInColumn : beginFirst;
                const std::vector<std::uint32_t>& of = partners[onHub[i - from]][which];
                for (auto it = std::upper_bound(of.begin(), of.end(), i); it != of.end(); ++it) {
                    const std::uint32_t p = members[i];
                    const std::uint32_t q = members[*it];
                    const Box& bp = boxes[p];
                    const Box& bq = boxes[q];
                    if (bp.maxX < bq.minX || bq.maxX < bp.minX || bp.maxY < bq.minY || bq.maxY < bp.minY) {
                        continue;
                    }
                    if (neighboursAcrossAnEdge(b.columns[p], b.columns[q]) ||
                        apartAtACleanStar(stars, b.columns[p], p, b.columns[q], q)) {
                        continue;
                    }
                    if (interiorsMeet(b, b.columns[p], b.columns[q])) {
                        needKernel(a, p, KernelReason::overlap);
                        needKernel(a, q, KernelReason::overlap);
                        joinSets(a.sets, p, q);
                        a.overlaps.emplace_back(p, q);
                    } else {
                        recordTouches(b, a, p, q);
                        recordTouches(b, a, q, p);
                    }
                }
            }
        }
    }
}

// --- Edges meeting edges ---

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

// Edges between the same two vertices: one each way is an inner edge (or a step between columns of
// other heights); anything else is a footprint over another.
void meetEdges(DirectBody& b, Analysis& a, std::vector<std::uint32_t>& lone) {
    const std::size_t n = b.columns.size();
    struct Key {
        std::uint64_t ends;
        std::uint32_t edge;
    };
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
            keys.push_back({(std::uint64_t{std::min(p, q)} << 32) | std::max(p, q), edge});
        }
    }
    std::sort(keys.begin(), keys.end(),
              [](const Key& p, const Key& q) { return p.ends != q.ends ? p.ends < q.ends : p.edge < q.edge; });
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t j = i + 1;
        while (j < keys.size() && keys[j].ends == keys[i].ends) {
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
            for (std::size_t e = i; e < j; ++e) {
                needKernel(a, keys[e].edge / 3, KernelReason::overlap);
                joinSets(a.sets, keys[e].edge / 3, keys[i].edge / 3);
            }
        }
        i = j;
    }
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

// --- Bodies and the kernel's groups ---

// The columns that touch one of the columns from in the plan, marked in touched: those that share a
// corner with it, whose corner lies on its edge or its on theirs, and whose footprint overlaps its own.
// Each vertex is visited once, so a corner that many columns share costs their number, not their pairs.
// Around a crowded closed star a column touches only its two neighbours there: the others meet it at
// that one point alone, at the same height, with the star's footprints between them all the way round,
// so a face over the rim of a fan does not draw the whole fan into the union.
constexpr std::uint32_t crowdedStar = 32;

void markContacts(const DirectBody& b, const Analysis& a, const Stars& stars, const std::vector<bool>& from,
                  std::vector<bool>& touched) {
    const std::size_t n = b.columns.size();
    const std::vector<std::uint32_t>& firstAt = stars.firstAt;
    const std::size_t vertices = b.vertexX.size();
    // The columns at each vertex, and the vertices where a column of from stands.
    std::vector<std::uint32_t> at(firstAt[vertices]);
    std::vector<std::uint32_t> filled(firstAt.begin(), firstAt.end() - 1);
    std::vector<std::uint8_t> reached(vertices, 0);
    auto crowdedAndClosed = [&](std::uint32_t v) {
        return stars.closed[v] != 0 && firstAt[v + 1] - firstAt[v] > crowdedStar;
    };
    for (std::size_t c = 0; c < n; ++c) {
        if (a.dropped[c]) {
            continue;
        }
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t v = b.columns[c].vertex[k];
            at[filled[v]++] = static_cast<std::uint32_t>(c);
            if (!from[c]) {
                continue;
            }
            if (crowdedAndClosed(v)) {
                touched[stars.before[3 * c + k]] = true;
                touched[stars.after[3 * c + k]] = true;
            } else {
                reached[v] = 1;
            }
        }
    }
    std::vector<std::uint8_t> everyone(vertices, 0);  // every column at the vertex marked
    auto markAll = [&](std::uint32_t v) {
        if (everyone[v] == 0) {
            everyone[v] = 1;
            for (std::uint32_t i = firstAt[v]; i < firstAt[v + 1]; ++i) {
                touched[at[i]] = true;
            }
        }
    };
    for (std::uint32_t v = 0; v < vertices; ++v) {
        if (reached[v] != 0) {
            markAll(v);
        }
    }
    // A corner inside an edge: the edge's column touches every column at the corner.
    std::vector<std::uint8_t> fromAt(vertices, 0);
    for (std::size_t c = 0; c < n; ++c) {
        if (!a.dropped[c] && from[c]) {
            for (const std::uint32_t v : b.columns[c].vertex) {
                fromAt[v] = 1;
            }
        }
    }
    for (const Analysis::Touch& t : a.touches) {
        if (from[t.edge / 3]) {
            markAll(t.vertex);
        }
        if (fromAt[t.vertex] != 0) {
            touched[t.edge / 3] = true;
        }
    }
    for (const auto& overlap : a.overlaps) {
        if (from[overlap.first]) {
            touched[overlap.second] = true;
        }
        if (from[overlap.second]) {
            touched[overlap.first] = true;
        }
    }
}

// A set of columns that holds one the kernel must build goes to the kernel whole, where it is small. In a
// larger one the kernel unites only those columns and the ones they touch (the ring), and also builds the
// columns that touch the ring, so that its union meets the direct body there exactly as the direct body
// would meet itself: those columns' part of the union is left out, and the direct body builds them.
void sortIntoBodies(const BodySolids& solids, DirectBody& b, Analysis& a, std::size_t largestWholeGroup) {
    const std::size_t n = b.columns.size();
    const bool allToKernel = !solids.offGridFaces.empty();
    std::vector<std::uint32_t> size(n, 0);
    std::vector<bool> tainted(n, false);
    for (std::size_t c = 0; c < n; ++c) {
        if (a.dropped[c]) {
            continue;
        }
        const std::uint32_t root = findSet(a.sets, static_cast<std::uint32_t>(c));
        ++size[root];
        if (a.kernel[c] != KernelReason::none || allToKernel) {
            tainted[root] = true;
        }
    }
    // The ring's levels in large sets: 0 the columns the kernel must build, 1 those they touch, 2 those
    // that touch the ring.
    constexpr std::uint8_t outside = 3;
    std::vector<std::uint8_t> level(n, outside);
    bool anyLocal = false;
    for (std::size_t c = 0; c < n; ++c) {
        if (!a.dropped[c] && !allToKernel && a.kernel[c] != KernelReason::none &&
            size[findSet(a.sets, static_cast<std::uint32_t>(c))] > largestWholeGroup) {
            level[c] = 0;
            anyLocal = true;
        }
    }
    if (anyLocal) {
        const Stars stars = starsOf(b, a, true);
        for (std::uint8_t step = 1; step <= 2; ++step) {
            std::vector<bool> from(n, false);
            for (std::size_t c = 0; c < n; ++c) {
                from[c] = level[c] == step - 1;
            }
            std::vector<bool> touched(n, false);
            markContacts(b, a, stars, from, touched);
            for (std::size_t c = 0; c < n; ++c) {
                if (touched[c] && level[c] == outside) {
                    level[c] = step;
                }
            }
        }
    }
    std::vector<std::uint32_t> group(n, noColumn);
    b.built.assign(n, false);
    for (std::size_t c = 0; c < n; ++c) {
        if (a.dropped[c]) {
            continue;
        }
        const std::uint32_t root = findSet(a.sets, static_cast<std::uint32_t>(c));
        const bool local = tainted[root] && size[root] > largestWholeGroup && !allToKernel;
        const bool inKernel = local ? level[c] != outside : tainted[root];
        b.built[c] = !inKernel || (local && level[c] == 2);
        if (!inKernel) {
            continue;
        }
        if (allToKernel && b.kernelGroups.empty()) {
            b.kernelGroups.emplace_back();
        }
        // One group per set, or per connected part of a set's ring, which the sets' root stands for.
        if (!allToKernel && group[root] == noColumn) {
            b.kernelGroups.emplace_back();
            b.kernelGroups.back().joined = local;
            group[root] = static_cast<std::uint32_t>(b.kernelGroups.size() - 1);
        }
        KernelGroup& to = b.kernelGroups[allToKernel ? 0 : group[root]];
        const std::uint64_t face = solids.columnFaces[c];
        const std::int32_t other = solids.columnOther[c];
        to.blocks.push_back(other >= 0 ? solids.otherBlocks[static_cast<std::size_t>(other)]
                                       : blockOf(b.columns[c], b.vertexX, b.vertexY));
        to.faces.push_back(face);
        to.columns.push_back(static_cast<std::uint32_t>(c));
        to.keep.push_back(local && level[c] == 2 ? 0 : 1);
        if (a.kernel[c] != KernelReason::none) {
            ++to.needing;
            if (to.reason == KernelReason::none) {
                to.reason = a.kernel[c];
                to.firstFace = face;
            }
        }
    }
    if (allToKernel) {
        if (b.kernelGroups.empty()) {
            b.kernelGroups.emplace_back();
        }
        KernelGroup& to = b.kernelGroups[0];
        for (std::size_t i = 0; i < solids.offGridFaces.size(); ++i) {
            to.blocks.push_back(solids.otherBlocks[static_cast<std::size_t>(solids.offGridOther[i])]);
            to.faces.push_back(solids.offGridFaces[i]);
            to.columns.push_back(noColumn);
            to.keep.push_back(1);
        }
        to.reason = KernelReason::offGrid;
        to.firstFace = solids.offGridFaces.front();
        to.needing += solids.offGridFaces.size();
    }
    for (KernelGroup& g : b.kernelGroups) {
        if (g.reason == KernelReason::none) {
            g.reason = KernelReason::touchesOthers;
            g.firstFace = g.faces.front();
        }
    }
    // The direct body's separate solids: built columns that share a stretch of an edge, numbered in the
    // order of their first faces.
    Sets built;
    built.parent.assign(n, 0);
    std::iota(built.parent.begin(), built.parent.end(), 0u);
    for (std::uint32_t edge = 0; edge < 3 * n; ++edge) {
        const std::uint32_t c = edge / 3;
        if (!b.built[c]) {
            continue;
        }
        if (b.across[edge] < n && b.built[b.across[edge]]) {
            joinSets(built, c, b.across[edge]);
        } else if (b.across[edge] == cutEdge) {
            for (std::uint32_t p = b.firstPiece[edge]; p < b.firstPiece[edge + 1]; ++p) {
                if (b.pieces[p].across != noColumn && b.built[b.pieces[p].across]) {
                    joinSets(built, c, b.pieces[p].across);
                }
            }
        }
    }
    std::vector<std::uint32_t> bodyOfRoot(n, noColumn);
    b.body.assign(n, noColumn);
    for (std::uint32_t c = 0; c < n; ++c) {
        if (!b.built[c]) {
            continue;
        }
        const std::uint32_t root = findSet(built, c);
        if (bodyOfRoot[root] == noColumn) {
            bodyOfRoot[root] = static_cast<std::uint32_t>(b.bodies++);
        }
        b.body[c] = bodyOfRoot[root];
    }
}

template <typename T>
void releaseAll(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

// Without a union every solid stands by itself: each column is its own body, and each solid of another
// shape the kernel's to build alone.
void keepApart(const BodySolids& solids, DirectBody& b, const Analysis& a) {
    const std::size_t n = b.columns.size();
    b.body.assign(n, noColumn);
    b.built.assign(n, false);
    auto toKernel = [&b](const FaceBlock& block, std::uint64_t face, KernelReason reason) {
        KernelGroup group;
        group.blocks.push_back(block);
        group.faces.push_back(face);
        group.firstFace = face;
        group.reason = reason;
        b.kernelGroups.push_back(std::move(group));
    };
    for (std::size_t c = 0; c < n; ++c) {
        if (a.kernel[c] != KernelReason::none) {
            const std::int32_t other = solids.columnOther[c];
            toKernel(other >= 0 ? solids.otherBlocks[static_cast<std::size_t>(other)]
                                : blockOf(b.columns[c], b.vertexX, b.vertexY),
                     solids.columnFaces[c], a.kernel[c]);
        } else {
            b.body[c] = static_cast<std::uint32_t>(b.bodies++);
            b.built[c] = true;
        }
    }
    // Every edge one piece with a wall, on a line of its own.
    b.firstPiece.assign(3 * n + 1, 0);
    for (std::uint32_t edge = 0; edge < 3 * n; ++edge) {
        b.firstPiece[edge] = static_cast<std::uint32_t>(b.pieces.size());
        if (b.built[edge / 3]) {
            b.across[edge] = cutEdge;
            b.pieces.push_back({edge, edgeStart(b, edge), edgeEnd(b, edge), noColumn, edge});
        }
    }
    b.firstPiece[3 * n] = static_cast<std::uint32_t>(b.pieces.size());
    for (std::size_t i = 0; i < solids.offGridFaces.size(); ++i) {
        toKernel(solids.otherBlocks[static_cast<std::size_t>(solids.offGridOther[i])], solids.offGridFaces[i],
                 KernelReason::offGrid);
    }
}

}  // namespace

FaceBlock blockOf(const BodyColumn& column, const std::vector<std::int64_t>& vertexX,
                  const std::vector<std::int64_t>& vertexY) {
    FaceBlock block;
    block.grid.onGrid = true;
    for (std::size_t i = 0; i < 3; ++i) {
        // The block's corner i, where the body turned the corners counter-clockwise.
        const std::size_t k = column.swapped != 0 && i != 0 ? 3 - i : i;
        const std::int64_t x = vertexX[column.vertex[k]];
        const std::int64_t y = vertexY[column.vertex[k]];
        block.grid.outline[i] = {x, y, column.zBase};
        block.grid.plane[0][i] = {x, y, column.top[k]};
        block.grid.plane[1][i] = {x, y, bottomOf(column, k)};
    }
    const GridPoint third = block.grid.outline[2];
    block.grid.height = column.height;
    block.grid.keep[0] = {third.x, third.y, column.zBase};
    block.grid.keep[1] = {third.x, third.y, column.keepAbove};
    block.sliceCount = column.thickness != 0 ? 2 : 1;
    return block;
}

const char* kernelReasonText(KernelReason reason) {
    switch (reason) {
    case KernelReason::none: return "";
    case KernelReason::otherShape: return "its solid is not a column standing on the base";
    case KernelReason::offGrid: return "its numbers are not all whole ten-thousandths";
    case KernelReason::overlap: return "its footprint overlaps another face's";
    case KernelReason::unequalColumns: return "it meets a neighbour along an edge at other heights";
    case KernelReason::touchesOthers: return "it adjoins faces that need the kernel";
    }
    return "";
}

void addSolid(BodySolids& solids, const FaceBlock& block, std::uint64_t faceNumber) {
    Column column{};
    std::int32_t other = -1;
    if (!columnOf(block, column)) {
        solids.otherBlocks.push_back(block);
        other = static_cast<std::int32_t>(solids.otherBlocks.size() - 1);
        if (!block.grid.onGrid) {
            solids.offGridFaces.push_back(faceNumber);
            solids.offGridOther.push_back(other);
            return;
        }
        // Its footprint alone, for finding what it touches.
        for (std::size_t k = 0; k < 3; ++k) {
            column.x[k] = block.grid.outline[k].x;
            column.y[k] = block.grid.outline[k].y;
        }
    }
    BodyColumn to{};
    for (std::size_t k = 0; k < 3; ++k) {
        to.vertex[k] = vertexAt(solids, column.x[k], column.y[k]);
        to.top[k] = column.top[k];
    }
    if (turnOf(solids, to.vertex) < 0) {
        std::swap(to.vertex[1], to.vertex[2]);
        std::swap(to.top[1], to.top[2]);
        to.swapped = 1;
    }
    to.zBase = column.zBase;
    to.thickness = column.thickness;
    to.height = column.height;
    to.keepAbove = column.keepAbove;
    solids.columns.push_back(to);
    solids.columnFaces.push_back(faceNumber);
    solids.columnOther.push_back(other);
}

std::uint32_t vertexAtPoint(const DirectBody& body, std::int64_t x, std::int64_t y) {
    if (body.vertexTable.empty()) {
        return noColumn;
    }
    const std::size_t mask = body.vertexTable.size() - 1;
    for (std::size_t slot = slotOf(x, y, mask);; slot = (slot + 1) & mask) {
        const std::uint32_t held = body.vertexTable[slot];
        if (held == 0) {
            return noColumn;
        }
        if (body.vertexX[held - 1] == x && body.vertexY[held - 1] == y) {
            return held - 1;
        }
    }
}

void mergeSolids(BodySolids& into, BodySolids& from, std::uint64_t faceOffset) {
    std::vector<std::uint32_t> renumbered(from.vertexX.size());
    for (std::size_t v = 0; v < from.vertexX.size(); ++v) {
        renumbered[v] = vertexAt(into, from.vertexX[v], from.vertexY[v]);
    }
    const auto others = static_cast<std::int32_t>(into.otherBlocks.size());
    into.columns.reserve(into.columns.size() + from.columns.size());
    for (std::size_t c = 0; c < from.columns.size(); ++c) {
        BodyColumn column = from.columns[c];
        for (std::uint32_t& v : column.vertex) {
            v = renumbered[v];
        }
        into.columns.push_back(column);
        into.columnFaces.push_back(from.columnFaces[c] + faceOffset);
        into.columnOther.push_back(from.columnOther[c] < 0 ? -1 : from.columnOther[c] + others);
    }
    into.otherBlocks.insert(into.otherBlocks.end(), from.otherBlocks.begin(), from.otherBlocks.end());
    for (std::size_t i = 0; i < from.offGridFaces.size(); ++i) {
        into.offGridFaces.push_back(from.offGridFaces[i] + faceOffset);
        into.offGridOther.push_back(from.offGridOther[i] + others);
    }
    releaseAll(from.vertexX);
    releaseAll(from.vertexY);
    releaseAll(from.vertexTable);
    releaseAll(from.columns);
    releaseAll(from.columnFaces);
    releaseAll(from.columnOther);
    releaseAll(from.otherBlocks);
    releaseAll(from.offGridFaces);
    releaseAll(from.offGridOther);
}

void analyseBody(BodySolids& solids, DirectBody& body, bool separate, std::size_t largestWholeGroup) {
    const std::size_t n = solids.columns.size();
    Analysis a;
    a.sets.parent.assign(n, 0);
    std::iota(a.sets.parent.begin(), a.sets.parent.end(), 0u);
    a.kernel.assign(n, KernelReason::none);
    a.dropped.assign(n, false);
    markOtherShapes(solids, a);
    body.vertexX.swap(solids.vertexX);
    body.vertexY.swap(solids.vertexY);
    body.vertexTable.swap(solids.vertexTable);
    body.columns.swap(solids.columns);
    body.across.assign(3 * n, noColumn);
    if (separate) {
        keepApart(solids, body, a);
        body.separate = true;
    } else {
        dropRepeats(body, a);
        std::vector<std::uint32_t> lone;
        meetEdges(body, a, lone);
        findOverlaps(body, a);
        cutLoneEdges(body, a, lone);
        sortIntoBodies(solids, body, a, largestWholeGroup);
    }
    releaseAll(solids.columnFaces);
    releaseAll(solids.columnOther);
    releaseAll(solids.otherBlocks);
    releaseAll(solids.offGridFaces);
    releaseAll(solids.offGridOther);
}

}  // namespace m2s::replay
