// The scene in Embree: one acceleration structure per distinct mesh, one
// instance geometry per placed mesh (a scatter's instances included), and
// the visibility rules of each kind of ray.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "CoreShadeContext.h"
#include "RenderScene.h"

struct RTCDeviceTy;
struct RTCSceneTy;

namespace Nimbal::render {

enum class RayKind : uint8_t {
    Camera,     // from the eye: what the camera sees
    Secondary,  // bounces
    Shadow,     // towards a light: lights themselves do not block
};

struct Hit {
    float distance = 0.f;
    uint32_t instance = 0;
    uint32_t triangle = 0;
    float u = 0.f, v = 0.f;  // weights of corners 1 and 2
};

class RayTracer final : public ContextTracer {
public:
    // `threads` builds the structures with that many threads.
    RayTracer(const Scene& scene, int threads);
    ~RayTracer();
    RayTracer(const RayTracer&) = delete;
    RayTracer& operator=(const RayTracer&) = delete;

    bool intersect(V3 origin, V3 direction, float tnear, float tfar, RayKind kind, Hit& hit) const;
    bool occluded(V3 origin, V3 direction, float tnear, float tfar) const;

    // A distance small against the scene, for leaving a surface.
    float epsilon() const { return epsilon_; }
    // What Embree holds for the scene, in bytes.
    uint64_t bytes() const { return uint64_t(std::max<int64_t>(0, embreeBytes_.load())); }

    // ContextTracer: the shading kernels' queries, counted as rays.
    bool nearest(const Ray& ray, float maxDistance, const TraceFilter* filter, TraceHit& hit) const override;
    WideRGB transmission(const Pos& from, const Pos& to) const override;

    // Rays traced through the context queries (per thread counters add the
    // integrator's own).
    uint64_t contextRays() const { return contextRays_.load(std::memory_order_relaxed); }

    // Per instance: which rays may stop at it.
    enum : uint8_t { SEEN_BY_CAMERA = 1, SEEN_BY_BOUNCES = 2, BLOCKS_SHADOWS = 4 };
    uint8_t visibility(uint32_t instance) const { return visibility_[instance]; }
    const Scene& scene() const { return scene_; }
    uint64_t nodeOf(uint32_t instance) const { return scene_.nodes[scene_.instances[instance].node].id; }

private:
    static bool memoryMonitor(void* self, ssize_t bytes, bool post);

    const Scene& scene_;
    RTCDeviceTy* device_ = nullptr;
    RTCSceneTy* top_ = nullptr;
    std::vector<RTCSceneTy*> meshScenes_;
    std::vector<uint8_t> visibility_;
    float epsilon_ = 1e-4f;
    std::atomic<int64_t> embreeBytes_{0};
    mutable std::atomic<uint64_t> contextRays_{0};
};

}  // namespace Nimbal::render
