/*
 * Fits the sky radiance model to one turbidity, ground albedo and sun elevation. configure blends
 * tabulated curve control points into nine shape parameters and one radiance scale per colour
 * channel. radianceAt then evaluates the nine-parameter formula for a view angle and an angle to
 * the sun, reading only params and radiance, so configure must run first.
 */
#include <algorithm>
#include <cmath>

#include "core-interface/SkyModels.h"

namespace Nimbal {

namespace {

// Quintic Bézier over the six control points of one table, at t in [0, 1].
double bezier(const double* points, int stride, double t) {
    // Degree-5 binomial coefficients, one for each of the six control points.
    static constexpr double BINOMIAL[6] = {1., 5., 10., 10., 5., 1.};
    const double s = 1. - t;
    double sum = 0.;
    // stride is 9 for the parameter tables, where the nine parameters interleave, and 1 for the
    // radiance table.
    for (int j = 0; j < 6; ++j) sum += BINOMIAL[j] * std::pow(s, 5 - j) * std::pow(t, j) * points[j * stride];
    return sum;
}

}  // namespace

void HosekWilkieModel::configure(Data data, double turbidity, const double albedo[3], double solarElevation) {
    const auto& table = data == Data::RGB ? HOSEK_WILKIE_RGB_PARAMS : HOSEK_WILKIE_XYZ_PARAMS;
    const auto& scale = data == Data::RGB ? HOSEK_WILKIE_RGB_RADIANCE : HOSEK_WILKIE_XYZ_RADIANCE;
    turbidity = std::clamp(turbidity, 1., 10.);
    solarElevation = std::clamp(solarElevation, 0., M_PI / 2.);
    // The cube root puts more of the curve's resolution near the horizon.
    const double t = std::cbrt(solarElevation / (M_PI / 2.));
    // Tables are indexed by turbidity minus one. Example: 2.3 gives t0 = 2, w = 0.3, t1 = 3. At
    // 10, t1 is held at 10 and w is 0.
    const int t0 = std::min(int(turbidity), 10);
    const double w = turbidity - t0;
    const int t1 = std::min(t0 + 1, 10);
    for (int c = 0; c < 3; ++c) {
        const double a = std::clamp(albedo[c], 0., 1.);
        // Bilinear weights: rows blend the albedo-0 and albedo-1 tables, columns blend turbidity
        // t0 and t1.
        const double weight[2][2] = {{(1. - a) * (1. - w), (1. - a) * w}, {a * (1. - w), a * w}};
        for (int k = 0; k < 9; ++k) {
            double v = 0.;
            for (int al = 0; al < 2; ++al) {
                v += weight[al][0] * bezier(&table[c][al][t0 - 1][0][k], 9, t);
                // A zero turbidity weight, as at whole turbidities, skips the second curve.
                if (weight[al][1] != 0.) v += weight[al][1] * bezier(&table[c][al][t1 - 1][0][k], 9, t);
            }
            params[c][k] = v;
        }
        double r = 0.;
        for (int al = 0; al < 2; ++al) {
            r += weight[al][0] * bezier(&scale[c][al][t0 - 1][0], 1, t);
            if (weight[al][1] != 0.) r += weight[al][1] * bezier(&scale[c][al][t1 - 1][0], 1, t);
        }
        radiance[c] = r;
    }
}

double HosekWilkieModel::radianceAt(int c, double cosTheta, double gamma) const {
    const double* p = params[c];
    const double A = p[0], B = p[1], C = p[2], D = p[3], E = p[4], F = p[5], G = p[6], H = p[7], I = p[8];
    const double cosGamma = std::cos(gamma);
    const double chi = (1. + cosGamma * cosGamma) / std::pow(1. + H * H - 2. * H * cosGamma, 1.5);
    // The 0.01 keeps B / cosTheta finite at the horizon, where cosTheta is 0.
    const double f = (1. + A * std::exp(B / (cosTheta + 0.01))) *
                     (C + D * std::exp(E * gamma) + F * cosGamma * cosGamma + G * chi + I * std::sqrt(cosTheta));
    return f * radiance[c];
}

}  // namespace Nimbal
