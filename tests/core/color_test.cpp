/*
 * Checks the blackbody colour function, the XYZ-to-linear-sRGB matrix and the CIE 1931 observer
 * table against fixed reference numbers. Each blackbody case compares two things: the chromaticity
 * (x and y as fractions of X+Y+Z) and the linear sRGB colour scaled so its largest channel is 1. A
 * drift in either the spectrum sum or the matrix therefore shows up. Further tests pin the
 * unit-luminance scaling, the black result for zero, negative, non-finite and very low
 * temperatures, and finite output at extreme heat.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core-interface/Color.h"

using namespace Nimbal;

namespace {

// Converts the blackbody XYZ to linear sRGB and divides by the largest channel, so cases compare
// hue apart from brightness; at 10000 K blue is largest and becomes 1 while red comes out near
// 0.609.
Rgb normalisedRgb(float kelvin) {
    const Rgb rgb = XYZ2linRGBMatrix * blackbodyColor(kelvin);
    return rgb / rgb.maxChannel();
}

}  // namespace

// Reference colours computed outside this code base (the CIE data folder's
// README, Table A: IEC sRGB matrix, c2 = 1.4388e-2 m·K, 1 nm rectangle sum).
TEST(BlackbodyColor, MatchesIndependentlyDerivedColours) {
    // One reference temperature with its chromaticity and normalised linear sRGB; a negative
    // channel, such as blue at 1000 K, lies outside the sRGB gamut and is expected as is, not
    // clipped.
    struct Case {
        float kelvin;
        double x, y;     // chromaticity
        double r, g, b;  // linear sRGB, largest channel 1
    };
    // clang-format off
    const Case cases[] = {
        {1000.f, 0.652753, 0.344460, 1.000000, 0.008710, -0.019544},
        {2700.f, 0.459863, 0.410600, 1.000000, 0.415395, 0.099152},
        {4000.f, 0.380442, 0.376749, 1.000000, 0.653647, 0.377320},
        {6500.f, 0.313528, 0.323630, 1.000000, 0.942912, 0.992144},
        {10000.f, 0.280634, 0.288289, 0.609335, 0.695217, 1.000000},
        {40000.f, 0.247203, 0.244721, 0.342547, 0.480385, 1.000000},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kelvin);
        const XYZ xyz = blackbodyColor(c.kelvin);
        // xyz.x is promoted to double first, so the whole sum and the two divisions below are done
        // in double.
        const double sum = double(xyz.x) + xyz.y + xyz.z;
        EXPECT_NEAR(xyz.x / sum, c.x, 1e-5);
        EXPECT_NEAR(xyz.y / sum, c.y, 1e-5);
        const Rgb rgb = normalisedRgb(c.kelvin);
        EXPECT_NEAR(rgb.r(), c.r, 1e-4);
        EXPECT_NEAR(rgb.g(), c.g, 1e-4);
        EXPECT_NEAR(rgb.b(), c.b, 1e-4);
    }
}

TEST(BlackbodyColor, IsScaledToUnitLuminance) {
    // EXPECT_FLOAT_EQ allows a few ulps; Y must be 1 from 1000 K to just under 100000 K.
    for (float kelvin : {1000.f, 5778.f, 99999.f}) EXPECT_FLOAT_EQ(blackbodyColor(kelvin).y, 1.f) << kelvin;
}

TEST(BlackbodyColor, TemperaturesWithoutVisibleLightAreBlack) {
    const float inf = std::numeric_limits<float>::infinity();
    // Signed zero, negatives, NaN, both infinities and 1 K and 10 K must each give the default
    // XYZ().
    for (float kelvin : {0.f, -0.f, -6500.f, std::nanf(""), inf, -inf, 1.f, 10.f})
        EXPECT_EQ(blackbodyColor(kelvin), XYZ()) << kelvin;
}

TEST(BlackbodyColor, ExtremeButFiniteTemperaturesStayFinite) {
    // Hotter than any table: the Rayleigh-Jeans limit, bluish white.
    for (float kelvin : {1e9f, 3e38f, 200.f}) {
        const XYZ c = blackbodyColor(kelvin);
        EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z)) << kelvin;
        EXPECT_EQ(c.y, 1.f) << kelvin;
    }
    const Rgb hot = normalisedRgb(1e9f);
    EXPECT_EQ(hot.b(), 1.f);
    EXPECT_LT(hot.r(), 0.35f);
}

TEST(ColorMatrix, MapsTheD65WhiteToEqualChannels) {
    // The D65 white point with Y = 1; mapping it to equal channels within 1e-3 means the matrix is
    // balanced to sRGB white.
    const Rgb white = XYZ2linRGBMatrix * XYZ(0.95047f, 1.f, 1.08883f);
    EXPECT_NEAR(white.r(), 1.f, 1e-3);
    EXPECT_NEAR(white.g(), 1.f, 1e-3);
    EXPECT_NEAR(white.b(), 1.f, 1e-3);
    // The matrix type also carries a translation, which must be zero so colours are only mixed,
    // never offset.
    EXPECT_EQ(XYZ2linRGBMatrix.translation(), Pos::ZERO);
}

TEST(ColorMatchingFunctions, HoldTheObserverTable) {
    // 555 nm is the row where the luminance column peaks at exactly 1; the first and last entries
    // pin both ends of the 471 rows.
    EXPECT_EQ(CIE1931_COUNT, 471);
    EXPECT_EQ(CIE1931_CMF[555 - CIE1931_FIRST_NM][1], 1.0);
    EXPECT_DOUBLE_EQ(CIE1931_CMF[0][0], 0.0001299);
    EXPECT_DOUBLE_EQ(CIE1931_CMF[CIE1931_COUNT - 1][1], 0.00000045181);
}
