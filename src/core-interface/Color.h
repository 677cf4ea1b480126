#pragma once

#include "core-interface/Values.h"

namespace Nimbal {

// The CIE 1931 2° standard observer, 360 nm to 830 nm in 1 nm steps:
// x̄, ȳ, z̄ per row (ȳ(555 nm) = 1).
inline constexpr int CIE1931_FIRST_NM = 360;
inline constexpr int CIE1931_LAST_NM = 830;
inline constexpr int CIE1931_COUNT = CIE1931_LAST_NM - CIE1931_FIRST_NM + 1;
extern const double CIE1931_CMF[CIE1931_COUNT][3];

// The colour of a black body at `kelvin`: Planck's law integrated against the
// observer, scaled so that Y = 1. Temperatures that are not finite and
// positive give black.
XYZ blackbodyColor(float kelvin);

// CIE XYZ to linear sRGB (Rec. 709 primaries, D65 white): each output channel
// is the dot product of one row with XYZ; the translation is zero.
extern const AffineTm XYZ2linRGBMatrix;

inline Rgb operator*(const AffineTm& m, const XYZ& c) {
    const Dir d = m.transformDir(Dir(c.x, c.y, c.z));
    return Rgb(d.x, d.y, d.z);
}

}  // namespace Nimbal
