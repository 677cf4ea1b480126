// Materials as the renderer models them: the main material as diffuse +
// glossy reflection + refraction, the light material as an emitter, the
// portal, shadow catcher and ray switch in simple forms, and any other
// material by its diffuse colour. Parameters are read by internal name once
// per frame; only maps are evaluated per shading point.
#pragma once

#include <string>
#include <vector>

#include "RenderMath.h"
#include "host/Max.h"

namespace Nimbal::render {

enum class MaterialKind { Main, Light, Portal, ShadowCatcher, RaySwitch, Other };

// The scattering at one shading point, weights already coloured.
struct SurfaceResponse {
    V3 diffuse;
    V3 reflect;  // tint of the reflection, before Fresnel
    float reflectLevel = 0.f;
    float reflectAlpha = 0.f;  // GGX roughness; 0: mirror
    float fresnelIor = 1.52f;
    V3 refract;
    float refractLevel = 0.f;
    float refractAlpha = 0.f;
    float ior = 1.52f;
    float opacity = 1.f;
    V3 emission;
    bool twoSidedEmission = true;
};

// A colour (or number) slot: value, level, map, map switch and map amount.
struct ColorSlot {
    V3 color;
    float level = 1.f;
    Texmap* map = nullptr;
    float amount = 1.f;
    // The colour with the map blended in by its amount; `eval` also applies the level.
    V3 blend(ShadeContext& sc) const;
    V3 eval(ShadeContext& sc) const;
};
struct FloatSlot {
    float value = 0.f;
    Texmap* map = nullptr;
    float amount = 1.f;
    float eval(ShadeContext& sc) const;
};

class MaterialModel {
public:
    MaterialModel(Mtl* mtl, MaterialKind kind) : mtl_(mtl), kind_(kind) {}
    MaterialKind kind() const { return kind_; }
    Mtl* mtl() const { return mtl_; }

    // Fills `out` for the point the context describes.
    void respond(ShadeContext& sc, SurfaceResponse& out) const;

    // The light material: emits only when "emitLight" is on; its untextured
    // radiance is what next-event estimation uses.
    bool emits = false;
    V3 emissionRadiance;
    // The ray switch: scene material indices per ray kind (core's RayKind
    // order: GI, reflection, refraction, direct), -1: nothing there.
    int switchTargets[4] = {-1, -1, -1, -1};
    // The shadow catcher: its backplate and how strongly shadows darken it.
    ColorSlot backplate;
    float shadowAmount = 1.f;

private:
    friend MaterialModel* makeMaterialModel(Mtl* mtl, TimeValue t);
    Mtl* mtl_;
    MaterialKind kind_;
    ColorSlot diffuse_, reflect_, refract_, opacity_, selfIllum_;
    FloatSlot reflectGloss_, refractGloss_, fresnelIor_, ior_;
    bool twoSided_ = true;
};

// Reads a material's parameters at t. Never null.
MaterialModel* makeMaterialModel(Mtl* mtl, TimeValue t);

// The class name the host knows a material by ("NimbalMtl", ...).
std::string materialClassName(Mtl* mtl);

}  // namespace Nimbal::render
