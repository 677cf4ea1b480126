#pragma once

#include "PluginTemplate.h"

namespace Nimbal {

class RaySwitchTex;

struct RaySwitchTexTraits {
    using Base = ::Texmap;
    using Final = RaySwitchTex;
    static constexpr SClass_ID SUPER_CLASS_ID = TEXMAP_CLASS_ID;
    static ClassDesc2* classDesc();
};

// Slot k's colour is 100 + k, its map 110 + k.
enum RaySwitchParam : ParamID {
    rayswitch_giColor = 100,
    rayswitch_reflectColor = 101,
    rayswitch_refractColor = 102,
    rayswitch_directColor = 103,
    rayswitch_giTexmap = 110,
    rayswitch_reflectTexmap = 111,
    rayswitch_refractTexmap = 112,
    rayswitch_directTexmap = 113,
};

// A colour or map per kind of ray: global illumination, reflection,
// refraction and direct visibility. Outside the renderer the texture space
// shows the four as vertical bands.
class RaySwitchTex final : public TexmapTemplate<RaySwitchTexTraits> {
public:
    static constexpr int SLOTS = 4;

    RaySwitchTex();

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    // The first map present of gi, direct, reflect, refract draws the
    // viewport image; without maps, the four bands of colours.
    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono = FALSE,
                                int forceW = 0, int forceH = 0) override;

    // The slot 0-3 of the shading point.
    static int slot(ShadeContext& sc);

private:
    Color colors_[SLOTS];
    float monos_[SLOTS] = {};
    Texmap* maps_[SLOTS] = {};
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* raySwitchTexClassDesc();

}  // namespace Nimbal
