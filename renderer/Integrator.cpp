#include "Integrator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "DirectLight.h"

namespace Nimbal::render {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

V3 reflect(V3 d, V3 n) { return d - n * (2.f * dot(d, n)); }

// A node without a material shows its wire colour.
V3 wireAlbedo(const NodeRecord& node) {
    const Rgb& w = node.object.wireColor;
    return V3(std::pow(w.x, 2.2f), std::pow(w.y, 2.2f), std::pow(w.z, 2.2f));
}

}  // namespace

V3 PathTracer::radiance(V3 d, SampleRng& rng, ShadingContexts& ctx, uint64_t& rays) const {
    V3 L, beta(1.f, 1.f, 1.f);
    V3 o = camera_.origin();
    RayKind kind = RayKind::Camera;
    int coreRayKind = RAY_DIRECT;
    bool seeEmitters = true;  // the camera, or a glossy or specular bounce
    float travelled = 0.f;
    const float eps = tracer_.epsilon();
    int passes = 0;  // surfaces passed straight through (portals, cut-outs)

    for (int depth = 0; depth < settings_.maxDepth;) {
        Hit hit;
        ++rays;
        if (!tracer_.intersect(o, d, 0.f, INF, kind, hit)) {
            L += beta * ctx.environment(d);
            const SunLight& sun = scene_.sun;
            if (seeEmitters && sun.present && (kind != RayKind::Camera || sun.visibleDirectly) &&
                dot(d, sun.direction) >= sun.cosRadius)
                L += beta * sun.radiance;
            break;
        }
        travelled += hit.distance;
        const SurfaceHit s = surfaceAt(scene_, hit, o, d);
        const NodeRecord& node = *s.node;
        const V3 nf = s.backSide ? -s.geometricNormal : s.geometricNormal;  // faces the ray's origin
        const V3 ns = s.backSide ? -s.shadingNormal : s.shadingNormal;

        if (node.areaLight >= 0) {
            const AreaLight& light = scene_.areaLights[size_t(node.areaLight)];
            if (seeEmitters && (!s.backSide || light.twoSided)) L += beta * light.radiance * light.factor(-d);
            break;  // a light absorbs what reaches it
        }

        // The material for this kind of ray (a ray switch hands over).
        const MaterialModel* m = node.material >= 0 ? scene_.materials[size_t(node.material)].get() : nullptr;
        for (int hops = 0; m && m->kind() == MaterialKind::RaySwitch && hops < 8; ++hops) {
            const int target = m->switchTargets[coreRayKind];
            m = target >= 0 ? scene_.materials[size_t(target)].get() : nullptr;
            if (!m) break;
        }
        const bool emptySwitch =
            node.material >= 0 && !m && scene_.materials[size_t(node.material)]->kind() == MaterialKind::RaySwitch;
        if (emptySwitch || (m && m->kind() == MaterialKind::Portal)) {
            // Nothing there for this ray: go on through.
            o = s.position - nf * eps;
            if (++passes > 64) break;
            continue;
        }

        ctx.fill(s, hit, coreRayKind, travelled * camera_.pixelAngle(), rng.next64());
        SurfaceResponse r;
        if (m) {
            m->respond(ctx.max, r);
        } else {
            r.diffuse = wireAlbedo(node);
        }

        if (m && m->kind() == MaterialKind::Light) {
            const bool front = !s.backSide || r.twoSidedEmission;
            // Next-event estimation has counted emitting light materials at
            // diffuse bounces already.
            if (front && (seeEmitters || !m->emits)) L += beta * r.emission;
            break;
        }
        if (!r.emission.isBlack()) L += beta * r.emission;

        if (m && m->kind() == MaterialKind::ShadowCatcher && kind == RayKind::Camera) {
            // The backplate, darkened by the share of the light that the
            // scene's objects block.
            uint64_t shadowRays = 0;
            const DirectLight dl = directLight(tracer_, s.position, ns, nf, rng, shadowRays);
            rays += shadowRays;
            const float full = luminance(dl.unshadowed);
            float ratio = full > 0.f ? std::clamp(luminance(dl.lit) / full, 0.f, 1.f) : 1.f;
            ratio = std::pow(ratio, m->shadowAmount);
            L += beta * m->backplate.eval(ctx.max) * ratio;
            break;
        }

        if (r.opacity < 1.f && rng.next() >= r.opacity) {
            o = s.position - nf * eps;
            if (++passes > 64) break;
            continue;
        }

        // Pick one lobe by its share of the light it scatters.
        const V3 wo = -d;
        const float cosO = std::max(1e-6f, dot(wo, ns));
        const float fresnel = r.reflectLevel > 0.f ? fresnelDielectric(cosO, r.fresnelIor) : 0.f;
        const float reflectShare = r.reflectLevel * fresnel;
        const V3 wR = r.reflect * reflectShare;
        const V3 wT = r.refract * ((1.f - reflectShare) * r.refractLevel);
        const V3 wD = r.diffuse * ((1.f - reflectShare) * (1.f - r.refractLevel));
        const float pR = std::max(0.f, wR.maxComponent()), pT = std::max(0.f, wT.maxComponent()),
                    pD = std::max(0.f, wD.maxComponent());
        const float total = pR + pT + pD;
        if (!(total > 0.f)) break;
        const float u = rng.next() * total;
        const float ua = rng.next(), ub = rng.next();
        ++depth;

        if (u < pD) {
            beta *= wD / (pD / total);
            const DirectLight dl = directLight(tracer_, s.position, ns, nf, rng, rays);
            L += beta * dl.lit;
            const Frame f(ns);
            d = normalize(f.toWorld(cosineHemisphere(ua, ub)));
            if (dot(d, nf) <= 0.f) break;
            o = s.position + nf * eps;
            kind = RayKind::Secondary;
            coreRayKind = RAY_GLOBAL_ILLUMINATION;
            seeEmitters = false;
        } else if (u < pD + pR) {
            beta *= wR / (pR / total);
            V3 h = ns;
            float weight = 1.f;
            if (r.reflectAlpha > 1e-3f) {
                h = normalize(Frame(ns).toWorld(ggxNormal(ua, ub, r.reflectAlpha)));
                const V3 wi = reflect(d, h);
                const float cosI = dot(wi, ns), cosH = dot(h, ns), oh = dot(wo, h);
                if (cosI <= 0.f || cosH <= 0.f || oh <= 0.f) break;
                weight = ggxG1(cosO, r.reflectAlpha) * ggxG1(cosI, r.reflectAlpha) * oh / (cosO * cosH);
                d = wi;
            } else {
                d = reflect(d, ns);
            }
            if (dot(d, nf) <= 0.f) break;
            beta *= weight;
            o = s.position + nf * eps;
            kind = RayKind::Secondary;
            coreRayKind = RAY_REFLECTION;
            seeEmitters = true;
        } else {
            beta *= wT / (pT / total);
            V3 h = ns;
            if (r.refractAlpha > 1e-3f) h = normalize(Frame(ns).toWorld(ggxNormal(ua, ub, r.refractAlpha)));
            // Entering from the wound side goes into the denser medium.
            const float eta = s.backSide ? 1.f / r.ior : r.ior;
            const float cosI = dot(wo, h);
            const float sin2T = (1.f - cosI * cosI) / (eta * eta);
            if (cosI <= 0.f) break;
            if (sin2T >= 1.f) {
                d = reflect(d, h);
                o = s.position + nf * eps;
            } else {
                d = normalize(d / eta + h * (cosI / eta - std::sqrt(1.f - sin2T)));
                o = s.position - nf * eps;
            }
            kind = RayKind::Secondary;
            coreRayKind = RAY_REFRACTION;
            seeEmitters = true;
        }

        if (depth >= settings_.rouletteDepth) {
            const float q = std::min(0.95f, beta.maxComponent());
            if (!(q > 0.f) || rng.next() >= q) break;
            beta = beta / q;
        }
        if (!finite(beta)) break;
    }
    return finite(L) ? L : V3();
}

}  // namespace Nimbal::render
