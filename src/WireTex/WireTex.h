#pragma once

#include "PluginTemplate.h"
#include "core-interface/Shaders.h"

namespace Nimbal {

class WireTex;

struct WireTexTraits {
    using Base = ::Texmap;
    using Final = WireTex;
    static constexpr SClass_ID SUPER_CLASS_ID = TEXMAP_CLASS_ID;
    static ClassDesc2* classDesc();
};

enum WireTexParam : ParamID {
    wiretex_baseColor = 1,
    wiretex_edgeColor = 2,
    wiretex_vertexColor = 3,
    wiretex_widthMode = 4,
    wiretex_allEdges = 5,
    wiretex_verticesOn = 6,
    wiretex_edgeWidthPixels = 7,
    wiretex_edgeWidthWorld = 8,
    wiretex_vertexWidthPixels = 9,
    wiretex_vertexWidthWorld = 10,
    wiretex_edgesOn = 11,
    wiretex_baseMap = 12,
    wiretex_baseMapOn = 13,
};

// A wireframe: the base colour (or map) away from the mesh's edges, the edge
// colour on them and the vertex colour at corners, as the renderer's wire
// kernel decides. Outside the renderer everything is base.
class WireTex final : public TexmapTemplate<WireTexTraits> {
public:
    WireTex();

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;

    // 0 base, 1 edge, 2 vertex.
    int result(ShadeContext& sc) const;
    const WireShader& shader() const { return shader_; }

private:
    Color colors_[3];
    float monos_[3] = {};
    Texmap* baseMap_ = nullptr;
    WireShader shader_;
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* wireTexClassDesc();

}  // namespace Nimbal
