#pragma once

#include "PluginTemplate.h"

namespace Nimbal {

class PortalMtl;

struct PortalMtlTraits {
    using Base = ::Mtl;
    using Final = PortalMtl;
    static constexpr SClass_ID SUPER_CLASS_ID = MATERIAL_CLASS_ID;
    static ClassDesc2* classDesc();
};

// Marks window panes as light portals; viewports draw it as half-clear grey.
class PortalMtl final : public TexmapTemplate<PortalMtlTraits> {
public:
    PortalMtl();

    Color GetAmbient(int = 0, BOOL = FALSE) override { return Color(0.0f, 0.0f, 0.0f); }
    Color GetDiffuse(int = 0, BOOL = FALSE) override { return Color(0.0f, 0.0f, 0.0f); }
    Color GetSpecular(int = 0, BOOL = FALSE) override { return Color(0.0f, 0.0f, 0.0f); }
    float GetShininess(int = 0, BOOL = FALSE) override { return 0.0f; }
    float GetShinStr(int = 0, BOOL = FALSE) override { return 0.0f; }
    float GetXParency(int = 0, BOOL = FALSE) override { return 0.5f; }
    Color GetSelfIllumColor(int = 0, BOOL = FALSE) override { return Color(0.5f, 0.5f, 0.5f); }
    float GetSelfIllum(int = 0, BOOL = FALSE) override { return 0.5f; }
    void Shade(ShadeContext&) override {}
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* portalMtlClassDesc();

}  // namespace Nimbal
