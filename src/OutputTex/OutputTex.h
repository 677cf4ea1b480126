#pragma once

#include "PluginTemplate.h"
#include "host/TexHandle.h"

namespace Nimbal {

class OutputTex;

struct OutputTexTraits {
    using Base = ::Texmap;
    using Final = OutputTex;
    static constexpr SClass_ID SUPER_CLASS_ID = TEXMAP_CLASS_ID;
    static ClassDesc2* classDesc();
};

// Passes its input map through; unless "affectedByColorMapping" is on, the
// renderer's colour mapping is undone for it, so the texture reaches the
// frame as stored. Alpha is always 1.
class OutputTex final : public TexmapTemplate<OutputTexTraits> {
public:
    enum : ParamID { PB_INPUT = 100, PB_AFFECTED = 101 };

    OutputTex();

    // Caches the switch and the input; narrows valid by the block's and the
    // input's validity.
    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono, int forceW,
                                int forceH) override;

private:
    bool affected_ = false;
    Texmap* input_ = nullptr;
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* outputTexClassDesc();

}  // namespace Nimbal
