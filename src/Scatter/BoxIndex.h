#pragma once

// The accepted instance boxes of a collision-checked scatter. Only insertion
// and the overlap query exist, and the answers never depend on how the boxes
// happen to be filed: a query is true exactly when some stored box overlaps
// it, touching included.
//
// The instances of a scatter are mostly alike in size, so most boxes go into
// a uniform grid of cells a few times larger than a typical box, each box
// into every cell it reaches (at most two per axis), and a query reads the
// cells it reaches. Cells are found through an open-addressed table and keep
// their boxes side by side. Boxes too large for the cells go into a
// bounding-volume hierarchy; a query reaching too many cells asks a second
// hierarchy over all boxes, brought up to date only when such a query comes.
// The cell size is taken from the first boxes, and again from the latest
// ones when too many boxes or queries miss the grid or its cells crowd.
//
// clear() keeps the storage, so that an index used pass after pass does not
// ask the system for fresh memory each time.

#include <cstdint>

#include "Scatter/BoxStore.h"
#include "Scatter/BoxTree.h"
#include "core-interface/Stack.h"

namespace Nimbal {

class BoxIndex {
public:
    // A leaf of the hierarchies holding more boxes than this is split in two.
    static constexpr int32_t LEAF_BOXES = BoxTree::LEAF_BOXES;

    BoxIndex() noexcept;
    BoxIndex(const BoxIndex&) = delete;
    BoxIndex& operator=(const BoxIndex&) = delete;

    bool isEmpty() const noexcept { return all_.isEmpty(); }
    int64_t size() const noexcept { return all_.size(); }

    // True when some stored box overlaps `box`.
    bool overlapsAny(const AlignedBox& box);
    // The same question for up to MAX_BATCH boxes (hits[i] for boxes[i]).
    static constexpr int32_t MAX_BATCH = 64;
    void overlapsAny(const AlignedBox* boxes, bool* hits, int32_t n);

    // Queries reaching more cells than this ask the hierarchy of all boxes.
    static constexpr int64_t MAX_CELLS = 27;
    // A box that fits the grid reaches at most this many cells.
    static constexpr int32_t BOX_CELLS = 8;
    // The cells a box reaches on each axis. Boxes and queries are placed by
    // the same rounding, which never decreases as a bound grows; the answers
    // rely on nothing else.
    struct Placed {
        int32_t first[3], last[3];
        // Cells reached, or a number above MAX_CELLS.
        int64_t cells() const {
            int64_t n = 1;
            for (int axis = 0; axis < 3 && n <= MAX_CELLS; ++axis) n *= int64_t(last[axis]) - first[axis] + 1;
            return n;
        }
    };
    // A query box placed once for the prefetch steps and the question that
    // follow; placed again should the grid change in between.
    struct Lookup {
        AlignedBox box;
        Placed placed;
        int64_t grid = -1;  // the layout placed in; -1 when not placed
    };
    void prepare(const AlignedBox& box, Lookup& lookup) const;
    // The same question as overlapsAny(box), for a prepared box.
    bool overlapsAny(Lookup& lookup);
    // Hints for a box asked about later, which make no difference to any
    // answer. A question waits for memory twice, the first read telling
    // where the second is: step 0 asks memory for the first, step 1 reads
    // it and asks for the second. A caller that knows its boxes early runs
    // step s on a box it will ask about after PREFETCH_STEPS - s rounds of
    // other work. While the index is small enough to stay in the caches the
    // hints do nothing, as they would only cost.
    static constexpr int PREFETCH_STEPS = 2;
    void prefetch(const Lookup& lookup, int step) const;

    // A box with a NaN bound or a minimum above its maximum overlaps
    // nothing, so it is not kept.
    void insert(const AlignedBox& box);
    // The same for a prepared box, whose placing is used again.
    void insert(const Lookup& lookup);

    // Empties the index and keeps its storage.
    void clear() noexcept;

    // For measurements: the depth of the deeper hierarchy (the root alone is
    // 1; 0 while neither holds a box), how the boxes are filed, and how
    // often the grid was laid out since the last clear().
    int32_t depth() const;
    int64_t gridBoxes() const noexcept { return gridBoxes_; }
    int64_t outlierBoxes() const noexcept { return outliers_.size(); }
    int32_t regrids() const noexcept { return regrids_; }

private:
    // A slot of the open-addressed table of occupied cells: the cell, and
    // where its boxes lie in pool_, one after another.
    struct Slot {
        uint64_t key;    // the cell's three coordinates, 21 bits each
        int32_t count;   // boxes in the cell; 0 for a free slot
        int32_t offset;  // first box in pool_, with room for a power of two
    };
    static_assert(sizeof(Slot) == 16);

    // Boxes kept before the grid has a cell size: they are scanned.
    static constexpr int32_t FIRST_GRID = 128;

    void place(const AlignedBox& box, Placed& p) const;
    // Whether a box placed so goes into the grid.
    static bool fitsGrid(const Placed& p);
    static uint64_t keyOf(int32_t x, int32_t y, int32_t z);
    uint32_t homeOf(uint64_t key) const;
    const Slot* findSlot(uint64_t key) const;
    void prefetchSlots(const Placed& p) const;
    void prefetchBoxes(const Placed& p) const;
    bool gridOverlaps(const Placed& p, const AlignedBox& box) const;
    bool scanOverlaps(const AlignedBox& box) const;
    bool wholeOverlaps(const AlignedBox& box);
    // Files a stored box into the grid or the outliers.
    void file(const AlignedBox& box);
    void fileAt(const AlignedBox& box, const Placed& p);
    void addToCell(uint64_t key, const AlignedBox& box);
    void growTable();
    // A block with room for 2^k boxes in pool_, from the blocks given back
    // or at its end.
    int32_t allocate(int k);
    void release(int32_t offset, int k);
    // Picks the cell size from the latest boxes and files every box again.
    void regrid();
    bool gridIsPoor() const;

    Stack<AlignedBox> all_;  // every stored box, in insertion order
    bool hasGrid_ = false;
    double inverseCell_[3] = {1.0, 1.0, 1.0};
    double origin_[3] = {0.0, 0.0, 0.0};  // where the cells start
    LineArray<Slot> slots_;               // a power of two of them, at most half in use
    LineArray<Slot> spareSlots_;          // the table before the last growth; the next reuses it
    int32_t usedSlots_ = 0;
    int32_t slotShift_ = 64;
    LineArray<AlignedBox> pool_;
    int32_t freeBlocks_[32];  // first free block of 2^k boxes, or -1
    int64_t gridBoxes_ = 0;
    int64_t gridEntries_ = 0;  // boxes counted once per cell they are in
    BoxTree outliers_;         // boxes too large for the cells
    BoxTree whole_;            // every box up to wholeCount_, for wide queries
    int32_t wholeCount_ = 0;
    int64_t wideQueries_ = 0;
    int64_t queries_ = 0;
    int32_t nextCheck_ = 0;
    int32_t regrids_ = 0;
    // Names the grid's layout; unlike regrids_ it goes on counting through
    // clear(), so a box placed before a clear() is never taken as placed.
    uint32_t layout_ = 0;
};

}  // namespace Nimbal
