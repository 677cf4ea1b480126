#pragma once

#include "AfterLoad.h"
#include "PluginTemplate.h"

namespace Nimbal {

class VolumeMtl;

struct VolumeMtlTraits {
    using Base = ::Mtl;
    using Final = VolumeMtl;
    static constexpr SClass_ID SUPER_CLASS_ID = MATERIAL_CLASS_ID;
    static ClassDesc2* classDesc();
};

enum VolumeMtlParamId : ParamID {
    volumemtl_absorptionDist = 101,
    volumemtl_absorptionColor = 102,
    volumemtl_emissionDist = 201,
    volumemtl_emissionColor = 202,
};

// The block version of this build; older ones are converted on load.
inline constexpr int VOLUME_MTL_PB_VERSION = 47346;

class VolumeMtlPostLoad;

// A participating medium without a surface; viewports draw it as its
// absorption colour, mostly clear, glowing in its emission colour.
class VolumeMtl final : public TexmapTemplate<VolumeMtlTraits> {
public:
    VolumeMtl();
    ~VolumeMtl() override;

    Color GetAmbient(int = 0, BOOL = FALSE) override { return Color(0.0f, 0.0f, 0.0f); }
    // Read at the host's current time.
    Color GetDiffuse(int = 0, BOOL = FALSE) override;
    Color GetSpecular(int = 0, BOOL = FALSE) override { return Color(0.0f, 0.0f, 0.0f); }
    float GetXParency(int = 0, BOOL = FALSE) override { return 0.7f; }
    Color GetSelfIllumColor(int = 0, BOOL = FALSE) override;
    float GetSelfIllum(int = 0, BOOL = FALSE) override { return 1.0f; }
    void Shade(ShadeContext&) override {}
    IOResult Load(ILoad* iload) override;
    // The conversion of a material saved with another block version.
    void convertFrom(int version);
    // Converts by the version the loaded block was saved with.
    void afterLoad();

    VolumeMtlPostLoad* pendingPostLoad = nullptr;
};

class VolumeMtlPostLoad : public AfterLoadCallback<VolumeMtl> {
public:
    using AfterLoadCallback::AfterLoadCallback;
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* volumeMtlClassDesc();

}  // namespace Nimbal
