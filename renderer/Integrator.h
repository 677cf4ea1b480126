// The light transport: a unidirectional path tracer with next-event
// estimation at diffuse bounces. Glossy and specular bounces, and the
// camera, see emitters where their rays meet them.
#pragma once

#include <cstdint>

#include "RenderCamera.h"
#include "Sampling.h"
#include "ShadingPoint.h"

namespace Nimbal::render {

struct PathSettings {
    int maxDepth = 8;
    int rouletteDepth = 3;
};

class PathTracer {
public:
    PathTracer(const RayTracer& tracer, const PinholeCamera& camera, const PathSettings& settings)
        : tracer_(tracer), scene_(tracer.scene()), camera_(camera), settings_(settings) {}

    // Radiance arriving at the camera along a ray from it.
    V3 radiance(V3 direction, SampleRng& rng, ShadingContexts& contexts, uint64_t& rays) const;

private:
    const RayTracer& tracer_;
    const Scene& scene_;
    const PinholeCamera& camera_;
    PathSettings settings_;
};

}  // namespace Nimbal::render
