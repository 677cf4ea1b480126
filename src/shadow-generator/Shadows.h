#pragma once

#include "PluginTemplate.h"
#include "core-interface/Values.h"

namespace Nimbal {

class Shadows;
class IShadeContext;

struct ShadowsTraits {
    using Base = ShadowType;
    using Final = Shadows;
    static constexpr SClass_ID SUPER_CLASS_ID = SHADOW_TYPE_CLASS_ID;
    static ClassDesc2* classDesc();
};

enum ShadowsParam : ParamID {
    shadows_areaRadius = 100,
    shadows_areaShadows = 101,
    shadows_samples = 102,
};

// Shadows of a standard light traced by the renderer core, optionally soft:
// "area shadows" spread the ray targets over a disk round the light facing
// the shading point, as a spherical emitter would.
class Shadows final : public PluginTemplate<ShadowsTraits> {
public:
    // The generator of one light for one render. Update reads the block;
    // Sample reads only what Update wrote and writes only into the context
    // it is handed, so render threads may share it.
    class NimbalShadowsGen final : public ShadowGenerator {
    public:
        NimbalShadowsGen(IParamBlock2* pb, ObjLightDesc* light) : pblock_(pb), light_(light) {}

        int Update(TimeValue t, const RendContext& rc, RenderGlobalContext* goc, Matrix3& lightToWorld, float aspect,
                   float param, float clipDist = 1.0e30f) override;
        float Sample(ShadeContext& sc, Point3& norm, Color& color) override;
        float Sample(ShadeContext& sc, float x, float y, float z, float xslope, float yslope) override;

        // Where one shadow ray from p goes (a fresh disk sample for area
        // lights).
        Pos target(IShadeContext& core, const Pos& p) const;

        const Pos& lightPosition() const { return lightPosition_; }
        const Dir& lightAxis() const { return lightAxis_; }
        bool directional() const { return directional_; }
        float areaRadius() const { return areaRadius_; }
        int samples() const { return samples_; }

    private:
        IParamBlock2* pblock_;
        Pos lightPosition_;
        Dir lightAxis_ = Dir::UNIT_Z;
        bool directional_ = false;
        float areaRadius_ = 0.0f;
        int32_t samples_ = 0;
        ObjLightDesc* light_;
    };

    // The panel in the light's rollouts: the block's parameter map, gone
    // with the panel.
    class ShadowDlg final : public ShadowParamDlg {
    public:
        explicit ShadowDlg(Shadows* owner);
        ~ShadowDlg() override;
        IParamMap2* map() const { return map_; }

    private:
        IParamMap2* map_ = nullptr;
    };

    Shadows();

    ShadowParamDlg* CreateShadowParamDlg(Interface* ip) override;
    ShadowGenerator* CreateShadowGenerator(LightObject* light, ObjLightDesc* desc, ULONG flags) override;

    // Shirley and Chiu's concentric map of the unit square onto the unit
    // disk: radius r and angle phi.
    static void concentricDisk(float u, float v, float& r, float& phi);
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* shadowsClassDesc();

}  // namespace Nimbal
