/*
 * Evaluates the Preetham daylight sky for channels Y, x and y. configure must come before eval: it
 * sets the five Perez coefficients per channel as linear functions of turbidity, and the zenith
 * values from turbidity and sun zenith. eval then scales each zenith value by the Perez function
 * at the view direction over its value at the zenith.
 */
#include <cmath>

#include "core-interface/SkyModels.h"

namespace Nimbal {

namespace {

// Appendix A.2 of the paper: (slope, intercept) in turbidity of A..E, for
// Y, x and y.
constexpr double DISTRIBUTION[3][5][2] = {
    {{0.1787, -1.4630}, {-0.3554, 0.4275}, {-0.0227, 5.3251}, {0.1206, -2.5771}, {-0.0670, 0.3703}},
    {{-0.0193, -0.2592}, {-0.0665, 0.0008}, {-0.0004, 0.2125}, {-0.0641, -0.8989}, {-0.0033, 0.0452}},
    {{-0.0167, -0.2608}, {-0.0950, 0.0092}, {-0.0079, 0.2102}, {-0.0441, -1.6537}, {-0.0109, 0.0529}},
};

// Zenith chromaticity: rows T², T, 1; columns θs³, θs², θs, 1.
constexpr double ZENITH_X[3][4] = {
    {0.00166, -0.00375, 0.00209, 0.},
    {-0.02903, 0.06377, -0.03202, 0.00394},
    {0.11693, -0.21196, 0.06052, 0.25886},
};
constexpr double ZENITH_Y[3][4] = {
    {0.00275, -0.00610, 0.00317, 0.},
    {-0.04214, 0.08970, -0.04153, 0.00516},
    {0.15346, -0.26756, 0.06670, 0.26688},
};

// Sums [T², T, 1] · m · [θs³, θs², θs, 1]; e.g. the last column of the bottom row is the constant
// term.
double chromaticity(const double (&m)[3][4], double T, double ts) {
    const double tv[3] = {T * T, T, 1.};
    const double sv[4] = {ts * ts * ts, ts * ts, ts, 1.};
    double sum = 0.;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) sum += tv[i] * m[i][j] * sv[j];
    return sum;
}

}  // namespace

double PreethamModel::zenithLuminance(double T, double sunZenith) {
    // The angle depends on turbidity and the sun's elevation, π − 2θs.
    const double chi = (4. / 9. - T / 120.) * (M_PI - 2. * sunZenith);
    return (4.0453 * T - 4.9710) * std::tan(chi) - 0.2155 * T + 2.4192;
}

double PreethamModel::zenithX(double T, double sunZenith) { return chromaticity(ZENITH_X, T, sunZenith); }
double PreethamModel::zenithY(double T, double sunZenith) { return chromaticity(ZENITH_Y, T, sunZenith); }

void PreethamModel::configure(double T, double sunZenith) {
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 5; ++k) perez[c][k] = DISTRIBUTION[c][k][0] * T + DISTRIBUTION[c][k][1];
    zenith[0] = zenithLuminance(T, sunZenith);
    zenith[1] = zenithX(T, sunZenith);
    zenith[2] = zenithY(T, sunZenith);
}

double PreethamModel::perezF(int c, double cosTheta, double gamma) const {
    const double* p = perez[c];
    const double cosGamma = std::cos(gamma);
    return (1. + p[0] * std::exp(p[1] / cosTheta)) * (1. + p[2] * std::exp(p[3] * gamma) + p[4] * cosGamma * cosGamma);
}

void PreethamModel::eval(double cosTheta, double gamma, double sunZenith, double out[3]) const {
    // Looking at the zenith (cos θ = 1, γ equal to the sun zenith), the ratio is 1 and the zenith
    // value comes back unchanged.
    for (int c = 0; c < 3; ++c) out[c] = zenith[c] * perezF(c, cosTheta, gamma) / perezF(c, 1., sunZenith);
}

}  // namespace Nimbal
