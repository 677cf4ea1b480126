/*
 * Estimates ambient occlusion at a shaded point. eval traces samples_ rays around the shading
 * normal (flipped when invert_ is set), each drawn from a cosine-power lobe and bent by a fixed
 * offset. It returns the share of rays that hit something within the given distance, raised to the
 * spread exponent. The setters clean their inputs before eval reads them. setExcludeList keeps a
 * sorted copy of the node list so that ExcludeFilter can binary-search it; the filter holds
 * references to both and lives only for one eval call.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core-interface/Shaders.h"

namespace Nimbal {

namespace {

// Refuses the surfaces that the exclude settings keep from occluding.
class ExcludeFilter final : public TraceFilter {
public:
    ExcludeFilter(const ExcludedNodes& settings, const Stack<uint64_t>& sorted, uint64_t self)
        : settings_(settings), sorted_(sorted), self_(self) {}

    // True means the hit counts as an occluder. With USE_LIST, an include list lets only listed
    // nodes occlude and an exclude list lets only unlisted ones occlude. When the current node is
    // NO_NODE, ONLY_SAME_OBJECT accepts nothing and ONLY_OTHER_OBJECTS accepts everything.
    bool accepts(const TraceHit& hit) const override {
        switch (settings_.mode) {
        case ExcludedNodes::USE_LIST: {
            const uint64_t* end = sorted_.data() + sorted_.size();
            const bool listed = std::binary_search(sorted_.data(), end, hit.node);
            return listed == settings_.includeList;
        }
        case ExcludedNodes::ONLY_SAME_OBJECT:
            return self_ != NO_NODE && hit.node == self_;
        case ExcludedNodes::ONLY_OTHER_OBJECTS:
            return self_ == NO_NODE || hit.node != self_;
        default:
            return true;
        }
    }

private:
    const ExcludedNodes& settings_;
    const Stack<uint64_t>& sorted_;
    uint64_t self_;
};

bool finite(const Dir& d) { return std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z); }
bool finite(const Pos& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
float unit(float u) { return std::isfinite(u) ? std::clamp(u, 0.f, 1.f) : 0.f; }

}  // namespace

// At least one sample, which also keeps the division at the end of eval away from zero.
void AoShader::setSampleCount(int count) { samples_ = std::max(count, 1); }

void AoShader::setDirectionalityExponent(float exponent) {
    // Zero, non-positive or non-finite input gives 0, the plain cosine lobe (lobe = 1/2 in eval).
    directionality_ = std::isfinite(exponent) && exponent > 0.f ? exponent : 0.f;
}

void AoShader::setSpreadExponent(float exponent) {
    // The fallback 1 leaves the occluded share unchanged, and eval then skips pow.
    spread_ = std::isfinite(exponent) && exponent > 0.f ? exponent : 1.f;
}

void AoShader::setInvert(bool invert) { invert_ = invert; }

void AoShader::setDirectionOffsets(const Dir& offsets) { offsets_ = finite(offsets) ? offsets : Dir::ZERO; }

void AoShader::setExcludeList(const ExcludedNodes& excluded) {
    excluded_ = excluded;
    sortedNodes_ = excluded.nodes;
    std::sort(sortedNodes_.data(), sortedNodes_.data() + sortedNodes_.size());
}

float AoShader::eval(IShadeContext& context, float distance) const {
    // Written as !(distance > 0) so that NaN is also rejected.
    if (!(distance > 0.f) || !std::isfinite(distance)) return 0.f;
    Dir n = context.shadingNormal().normalized();
    const Pos origin = context.hitPosition();
    if (!finite(n) || n.lengthSquared() == 0.f || !finite(origin)) return 0.f;
    if (invert_) n = -n;

    // The shared frame around a normal: local X, Y, Z go to b, a, n.
    const Dir aux = std::fabs(n.z) > 0.999f ? Dir::UNIT_X : Dir::UNIT_Z;
    const Dir side = n.cross(aux);
    const Dir a = side.normalized();
    const Dir b = side.cross(n).normalized();

    const ExcludeFilter filter(excluded_, sortedNodes_, context.currentNode());
    // A null filter lets every surface occlude and spares the per-hit callback.
    const TraceFilter* useFilter = excluded_.mode == ExcludedNodes::NO_EXCLUDES ? nullptr : &filter;

    // Density proportional to cos^(k+1) of the angle to the normal: the
    // cosine of a draw is u^(1/(k+2)).
    const float lobe = 1.f / (directionality_ + 2.f);
    int occluded = 0;
    for (int s = 0; s < samples_; ++s) {
        const Vector2 r = context.random2D();
        const float phi = 2.f * std::numbers::pi_v<float> * unit(r.x);
        // With 1 - u in [0, 1], cosTheta stays in [0, 1], so every draw is on the normal's side
        // before the offset. For example, k = 0 gives lobe = 0.5, and r.y = 0.75 gives cosTheta =
        // 0.25^0.5 = 0.5, which is 60 degrees from the normal.
        const float cosTheta = std::pow(1.f - unit(r.y), lobe);
        const float sinTheta = std::sqrt(std::max(0.f, 1.f - cosTheta * cosTheta));
        Dir d = b * (sinTheta * std::cos(phi)) + a * (sinTheta * std::sin(phi)) + n * cosTheta;
        d = (d + offsets_).normalized();
        // Offsets that cancel the direction leave nothing to trace: open.
        if (d.lengthSquared() == 0.f) continue;
        TraceHit hit;
        if (context.traceNearest(Ray(origin, d), distance, useFilter, hit)) ++occluded;
    }
    // Example: 3 hits of 8 samples give 0.375; with spread 2 the result is 0.140625.
    const float share = float(occluded) / float(samples_);
    return spread_ == 1.f ? share : std::pow(share, spread_);
}

}  // namespace Nimbal
