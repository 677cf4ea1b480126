#pragma once

#include <cstdint>

#include "Scatter/BoxStore.h"
#include "core-interface/Stack.h"

namespace Nimbal {

// An insertion-only bounding-volume hierarchy: binary inner nodes that
// hold the bounds of their two children, leaves that hold buckets of
// boxes. Insertion descends, at each inner node, into the first child
// unless the second one's volume would grow strictly less by taking the
// box (then surface, then edge length, so that flat boxes spread too),
// widening the bounds on the way.
class BoxTree {
public:
    // A leaf holding more boxes than this is split in two.
    static constexpr int32_t LEAF_BOXES = 10;

    int64_t size() const noexcept { return stored_; }
    bool overlapsAny(const AlignedBox& box) const;
    void insert(const AlignedBox& box);
    void clear() noexcept;
    int32_t depth() const;

private:
    // An inner node keeps its children's bounds, so that a query decides
    // where to go from the one node it has already read. The two children
    // sit side by side in each group of four lanes, and maxima are stored
    // negated, so that testing both against a query is one "not above"
    // comparison per lane. A child reference is an inner node's index, or
    // ~index for a leaf. 64 bytes: one cache line.
    struct Inner {
        float a[4] = {};  // min.x, min.x, min.y, min.y  (child 0, child 1, ...)
        float b[4] = {};  // min.z, min.z, -max.x, -max.x
        float c[4] = {};  // -max.y, -max.y, -max.z, -max.z
        int32_t child[2] = {0, 0};
        int32_t unused[2] = {0, 0};

        AlignedBox bounds(int k) const { return {Pos(a[k], a[2 + k], b[k]), Pos(-b[2 + k], -c[k], -c[2 + k])}; }
        void setBounds(int k, const AlignedBox& box) {
            a[k] = box.min.x, a[2 + k] = box.min.y, b[k] = box.min.z;
            b[2 + k] = -box.max.x, c[k] = -box.max.y, c[2 + k] = -box.max.z;
        }
    };
    static_assert(sizeof(Inner) == 64);
    struct Leaf {
        int32_t count = 0;
        AlignedBox boxes[LEAF_BOXES + 1];
    };
    struct Probe;

    static bool takeSecond(const Inner& node, const AlignedBox& box);
    bool leafOverlaps(int32_t leaf, const AlignedBox& box) const;
    // Splits the leaf and returns the reference of the inner node that
    // replaces it.
    int32_t split(int32_t leaf);
    // Renumbers nodes and leaves in depth-first order, so that a subtree
    // lies together in memory.
    void relayout();

    LineArray<Inner> inners_;
    Stack<Leaf> leaves_;
    int32_t root_ = 0;
    AlignedBox rootBounds_;
    int64_t stored_ = 0;
    static constexpr int32_t FIRST_RELAYOUT = 1024;
    int32_t relayoutAt_ = FIRST_RELAYOUT;
};

}  // namespace Nimbal
