#pragma once

#include "PluginTemplate.h"

namespace Nimbal {

class RaySwitchMtl;

struct RaySwitchMtlTraits {
    using Base = ::Mtl;
    using Final = RaySwitchMtl;
    static constexpr SClass_ID SUPER_CLASS_ID = MATERIAL_CLASS_ID;
    static ClassDesc2* classDesc();
};

// A sub-material slot: the material parameter that holds it and its name.
struct SubMtlSlot {
    ParamID mtlId;
    const char* name;
};

class RaySwitchMtl final : public TexmapTemplate<RaySwitchMtlTraits> {
public:
    // One sub-material per kind of ray, in sub-material order.
    static constexpr int NUM_SUB_MTLS = 4;
    static const SubMtlSlot subMtlSlots[NUM_SUB_MTLS];

    RaySwitchMtl();

    int NumSubMtls() override { return NUM_SUB_MTLS; }
    ::Mtl* GetSubMtl(int i) override;
    void SetSubMtl(int i, ::Mtl* m) override;
    MSTR GetSubMtlSlotName(int i) override;

    void Update(TimeValue t, Interval& valid) override;
    // Viewports show the global-illumination material; without one, black.
    Color GetAmbient(int mtlNum = 0, BOOL backFace = FALSE) override;
    Color GetDiffuse(int mtlNum = 0, BOOL backFace = FALSE) override;
    Color GetSpecular(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetShininess(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetShinStr(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetXParency(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetSelfIllum(int mtlNum = 0, BOOL backFace = FALSE) override;
    BOOL GetSelfIllumColorOn(int mtlNum = 0, BOOL backFace = FALSE) override;
    Color GetSelfIllumColor(int mtlNum = 0, BOOL backFace = FALSE) override;
    void Shade(ShadeContext&) override {}

private:
    ::Mtl* giMtl() { return pblock ? pblock->GetMtl(subMtlSlots[0].mtlId, 0) : nullptr; }
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* raySwitchMtlClassDesc();

}  // namespace Nimbal
