#pragma once

// The analytic sky models behind SkyShader, one level down: configured from
// plain numbers and evaluated from the view's zenith angle and its angle to
// the sun, in each model's own units.

namespace Nimbal {

// Hosek and Wilkie (2012) tables, generated from the published data (BSD
// licence, core/data/LICENSE-hosek-wilkie.txt):
// [channel][albedo 0/1][turbidity 1..10][control point 0..5][A..I], and the
// radiance scale [channel][albedo][turbidity][control point].
extern const double HOSEK_WILKIE_RGB_PARAMS[3][2][10][6][9];
extern const double HOSEK_WILKIE_RGB_RADIANCE[3][2][10][6];
extern const double HOSEK_WILKIE_XYZ_PARAMS[3][2][10][6][9];
extern const double HOSEK_WILKIE_XYZ_RADIANCE[3][2][10][6];

struct HosekWilkieModel {
    enum class Data { RGB, XYZ };

    // Distribution parameters A..I (the paper's order) and radiance scale
    // per channel.
    double params[3][9] = {};
    double radiance[3] = {};

    // Turbidity in [1, 10], albedo per channel in [0, 1], solar elevation in
    // [0, π/2] radians; the caller clamps.
    void configure(Data data, double turbidity, const double albedo[3], double solarElevation);

    // Radiance of channel c at view zenith angle θ (cos θ ≥ 0) and view-sun
    // angle γ.
    double radianceAt(int c, double cosTheta, double gamma) const;
};

// Preetham, Shirley and Smits (1999) with the constants of the paper's
// appendix A.2.
struct PreethamModel {
    // Perez coefficients A..E of Y, x and y.
    double perez[3][5] = {};
    // Zenith luminance (kcd/m²) and chromaticity.
    double zenith[3] = {};

    // Turbidity (the model holds from about 2 to 10) and the sun's zenith
    // angle θs in [0, π/2].
    void configure(double turbidity, double sunZenith);

    static double zenithLuminance(double turbidity, double sunZenith);
    static double zenithX(double turbidity, double sunZenith);
    static double zenithY(double turbidity, double sunZenith);

    // The Perez function of channel c (0 Y, 1 x, 2 y).
    double perezF(int c, double cosTheta, double gamma) const;

    // Y (kcd/m²), x, y at view zenith angle θ and view-sun angle γ, for a
    // sun at zenith angle θs.
    void eval(double cosTheta, double gamma, double sunZenith, double out[3]) const;
};

}  // namespace Nimbal
