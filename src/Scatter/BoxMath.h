#pragma once

// Box tests shared by the box index's grid and its hierarchies: for boxes
// known to be proper (no NaN, minimum not above maximum) the overlap test
// needs only two comparisons per axis.

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Scatter/BoxStore.h"

namespace Nimbal::boxes {

inline AlignedBox unite(const AlignedBox& a, const AlignedBox& b) {
    return {Pos(std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::min(a.min.z, b.min.z)),
            Pos(std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y), std::max(a.max.z, b.max.z))};
}

// Whether two boxes that are known to be proper (no NaN, minimum not above
// maximum) overlap: then the four comparisons of AlignedBox::overlaps come
// down to two per axis.
inline bool touches(const AlignedBox& a, const AlignedBox& b) {
    return (a.min.x <= b.max.x) & (b.min.x <= a.max.x) & (a.min.y <= b.max.y) & (b.min.y <= a.max.y) &
           (a.min.z <= b.max.z) & (b.min.z <= a.max.z);
}

// Whether any of n proper boxes touches the proper box q. With SSE2 a box is
// tested by two loads that cover it, [min.x min.y min.z max.x] and
// [min.z max.x max.y max.z], each against q's bounds in three lanes; the
// fourth lane holds an infinity that no proper bound is beyond.
struct TouchQuery {
#if defined(__SSE2__)
    __m128 upper, lower;
    explicit TouchQuery(const AlignedBox& q)
        : upper(_mm_setr_ps(q.max.x, q.max.y, q.max.z, INFINITY)),
          lower(_mm_setr_ps(-INFINITY, q.min.x, q.min.y, q.min.z)) {}
    // The lanes in which box b keeps within q's bounds: 0xF when it touches.
    int lanes(const AlignedBox& b) const {
        const float* f = &b.min.x;
        return _mm_movemask_ps(
            _mm_and_ps(_mm_cmple_ps(_mm_loadu_ps(f), upper), _mm_cmpge_ps(_mm_loadu_ps(f + 2), lower)));
    }
    bool touchesAny(const AlignedBox* boxes, int32_t n) const {
        int32_t k = 0;
        // Two boxes a step, with one branch for both.
        for (; k + 2 <= n; k += 2)
            if (int(lanes(boxes[k]) == 0xF) | int(lanes(boxes[k + 1]) == 0xF)) return true;
        return k < n && lanes(boxes[k]) == 0xF;
    }
#else
    AlignedBox q;
    explicit TouchQuery(const AlignedBox& box) : q(box) {}
    bool touchesAny(const AlignedBox* boxes, int32_t n) const {
        for (int32_t k = 0; k < n; ++k)
            if (touches(boxes[k], q)) return true;
        return false;
    }
#endif
};
static_assert(sizeof(AlignedBox) == 6 * sizeof(float));

inline bool isProper(const AlignedBox& b) { return b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z; }

}  // namespace Nimbal::boxes
