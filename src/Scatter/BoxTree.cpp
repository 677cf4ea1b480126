#include "Scatter/BoxTree.h"

#include <algorithm>
#include <cmath>

#include "Scatter/BoxMath.h"
#include "core-interface/Exception.h"

namespace Nimbal {

using boxes::isProper;
using boxes::touches;
using boxes::TouchQuery;
using boxes::unite;

namespace {

// How much a child's bounds would grow by taking a box: volume first; flat
// and point boxes grow no volume, so surface, then edge length settle ties.
struct Growth {
    float dx, dy, dz;  // extent of the bounds
    float ex, ey, ez;  // extent with the box
    float volume() const { return ex * ey * ez - dx * dy * dz; }
    float area() const { return (ex * ey + ey * ez + ez * ex) - (dx * dy + dy * dz + dz * dx); }
    float edges() const { return (ex + ey + ez) - (dx + dy + dz); }
};

inline Growth growth(const AlignedBox& bounds, const AlignedBox& box) {
    const AlignedBox u = unite(bounds, box);
    return {bounds.max.x - bounds.min.x, bounds.max.y - bounds.min.y, bounds.max.z - bounds.min.z,
            u.max.x - u.min.x,           u.max.y - u.min.y,           u.max.z - u.min.z};
}

inline bool secondGrowsLess(const Growth& first, const Growth& second) {
    const float v1 = first.volume(), v2 = second.volume();
    if (v1 != v2) return v2 < v1;
    const float a1 = first.area(), a2 = second.area();
    if (a1 != a2) return a2 < a1;
    return second.edges() < first.edges();
}

inline bool isLeaf(int32_t ref) { return ref < 0; }

}  // namespace

// A query box in the lanes of an inner node: which children does it touch?
struct BoxTree::Probe {
#if defined(__SSE2__)
    __m128 qa, qb, qc;
    Probe() = default;
    explicit Probe(const AlignedBox& q)
        : qa(_mm_setr_ps(q.max.x, q.max.x, q.max.y, q.max.y)),
          qb(_mm_setr_ps(q.max.z, q.max.z, -q.min.x, -q.min.x)),
          qc(_mm_setr_ps(-q.min.y, -q.min.y, -q.min.z, -q.min.z)) {}
    // Bit k set when child k is touched.
    int children(const Inner& node) const {
        const __m128 ok =
            _mm_and_ps(_mm_and_ps(_mm_cmple_ps(_mm_loadu_ps(node.a), qa), _mm_cmple_ps(_mm_loadu_ps(node.b), qb)),
                       _mm_cmple_ps(_mm_loadu_ps(node.c), qc));
        const int m = _mm_movemask_ps(ok);
        return m & (m >> 2) & 3;
    }
#else
    float qa[4], qb[4], qc[4];
    Probe() = default;
    explicit Probe(const AlignedBox& q)
        : qa{q.max.x, q.max.x, q.max.y, q.max.y},
          qb{q.max.z, q.max.z, -q.min.x, -q.min.x},
          qc{-q.min.y, -q.min.y, -q.min.z, -q.min.z} {}
    int children(const Inner& node) const {
        int m = 0;
        for (int l = 0; l < 4; ++l) m |= int((node.a[l] <= qa[l]) & (node.b[l] <= qb[l]) & (node.c[l] <= qc[l])) << l;
        return m & (m >> 2) & 3;
    }
#endif
};

void BoxTree::clear() noexcept {
    inners_.clear();
    leaves_.clear();
    root_ = 0;
    stored_ = 0;
    relayoutAt_ = FIRST_RELAYOUT;
}

bool BoxTree::leafOverlaps(int32_t leaf, const AlignedBox& box) const {
    const Leaf& l = leaves_.data()[leaf];
    return TouchQuery(box).touchesAny(l.boxes, l.count);
}

bool BoxTree::overlapsAny(const AlignedBox& box) const {
    // Stored boxes and bounds are proper, and so are queries.
    if (stored_ == 0 || !touches(rootBounds_, box)) return false;
    if (isLeaf(root_)) return leafOverlaps(~root_, box);
    const Inner* inners = inners_.data();
    // The tree is as deep as its insertion order made it; a deep one spills
    // into the heap rather than the call stack.
    int32_t pending[64];
    int32_t top = 0;
    Stack<int32_t> spill;
    pending[top++] = root_;
    const Probe probe(box);
    for (;;) {
        int32_t index;
        if (top > 0) index = pending[--top];
        else if (!spill.isEmpty()) index = spill.pop();
        else return false;
        const Inner& node = inners[index];
        const int touched = probe.children(node);
        for (int c = 0; c < 2; ++c) {
            if (!(touched >> c & 1)) continue;
            const int32_t ref = node.child[c];
            if (isLeaf(ref)) {
                if (leafOverlaps(~ref, box)) return true;
            } else if (top < 64) {
                pending[top++] = ref;
            } else {
                spill.push(ref);
            }
        }
    }
}

bool BoxTree::takeSecond(const Inner& node, const AlignedBox& box) {
#if defined(__SSE2__)
    // Both children's volumes, before and after taking the box, lane by
    // lane: in the node's layout a union is a lane-wise minimum, and an
    // extent is -(negated maximum + minimum). Same operations in the same
    // order as the plain computation below, so the same results.
    const __m128 a = _mm_loadu_ps(node.a), b = _mm_loadu_ps(node.b), c = _mm_loadu_ps(node.c);
    const __m128 ua = _mm_min_ps(a, _mm_setr_ps(box.min.x, box.min.x, box.min.y, box.min.y));
    const __m128 ub = _mm_min_ps(b, _mm_setr_ps(box.min.z, box.min.z, -box.max.x, -box.max.x));
    const __m128 uc = _mm_min_ps(c, _mm_setr_ps(-box.max.y, -box.max.y, -box.max.z, -box.max.z));
    const auto volumes = [](__m128 la, __m128 lb, __m128 lc) {
        const __m128 negZero = _mm_set1_ps(-0.f);
        const __m128 xy = _mm_xor_ps(_mm_add_ps(_mm_shuffle_ps(lb, lc, _MM_SHUFFLE(1, 0, 3, 2)), la), negZero);
        const __m128 z = _mm_xor_ps(_mm_add_ps(_mm_movehl_ps(lc, lc), lb), negZero);
        return _mm_mul_ps(_mm_mul_ps(xy, _mm_movehl_ps(xy, xy)), z);
    };
    float before[4], after[4];
    _mm_storeu_ps(before, volumes(a, b, c));
    _mm_storeu_ps(after, volumes(ua, ub, uc));
    const float v1 = after[0] - before[0], v2 = after[1] - before[1];
    if (v1 != v2) return v2 < v1;
#endif
    return secondGrowsLess(growth(node.bounds(0), box), growth(node.bounds(1), box));
}

void BoxTree::insert(const AlignedBox& box) {
    if (stored_ == 0) {
        clear();
        Leaf& leaf = leaves_.emplace();
        leaf.boxes[0] = box;
        leaf.count = 1;
        root_ = ~0;
        rootBounds_ = box;
        stored_ = 1;
        return;
    }
    rootBounds_ = unite(rootBounds_, box);
    int32_t parent = -1, slot = 0;
    int32_t ref = root_;
    while (!isLeaf(ref)) {
        Inner& node = inners_[ref];
        slot = takeSecond(node, box) ? 1 : 0;
        node.setBounds(slot, unite(node.bounds(slot), box));
        parent = ref;
        ref = node.child[slot];
    }
    Leaf& leaf = leaves_[~ref];
    leaf.boxes[leaf.count++] = box;
    ++stored_;
    if (leaf.count <= LEAF_BOXES) return;
    const int32_t inner = split(~ref);
    if (parent < 0) root_ = inner;
    else inners_[parent].child[slot] = inner;
    if (inners_.size() >= relayoutAt_) {
        relayout();
        relayoutAt_ = inners_.size() > INT32_MAX / 2 ? INT32_MAX : 2 * inners_.size();
    }
}

// Halves the bucket at the median centre along the axis where the centres
// spread most; the first half stays in the leaf, the second moves to a new
// one, and an inner node over both takes the leaf's place.
int32_t BoxTree::split(int32_t leafIndex) {
    AlignedBox boxes[LEAF_BOXES + 1];
    const int32_t count = leaves_[leafIndex].count;
    std::copy(leaves_[leafIndex].boxes, leaves_[leafIndex].boxes + count, boxes);

    Pos lo = boxes[0].min + Dir(boxes[0].max), hi = lo;
    for (int32_t k = 1; k < count; ++k) {
        const Pos c = boxes[k].min + Dir(boxes[k].max);
        lo = min(lo, c);
        hi = max(hi, c);
    }
    const Dir spread(hi - lo);
    const int axis = spread.x >= spread.y ? (spread.x >= spread.z ? 0 : 2) : (spread.y >= spread.z ? 1 : 2);
    // Insertion sort: eleven boxes, and no scratch memory.
    for (int32_t k = 1; k < count; ++k) {
        const AlignedBox b = boxes[k];
        const float key = b.min[axis] + b.max[axis];
        int32_t m = k;
        for (; m > 0 && key < boxes[m - 1].min[axis] + boxes[m - 1].max[axis]; --m) boxes[m] = boxes[m - 1];
        boxes[m] = b;
    }

    const int32_t half = count / 2;
    Inner node;
    Leaf second;
    second.count = count - half;
    AlignedBox secondBounds = boxes[half];
    for (int32_t k = half; k < count; ++k) {
        second.boxes[k - half] = boxes[k];
        secondBounds = unite(secondBounds, boxes[k]);
    }
    node.setBounds(1, secondBounds);
    leaves_.push(second);
    node.child[0] = ~leafIndex;
    node.child[1] = ~(leaves_.size() - 1);

    Leaf& first = leaves_[leafIndex];
    first.count = half;
    AlignedBox firstBounds = boxes[0];
    for (int32_t k = 0; k < half; ++k) {
        first.boxes[k] = boxes[k];
        firstBounds = unite(firstBounds, boxes[k]);
    }
    node.setBounds(0, firstBounds);
    inners_.push(node);
    return inners_.size() - 1;
}

void BoxTree::relayout() {
    LineArray<Inner> inners;
    Stack<Leaf> leaves;
    leaves.reserve(leaves_.size());
    // The old reference still to place, and the slot that will point at it.
    struct Pending {
        int32_t ref;
        int32_t parent, slot;
    };
    Stack<Pending> pending;
    pending.push({root_, -1, 0});
    while (!pending.isEmpty()) {
        const Pending p = pending.pop();
        int32_t fresh;
        if (isLeaf(p.ref)) {
            leaves.push(leaves_[~p.ref]);
            fresh = ~(leaves.size() - 1);
        } else {
            const Inner old = inners_[p.ref];
            inners.push(old);
            fresh = inners.size() - 1;
            pending.push({old.child[1], fresh, 1});
            pending.push({old.child[0], fresh, 0});
        }
        if (p.parent < 0) root_ = fresh;
        else inners[p.parent].child[p.slot] = fresh;
    }
    inners_.swap(inners);
    leaves_.swap(leaves);
}

int32_t BoxTree::depth() const {
    if (stored_ == 0) return 0;
    int32_t deepest = 0;
    Stack<int32_t> pending, levels;
    pending.push(root_);
    levels.push(1);
    while (!pending.isEmpty()) {
        const int32_t ref = pending.pop();
        const int32_t level = levels.pop();
        deepest = std::max(deepest, level);
        if (isLeaf(ref)) continue;
        for (int32_t c : inners_[ref].child) {
            pending.push(c);
            levels.push(level + 1);
        }
    }
    return deepest;
}

}  // namespace Nimbal
