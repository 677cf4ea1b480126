/*
 * Upgrades a scatter's block after a scene load. afterLoad sets convertingLoaded around
 * convertLoadedBlock, then marks the scatter dirty. convertLoadedBlock forces the previz and
 * random-type choices into range before checking the saved version. Version 1236 or later is kept,
 * while older ones set legacy. Version 1235 needs nothing more, 1234 folds the uniform scale into
 * the per-axis scales, and anything older rebuilds translate, rotate and scale from the retired
 * triples.
 */
#include "Scatter/ScatterPostLoad.h"

#include "PostLoadChoices.h"
#include "Scatter/Scatter.h"

namespace Nimbal {

namespace {

// Retired parameters, as older blocks stored them.
enum : ParamID {
    old_translateX = 301,  // world, 301..303 min x, y, z
    old_rotateX = 304,     // degrees, 304..306
    old_scaleX = 307,      // percent, 307..309
    old_scaleUniformMin = 310,
    old_translateMaxX = 311,
    old_rotateMaxX = 314,
    old_scaleMaxX = 317,
    old_scaleUniformMax = 320,
};

// pi/180.
constexpr float DEGREES_TO_RADIANS = 0.017453292f;

Point3 triple(IParamBlock2* pb, ParamID first) {
    // Reads three consecutive float ids from first, so old_rotateX gives 304, 305 and 306 as x, y
    // and z.
    return Point3(pb->GetFloat(first), pb->GetFloat(static_cast<ParamID>(first + 1)),
                  pb->GetFloat(static_cast<ParamID>(first + 2)));
}

}  // namespace

void Scatter::afterLoad() {
    IParamBlock2* pb = pblock;
    if (!pb) return;
    convertingLoaded = true;
    convertLoadedBlock(pb);
    convertingLoaded = false;
    // Other objects' own post-load steps may still change what this one
    // gathers: the next consumer regenerates.
    dirty = true;
}

void Scatter::convertLoadedBlock(IParamBlock2* pb) {
    keepToChoice(pb, scatter_previzType, SCATTER_PREVIZ_NONE, SCATTER_PREVIZ_FULL, SCATTER_PREVIZ_WIRE_BOX);
    keepToChoice(pb, scatter_randomType, 0, 1, 1);
    auto* info = static_cast<IParamBlock2PostLoadInfo*>(pb->GetInterface(IPARAMBLOCK2POSTLOADINFO_ID));
    // Without post-load info the saved version is unknown, and only the range checks above apply.
    if (!info) return;
    const int version = static_cast<int>(info->GetVersion());
    if (version >= 1236) return;

    // Older layouts used the Halton sequence without scrambling.
    legacy = true;
    if (version == 1235) return;
    if (version == 1234) {
        // Version 1234 stored factors already; the uniform factor multiplies each axis, so (1,2,1)
        // with uniform 2 becomes (2,4,2).
        pb->SetValue(scatter_scaleMin, 0, pb->GetPoint3(scatter_scaleMin) * pb->GetFloat(old_scaleUniformMin));
        pb->SetValue(scatter_scaleMax, 0, pb->GetPoint3(scatter_scaleMax) * pb->GetFloat(old_scaleUniformMax));
    } else {
        pb->SetValue(scatter_translateMin, 0, triple(pb, old_translateX));
        pb->SetValue(scatter_translateMax, 0, triple(pb, old_translateMaxX));
        pb->SetValue(scatter_rotateMin, 0, triple(pb, old_rotateX) * DEGREES_TO_RADIANS);
        pb->SetValue(scatter_rotateMax, 0, triple(pb, old_rotateMaxX) * DEGREES_TO_RADIANS);
        // Percent becomes a factor, and the uniform percent multiplies every axis: 150% on x with
        // 200% uniform gives 3.
        const Point3 scaleMin = triple(pb, old_scaleX) / 100.0f;
        const Point3 scaleMax = triple(pb, old_scaleMaxX) / 100.0f;
        pb->SetValue(scatter_scaleMin, 0, scaleMin * (pb->GetFloat(old_scaleUniformMin) / 100.0f));
        pb->SetValue(scatter_scaleMax, 0, scaleMax * (pb->GetFloat(old_scaleUniformMax) / 100.0f));
    }
    // The uniform factor now lives in each axis, so every converted block ends with per-axis
    // scaling.
    pb->SetValue(scatter_uniformScaling, 0, FALSE);
}

}  // namespace Nimbal
