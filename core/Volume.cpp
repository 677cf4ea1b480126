#include "core-interface/Volume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Nimbal {

namespace {

// Volume space to fractal space. The power-8 bulb reaches about 1.14 from its
// centre and the Mandelbox of scale 2 spans [-6, 6], so both fill most of the
// cube.
constexpr double MANDELBULB_SCALE = 1.2;
constexpr double MANDELBOX_SCALE = 6.0;
// |z| beyond which a Mandelbulb orbit has escaped. Kept at 2 so that z^power
// stays within a double for every power up to 999.
constexpr double BULB_BAILOUT = 2.0;
// |z|^2 beyond which a Mandelbox orbit has escaped.
constexpr double BOX_BAILOUT2 = 1e8;
constexpr double BOX_FIXED_RADIUS2 = 1.0;
constexpr double BOX_MIN_RADIUS2 = 1e-8;

constexpr float MIN_STEP = 0.01f;
constexpr int32_t MAX_MARCH_STEPS = 100000;
constexpr int32_t MAX_ITERATIONS = 1000;
constexpr int32_t MAX_POWER = 999;
constexpr int32_t MAX_PRECISION = 64;

struct P3 {
    double x, y, z;
};
P3 operator+(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 operator*(P3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Distance estimate of the Mandelbulb (the escape-time bound 0.5 r log r / dr
// in spherical coordinates). Orbits that stay bounded are inside: 0.
double mandelbulb(P3 c, int iterations, int power) {
    P3 z = c;
    double dr = 1.0;
    for (int i = 0; i < iterations; ++i) {
        const double r = std::sqrt(dot(z, z));
        if (r > BULB_BAILOUT) return 0.5 * std::log(r) * r / dr;
        double theta = 0.0, phi = 0.0;
        // At the origin every angle gives the same point: z^power is 0.
        if (r > 0.0) {
            theta = std::acos(std::clamp(z.z / r, -1.0, 1.0));
            phi = std::atan2(z.y, z.x);
        }
        const double rPow1 = std::pow(r, power - 1);
        dr = rPow1 * power * dr + 1.0;
        const double zr = rPow1 * r;
        theta *= power;
        phi *= power;
        const double st = std::sin(theta);
        z = P3{zr * st * std::cos(phi), zr * st * std::sin(phi), zr * std::cos(theta)} + c;
    }
    const double r = std::sqrt(dot(z, z));
    return r > BULB_BAILOUT ? 0.5 * std::log(r) * r / dr : 0.0;
}

// Distance estimate of the Mandelbox: box fold at +-limit, sphere fold
// between the minimum radius and the fixed radius 1, then z = scale z + c.
double mandelbox(P3 c, int iterations, double scale, double minRadius2, double limit) {
    P3 z = c;
    double dr = 1.0;
    const double absScale = std::fabs(scale);
    for (int i = 0; i < iterations; ++i) {
        z.x = std::clamp(z.x, -limit, limit) * 2.0 - z.x;
        z.y = std::clamp(z.y, -limit, limit) * 2.0 - z.y;
        z.z = std::clamp(z.z, -limit, limit) * 2.0 - z.z;
        const double r2 = dot(z, z);
        double k = 1.0;
        if (r2 < minRadius2) k = BOX_FIXED_RADIUS2 / minRadius2;
        else if (r2 < BOX_FIXED_RADIUS2) k = BOX_FIXED_RADIUS2 / r2;
        z = z * (k * scale) + c;
        dr = dr * k * absScale + 1.0;
        if (dot(z, z) > BOX_BAILOUT2) break;
    }
    return std::sqrt(dot(z, z)) / dr;
}

// The settings of one intersection, checked and brought into range once.
struct Field {
    int type;
    int iterations;
    int power;
    double boxScale, boxMinRadius2, boxLimit;
    const Abstract::DensityMap* density;
    // Length of a base step and the surface thickness, in volume space.
    double base;
    double thickness;
    int precision;
    double adaptivity;
    int32_t steps;

    // Signed value at a point of volume space: for the distance fractals the
    // estimated distance (the surface is where it falls to the thickness),
    // for the density the threshold minus the value (the surface is at 0).
    double operator()(P3 p) const {
        switch (type) {
        case VolumeFractalData::MANDELBULB:
            return mandelbulb(p * MANDELBULB_SCALE, iterations, power) / MANDELBULB_SCALE;
        case VolumeFractalData::MANDELBOX:
            return mandelbox(p * MANDELBOX_SCALE, iterations, boxScale, boxMinRadius2, boxLimit) / MANDELBOX_SCALE;
        default: {
            if (!density) return VolumeFractalData::DENSITY_THRESHOLD;
            const float v = density->getValue(Pos(float(p.x), float(p.y), float(p.z)));
            return VolumeFractalData::DENSITY_THRESHOLD - (std::isnan(v) ? 0.0 : double(v));
        }
        }
    }

    // The level at or below which a point is inside.
    double surface() const { return type == VolumeFractalData::DENSITY_MAP ? 0.0 : thickness; }
};

bool makeField(const VolumeFractalData& d, Field& f) {
    if (d.fractalType != VolumeFractalData::MANDELBULB && d.fractalType != VolumeFractalData::MANDELBOX &&
        d.fractalType != VolumeFractalData::DENSITY_MAP)
        return false;
    if (!std::isfinite(d.boxR) || !std::isfinite(d.boxS) || !std::isfinite(d.boxF) || !std::isfinite(d.epsilon) ||
        !std::isfinite(d.valueAdaptivity))
        return false;
    f.type = d.fractalType;
    f.iterations = std::clamp<int32_t>(d.iterations, 1, MAX_ITERATIONS);
    f.power = std::clamp<int32_t>(d.power, 1, MAX_POWER);
    f.boxScale = d.boxS;
    f.boxMinRadius2 = std::max(double(d.boxR) * d.boxR, BOX_MIN_RADIUS2);
    f.boxLimit = std::fabs(double(d.boxF));
    f.density = d.densityMap;
    f.steps = std::clamp<int32_t>(d.raymarchingSteps, 1, MAX_MARCH_STEPS);
    f.base = 2.0 * VolumeFractalData::HALF_WIDTH / f.steps;
    f.thickness = std::max(double(d.epsilon), 1e-3) * f.base;
    f.precision = std::clamp<int32_t>(d.precisionSteps, 0, MAX_PRECISION);
    f.adaptivity = std::clamp(double(d.valueAdaptivity), 1.0, 100.0);
    return true;
}

// The part [t0, t1] of the ray inside the cube, and the axis through whose
// face it enters (-1 when it starts inside); false when it misses.
bool clipToCube(P3 o, P3 d, double& t0, double& t1, int& entryAxis) {
    const double h = VolumeFractalData::HALF_WIDTH;
    t0 = 0.0;
    t1 = std::numeric_limits<double>::infinity();
    entryAxis = -1;
    const double os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z};
    for (int i = 0; i < 3; ++i) {
        if (ds[i] == 0.0) {
            if (os[i] < -h || os[i] > h) return false;
            continue;
        }
        double a = (-h - os[i]) / ds[i], b = (h - os[i]) / ds[i];
        if (a > b) std::swap(a, b);
        if (a > t0) {
            t0 = a;
            entryAxis = i;
        }
        t1 = std::min(t1, b);
    }
    return t0 <= t1;
}

// Outward normal from central differences of the field; where they give
// nothing usable the normal faces back along the ray.
P3 normalAt(const Field& f, P3 p, P3 d) {
    const double e = f.thickness;
    P3 g{f(P3{p.x + e, p.y, p.z}) - f(P3{p.x - e, p.y, p.z}), f(P3{p.x, p.y + e, p.z}) - f(P3{p.x, p.y - e, p.z}),
         f(P3{p.x, p.y, p.z + e}) - f(P3{p.x, p.y, p.z - e})};
    const double len = std::sqrt(dot(g, g));
    if (!(len > 0.0) || !std::isfinite(len)) return d * -1.0;
    return g * (1.0 / len);
}

}  // namespace

float VolumeFractalData::distanceEstimate(const Pos& position) const {
    Field f;
    if (!makeField(*this, f) || !std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
        return std::numeric_limits<float>::max();
    const double v = f(P3{position.x, position.y, position.z});
    if (std::isnan(v)) return std::numeric_limits<float>::max();
    return float(std::clamp(v, -double(std::numeric_limits<float>::max()), double(std::numeric_limits<float>::max())));
}

bool VolumeFractalData::intersect(float step, const Ray& ray, Pos& hitPosition, Dir& hitNormal) const {
    Field f;
    if (!makeField(*this, f) || !std::isfinite(step) || !(step > 0.f)) return false;
    const double stepScale = std::clamp(step, MIN_STEP, 1.f);

    const P3 o{ray.origin.x, ray.origin.y, ray.origin.z};
    P3 d{ray.direction.x, ray.direction.y, ray.direction.z};
    if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.z)) return false;
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z)) return false;
    // Scaled before normalising so that huge directions do not overflow.
    const double largest = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    if (!(largest > 0.0)) return false;
    d = d * (1.0 / largest);
    d = d * (1.0 / std::sqrt(dot(d, d)));

    double t0, t1;
    int entryAxis;
    if (!clipToCube(o, d, t0, t1, entryAxis)) return false;
    // March from where the ray enters, so that an origin far away costs no
    // precision: the entry point is put on the face it crosses and the exit
    // found again from there.
    P3 start = o + d * t0;
    if (entryAxis >= 0) {
        double* c[3] = {&start.x, &start.y, &start.z};
        for (double* v : c) *v = std::clamp(*v, -double(HALF_WIDTH), double(HALF_WIDTH));
        const double face = (entryAxis == 0 ? d.x : entryAxis == 1 ? d.y : d.z) > 0.0 ? -HALF_WIDTH : HALF_WIDTH;
        *c[entryAxis] = face;
        int unused;
        if (!clipToCube(start, d, t0, t1, unused)) return false;
    }
    const double span = std::min(t1, 2.0 * std::sqrt(3.0) * HALF_WIDTH);

    const double level = f.surface();
    const bool density = f.type == DENSITY_MAP;
    // Density steps are at least a base step long, so crossing the cube
    // bounds that march; a distance march may also crawl along a surface it
    // never reaches, so it stops after steps / step advances.
    const double minAdvance = density ? stepScale * f.base : stepScale * f.thickness;
    int64_t budget = int64_t(std::ceil(span / minAdvance)) + 2;
    if (!density) budget = std::min<int64_t>(budget, int64_t(f.steps / stepScale) + 2);

    double t = 0.0;
    double value = f(start);
    bool hit = value <= level;
    double tOutside = t;
    for (int64_t n = 0; !hit && n < budget; ++n) {
        double advance;
        if (density) {
            // Longer strides where the density is far below the threshold.
            const double stretch = std::min(f.adaptivity, 1.0 + f.adaptivity * std::max(value, 0.0));
            advance = f.base * stretch * stepScale;
        } else {
            advance = std::isnan(value) ? minAdvance : std::max(value * stepScale, minAdvance);
        }
        if (t >= span) break;
        tOutside = t;
        // The last sample sits on the exit so that a surface there is seen.
        t = std::min(t + advance, span);
        value = f(start + d * t);
        hit = value <= level;
    }
    if (!hit) return false;

    // Bisection between the last point outside and the first inside.
    double lo = tOutside, hi = t;
    if (hi > lo) {
        for (int k = 0; k < f.precision; ++k) {
            const double mid = 0.5 * (lo + hi);
            if (f(start + d * mid) <= level) hi = mid;
            else lo = mid;
        }
    }
    const P3 p = start + d * hi;
    const P3 n = normalAt(f, p, d);
    const Pos position(float(p.x), float(p.y), float(p.z));
    const Dir normal(float(n.x), float(n.y), float(n.z));
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z) ||
        !std::isfinite(normal.x) || !std::isfinite(normal.y) || !std::isfinite(normal.z))
        return false;
    hitPosition = position;
    hitNormal = normal;
    return true;
}

}  // namespace Nimbal
