#pragma once

#include "PluginTemplate.h"

namespace Nimbal {

class FrontBackTex;

struct FrontBackTexTraits {
    using Base = ::Texmap;
    using Final = FrontBackTex;
    static constexpr SClass_ID SUPER_CLASS_ID = TEXMAP_CLASS_ID;
    static ClassDesc2* classDesc();
};

enum FrontBackParam : ParamID {
    frontback_frontTexmapOn = 100,
    frontback_backTexmapOn = 101,
    frontback_frontTexmap = 102,
    frontback_backTexmap = 103,
    frontback_frontColor = 104,
    frontback_backColor = 105,
};

// One colour or map for the front of a surface, another for its back. The
// renderer says which side is seen; elsewhere the left half of the texture
// space is the front and the right half the back.
class FrontBackTex final : public TexmapTemplate<FrontBackTexTraits> {
public:
    FrontBackTex();

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;

    // True when the shading point sees the back side.
    static bool backSide(ShadeContext& sc);

private:
    struct Side {
        Color color;
        float mono = 0.0f;
        Texmap* map = nullptr;
    };
    const Side& side(ShadeContext& sc) const { return sides_[backSide(sc) ? 1 : 0]; }

    Side sides_[2];
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* frontBackTexClassDesc();

}  // namespace Nimbal
