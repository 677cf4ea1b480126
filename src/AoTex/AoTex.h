#pragma once

#include "PluginTemplate.h"
#include "core-interface/Shaders.h"

namespace Nimbal {

class AoTex;

struct AoTexTraits {
    using Base = ::Texmap;
    using Final = AoTex;
    static constexpr SClass_ID SUPER_CLASS_ID = TEXMAP_CLASS_ID;
    static ClassDesc2* classDesc();
};

enum AoTexParam : ParamID {
    aotex_colorOccluded = 0,
    aotex_colorUnoccluded = 1,
    aotex_samplesCount = 2,
    aotex_maxDistance = 3,
    aotex_colorSpread = 4,
    aotex_rayDirectionality = 5,
    aotex_invert = 6,
    aotex_texmapOccluded = 10,
    aotex_texmapUnoccluded = 11,
    aotex_texmapDistance = 12,
    aotex_excludeMode = 13,
    aotex_excludeList = 14,
    aotex_includeMod = 15,
    aotex_texmapOccludedOn = 16,
    aotex_texmapUnoccludedOn = 17,
    aotex_texmapDistanceOn = 18,
    aotex_directionOffsets = 19,
};

// The sample counts the spinner offers, and all the map traces.
inline constexpr int AO_MIN_SAMPLES = 4, AO_MAX_SAMPLES = 999;

// Ambient occlusion: in the renderer, the core's occlusion kernel blends the
// occluded and unoccluded colours (or maps); elsewhere a vignette stands in,
// open in the centre and occluded towards the border.
class AoTex final : public TexmapTemplate<AoTexTraits> {
public:
    AoTex();

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(0.0f, 0.0f, 0.0f); }

    // Occlusion in [0, 1] at the shading point (the renderer's kernel or the
    // vignette).
    float occlusion(ShadeContext& sc);

    // The kernel as the last Update configured it.
    const AoShader& shader() const { return shader_; }
    // The occlusion's exponent for a colour spread s in [-1, 1].
    static float spreadExponent(float s);

private:
    AColor occludedColor_{0.0f, 0.0f, 0.0f, 1.0f};
    AColor unoccludedColor_{1.0f, 1.0f, 1.0f, 1.0f};
    Texmap* occludedMap_ = nullptr;
    Texmap* unoccludedMap_ = nullptr;
    Texmap* distanceMap_ = nullptr;
    float maxDistance_ = 100.0f;
    float spread_ = 1.0f;
    AoShader shader_;
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* aoTexClassDesc();

}  // namespace Nimbal
