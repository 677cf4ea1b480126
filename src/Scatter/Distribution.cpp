/*
 * Turns the scatter's parameter block at one time into the engine's inputs: a settings snapshot
 * and two node tables with their weights and map slots. regenerate chains gather, map preparation
 * and generation on these reads. A failed gather stops the chain before dirty is cleared or the
 * maps are touched.
 */
#include "Scatter/Distribution.h"

#include <algorithm>
#include <cmath>

#include "Scatter/DistributionShared.h"

namespace Nimbal {

using namespace distribution;

// Each range is stored as max minus min, so a value is later built as min plus range times a
// random in [0, 1).
ScatterSettings ScatterSettings::read(IParamBlock2* pb, TimeValue t, bool legacy) {
    ScatterSettings s;
    s.count = pb->GetInt(scatter_count, t);
    s.randomType = pb->GetInt(scatter_randomType, t);
    s.seed = pb->GetInt(scatter_seed, t);
    s.scatterType = pb->GetInt(scatter_scatterType, t);
    // The block holds a percentage: 50 becomes 0.5.
    s.displayedFraction = pb->GetFloat(scatter_displayedFraction, t) / 100.f;
    s.previzType = pb->GetInt(scatter_previzType, t);
    const Dir translateMin = toDir(pb->GetPoint3(scatter_translateMin, t));
    const Dir rotateMin = toDir(pb->GetPoint3(scatter_rotateMin, t));
    const Dir scaleMin = toDir(pb->GetPoint3(scatter_scaleMin, t));
    s.translateMin = translateMin;
    s.translateRange = toDir(pb->GetPoint3(scatter_translateMax, t)) - translateMin;
    s.rotateMin = rotateMin;
    s.rotateRange = toDir(pb->GetPoint3(scatter_rotateMax, t)) - rotateMin;
    s.scaleMin = scaleMin;
    s.scaleRange = toDir(pb->GetPoint3(scatter_scaleMax, t)) - scaleMin;
    s.alignNormals = pb->GetInt(scatter_alignNormals, t) != 0;
    s.collisionDetect = pb->GetInt(scatter_collisionDetect, t) != 0;
    s.uniformScale = pb->GetInt(scatter_uniformScaling, t) != 0;
    s.lastRenderCamera = toPos(pb->GetPoint3(scatter_lastRenderCamera, t));
    s.legacy = legacy;
    // Applied last, after both min and range are set, so y and z copy the final x values.
    if (s.uniformScale) s.applyUniformScale();
    return s;
}

void ScatterSettings::applyUniformScale() {
    scaleMin.y = scaleMin.z = scaleMin.x;
    scaleRange.y = scaleRange.z = scaleRange.x;
}

DistributionInputs DistributionInputs::read(IParamBlock2* pb, TimeValue t) {
    DistributionInputs in;
    // Entries keep the node table's order and length, null nodes included; gather skips the nulls
    // later.
    const auto table = [&](ParamID nodes, ParamID weights, Stack<Entry>& out) {
        const int32_t n = pb->Count(nodes);
        const int32_t known = pb->Count(weights);
        out.reserve(n);
        for (int32_t i = 0; i < n; ++i) {
            Entry e;
            e.node = pb->GetINode(nodes, t, i);
            // The companion table is kept as long as the node table; a file
            // that broke that rule gets the entries' default.
            e.weight = i < known ? pb->GetFloat(weights, t, i) : 1.f;
            out.push(e);
        }
    };
    table(scatter_distributionObjects, scatter_distributionObjectsDensity, in.distribution);
    table(scatter_scatteredObjects, scatter_scatteredObjectsFrequency, in.scattered);
    in.densityMap = pb->GetTexmap(scatter_densityMap, t);
    // The three scale-map ids are consecutive: k = 0, 1, 2 reads 106, 107, 108.
    for (int k = 0; k < 3; ++k) in.scaleMap[k] = pb->GetTexmap(ParamID(scatter_scaleMapX + k), t);
    return in;
}

void ScatterDistribution::clear() noexcept {
    objects_.clear();
    triangles_.clear();
    scattered_.clear();
    instances_.clear();
    gatheredWeights_.clear();
    // Emptying the slots keeps prepareMaps from updating maps left over from an earlier gather.
    for (Texmap*& m : maps_) m = nullptr;
}

ScatterDistribution::Pass ScatterDistribution::regenerate(IParamBlock2* pb, TimeValue t, bool legacy, bool& dirty) {
    Pass pass;
    const DistributionInputs inputs = DistributionInputs::read(pb, t);
    pass.gathered = gather(inputs, t);
    // On failure dirty stays as it was and the outcome keeps its NoInput default.
    if (!pass.gathered) return pass;
    dirty = false;
    prepareMaps();
    pass.outcome = generate(ScatterSettings::read(pb, t, legacy));
    return pass;
}

}  // namespace Nimbal
