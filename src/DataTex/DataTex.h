#pragma once

#include "PluginTemplate.h"
#include "core-interface/Shaders.h"

namespace Nimbal {

class DataTex;

struct DataTexTraits {
    using Base = ::Texmap;
    using Final = DataTex;
    static constexpr SClass_ID SUPER_CLASS_ID = TEXMAP_CLASS_ID;
    static ClassDesc2* classDesc();
};

enum DataTexParam : ParamID { datatex_mode = 100 };

// Shading data as a colour, for diagnosis: the renderer's debug channels,
// positions, normals, depth, sides and identities. Black outside the renderer.
class DataTex final : public TexmapTemplate<DataTexTraits> {
public:
    // The modes the map answers itself; 0-5 are the core's debug channels.
    enum Mode : int {
        DUVW = 6,
        ABS_DUVW = 7,
        PIXEL_WORLD_RATIO = 8,
        WIRE_COLOR = 9,
        WORLD_POSITION = 10,
        SHADING_NORMAL = 11,
        GEOMETRY_NORMAL = 12,
        DOT_PRODUCT_SHADING = 13,
        Z_DEPTH = 14,
        BACKSIDE_HIT = 15,
    };

    DataTex();

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;

    int mode() const { return mode_; }
    // The colour of `mode` at the core's shading point, alpha 1.
    static Rgb evalCore(int mode, const DebugShader& shader, const IShadeContext& core);

private:
    int mode_ = WIRE_COLOR;
    DebugShader shader_;
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* dataTexClassDesc();

}  // namespace Nimbal
