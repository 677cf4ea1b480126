#pragma once

#include "core-interface/DirectionDistribution.h"
#include "core-interface/Ies.h"

namespace Nimbal {

// A tabulated type C distribution: candela at every pair of listed angles,
// bilinear in (horizontal, vertical) angle between them.
//
// - Vertical angles: strictly increasing within [0, 180], at least two;
//   directions above or below the listed range have intensity 0.
// - Horizontal angles fix the symmetry (see IesSymmetry): one angle (Full),
//   0-90 (Quadrant), 0-180 or 90-270 (Bilateral), or from 0 to a last angle
//   above 180 and at most 360 (None); below 360 the gap to 360 is bridged
//   between the last and the first plane.
// - candela[h * verticalCount + v] belongs to horizontal angle h and
//   vertical angle v; finite and non-negative, the largest positive.
class IesDistribution final : public Abstract::DirectionDistribution {
public:
    // Lists that break the rules above raise the internal assertion: the
    // parser checks them and reports the file's fault first.
    static SharedRef<IesDistribution> create(Stack<float> verticalAngles, Stack<float> horizontalAngles,
                                             Stack<float> candela);

    // The symmetry the horizontal angles describe, or false when they fit
    // none of the layouts above.
    static bool symmetryOf(const Stack<float>& horizontalAngles, IesSymmetry& symmetry) noexcept;

    float value(const Dir& direction) const override;
    float maximum() const override { return maximum_; }
    const Stack<float>& verticalAngles() const override { return vertical_; }
    const Stack<float>& horizontalAngles() const override { return horizontal_; }
    float valueAt(int32_t horizontal, int32_t vertical) const override;

    IesSymmetry symmetry() const noexcept { return symmetry_; }
    // The intensity at angles in degrees (horizontal taken modulo 360).
    float valueAtAngles(float horizontal, float vertical) const noexcept;

private:
    IesDistribution(Stack<float> vertical, Stack<float> horizontal, Stack<float> candela);

    // The horizontal angle folded into the listed range by the symmetry.
    float fold(float horizontal) const noexcept;

    Stack<float> vertical_;
    Stack<float> horizontal_;
    Stack<float> candela_;
    IesSymmetry symmetry_ = IesSymmetry::Full;
    bool mirroredAbout90_ = false;  // Bilateral listed 90-270
    float maximum_ = 0.0f;
};

}  // namespace Nimbal
