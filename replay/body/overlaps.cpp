// The contacts between footprints: faces written twice (built once where they are alike, overlapping
// where their heights differ), footprints whose interiors meet (a grid of cells over the plan, each pair
// of footprints in a cell tested by separating lines, the pairs around a clean star's corner skipped),
// and corners that lie inside another footprint's edge (a T-vertex, or a touch).
//
// Input: the body's columns and plan vertices. Output: in the analysis, the dropped repeats, the
// overlapping pairs (and their columns marked for the kernel's groups), and the touches.
#include "body_analysis.hpp"

#include "buckets.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <numeric>

namespace m2s::replay {
namespace {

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

// Whether two slabs lie apart in height, the lower one's highest top under the upper one's lowest bottom:
// their solids then do not meet, wherever their footprints do, and each is built as if alone.
bool apartInHeight(const Analysis& a, const BodyColumn& p, std::uint32_t pIndex, const BodyColumn& q,
                   std::uint32_t qIndex) {
    if (p.thickness <= 0 || q.thickness <= 0 || !plainColumn(a, pIndex) || !plainColumn(a, qIndex)) {
        return false;
    }
    auto under = [](const BodyColumn& low, const BodyColumn& high) {
        const std::int64_t top = std::max({low.top[0], low.top[1], low.top[2]});
        const std::int64_t bottom = std::min({bottomOf(high, 0), bottomOf(high, 1), bottomOf(high, 2)});
        return top < bottom;
    };
    return under(p, q) || under(q, p);
}

// Whether the interiors of two footprints meet: two convex polygons whose interiors are apart are
// separated along the normal of one of their edges, where they meet at most in a point.
bool interiorsMeet(const DirectBody& b, const BodyColumn& p, const BodyColumn& q) {
    const BodyColumn* both[2] = {&p, &q};
    for (const BodyColumn* owner : both) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t from = owner->vertex[k];
            const std::uint32_t to = owner->vertex[(k + 1) % 3];
            const std::int64_t fromX = b.vertexX[from];
            const std::int64_t fromY = b.vertexY[from];
            const std::int64_t edgeX = b.vertexX[to] - fromX;
            const std::int64_t edgeY = b.vertexY[to] - fromY;
            Wide low[2];
            Wide high[2];
            for (std::size_t s = 0; s < 2; ++s) {
                for (std::size_t i = 0; i < 3; ++i) {
                    const std::uint32_t v = both[s]->vertex[i];
                    // Along the edge's normal, measured from its start: two footprints near each other
                    // give short sides, which the cross product multiplies in 64 bits.
                    const Wide along = cross(b.vertexX[v] - fromX, b.vertexY[v] - fromY, edgeX, edgeY);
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

}  // namespace

Stars starsOf(const DirectBody& b, const Analysis& a, bool neighbours, std::uint32_t crowded) {
    const std::size_t n = b.columns.size();
    Stars stars;
    stars.clean.assign(b.vertexX.size(), 1);
    stars.sharedRay.assign(3 * n, 0);
    if (neighbours) {
        stars.closed.assign(b.vertexX.size(), 0);
        stars.before.assign(3 * n, noColumn);
        stars.after.assign(3 * n, noColumn);
    }
    for (std::size_t c = 0; c < n; ++c) {
        const std::uint32_t (&corner)[3] = b.columns[c].vertex;
        if (!a.dropped[c] && orientation(b, corner[0], corner[1], corner[2]) == 0) {
            for (const std::uint32_t v : corner) {
                stars.clean[v] = 0;  // a footprint without area spans no wedge
            }
        }
    }
    // The columns' corners at each vertex, as column * 3 + corner.
    Buckets cornersAt = bucketsOf(b.vertexX.size(), [&](auto add) {
        for (std::size_t c = 0; c < n; ++c) {
            if (!a.dropped[c]) {
                for (std::uint32_t k = 0; k < 3; ++k) {
                    add(b.columns[c].vertex[k], static_cast<std::uint32_t>(3 * c + k));
                }
            }
        }
    });
    const std::vector<std::uint32_t>& firstAt = cornersAt.first;
    std::vector<std::uint32_t>& corners = cornersAt.items;  // sorted around each vertex below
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
        if (count < 2 || count <= crowded || stars.clean[v] == 0) {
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
            const bool sameStart =
                fromStart == 0 && product(start.dx, nextStart.dx) + product(start.dy, nextStart.dy) > 0;
            if (sameStart || (fromStart > 0 && toEnd > 0)) {
                stars.clean[v] = 0;
                break;
            }
            const bool alongEnd = toEnd == 0 && product(end.dx, nextStart.dx) + product(end.dy, nextStart.dy) > 0;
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
        stars.firstAt = std::move(cornersAt.first);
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

namespace {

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


}  // namespace

// Columns over the same three vertices with the same heights are one solid written twice: it is built
// once. Over the same vertices at other heights they overlap; where only two stand there and one lies
// within the other (its top nowhere above the other's, its bottom nowhere below), the inner one adds
// nothing to the union and is left out, as where a later survey of raised ground lies over an earlier one.
bool dropRepeats(DirectBody& b, Analysis& a) {
    const std::size_t n = b.columns.size();
    struct Key {
        std::uint32_t v[3];
        std::uint32_t column;
    };
    // Columns already left out (buried under others) take no part.
    std::vector<Key> keys;
    keys.reserve(n);
    for (std::size_t c = 0; c < n; ++c) {
        if (a.dropped[c]) {
            continue;
        }
        Key& key = keys.emplace_back();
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
            const std::size_t j = cornerIn(cq, cp.vertex[i]);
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
            const std::size_t j = cornerIn(cq, cp.vertex[i]);
            if (cp.top[i] > cq.top[j] || bottomOf(cp, i) < bottomOf(cq, j)) {
                return false;
            }
        }
        return true;
    };
    const std::size_t live = keys.size();
    bool any = false;
    for (std::size_t i = 1; i < live; ++i) {
        if (!std::equal(keys[i].v, keys[i].v + 3, keys[i - 1].v)) {
            continue;
        }
        any = true;
        // keys[i - 1] is the first of its run or itself dropped for the first.
        std::size_t first = i - 1;
        while (a.dropped[keys[first].column]) {
            --first;
        }
        const std::uint32_t kept = keys[first].column;
        const std::uint32_t repeat = keys[i].column;
        const bool columns = a.kernel[kept] == KernelReason::none && a.kernel[repeat] == KernelReason::none;
        const bool onlyTwo = first + 1 == i && (first == 0 || !std::equal(keys[i].v, keys[i].v + 3, keys[first - 1].v)) &&
                             (i + 1 == live || !std::equal(keys[i].v, keys[i].v + 3, keys[i + 1].v));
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
    return any;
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
    // The boxes' areas summed exactly: each below 2^84, fewer than 2^32 of them.
    Wide boxArea = 0;
    for (std::uint32_t c : live) {
        boxes[c] = boxOf(b, b.columns[c]);
        boxArea += product(boxes[c].maxX - boxes[c].minX + 1, boxes[c].maxY - boxes[c].minY + 1);
        all.minX = std::min(all.minX, boxes[c].minX);
        all.minY = std::min(all.minY, boxes[c].minY);
        all.maxX = std::max(all.maxX, boxes[c].maxX);
        all.maxY = std::max(all.maxY, boxes[c].maxY);
    }
    // About one cell per footprint, square, over the whole plan; but no smaller than a quarter of the
    // footprints' mean box, so that long thin footprints (a fan's) are listed in a few cells each and the
    // grid's entries stay about as many as the footprints.
    // (The side only sizes the grid: any side finds the same pairs.)
    const double width = static_cast<double>(all.maxX - all.minX) + 1;
    const double height = static_cast<double>(all.maxY - all.minY) + 1;
    const auto footprints = static_cast<double>(live.size());
    double side = std::sqrt(width * height / footprints);
    side = std::max(side, std::sqrt(nearestDouble(boxArea) / (4.0 * footprints)));
    side = std::max(side, std::max(width, height) / 4096.0);
    const auto cell = static_cast<std::int64_t>(std::max(1.0, std::ceil(side)));
    const std::int64_t columnsX = (all.maxX - all.minX) / cell + 1;
    const std::int64_t columnsY = (all.maxY - all.minY) / cell + 1;
    auto cellX = [&](std::int64_t x) { return (x - all.minX) / cell; };
    auto cellY = [&](std::int64_t y) { return (y - all.minY) / cell; };

    const Buckets cells = bucketsOf(static_cast<std::size_t>(columnsX * columnsY), [&](auto add) {
        for (std::uint32_t c : live) {
            for (std::int64_t y = cellY(boxes[c].minY); y <= cellY(boxes[c].maxY); ++y) {
                for (std::int64_t x = cellX(boxes[c].minX); x <= cellX(boxes[c].maxX); ++x) {
                    add(static_cast<std::size_t>(y * columnsX + x), c);
                }
            }
        }
    });
    const std::vector<std::uint32_t>& start = cells.first;
    const std::vector<std::uint32_t>& members = cells.items;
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
                    if (apartInHeight(a, b.columns[p], p, b.columns[q], q)) {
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

// The contacts again once some columns are left out, from those found with them: no pair comes to overlap
// that did not, so the overlaps are the live ones of before, and so are the touches on the edges that were
// cut before. An edge cut only now (its neighbour left out) can be touched only by a corner of a column
// that overlaps it or its old neighbour: a corner inside an edge between two footprints lies in one of
// them. False where an edge's neighbours cannot be told from before; findOverlaps then finds them anew.
bool findOverlapsAgain(const DirectBody& b, Analysis& a, const ContactsBefore& before) {
    const std::size_t n = b.columns.size();
    for (std::uint32_t edge = 0; edge < 3 * n; ++edge) {
        if (!a.dropped[edge / 3] && b.across[edge] == cutEdge && before.across[edge] != cutEdge &&
            before.across[edge] >= n) {
            return false;  // it met several edges between the same corners
        }
    }
    std::vector<std::uint8_t> liveAt(b.vertexX.size(), 0);
    for (std::size_t c = 0; c < n; ++c) {
        if (!a.dropped[c]) {
            for (const std::uint32_t v : b.columns[c].vertex) {
                liveAt[v] = 1;
            }
        }
    }
    for (const auto& [p, q] : before.overlaps) {
        if (!a.dropped[p] && !a.dropped[q]) {
            needKernel(a, p, KernelReason::overlap);
            needKernel(a, q, KernelReason::overlap);
            joinSets(a.sets, p, q);
            a.overlaps.emplace_back(p, q);
        }
    }
    for (const Analysis::Touch& t : before.touches) {
        if (!a.dropped[t.edge / 3] && liveAt[t.vertex] != 0 && b.across[t.edge] == cutEdge) {
            a.touches.push_back(t);
        }
    }
    const Buckets partners = bucketsOf(n, [&](auto add) {
        for (const auto& [p, q] : before.overlaps) {
            add(p, q);
            add(q, p);
        }
    });
    const std::size_t kept = a.touches.size();
    for (std::uint32_t edge = 0; edge < 3 * n; ++edge) {
        const std::uint32_t p = edge / 3;
        if (a.dropped[p] || b.across[edge] != cutEdge || before.across[edge] == cutEdge) {
            continue;
        }
        const std::uint32_t from = edgeStart(b, edge);
        const std::uint32_t to = edgeEnd(b, edge);
        for (const std::uint32_t side : {p, before.across[edge]}) {
            for (std::uint32_t i = partners.first[side]; i < partners.first[side + 1]; ++i) {
                const std::uint32_t r = partners.items[i];
                if (r == p || a.dropped[r]) {
                    continue;
                }
                for (const std::uint32_t v : b.columns[r].vertex) {
                    if (insideEdge(b, from, to, v)) {
                        a.touches.push_back({edge, v});
                    }
                }
            }
        }
    }
    std::sort(a.touches.begin() + static_cast<std::ptrdiff_t>(kept), a.touches.end(),
              [](const Analysis::Touch& x, const Analysis::Touch& y) {
                  return x.edge != y.edge ? x.edge < y.edge : x.vertex < y.vertex;
              });
    a.touches.erase(std::unique(a.touches.begin() + static_cast<std::ptrdiff_t>(kept), a.touches.end(),
                                [](const Analysis::Touch& x, const Analysis::Touch& y) {
                                    return x.edge == y.edge && x.vertex == y.vertex;
                                }),
                    a.touches.end());
    return true;
}

}  // namespace m2s::replay
