#include "Integrator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "DirectLight.h"

namespace Nimbal::render {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr int MAX_PASSES = 64;
constexpr int MAX_SWITCH_HOPS = 8;

V3 reflect(V3 d, V3 n) { return d - n * (2.f * dot(d, n)); }

// A node without a material shows its wire colour.
V3 wireAlbedo(const NodeRecord& node) {
    const Rgb& w = node.object.wireColor;
    return V3(std::pow(w.x, 2.2f), std::pow(w.y, 2.2f), std::pow(w.z, 2.2f));
}

// Where a path stands between bounces.
struct PathState {
    V3 L;
    V3 beta = V3(1.f, 1.f, 1.f);
    V3 o, d;
    RayKind kind = RayKind::Camera;
    int coreRayKind = RAY_DIRECT;
    bool seeEmitters = true;  // the camera, or a glossy or specular bounce
    float travelled = 0.f;
    int passes = 0;  // surfaces passed straight through (portals, cut-outs)

    void setNext(V3 origin, RayKind nextKind, int nextCoreKind, bool emittersVisible) {
        o = origin;
        kind = nextKind;
        coreRayKind = nextCoreKind;
        seeEmitters = emittersVisible;
    }
};

// The environment, and the sun's disk where the ray may see it.
inline void addEscaped(PathState& p, const Scene& scene, ShadingContexts& ctx) {
    p.L += p.beta * ctx.environment(p.d);
    const SunLight& sun = scene.sun;
    if (p.seeEmitters && sun.present && (p.kind != RayKind::Camera || sun.visibleDirectly) &&
        dot(p.d, sun.direction) >= sun.cosRadius)
        p.L += p.beta * sun.radiance;
}

inline void addAreaLight(PathState& p, const Scene& scene, const NodeRecord& node, const SurfaceHit& s) {
    const AreaLight& light = scene.areaLights[size_t(node.areaLight)];
    if (p.seeEmitters && (!s.backSide || light.twoSided)) p.L += p.beta * light.radiance * light.factor(-p.d);
}

// The material for this kind of ray (a ray switch hands over); null for
// none. `emptySwitch` tells a switch with nothing for this ray apart from a
// node without a material.
inline const MaterialModel* materialFor(const Scene& scene, const NodeRecord& node, int coreRayKind,
                                        bool& emptySwitch) {
    const MaterialModel* m = node.material >= 0 ? scene.materials[size_t(node.material)].get() : nullptr;
    for (int hops = 0; m && m->kind() == MaterialKind::RaySwitch && hops < MAX_SWITCH_HOPS; ++hops) {
        const int target = m->switchTargets[coreRayKind];
        m = target >= 0 ? scene.materials[size_t(target)].get() : nullptr;
        if (!m) break;
    }
    emptySwitch = node.material >= 0 && !m && scene.materials[size_t(node.material)]->kind() == MaterialKind::RaySwitch;
    return m;
}

// Moves the ray on past the surface; false once it has passed too many.
inline bool passThrough(PathState& p, const SurfaceHit& s, V3 nf, float eps) {
    p.o = s.position - nf * eps;
    return ++p.passes <= MAX_PASSES;
}

// True when a light material ends the path here.
inline bool addEmission(PathState& p, const MaterialModel* m, const SurfaceResponse& r, bool backSide) {
    if (m && m->kind() == MaterialKind::Light) {
        const bool front = !backSide || r.twoSidedEmission;
        // Next-event estimation has counted emitting light materials at
        // diffuse bounces already.
        if (front && (p.seeEmitters || !m->emits)) p.L += p.beta * r.emission;
        return true;
    }
    if (!r.emission.isBlack()) p.L += p.beta * r.emission;
    return false;
}

// The backplate, darkened by the share of the light that the scene's
// objects block.
inline void addShadowCatcher(PathState& p, const RayTracer& tracer, const MaterialModel& m, const SurfaceHit& s, V3 ns,
                             V3 nf, SampleRng& rng, ShadingContexts& ctx, uint64_t& rays) {
    uint64_t shadowRays = 0;
    const DirectLight dl = directLight(tracer, s.position, ns, nf, rng, shadowRays);
    rays += shadowRays;
    const float full = luminance(dl.unshadowed);
    float ratio = full > 0.f ? std::clamp(luminance(dl.lit) / full, 0.f, 1.f) : 1.f;
    ratio = std::pow(ratio, m.shadowAmount);
    p.L += p.beta * m.backplate.eval(ctx.max) * ratio;
}

// Each lobe's weight, and its share of the light it scatters for picking.
struct Lobes {
    V3 wR, wT, wD;
    float pR, pT, pD, total;
};

inline Lobes weighLobes(const SurfaceResponse& r, float cosO) {
    Lobes l;
    const float fresnel = r.reflectLevel > 0.f ? fresnelDielectric(cosO, r.fresnelIor) : 0.f;
    const float reflectShare = r.reflectLevel * fresnel;
    l.wR = r.reflect * reflectShare;
    l.wT = r.refract * ((1.f - reflectShare) * r.refractLevel);
    l.wD = r.diffuse * ((1.f - reflectShare) * (1.f - r.refractLevel));
    l.pR = std::max(0.f, l.wR.maxComponent());
    l.pT = std::max(0.f, l.wT.maxComponent());
    l.pD = std::max(0.f, l.wD.maxComponent());
    l.total = l.pR + l.pT + l.pD;
    return l;
}

// The bounces return false where the path ends.
inline bool diffuseBounce(PathState& p, const RayTracer& tracer, const SurfaceHit& s, V3 ns, V3 nf, float ua, float ub,
                          float eps, SampleRng& rng, uint64_t& rays) {
    const DirectLight dl = directLight(tracer, s.position, ns, nf, rng, rays);
    p.L += p.beta * dl.lit;
    const Frame f(ns);
    p.d = normalize(f.toWorld(cosineHemisphere(ua, ub)));
    if (dot(p.d, nf) <= 0.f) return false;
    p.setNext(s.position + nf * eps, RayKind::Secondary, RAY_GLOBAL_ILLUMINATION, false);
    return true;
}

inline bool reflectBounce(PathState& p, const SurfaceResponse& r, const SurfaceHit& s, V3 ns, V3 nf, float cosO,
                          float ua, float ub, float eps) {
    float weight = 1.f;
    if (r.reflectAlpha > 1e-3f) {
        const V3 h = normalize(Frame(ns).toWorld(ggxNormal(ua, ub, r.reflectAlpha)));
        const V3 wi = reflect(p.d, h);
        const float cosI = dot(wi, ns), cosH = dot(h, ns), oh = dot(-p.d, h);
        if (cosI <= 0.f || cosH <= 0.f || oh <= 0.f) return false;
        weight = ggxG1(cosO, r.reflectAlpha) * ggxG1(cosI, r.reflectAlpha) * oh / (cosO * cosH);
        p.d = wi;
    } else {
        p.d = reflect(p.d, ns);
    }
    if (dot(p.d, nf) <= 0.f) return false;
    p.beta *= weight;
    p.setNext(s.position + nf * eps, RayKind::Secondary, RAY_REFLECTION, true);
    return true;
}

inline bool refractBounce(PathState& p, const SurfaceResponse& r, const SurfaceHit& s, V3 ns, V3 nf, float ua, float ub,
                          float eps) {
    V3 h = ns;
    if (r.refractAlpha > 1e-3f) h = normalize(Frame(ns).toWorld(ggxNormal(ua, ub, r.refractAlpha)));
    // Entering from the wound side goes into the denser medium.
    const float eta = s.backSide ? 1.f / r.ior : r.ior;
    const float cosI = dot(-p.d, h);
    const float sin2T = (1.f - cosI * cosI) / (eta * eta);
    if (cosI <= 0.f) return false;
    V3 origin;
    if (sin2T >= 1.f) {
        p.d = reflect(p.d, h);
        origin = s.position + nf * eps;
    } else {
        p.d = normalize(p.d / eta + h * (cosI / eta - std::sqrt(1.f - sin2T)));
        origin = s.position - nf * eps;
    }
    p.setNext(origin, RayKind::Secondary, RAY_REFRACTION, true);
    return true;
}

// Picks one lobe by its share of the light it scatters and follows it.
inline bool scatter(PathState& p, const RayTracer& tracer, const SurfaceResponse& r, const SurfaceHit& s, V3 ns, V3 nf,
                    float eps, SampleRng& rng, uint64_t& rays) {
    const float cosO = std::max(1e-6f, dot(-p.d, ns));
    const Lobes l = weighLobes(r, cosO);
    if (!(l.total > 0.f)) return false;
    const float u = rng.next() * l.total;
    const float ua = rng.next(), ub = rng.next();
    if (u < l.pD) {
        p.beta *= l.wD / (l.pD / l.total);
        return diffuseBounce(p, tracer, s, ns, nf, ua, ub, eps, rng, rays);
    }
    if (u < l.pD + l.pR) {
        p.beta *= l.wR / (l.pR / l.total);
        return reflectBounce(p, r, s, ns, nf, cosO, ua, ub, eps);
    }
    p.beta *= l.wT / (l.pT / l.total);
    return refractBounce(p, r, s, ns, nf, ua, ub, eps);
}

inline bool survivesRoulette(PathState& p, SampleRng& rng) {
    const float q = std::min(0.95f, p.beta.maxComponent());
    if (!(q > 0.f) || rng.next() >= q) return false;
    p.beta = p.beta / q;
    return true;
}

}  // namespace

V3 PathTracer::radiance(V3 d, SampleRng& rng, ShadingContexts& ctx, uint64_t& rays) const {
    PathState p;
    p.o = camera_.origin();
    p.d = d;
    const float eps = tracer_.epsilon();

    for (int depth = 0; depth < settings_.maxDepth;) {
        Hit hit;
        ++rays;
        if (!tracer_.intersect(p.o, p.d, 0.f, INF, p.kind, hit)) {
            addEscaped(p, scene_, ctx);
            break;
        }
        p.travelled += hit.distance;
        const SurfaceHit s = surfaceAt(scene_, hit, p.o, p.d);
        const NodeRecord& node = *s.node;
        const V3 nf = s.backSide ? -s.geometricNormal : s.geometricNormal;  // faces the ray's origin
        const V3 ns = s.backSide ? -s.shadingNormal : s.shadingNormal;

        if (node.areaLight >= 0) {
            addAreaLight(p, scene_, node, s);
            break;  // a light absorbs what reaches it
        }

        bool emptySwitch = false;
        const MaterialModel* m = materialFor(scene_, node, p.coreRayKind, emptySwitch);
        if (emptySwitch || (m && m->kind() == MaterialKind::Portal)) {
            // Nothing there for this ray: go on through.
            if (!passThrough(p, s, nf, eps)) break;
            continue;
        }

        ctx.fill(s, hit, p.coreRayKind, p.travelled * camera_.pixelAngle(), rng.next64());
        SurfaceResponse r;
        if (m) {
            m->respond(ctx.max, r);
        } else {
            r.diffuse = wireAlbedo(node);
        }
        if (addEmission(p, m, r, s.backSide)) break;

        if (m && m->kind() == MaterialKind::ShadowCatcher && p.kind == RayKind::Camera) {
            addShadowCatcher(p, tracer_, *m, s, ns, nf, rng, ctx, rays);
            break;
        }
        if (r.opacity < 1.f && rng.next() >= r.opacity) {
            if (!passThrough(p, s, nf, eps)) break;
            continue;
        }

        if (!scatter(p, tracer_, r, s, ns, nf, eps, rng, rays)) break;
        ++depth;
        if (depth >= settings_.rouletteDepth && !survivesRoulette(p, rng)) break;
        if (!finite(p.beta)) break;
    }
    return finite(p.L) ? p.L : V3();
}

}  // namespace Nimbal::render
