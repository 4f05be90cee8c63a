/*
 * Reduces a closed outline in two stages: a forward scan using `out` as a stack, then a loop
 * trimming both ends across the wrap.
 */
#include "outline_points.h"

#include <cstring>

namespace pixoran {

namespace {

bool StraightThrough(GridPoint a, GridPoint b, GridPoint c) {
    // Equal neighbours must be gone already, since a zero step counts as negative. With equal x, y
    // values 0, 5, 9 match; 0, 5, 2 reverse, so b stays.
    if (a.x == b.x && b.x == c.x) return (int64_t{b.y} - a.y > 0) == (int64_t{c.y} - b.y > 0);
    if (a.y == b.y && b.y == c.y) return (int64_t{b.x} - a.x > 0) == (int64_t{c.x} - b.x > 0);
    return false;
}

}  // namespace

int32_t SimplifyOutline(const GridPoint* points, int32_t count, GridPoint* out) {
    int32_t m = 0;
    for (int32_t i = 0; i < count; ++i) {
        const GridPoint p = points[i];
        if (m > 0 && out[m - 1] == p) continue;
        while (m >= 2 && StraightThrough(out[m - 2], out[m - 1], p)) --m;
        if (m > 0 && out[m - 1] == p) continue;
        out[m++] = p;
    }
    // The seam: the wrap from the last point to the first.
    int32_t first = 0;
    bool changed = true;
    while (changed && m - first >= 3) {
        changed = false;
        // Tested first so that the direction tests below never see a zero-length closing step.
        if (out[m - 1] == out[first]) {
            --m;
            changed = true;
        } else if (StraightThrough(out[m - 2], out[m - 1], out[first])) {
            --m;
            changed = true;
        } else if (StraightThrough(out[m - 1], out[first], out[first + 1])) {
            ++first;
            changed = true;
        }
    }
    // The kept range can overlap its destination, hence memmove.
    if (first > 0)
        std::memmove(out, out + first, sizeof(GridPoint) * static_cast<size_t>(m - first));
    return m - first;
}

}  // namespace pixoran
