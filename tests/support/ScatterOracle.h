// The scatter's collision rule applied the plain way, for holding the box
// index and the generation with collision detection to it: a candidate is
// kept when its box overlaps none of the boxes kept before it, every kept
// box scanned.
#pragma once

#include <vector>

#include "Scatter/Distribution.h"

namespace nimbaltest {

// The world box of an instance: the bounds of its object's eight corners
// under `tm`, each transformed.
inline Nimbal::AlignedBox BoxOf(const Nimbal::AffineTm& tm, const Nimbal::ScatteredObject& so) {
    Nimbal::AlignedBox b;
    for (int c = 0; c < 8; ++c) {
        const Nimbal::Pos corner((c & 1) ? so.bboxMax.x : so.bboxMin.x, (c & 2) ? so.bboxMax.y : so.bboxMin.y,
                                 (c & 4) ? so.bboxMax.z : so.bboxMin.z);
        const Nimbal::Pos p = tm * corner;
        b.min = c == 0 ? p : min(b.min, p);
        b.max = c == 0 ? p : max(b.max, p);
    }
    return b;
}

inline bool OverlapsAnyByScan(const std::vector<Nimbal::AlignedBox>& kept, const Nimbal::AlignedBox& box) {
    for (const Nimbal::AlignedBox& k : kept)
        if (k.overlaps(box)) return true;
    return false;
}

// The instances of `all` (generated without collision detection, with
// settings `s`) that the rule keeps, in order.
inline std::vector<Nimbal::ScatterInstance> KeptByScan(const Nimbal::ScatterDistribution& all,
                                                       const Nimbal::ScatterSettings& s) {
    std::vector<Nimbal::ScatterInstance> kept;
    std::vector<Nimbal::AlignedBox> boxes;
    for (const Nimbal::ScatterInstance& inst : all.instances()) {
        const Nimbal::AlignedBox b = BoxOf(all.instanceTm(inst, s), all.scatteredObjects()[inst.objectIndex]);
        if (OverlapsAnyByScan(boxes, b)) continue;
        boxes.push_back(b);
        kept.push_back(inst);
    }
    return kept;
}

}  // namespace nimbaltest
