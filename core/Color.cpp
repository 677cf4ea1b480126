#include "core-interface/Color.h"

#include <cmath>

namespace Nimbal {

// IEC 61966-2-1:1999 (sRGB), as printed in the standard.
const AffineTm XYZ2linRGBMatrix(Dir(3.2406f, -0.9689f, 0.0557f), Dir(-1.5372f, 1.8758f, -0.2040f),
                                Dir(-0.4986f, 0.0415f, 1.0570f), Pos::ZERO);

XYZ blackbodyColor(float kelvin) {
    if (!(kelvin > 0.f) || !std::isfinite(kelvin)) return XYZ();
    // Second radiation constant in m·K. The first constant (2hc²) cancels in
    // the normalisation to Y = 1, so it is left out.
    constexpr double C2 = 1.4388e-2;
    const double t = kelvin;
    double x = 0.0, y = 0.0, z = 0.0;
    for (int i = 0; i < CIE1931_COUNT; ++i) {
        const double lambda = (CIE1931_FIRST_NM + i) * 1e-9;
        // expm1 keeps the digits where λT is large and the exponent small.
        const double denominator = std::expm1(C2 / (lambda * t));
        if (!std::isfinite(denominator)) continue;  // far Wien tail: nothing emitted
        const double lambda2 = lambda * lambda;
        const double radiance = 1.0 / (lambda2 * lambda2 * lambda * denominator);
        x += radiance * CIE1931_CMF[i][0];
        y += radiance * CIE1931_CMF[i][1];
        z += radiance * CIE1931_CMF[i][2];
    }
    // Too cold to emit anything visible in double precision.
    if (!(y > 0.0) || !std::isfinite(y)) return XYZ();
    return XYZ(float(x / y), 1.f, float(z / y));
}

}  // namespace Nimbal
