/*
 * Answers the shading context's computed queries from its fields. Trace queries go to the
 * ContextTracer when one is set; otherwise shadow rays are recorded and get a fixed transmission,
 * and nearest hits come from testing every listed triangle and plane.
 */
#include "CoreShadeContext.h"

#include <cmath>

namespace Nimbal {

Dir CoreShadeContext::dUVW(int channel) const {
    if (channel >= 0 && static_cast<size_t>(channel) < duvw.size()) return duvw[static_cast<size_t>(channel)];
    return duvwDefault;
}

Rgb CoreShadeContext::inverseColorMapping(const Rgb& color) const {
    Rgb out = color;
    for (int i = 0; i < 3; ++i)
        if (colorMappingGain[i] != 0.f) out[i] = color[i] / colorMappingGain[i];
    return out;
}

Vector2 CoreShadeContext::random2D() {
    if (nextPair_ < randomPairs.size()) return randomPairs[nextPair_++];
    // xorshift64*: the top 24 bits of each draw make a float in [0, 1).
    auto draw = [this] {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        // Shifting the 64-bit product right by 40 leaves 24 bits, and dividing by 2^24 gives a
        // value below 1.
        return static_cast<float>((state_ * 0x2545F4914F6CDD1Dull) >> 40) / 16777216.f;
    };
    // u is drawn first on its own because the order of evaluating function arguments is
    // unspecified, so two draws in one call could land in either component.
    const float u = draw();
    return Vector2(u, draw());
}

WideRGB CoreShadeContext::traceShadow(const Pos& target, int flags) {
    if (tracer) return tracer->transmission(hit, target);
    tracedTargets.push_back(target);
    tracedFlags.push_back(flags);
    return shadowTransmission;
}

namespace {

// Distance along a unit ray to a triangle (Moller-Trumbore), negative when
// the ray misses it.
double rayTriangle(const Ray& ray, const Pos& a, const Pos& b, const Pos& c) {
    const Dir e1(b - a), e2(c - a);
    const Dir pv = ray.direction.cross(e2);
    const double det = e1.dot(pv);
    // A determinant near zero means the ray runs parallel to the triangle's plane.
    if (std::fabs(det) < 1e-12) return -1.0;
    const Dir tv(ray.origin - a);
    const double u = tv.dot(pv) / det;
    if (u < 0.0 || u > 1.0) return -1.0;
    const Dir qv = tv.cross(e1);
    const double v = ray.direction.dot(qv) / det;
    if (v < 0.0 || u + v > 1.0) return -1.0;
    return e2.dot(qv) / det;
}

double rayPlane(const Ray& ray, const Pos& point, const Dir& normal) {
    const double denom = ray.direction.dot(normal);
    if (denom == 0.0) return -1.0;
    // Origin (0, 0, 10) heading along -Z toward the plane through the origin with normal +Z gives
    // -10 / -1 = 10.
    return Dir(point - ray.origin).dot(normal) / denom;
}

}  // namespace

bool CoreShadeContext::traceNearest(const Ray& ray, float maxDistance, const TraceFilter* filter, TraceHit& nearest) {
    ++traceCount;
    if (tracer) return tracer->nearest(ray, maxDistance, filter, nearest);
    bool found = false;
    auto consider = [&](double t, uint64_t surfaceNode) {
        // The negated test also rejects NaN; only a strictly nearer hit replaces the current one,
        // so on a tie the earlier triangle, then plane, is kept.
        if (!(t >= traceOffset) || t > maxDistance || (found && t >= nearest.distance)) return;
        const TraceHit candidate{float(t), surfaceNode};
        // The filter sees only candidates that passed the distance tests; nearest is left
        // untouched when none is accepted.
        if (filter && !filter->accepts(candidate)) return;
        nearest = candidate;
        found = true;
    };
    for (const SceneTriangle& t : triangles) consider(rayTriangle(ray, t.a, t.b, t.c), t.node);
    for (const ScenePlane& p : planes) consider(rayPlane(ray, p.point, p.normal), p.node);
    return found;
}

bool CoreShadeContext::hitTriangle(Pos corners[3], unsigned& edges) const {
    if (!triangle) return false;
    corners[0] = triangle->a;
    corners[1] = triangle->b;
    corners[2] = triangle->c;
    edges = visibleEdges;
    return true;
}

}  // namespace Nimbal
