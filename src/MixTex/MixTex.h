#pragma once

#include "PluginTemplate.h"
#include "host/TexHandle.h"

namespace Nimbal {

class MixTex;

struct MixTexTraits {
    using Base = ::Texmap;
    using Final = MixTex;
    static constexpr SClass_ID SUPER_CLASS_ID = TEXMAP_CLASS_ID;
    static ClassDesc2* classDesc();
};

// Blends a top layer over a bottom layer (each a map or a colour, scaled and
// offset) by one of fourteen operations, faded in by a mix amount or map.
// Evaluation reads only what Update cached, so render threads may share it.
class MixTex final : public TexmapTemplate<MixTexTraits> {
public:
    enum : ParamID {
        PB_OPERATION = 200,
        PB_AMOUNT = 201,
        PB_MULTIPLIER_TOP = 202,
        PB_SCALE_BOTTOM = 203,
        PB_OFFSET_TOP = 204,
        PB_OFFSET_BOTTOM = 205,
        PB_TEXMAP_TOP = 206,
        PB_TEXMAP_BOTTOM = 207,
        PB_COLOR_TOP = 208,
        PB_COLOR_BOTTOM = 209,
        PB_TEXMAP_MIX = 210,
        PB_TEXMAP_MIX_ON = 211,
        PB_TEXMAP_TOP_ON = 212,
        PB_TEXMAP_BOTTOM_ON = 213,
    };
    enum Operation : int {
        OP_ADD,
        OP_SUBTRACT,
        OP_MULTIPLY,
        OP_DIVIDE,
        OP_MINIMUM,
        OP_MAXIMUM,
        OP_MIX,
        OP_GAMMA,
        OP_DIFFERENCE,
        OP_SCREEN,
        OP_OVERLAY,
        OP_COLOR_DODGE,
        OP_COLOR_BURN,
        OP_LINEAR_BURN,
        OPERATION_COUNT
    };

    MixTex();

    // Caches every value at t; a damaged scene's operation outside the list
    // is clamped into it here, so evaluation never meets one. Narrows valid.
    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono, int forceW,
                                int forceH) override;

    // The blend of bottom b and top t (colour and alpha), before the fade.
    static AColor blend(int op, const AColor& b, const AColor& t);

private:
    int op_ = OP_ADD;
    float amount_ = 1.0f;
    float multiplierTop_ = 1.0f, scaleBottom_ = 1.0f;
    float offsetTop_ = 0.0f, offsetBottom_ = 0.0f;
    Color colorTop_{1.0f, 1.0f, 1.0f}, colorBottom_{0.0f, 0.0f, 0.0f};
    Texmap* top_ = nullptr;
    Texmap* bottom_ = nullptr;
    Texmap* mix_ = nullptr;
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* mixTexClassDesc();

}  // namespace Nimbal
