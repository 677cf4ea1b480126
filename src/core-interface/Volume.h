// The core's fractal volumes: the record a fractal object fills and the ray
// intersection the previews and the renderer ask of it.
#pragma once

#include <cstdint>

#include "core-interface/Values.h"

namespace Nimbal {

namespace Abstract {

// A density field in the volume's own space, supplied by whoever owns the
// map behind it. The core calls getValue from many worker threads at once,
// so it must be safe to call concurrently.
class DensityMap {
public:
    // Values at or above VolumeFractalData::DENSITY_THRESHOLD are inside the
    // volume. A NaN counts as empty space.
    virtual float getValue(const Pos& position) const = 0;

protected:
    DensityMap() = default;
    DensityMap(const DensityMap&) = default;
    DensityMap& operator=(const DensityMap&) = default;
    ~DensityMap() = default;
};

}  // namespace Abstract

// What the fractal is made of. The fields and their order are the record the
// fractal object fills; the defaults are what it holds before the object's
// parameters are read.
struct VolumeFractalData {
    enum FractalType : int32_t {
        MANDELBULB = 0,
        MANDELBOX = 1,
        DENSITY_MAP = 2,
    };

    int32_t fractalType = MANDELBULB;
    // Iterations of the fractal formula per evaluation.
    int32_t iterations = 10;
    // Mandelbulb power.
    int32_t power = 8;
    // Mandelbox minimum radius of the sphere fold, scale, and box fold limit.
    float boxR = 0.5f;
    float boxS = 2.0f;
    float boxF = 1.0f;
    // Not owned; null behaves as a density that is empty everywhere.
    const Abstract::DensityMap* densityMap = nullptr;
    // Resolution of the march: the volume's width is crossed in this many
    // base steps, and a distance march takes at most this many steps / step.
    int32_t raymarchingSteps = 400;
    // Surface thickness and normal offset, in base steps.
    float epsilon = 0.25f;
    // Bisection steps that refine a hit.
    int32_t precisionSteps = 5;
    // How far a density march may stretch its step in empty space (1 keeps
    // every step the same).
    float valueAdaptivity = 10.0f;

    // Inside the density from this value on.
    static constexpr float DENSITY_THRESHOLD = 0.5f;
    // The volume is the fractal cut to this cube around the origin of its own
    // space; the Mandelbulb and the default Mandelbox are scaled to fit it.
    static constexpr float HALF_WIDTH = 1.0f;

    // Intersects a ray given in the volume's own space. `step` scales every
    // advance of the march: the fraction of the distance estimate taken per
    // step for the Mandelbulb and the Mandelbox, the fraction of a base step
    // for the density (clamped to [0.01, 1]; 0.5 is the usual choice). On a
    // hit, hitPosition lies on the ray and hitNormal is the unit outward
    // normal. The direction need not be unit length. A zero or non-finite
    // direction, a non-finite origin or step, or non-finite settings miss.
    // A ray that starts inside hits where it starts. Safe to call from many
    // threads at once; allocates nothing.
    bool intersect(float step, const Ray& ray, Pos& hitPosition, Dir& hitNormal) const;

    // Distance from a point of the volume's space to the fractal's surface
    // (0 or less inside); for the density, the threshold minus the value.
    // For tests and tools.
    float distanceEstimate(const Pos& position) const;

    friend bool operator==(const VolumeFractalData&, const VolumeFractalData&) = default;
};

}  // namespace Nimbal
