// A ray's hit as the shading side sees it: the geometry worked out from the
// mesh and the instance, written into the core's shading context and wrapped
// in the renderer's host context, so that maps take their renderer route.
#pragma once

#include "CoreShadeContext.h"
#include "RayTracer.h"
#include "core-interface/MaxShadeContext.h"

namespace Nimbal::render {

struct SurfaceHit {
    V3 position;
    V3 geometricNormal;  // unit, as the triangle is wound
    V3 shadingNormal;    // unit, on the geometric normal's side
    V3 uv;
    bool backSide = false;  // the ray came from behind the wound side
    const Instance* instance = nullptr;
    const NodeRecord* node = nullptr;
    V3 corners[3];
};

// Works out the hit's geometry.
SurfaceHit surfaceAt(const Scene& scene, const Hit& hit, V3 origin, V3 direction);

// One thread's shading contexts, reused from hit to hit.
struct ShadingContexts {
    CoreShadeContext core;
    MaxShadeContext max{&core};
    CoreShadeContext envCore;
    MaxShadeContext envMax{&envCore};

    ShadingContexts(const Scene& scene, const RayTracer& tracer, V3 camera, TimeValue t);
    // Fills both contexts for a hit; normals are turned to face the ray.
    void fill(const SurfaceHit& s, const Hit& hit, int rayKind, float worldPerPixel, uint64_t randomSeed);
    // The environment seen along a direction; black without one.
    V3 environment(V3 direction);

private:
    const Scene& scene_;
};

}  // namespace Nimbal::render
