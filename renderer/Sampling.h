// Random numbers and the sampling of directions. Every number of a pixel's
// sample comes from (seed, pixel, sample) alone, so any split of the image
// over threads gives the same picture.
#pragma once

#include <cmath>
#include <cstdint>

#include "RenderMath.h"

namespace Nimbal::render {

inline uint64_t mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A counter-based stream: the n-th number is a hash of the key and n.
class SampleRng {
public:
    SampleRng(uint64_t seed, uint64_t pixel, uint64_t sample)
        : key_(mix64(mix64(mix64(seed + 0x9E3779B97F4A7C15ull) ^ pixel) + sample * 0xD1B54A32D192ED03ull)) {}

    uint64_t next64() { return mix64(key_ + 0x9E3779B97F4A7C15ull * ++counter_); }
    // [0, 1) from the top 24 bits.
    float next() { return float(next64() >> 40) * (1.f / 16777216.f); }

private:
    uint64_t key_;
    uint64_t counter_ = 0;
};

// Cosine-weighted direction about +Z; pdf cos/pi.
inline V3 cosineHemisphere(float u1, float u2) {
    const float r = std::sqrt(u1), phi = 2.f * PI_F * u2;
    return {r * std::cos(phi), r * std::sin(phi), std::sqrt(std::fmax(0.f, 1.f - u1))};
}

// Uniform direction inside a cone of the given half-angle cosine about +Z.
inline V3 uniformCone(float u1, float u2, float cosMax) {
    const float cosT = 1.f - u1 * (1.f - cosMax);
    const float sinT = std::sqrt(std::fmax(0.f, 1.f - cosT * cosT));
    const float phi = 2.f * PI_F * u2;
    return {sinT * std::cos(phi), sinT * std::sin(phi), cosT};
}

// A uniform point of a triangle as barycentric weights of corners 1 and 2.
inline void uniformTriangle(float u1, float u2, float& b1, float& b2) {
    const float s = std::sqrt(u1);
    b1 = 1.f - s;
    b2 = u2 * s;
}

// A GGX microfacet normal about +Z for roughness alpha (density D cos).
inline V3 ggxNormal(float u1, float u2, float alpha) {
    const float t2 = alpha * alpha * u1 / std::fmax(1e-7f, 1.f - u1);
    const float cosT = 1.f / std::sqrt(1.f + t2);
    const float sinT = std::sqrt(std::fmax(0.f, 1.f - cosT * cosT));
    const float phi = 2.f * PI_F * u2;
    return {sinT * std::cos(phi), sinT * std::sin(phi), cosT};
}

// Smith's masking of one direction for GGX.
inline float ggxG1(float cosTheta, float alpha) {
    const float c = std::fabs(cosTheta);
    if (c >= 1.f) return 1.f;
    const float t2 = (1.f - c * c) / (c * c);
    return 2.f / (1.f + std::sqrt(1.f + alpha * alpha * t2));
}

// Dielectric Fresnel reflectance for unpolarised light; eta is the index
// on the far side over the near side.
inline float fresnelDielectric(float cosI, float eta) {
    cosI = std::fmin(1.f, std::fabs(cosI));
    const float sin2T = (1.f - cosI * cosI) / (eta * eta);
    if (sin2T >= 1.f) return 1.f;
    const float cosT = std::sqrt(1.f - sin2T);
    const float rs = (cosI - eta * cosT) / (cosI + eta * cosT);
    const float rp = (eta * cosI - cosT) / (eta * cosI + cosT);
    return 0.5f * (rs * rs + rp * rp);
}

}  // namespace Nimbal::render
