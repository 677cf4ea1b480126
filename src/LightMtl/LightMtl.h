#pragma once

#include "PluginTemplate.h"

namespace Nimbal {

class LightMtl;

struct LightMtlTraits {
    using Base = ::Mtl;
    using Final = LightMtl;
    static constexpr SClass_ID SUPER_CLASS_ID = MATERIAL_CLASS_ID;
    static ClassDesc2* classDesc();
};

enum LightMtlParamId : ParamID {
    lightmtl_intensity = 110,
    lightmtl_texmap = 111,
    lightmtl_texmapOn = 112,
    lightmtl_color = 113,
    lightmtl_occludeOther = 161,
    lightmtl_emitLight = 162,
    lightmtl_directionality = 163,
    lightmtl_excludeList = 164,
    lightmtl_excludeListIncludeMod = 165,
    lightmtl_shadowcatcherIlluminator = 167,
    lightmtl_twosidedEmission = 168,
};

// An emitting surface; to the host's viewports and scanline renderer a
// self-illuminated material.
class LightMtl final : public TexmapTemplate<LightMtlTraits> {
public:
    LightMtl();
    ~LightMtl() override;

    // Black while an enabled texmap gives the emission (the viewport cannot
    // show it), otherwise colour x intensity, never negative; at time 0.
    Color GetSelfIllumColor(int = 0, BOOL = FALSE) override;
    float GetSelfIllum(int mtlNum = 0, BOOL backFace = FALSE) override;
    void Update(TimeValue t, Interval& valid) override;
    void Shade(ShadeContext&) override {}

    // The rollout's "Include/Exclude..." button while the editor shows it.
    ICustButton* excludeButton = nullptr;
};

// Emission controls follow "Emit Light"; the button opens the shared
// include/exclude editor.
class LightMtlDlgProc : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* lightMtlClassDesc();

}  // namespace Nimbal
