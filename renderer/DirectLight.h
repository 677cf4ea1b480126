// Next-event estimation: light reaching a diffuse point straight from the
// area lights (one triangle picked by area) and from the sun's disk.
#pragma once

#include <cstdint>

#include "RayTracer.h"
#include "Sampling.h"

namespace Nimbal::render {

struct DirectLight {
    V3 lit;         // with shadows
    V3 unshadowed;  // as if nothing were in the way (the shadow catcher's reference)
};

// Reflected radiance of a white Lambertian point (BRDF 1/pi) at p with unit
// normal n (facing the side the light may come from); `rays` counts the
// shadow rays.
DirectLight directLight(const RayTracer& tracer, V3 p, V3 n, V3 geometricNormal, SampleRng& rng, uint64_t& rays);

}  // namespace Nimbal::render
