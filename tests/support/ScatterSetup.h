// The distribution engine's inputs and settings as tests write them.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "Scatter/Distribution.h"

namespace nimbaltest {

// Distribution and scattered nodes with their weights.
inline Nimbal::DistributionInputs Inputs(std::vector<std::pair<INode*, float>> dist,
                                         std::vector<std::pair<INode*, float>> scattered) {
    Nimbal::DistributionInputs in;
    for (auto& [n, w] : dist) in.distribution.push({n, w});
    for (auto& [n, w] : scattered) in.scattered.push({n, w});
    return in;
}

// Settings with no random transform, no alignment and a camera never set.
inline Nimbal::ScatterSettings Settings(int32_t count, int32_t seed, int32_t randomType, int32_t scatterType) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    Nimbal::ScatterSettings s;
    s.count = count;
    s.seed = seed;
    s.randomType = randomType;
    s.scatterType = scatterType;
    s.alignNormals = false;
    s.lastRenderCamera = Nimbal::Pos(NaN, NaN, NaN);
    return s;
}

}  // namespace nimbaltest
