#pragma once

#include "AfterLoad.h"
#include "PluginTemplate.h"

namespace Nimbal {

class ShadowCatcherMtl;

struct ShadowCatcherMtlTraits {
    using Base = ::Mtl;
    using Final = ShadowCatcherMtl;
    static constexpr SClass_ID SUPER_CLASS_ID = MATERIAL_CLASS_ID;
    static ClassDesc2* classDesc();
};

enum ShadowCatcherParamId : ParamID {
    shadowcatcher_backplateColor = 301,
    shadowcatcher_alphaMode = 303,
    shadowcatcher_shadowAmount = 304,
    shadowcatcher_reflectLevel = 306,
    shadowcatcher_colorReflect = 307,
    shadowcatcher_reflectIor = 308,
    shadowcatcher_reflectGlossiness = 309,
    shadowcatcher_projectionMode = 310,
    shadowcatcher_preserveAspectRatio = 311,
    shadowcatcher_useEnviroOffscreen = 312,
    shadowcatcher_offscreenColor = 313,
    shadowcatcher_ofscreenMap = 350,
};

class ShadowCatcherMtlPostLoad;

// A matte surface over a backplate; viewports draw the backplate colour
// with the shadow amount as grey.
class ShadowCatcherMtl final : public TexmapTemplate<ShadowCatcherMtlTraits> {
public:
    ShadowCatcherMtl();
    ~ShadowCatcherMtl() override;

    Color GetAmbient(int = 0, BOOL = FALSE) override { return Color(0.0f, 0.0f, 0.0f); }
    Color GetDiffuse(int = 0, BOOL = FALSE) override;
    Color GetSpecular(int = 0, BOOL = FALSE) override;
    float GetShininess(int = 0, BOOL = FALSE) override;
    float GetShinStr(int = 0, BOOL = FALSE) override;
    float GetXParency(int = 0, BOOL = FALSE) override { return 0.0f; }
    Color GetSelfIllumColor(int = 0, BOOL = FALSE) override;
    float GetSelfIllum(int = 0, BOOL = FALSE) override;
    void Shade(ShadeContext&) override {}
    IOResult Load(ILoad* iload) override;
    // Drop-down values a damaged file holds outside their items go back to
    // their defaults.
    void keepChoicesInRange();
    void afterLoad() { keepChoicesInRange(); }

    ShadowCatcherMtlPostLoad* pendingPostLoad = nullptr;
};

class ShadowCatcherMtlPostLoad : public AfterLoadCallback<ShadowCatcherMtl> {
public:
    using AfterLoadCallback::AfterLoadCallback;
};

// Enables the off-screen controls only where the projection uses them.
class ShadowCatcherMtlDlgProc : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* shadowCatcherMtlClassDesc();

}  // namespace Nimbal
