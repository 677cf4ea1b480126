#include "Scatter/Distribution.h"

#include <algorithm>
#include <cstddef>

#include "Scatter/DistributionShared.h"
#include "core-interface/Exception.h"
#include "core-interface/Memory.h"

namespace Nimbal {

using namespace distribution;

int32_t pickCumulative(const float* cumulative, int32_t count, float target) {
    const float* end = cumulative + count;
    const float* found = std::upper_bound(cumulative, end, target);
    if (found != end) return int32_t(found - cumulative);
    // The first record that reaches the total is the last one with weight.
    return int32_t(std::lower_bound(cumulative, end, cumulative[count - 1]) - cumulative);
}

void CumulativeSearch::build(const float* cumulative, int32_t count) {
    NIMBAL_ASSERT(count > 0);
    lastWeighted_ = pickCumulative(cumulative, count, INF);
    // Sizes first: the levels live in one list, which must not move once
    // the levels point into it.
    int64_t total = 0;
    for (int64_t n = count; n > 1;) {
        n = (n + BLOCK - 1) / BLOCK;
        total += n;
    }
    upper_.clear();
    upper_.reserve(total);
    levels_[0] = {cumulative, count};
    numLevels_ = 1;
    while (levels_[numLevels_ - 1].count > 1) {
        const Level below = levels_[numLevels_ - 1];
        const int32_t start = upper_.size();
        for (int64_t end = BLOCK; end - BLOCK < below.count; end += BLOCK)
            upper_.push(below.values[std::min<int64_t>(end, below.count) - 1]);
        levels_[numLevels_++] = {upper_.data() + start, upper_.size() - start};
    }
}

int32_t CumulativeSearch::pick(float target) const {
    // At or past the total, and for an undefined target, upper_bound would
    // find nothing.
    const Level& top = levels_[numLevels_ - 1];
    if (!(target < top.values[top.count - 1])) return lastWeighted_;
    // In each block, the first value above the target is the number of
    // values not above it: the block's last value is above it, and values
    // never decrease. Every value of an earlier block is at most that block's
    // last one, so the answer lies below the block found on the level above.
    int32_t block = 0;
    for (int32_t level = numLevels_ - 1; level >= 0; --level) {
        const Level& l = levels_[level];
        const int32_t first = block * BLOCK;
        const int32_t size = std::min(BLOCK, l.count - first);
        const float* v = l.values + first;
        int32_t notAbove = 0;
        for (int32_t k = 0; k < size; ++k) notAbove += v[k] <= target;
        block = first + notAbove;
    }
    return block;
}

void CumulativeSearch::pick(const float* targets, int32_t* found, int32_t n) const {
    const Level& top = levels_[numLevels_ - 1];
    const float total = top.values[top.count - 1];
    // Targets that find nothing descend harmlessly to the first record and
    // are answered at the end.
    float clamped[64];
    NIMBAL_ASSERT(n >= 0 && n <= 64);
    for (int32_t i = 0; i < n; ++i) {
        found[i] = 0;
        clamped[i] = targets[i] < total ? targets[i] : -INF;
    }
    for (int32_t level = numLevels_ - 1; level >= 0; --level) {
        const Level& l = levels_[level];
        for (int32_t i = 0; i < n; ++i) {
            const int32_t first = found[i] * BLOCK;
            const int32_t size = std::min(BLOCK, l.count - first);
            const float* v = l.values + first;
            int32_t notAbove = 0;
            for (int32_t k = 0; k < size; ++k) notAbove += v[k] <= clamped[i];
            found[i] = first + notAbove;
            if (level > 0) __builtin_prefetch(levels_[level - 1].values + int64_t(found[i]) * BLOCK);
        }
    }
    for (int32_t i = 0; i < n; ++i)
        if (!(targets[i] < total)) found[i] = lastWeighted_;
}

}  // namespace Nimbal
