#include "core-interface/Sky.h"

#include <algorithm>
#include <cmath>

#include "core-interface/Color.h"
#include "core-interface/SkyModels.h"

namespace Nimbal {

namespace {

constexpr double PI = 3.14159265358979323846;

// Preetham's luminance is in kcd/m²; our unit is 1/683 cd/m².
constexpr float KCD_TO_SKY_UNITS = 1000.f / 683.f;

// Sun disk: a black body at the sun's effective temperature, so that its
// disk average carries the sun's real luminance, with grey linear limb
// darkening.
constexpr double SUN_KELVIN = 5778.;
constexpr float LIMB_DARKENING = 0.6f;

// While the sun is below the horizon the physical dome fades out over
// civil twilight.
constexpr double TWILIGHT_DEPTH = 6. * PI / 180.;

constexpr float GOLDEN_ANGLE = 2.39996323f;
constexpr int IRRADIANCE_SAMPLES = 256;

float clampOr(float v, float lo, float hi, float fallback) { return std::isnan(v) ? fallback : std::clamp(v, lo, hi); }

Rgb clampColor(const Rgb& c, float hi) {
    return Rgb(clampOr(c.x, 0.f, hi, 0.f), clampOr(c.y, 0.f, hi, 0.f), clampOr(c.z, 0.f, hi, 0.f));
}

float luminance(const Rgb& c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }

float smoothstep(float edge, float x) {
    const float t = std::clamp(x / edge, 0.f, 1.f);
    return t * t * (3.f - 2.f * t);
}

// Relative optical air mass (Kasten and Young 1989), elevation in radians.
double airMass(double elevation) {
    const double degrees = std::max(elevation, 0.) * 180. / PI;
    return 1. / (std::sin(std::max(elevation, 0.)) + 0.50572 * std::pow(degrees + 6.07995, -1.6364));
}

// Planck's law, W/(m²·sr·nm).
double planck(double nm, double kelvin) {
    constexpr double h = 6.62607015e-34, c = 2.99792458e8, k = 1.380649e-23;
    const double l = nm * 1e-9;
    return 2. * h * c * c / (l * l * l * l * l) / std::expm1(h * c / (l * k * kelvin)) * 1e-9;
}

// An orthonormal pair around a unit vector.
void frameAround(const Dir& n, Dir& a, Dir& b) {
    const Dir aux = std::fabs(n.z) > 0.999f ? Dir::UNIT_X : Dir::UNIT_Z;
    a = n.cross(aux).normalized();
    b = n.cross(aux).cross(n).normalized();
}

// The unit vector along d, or zero when d has no usable direction.
Dir unitOrZero(const Dir& d) {
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z)) return Dir::ZERO;
    // Scaled first, so that neither huge nor tiny vectors over- or underflow.
    const float m = std::max(std::fabs(d.x), std::max(std::fabs(d.y), std::fabs(d.z)));
    if (!(m > 0.f)) return Dir::ZERO;
    return (d / m).normalized();
}

}  // namespace

SkyShader::SkyShader() { init(nullptr, nullptr); }

void SkyShader::init(const SkyParams* params, const Sun* sun) {
    const SkyParams defaults;
    SkyParams p = params ? *params : defaults;

    if (p.model != SkyParams::PREETHAM && p.model != SkyParams::RAWA_FAKE) p.model = SkyParams::HOSEK_WILKIE;
    p.intensity = clampOr(p.intensity, 0.f, 1000.f, defaults.intensity);
    p.horizonBlur = clampOr(p.horizonBlur, 1e-5f, 1.f, defaults.horizonBlur);
    p.groundColor = clampColor(p.groundColor, 1000.f);
    p.affectGround = p.affectGround ? 1 : 0;
    // Preetham's fit goes wrong (negative luminance) below about 1.7.
    p.turbidity = clampOr(p.turbidity, p.model == SkyParams::PREETHAM ? 1.7f : 1.f, 10.f, defaults.turbidity);
    p.zenithColor = clampColor(p.zenithColor, 1000.f);
    p.horizonColor = clampColor(p.horizonColor, 1000.f);
    p.sunDiskGlow = clampOr(p.sunDiskGlow, 0.f, 1.f, defaults.sunDiskGlow);
    p.sunSideGlow = clampOr(p.sunSideGlow, 0.f, 1.f, defaults.sunSideGlow);
    p.sunColorBleed = clampOr(p.sunColorBleed, 0.f, 1.f, defaults.sunColorBleed);
    p.sunColorFalloff = clampOr(p.sunColorFalloff, 0.1f, 10.f, defaults.sunColorFalloff);
    params_ = p;
    model_ = p.model;
    intensity_ = p.intensity;
    blur_ = p.horizonBlur;

    // The sun.
    sunPresent_ = sun && sun->present;
    sunDir_ = sun ? unitOrZero(sun->direction) : Dir::ZERO;
    if (sunDir_ == Dir::ZERO) sunDir_ = Dir::UNIT_Z;
    sunRadius_ = SUN_ANGULAR_RADIUS * (sun ? clampOr(sun->sizeMultiplier, 0.1f, 64.f, 1.f) : 1.f);
    const double elevation = std::asin(std::clamp(double(sunDir_.z), -1., 1.));

    // Disk spectrum outside the atmosphere, and the optical depth of one air
    // mass: Rayleigh (Leckner) plus aerosol by Ångström's law with the
    // turbidity's β (Preetham's appendix) and α = 1.3.
    const double beta = std::max(0.04608365822050 * p.turbidity - 0.04586025928522, 0.);
    for (int i = 0; i < SPECTRUM_COUNT; ++i) {
        const int nm = 360 + i * SPECTRUM_STEP_NM;
        const double* cmf = CIE1931_CMF[nm - CIE1931_FIRST_NM];
        const double radiance = planck(nm, SUN_KELVIN) * SPECTRUM_STEP_NM;
        for (int k = 0; k < 3; ++k) spectrumXYZ_[i][k] = float(radiance * cmf[k]);
        const double um = nm * 1e-3;
        opticalDepth_[i] = float(0.008735 * std::pow(um, -4.08) + beta * std::pow(um, -1.3));
    }

    // Limb darkening by radius, the record's own profile when it has one,
    // normalised so that the disk's average radiance is the spectrum's.
    float raw[LIMB_TABLE_SIZE];
    bool fromProfile = false;
    if (sun && !sun->limbProfile.empty()) {
        const size_t n = sun->limbProfile.size();
        fromProfile = true;
        for (int i = 0; i < LIMB_TABLE_SIZE && fromProfile; ++i) {
            const double x = double(i) / (LIMB_TABLE_SIZE - 1) * double(n - 1);
            const size_t j = std::min(size_t(x), n - 1);
            const size_t j1 = std::min(j + 1, n - 1);
            const double f = x - double(j);
            const double v = sun->limbProfile[j] * (1. - f) + sun->limbProfile[j1] * f;
            fromProfile = std::isfinite(v) && v >= 0.;
            raw[i] = float(v);
        }
    }
    if (!fromProfile) {
        for (int i = 0; i < LIMB_TABLE_SIZE; ++i) {
            const float rho = float(i) / (LIMB_TABLE_SIZE - 1);
            raw[i] = 1.f - LIMB_DARKENING * (1.f - std::sqrt(std::max(0.f, 1.f - rho * rho)));
        }
    }
    std::copy(raw, raw + LIMB_TABLE_SIZE, limb_);
    double average = 0.;
    constexpr int RINGS = 256;
    for (int k = 0; k < RINGS; ++k) {
        const float rho = (k + 0.5f) / RINGS;
        average += limb(rho) * 2. * rho / RINGS;
    }
    if (!(average > 0.) || !std::isfinite(average)) {
        std::fill(limb_, limb_ + LIMB_TABLE_SIZE, 1.f);
    } else {
        for (float& v : limb_) v = float(v / average);
    }

    diskCentre_ = elevation > 0. ? diskSpectrumRgb(float(elevation)) : Rgb::BLACK;

    // The artist model tints its glows with the renderer's sun colour, or
    // with the physical disk's when the record has none.
    Rgb tint = sun ? clampColor(sun->color, 1e30f) : Rgb::BLACK;
    if (!(tint.maxChannel() > 0.f)) tint = diskSpectrumRgb(float(std::max(elevation, 0.)));
    tint = max(tint, Rgb::BLACK);
    sunTint_ = tint.maxChannel() > 0.f ? tint / tint.maxChannel() : Rgb::WHITE;

    // The physical models take a sun between horizon and zenith in the sun's
    // azimuth; below the horizon the dome fades.
    const double domeElevation = std::clamp(elevation, 0., PI / 2.);
    const double below = std::clamp((elevation + TWILIGHT_DEPTH) / TWILIGHT_DEPTH, 0., 1.);
    twilight_ = elevation >= 0. ? 1.f : float(below * below);
    if (elevation < 0.) {
        Dir flat(sunDir_.x, sunDir_.y, 0.f);
        flat = flat.normalized();
        if (flat == Dir::ZERO) flat = Dir::UNIT_X;
        domeSun_ = flat;
    } else {
        domeSun_ = sunDir_;
    }

    if (model_ == SkyParams::HOSEK_WILKIE) {
        HosekWilkieModel hw;
        double albedo[3];
        for (int c = 0; c < 3; ++c) albedo[c] = std::clamp(double(Rgb(p.groundColor)[c]), 0., 1.);
        hw.configure(HosekWilkieModel::Data::RGB, p.turbidity, albedo, domeElevation);
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 9; ++k) hw_[c][k] = float(hw.params[c][k]);
            hwRadiance_[c] = float(hw.radiance[c]);
        }
    } else if (model_ == SkyParams::PREETHAM) {
        PreethamModel pm;
        const double sunZenith = PI / 2. - domeElevation;
        pm.configure(p.turbidity, sunZenith);
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 5; ++k) perez_[c][k] = float(pm.perez[c][k]);
            perezScale_[c] = float(pm.zenith[c] / pm.perezF(c, 1., sunZenith));
        }
    }

    // Ground: the record's colour as it is, or as the albedo of a ground lit
    // by the dome, whose radiance is albedo × irradiance / π (the mean of the
    // dome over cosine-distributed directions).
    const Rgb ground = p.groundColor;
    if (p.affectGround) {
        Rgb sum;
        for (int k = 0; k < IRRADIANCE_SAMPLES; ++k) {
            const float r = std::sqrt((k + 0.5f) / IRRADIANCE_SAMPLES);
            const float phi = k * GOLDEN_ANGLE;
            const Dir d(r * std::cos(phi), r * std::sin(phi), std::sqrt(std::max(0.f, 1.f - r * r)));
            sum += dome(d);
        }
        groundRadiance_ = ground * (sum / float(IRRADIANCE_SAMPLES));
    } else {
        groundRadiance_ = ground;
    }
}

float SkyShader::limb(float rho) const {
    const float x = std::clamp(rho, 0.f, 1.f) * (LIMB_TABLE_SIZE - 1);
    const int i = std::min(int(x), LIMB_TABLE_SIZE - 2);
    const float f = x - float(i);
    return limb_[i] + (limb_[i + 1] - limb_[i]) * f;
}

Rgb SkyShader::diskSpectrumRgb(float elevation) const {
    const float m = float(airMass(elevation));
    XYZ sum;
    for (int i = 0; i < SPECTRUM_COUNT; ++i) {
        const float t = std::exp(-m * opticalDepth_[i]);
        sum += XYZ(spectrumXYZ_[i][0] * t, spectrumXYZ_[i][1] * t, spectrumXYZ_[i][2] * t);
    }
    return max(XYZ2linRGBMatrix * sum, Rgb::BLACK);
}

Rgb SkyShader::dome(const Dir& d) const {
    const float cosTheta = std::max(d.z, 0.f);
    const float cosGamma = std::clamp(d.dot(domeSun_), -1.f, 1.f);
    const float gamma = std::acos(cosGamma);
    Rgb c;
    switch (model_) {
    case SkyParams::PREETHAM: {
        // cos θ = 0 would divide by zero in exp(B / cos θ); B < 0 there.
        const float ct = std::max(cosTheta, 1e-4f);
        float v[3];
        for (int k = 0; k < 3; ++k) {
            const float* q = perez_[k];
            v[k] = perezScale_[k] * (1.f + q[0] * std::exp(q[1] / ct)) *
                   (1.f + q[2] * std::exp(q[3] * gamma) + q[4] * cosGamma * cosGamma);
        }
        const float Y = std::max(v[0], 0.f) * KCD_TO_SKY_UNITS;
        const float x = v[1], y = v[2];
        if (!(y > 1e-6f)) return Rgb::BLACK;
        c = XYZ2linRGBMatrix * XYZ(x * Y / y, Y, (1.f - x - y) * Y / y);
        c = c * twilight_;
        break;
    }
    case SkyParams::RAWA_FAKE: {
        const float s = 1.f - cosTheta;
        Rgb base =
            Rgb(params_.horizonColor) + (Rgb(params_.zenithColor) - Rgb(params_.horizonColor)) * (1.f - s * s * s);
        if (sunPresent_) {
            const float toSun = 0.5f * (1.f + cosGamma);
            const float bleed = params_.sunColorBleed * std::exp(-params_.sunColorFalloff * gamma);
            const float tintLum = luminance(sunTint_);
            if (tintLum > 0.f) base = base + (sunTint_ * (luminance(base) / tintLum) - base) * bleed;
            base += sunTint_ * (params_.sunSideGlow * toSun * toSun * s);
            base += sunTint_ * (params_.sunDiskGlow * std::exp(-gamma / 0.08f));
        }
        c = base * ARTIST_SCALE;
        break;
    }
    default: {
        const float sqrtCosTheta = std::sqrt(cosTheta);
        for (int k = 0; k < 3; ++k) {
            const float* q = hw_[k];
            const float g = q[7];
            const float m = 1.f + g * g - 2.f * g * cosGamma;
            const float chi = (1.f + cosGamma * cosGamma) / (m * std::sqrt(m));
            const float f =
                (1.f + q[0] * std::exp(q[1] / (cosTheta + 0.01f))) *
                (q[2] + q[3] * std::exp(q[4] * gamma) + q[5] * cosGamma * cosGamma + q[6] * chi + q[8] * sqrtCosTheta);
            c[k] = f * hwRadiance_[k];
        }
        c = c * twilight_;
        break;
    }
    }
    return max(c, Rgb::BLACK);
}

Rgb SkyShader::evalSky(const Dir& direction) const {
    const Dir d = unitOrZero(direction);
    if (d == Dir::ZERO) return Rgb::BLACK;
    if (d.z >= 0.f) return dome(d) * intensity_;
    // Below the horizon the ground takes over across the blur band, from the
    // sky just above the horizon in the same azimuth.
    const float s = smoothstep(blur_, -d.z);
    if (s >= 1.f) return groundRadiance_ * intensity_;
    const Dir flat = Dir(d.x, d.y, 0.f).normalized();
    const Rgb horizon = dome(flat);
    return (horizon + (groundRadiance_ - horizon) * s) * intensity_;
}

Rgb SkyShader::evalSunDisk(const Dir& direction) const {
    if (!sunPresent_) return Rgb::BLACK;
    const Dir d = unitOrZero(direction);
    if (!(d.z > 0.f)) return Rgb::BLACK;
    // atan2 keeps its digits at the disk's small angles, where acos loses them.
    const float gamma = std::atan2(d.cross(sunDir_).length(), d.dot(sunDir_));
    if (gamma > sunRadius_) return Rgb::BLACK;
    return diskCentre_ * limb(gamma / sunRadius_);
}

Rgb SkyShader::avgSunColor(int samples) const {
    if (!sunPresent_) return Rgb::BLACK;
    const int n = std::clamp(samples, 1, 1 << 16);
    Dir a, b;
    frameAround(sunDir_, a, b);
    // The disk's colour by elevation across its height, so that each point
    // costs an interpolation rather than a spectrum.
    constexpr int STEPS = 32;
    const float centre = std::asin(std::clamp(sunDir_.z, -1.f, 1.f));
    const float lowest = centre - sunRadius_, span = 2.f * sunRadius_;
    Rgb byElevation[STEPS + 1];
    for (int i = 0; i <= STEPS; ++i) byElevation[i] = diskSpectrumRgb(std::max(lowest + span * i / STEPS, 0.f));
    // Points spread evenly over the disk's area; each sees its own air mass,
    // so a disk on the horizon comes out redder and partly hidden.
    WideRGB sum;
    for (int k = 0; k < n; ++k) {
        const float rho = std::sqrt((k + 0.5f) / n);
        const float phi = k * GOLDEN_ANGLE;
        const float r = rho * sunRadius_;
        const Dir d = (sunDir_ * std::cos(r) + (a * std::cos(phi) + b * std::sin(phi)) * std::sin(r)).normalized();
        if (!(d.z > 0.f)) continue;
        const float x = std::clamp((std::asin(d.z) - lowest) / span * STEPS, 0.f, float(STEPS));
        const int i = std::min(int(x), STEPS - 1);
        const Rgb colour = byElevation[i] + (byElevation[i + 1] - byElevation[i]) * (x - float(i));
        sum += WideRGB(colour * limb(rho));
    }
    return (sum / double(n)).toRgb();
}

}  // namespace Nimbal
