/*
 * Estimates the light reaching a diffuse point straight from the lights, by next-event estimation.
 * One emitter triangle is picked from the scene's area CDF and a point on it is sampled uniformly;
 * separately, one direction is sampled in the sun's cone. Each sample that faces the point adds to
 * `unshadowed`, and adds to `lit` only when its shadow ray is unblocked.
 */
#include "DirectLight.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Nimbal::render {

DirectLight directLight(const RayTracer& tracer, V3 p, V3 n, V3 ng, SampleRng& rng, uint64_t& rays) {
    const Scene& scene = tracer.scene();
    DirectLight out;
    const float eps = tracer.epsilon();
    // Shadow rays start a little off the surface along the geometric normal, so they do not hit
    // the triangle they leave.
    const V3 origin = p + ng * eps;
    // The same numbers are drawn whatever the scene holds, so a pixel's
    // later numbers do not shift with it.
    const float pick = rng.next(), u1 = rng.next(), u2 = rng.next(), s1 = rng.next(), s2 = rng.next();

    if (!scene.emitters.empty() && scene.emitterArea > 0.f) {
        // upper_bound gives the first CDF entry above `pick`; with cdf {0.25, 1.0}, pick 0.1
        // selects 0 and pick 0.3 selects 1. The clamp keeps a pick at or beyond the last entry on
        // the last emitter.
        const size_t index = std::min(
            size_t(std::upper_bound(scene.emitterCdf.begin(), scene.emitterCdf.end(), pick) - scene.emitterCdf.begin()),
            scene.emitters.size() - 1);
        const EmitterTriangle& e = scene.emitters[index];
        float b1, b2;
        uniformTriangle(u1, u2, b1, b2);
        const V3 q = e.a * (1.f - b1 - b2) + e.b * b1 + e.c * b2;
        V3 wi = q - origin;
        const float dist2 = dot(wi, wi);
        const float dist = std::sqrt(dist2);
        // Samples closer than two epsilons, or at a non-finite distance, are dropped.
        if (dist > 2.f * eps && std::isfinite(dist)) {
            wi = wi / dist;
            const AreaLight& light = scene.areaLights[e.light];
            float cosL = -dot(wi, e.normal);
            if (light.twoSided) cosL = std::fabs(cosL);
            const float cosS = dot(wi, n);
            // The geometric-normal test rejects directions that the shading normal allows but that
            // lie under the real surface.
            if (cosL > 0.f && cosS > 0.f && dot(wi, ng) > 0.f) {
                const V3 le = light.radiance * light.factor(-wi);
                // Area-proportional picking plus a uniform point gives pdf 1/emitterArea, and the
                // BRDF is 1/pi. For area 2, distance 2 and both cosines 1, the factor is 2/(4·pi)
                // ≈ 0.159.
                const V3 c = le * (cosS * cosL * scene.emitterArea / (dist2 * PI_F));
                out.unshadowed += c;
                ++rays;
                // The ray stops just short of the sampled point, so the emitter itself does not
                // count as a blocker.
                if (!tracer.occluded(origin, wi, 0.f, dist * (1.f - 1e-4f) - eps)) out.lit += c;
            }
        }
    }

    const SunLight& sun = scene.sun;
    if (sun.present && !sun.radiance.isBlack()) {
        const Frame f(sun.direction);
        const V3 wi = normalize(f.toWorld(uniformCone(s1, s2, sun.cosRadius)));
        const float cosS = dot(wi, n);
        if (cosS > 0.f && dot(wi, ng) > 0.f) {
            // A uniform cone sample has pdf 1/solidAngle, hence solidAngle·cosS/pi.
            const V3 c = sun.radiance * (cosS * sun.solidAngle() / PI_F);
            out.unshadowed += c;
            ++rays;
            // The sun is at infinity, so nothing beyond the scene limits the test.
            if (!tracer.occluded(origin, wi, 0.f, std::numeric_limits<float>::infinity())) out.lit += c;
        }
    }
    return out;
}

}  // namespace Nimbal::render
