/*
 * Tests the sky shading core: the byte layout and defaults of the SkyParams and Sun records, the
 * three sky models, ground and horizon-blur handling, clamping of inputs outside the models'
 * domains, the sun disk, and evaluation from many threads. Most tests fill a SkyParams, pair it
 * with a Sun through shaderFor (which calls SkyShader::init), then sample evalSky, evalSunDisk or
 * avgSunColor along directions built by sunAt and viewAt. The Hosek-Wilkie and Preetham models are
 * checked against fixed reference numbers, and the artist model against its own colours and
 * controls. The helpers take angles in degrees and treat +z as up, with azimuth measured from +x
 * toward +y.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core-interface/Color.h"
#include "core-interface/Sky.h"
#include "core-interface/SkyModels.h"

using namespace Nimbal;

namespace {

constexpr double PI = 3.141592653589793;
// Degrees to radians, so that the tables and cases can be written in degrees; rad(180) is PI.
double rad(double degrees) { return degrees * PI / 180.; }

// Unit direction with +z up: elevation is measured from the xy plane and azimuth from +x toward
// +y. For example, sunAt(90) is (0,0,1) to float precision and sunAt(0, 180) is (-1,0,0).
Dir sunAt(double elevationDeg, double azimuthDeg = 0.) {
    const double e = rad(elevationDeg), a = rad(azimuthDeg);
    return Dir(float(std::cos(e) * std::cos(a)), float(std::cos(e) * std::sin(a)), float(std::sin(e)));
}

// A view at zenith angle θ whose angle to a sun at elevation η (azimuth 0)
// is γ.
Dir viewAt(double thetaDeg, double gammaDeg, double sunElevationDeg) {
    // Solves the spherical law of cosines, cos γ = cos θ sin η + sin θ cos η cos φ, for the view's
    // azimuth φ. For θ=45, γ=30, η=30: cos φ = (0.866 − 0.707·0.5)/(0.707·0.866) ≈ 0.837, so φ ≈
    // 33°.
    const double t = rad(thetaDeg), g = rad(gammaDeg), e = rad(sunElevationDeg);
    double cosPhi = 1.;
    // When the view or the sun is at the zenith the denominator vanishes and φ stays 0; this is
    // harmless because γ is then fixed by θ and η alone. For example, θ=0 with η=30 gives γ=60,
    // which matches the first HW case. The clamp keeps acos in its domain when the requested γ
    // cannot be reached.
    if (std::sin(t) * std::cos(e) > 1e-12)
        cosPhi = std::clamp((std::cos(g) - std::cos(t) * std::sin(e)) / (std::sin(t) * std::cos(e)), -1., 1.);
    const double phi = std::acos(cosPhi);
    return Dir(float(std::sin(t) * std::cos(phi)), float(std::sin(t) * std::sin(phi)), float(std::cos(t)));
}

// Builds a shader from a record and a sun direction. present sets the Sun's flag byte to 1 or 0,
// so that tests can ask for a sun record whose flag is clear.
SkyShader shaderFor(const SkyParams& p, const Dir& sunDirection, bool present = true) {
    Sun sun;
    sun.present = present ? 1 : 0;
    sun.direction = sunDirection;
    SkyShader s;
    s.init(&p, &sun);
    return s;
}

// Rec. 709 luminance weights. They collapse an Rgb to one brightness for the comparisons of
// brighter or dimmer.
float luminance(const Rgb& c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }

// The tolerance scales with |expected|. An expected value of 0 therefore demands exact equality.
void expectRelNear(double actual, double expected, double rel, const std::string& what) {
    EXPECT_NEAR(actual, expected, std::fabs(expected) * rel) << what;
}

// Checks all three channels. A NaN fails isfinite, so a NaN channel counts as a failure.
bool finiteNonNegative(const Rgb& c) {
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(c[k]) || c[k] < 0.f) return false;
    return true;
}

// Copies sizeof(T) raw bytes from the record at the given offset. The layout test thus sees
// exactly what a byte-level reader of the record would, with no dependence on member names or
// alignment.
template <typename T>
T readAt(const SkyParams& p, size_t offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&p) + offset, sizeof v);
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// The record as the sky map hands it over.

TEST(SkyRecord, FieldsSitAtTheirOffsets) {
    // Each field gets a distinct value, so a field placed at the wrong offset reads back as the
    // wrong number.
    SkyParams p;
    p.model = 1;
    p.intensity = 2.f;
    p.horizonBlur = 0.3f;
    p.groundColor = Rgb(0.1f, 0.2f, 0.3f);
    p.affectGround = 0;
    p.turbidity = 4.f;
    p.zenithColor = Rgb(0.4f, 0.5f, 0.6f);
    p.horizonColor = Rgb(0.7f, 0.8f, 0.9f);
    p.sunDiskGlow = 0.25f;
    p.sunSideGlow = 0.5f;
    p.sunColorBleed = 0.75f;
    p.sunColorFalloff = 6.f;
    // The offsets checked below fix a 96-byte record. The three colours start at 16, 48 and 64,
    // each on a 16-byte boundary, which leaves gaps at bytes 12–15, 33–35, 40–47 and 60–63.
    ASSERT_EQ(sizeof(SkyParams), 96u);
    EXPECT_EQ(readAt<int32_t>(p, 0), 1);
    EXPECT_EQ(readAt<float>(p, 4), 2.f);
    EXPECT_EQ(readAt<float>(p, 8), 0.3f);
    // Only the first and last channels of groundColor are probed: x at 16 and z at 24.
    EXPECT_EQ(readAt<float>(p, 16), 0.1f);
    EXPECT_EQ(readAt<float>(p, 24), 0.3f);
    EXPECT_EQ(readAt<uint8_t>(p, 32), 0);
    EXPECT_EQ(readAt<float>(p, 36), 4.f);
    EXPECT_EQ(readAt<float>(p, 48), 0.4f);
    EXPECT_EQ(readAt<float>(p, 64), 0.7f);
    EXPECT_EQ(readAt<float>(p, 72), 0.9f);
    EXPECT_EQ(readAt<float>(p, 80), 0.25f);
    EXPECT_EQ(readAt<float>(p, 84), 0.5f);
    EXPECT_EQ(readAt<float>(p, 88), 0.75f);
    EXPECT_EQ(readAt<float>(p, 92), 6.f);
}

TEST(SkyRecord, DefaultsAreTheSkyMapsAndTheSunFlagComesFirst) {
    const SkyParams p;
    // The default model is HOSEK_WILKIE. Other tests show that this is model number 2.
    EXPECT_EQ(p.model, SkyParams::HOSEK_WILKIE);
    EXPECT_EQ(p.intensity, 1.f);
    EXPECT_EQ(p.horizonBlur, 0.1f);
    EXPECT_EQ(Rgb(p.groundColor), Rgb(0.2f, 0.2f, 0.2f));
    EXPECT_EQ(p.affectGround, 1);
    EXPECT_EQ(p.turbidity, 2.5f);
    // The default gradient colours are given as 8-bit values divided by 255.
    EXPECT_EQ(Rgb(p.zenithColor), Rgb(16.f / 255.f, 59.f / 255.f, 132.f / 255.f));
    EXPECT_EQ(Rgb(p.horizonColor), Rgb(73.f / 255.f, 115.f / 255.f, 139.f / 255.f));
    EXPECT_EQ(p.sunColorFalloff, 3.f);

    Sun sun;
    sun.present = 1;
    // The Sun's present flag must be its first byte. A reader that sees only the raw record can
    // then test for a sun from byte 0.
    EXPECT_EQ(*reinterpret_cast<const uint8_t*>(&sun), 1);
}

TEST(SkyRecord, SunCopiesShareTheirArraysAndTheLastOneFreesThem) {
    // liveAllocations counts blocks held by SharedArray. Every check is made relative to the count
    // before the scope, so blocks held elsewhere do not matter.
    const int64_t before = liveAllocations();
    {
        const float profile[] = {1.f, 0.9f, 0.5f};
        Sun sun;
        // Building a SharedArray from three floats takes exactly one new block.
        sun.limbProfile = SharedArray<float>(profile, 3);
        EXPECT_EQ(liveAllocations(), before + 1);
        {
            // A copy shares the block rather than duplicating it: it has the same data pointer,
            // the use count rises to 2, and the allocation count does not change.
            Sun copy = sun;  // what the sky map does under its lock
            EXPECT_EQ(copy.limbProfile.data(), sun.limbProfile.data());
            EXPECT_EQ(sun.limbProfile.useCount(), 2u);
            EXPECT_EQ(copy.limbProfile.size(), 3u);
            EXPECT_EQ(copy.limbProfile[2], 0.5f);
            EXPECT_EQ(liveAllocations(), before + 1);  // no new block
        }
        EXPECT_EQ(sun.limbProfile.useCount(), 1u);
        // A move leaves the source array empty and does not raise the count. Assigning a default
        // Sun then drops the last reference, and the block is freed at once.
        Sun moved = std::move(sun);
        EXPECT_TRUE(sun.limbProfile.empty());
        EXPECT_EQ(moved.limbProfile.useCount(), 1u);
        moved = Sun();
        EXPECT_EQ(liveAllocations(), before);
    }
    EXPECT_EQ(liveAllocations(), before);
}

// ---------------------------------------------------------------------------
// Hosek-Wilkie: the check values of the data's README.

namespace {

// One reference case: turbidity, ground albedo, sun elevation, view zenith angle θ and view-to-sun
// angle γ, all angles in degrees. It also holds the expected radiance per channel from the RGB
// table and from the XYZ table.
struct HwCase {
    double turbidity, albedo, elevation, theta, gamma;
    double rgb[3], xyz[3];
};

// clang-format off
const HwCase HW_CASES[] = {
    {2.5, 0.25, 30, 0, 60, {1.610547275e+00, 3.166254317e+00, 6.463486076e+00}, {3.030987540e+00, 3.105772863e+00, 6.574492624e+00}},
    {2.5, 0.25, 30, 80, 20, {2.504830498e+01, 3.057241253e+01, 3.329334724e+01}, {2.734397317e+01, 2.965529732e+01, 3.594420723e+01}},
    {2.5, 0.25, 30, 80, 140, {1.014492517e+01, 1.598132031e+01, 2.198011273e+01}, {1.378161439e+01, 1.511702957e+01, 2.299686142e+01}},
    {7.3, 0.6, 5, 70, 15, {3.230587733e+01, 2.032938260e+01, 8.659492455e+00}, {2.235319740e+01, 2.209253896e+01, 1.136199396e+01}},
    {10, 1, 90, 30, 30, {2.808689411e+01, 3.117222402e+01, 3.312310337e+01}, {2.968355421e+01, 3.138131369e+01, 3.587940142e+01}},
    {1, 0, 0, 89, 1, {7.928679649e+00, 4.758414416e+00, 1.251127864e+00}, {5.193243768e+00, 5.286782973e+00, 1.839405632e+00}},
    {4.5, 0.1, 45, 45, 90, {2.736767908e+00, 5.043584457e+00, 9.521066591e+00}, {4.596816418e+00, 4.863921938e+00, 9.685465437e+00}},
};
// clang-format on

}  // namespace

// configure takes the table, the turbidity, a per-channel albedo and the elevation in radians.
// radianceAt takes a channel, cos θ and γ in radians. The 1e-9 relative tolerance asks the
// double-precision path to reproduce the reference almost to the last digit.
TEST(HosekWilkie, ModelMatchesTheCheckValuesInBothTables) {
    for (const HwCase& c : HW_CASES) {
        const double albedo[3] = {c.albedo, c.albedo, c.albedo};
        for (auto data : {HosekWilkieModel::Data::RGB, HosekWilkieModel::Data::XYZ}) {
            HosekWilkieModel m;
            m.configure(data, c.turbidity, albedo, rad(c.elevation));
            const double* expected = data == HosekWilkieModel::Data::RGB ? c.rgb : c.xyz;
            for (int k = 0; k < 3; ++k) {
                std::ostringstream what;
                what << "T " << c.turbidity << " elevation " << c.elevation << " theta " << c.theta << " channel " << k
                     << (data == HosekWilkieModel::Data::RGB ? " RGB" : " XYZ");
                expectRelNear(m.radianceAt(k, std::cos(rad(c.theta)), rad(c.gamma)), expected[k], 1e-9, what.str());
            }
        }
    }
}

TEST(HosekWilkie, InterpolatedParametersOfTheFirstCaseAreInThePapersOrder) {
    // A..I with H the anisotropy of the Mie-like term and I the weight of
    // √cos θ: the CSV stores the last two the other way round.
    const double expected[3][10] = {
        {-1.079564890e+00, -1.496390705e-01, 1.479409712e+00, 8.683267657e-01, -2.566807119e+00, 1.298461431e+00,
         1.434023007e-01, 6.847466623e-01, 1.274500298e+00, 6.864102251e+00},
        {-1.085466586e+00, -1.715826797e-01, 1.186085477e+00, 2.802450597e-01, -3.862556452e+00, 1.092822167e+00,
         9.111347106e-02, 6.744616240e-01, 2.033526600e+00, 1.027544652e+01},
        {-1.098884041e+00, -2.419861499e-01, 7.576957452e-01, -4.258387900e-04, -5.500202371e-01, 7.163215722e-01,
         4.381521687e-02, 6.483372247e-01, 2.271673141e+00, 1.453204350e+01},
    };
    const double albedo[3] = {0.25, 0.25, 0.25};
    // This is the first HW case (T 2.5, albedo 0.25, elevation 30°). params[c] holds the nine
    // interpolated parameters and radiance[c] holds the scale, which sits at index 9 of each
    // expected row.
    HosekWilkieModel m;
    m.configure(HosekWilkieModel::Data::RGB, 2.5, albedo, rad(30));
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 9; ++k)
            expectRelNear(m.params[c][k], expected[c][k], 1e-8, "parameter " + std::to_string(k));
        expectRelNear(m.radiance[c], expected[c][9], 1e-8, "radiance scale");
    }
}

TEST(HosekWilkie, EvalSkyGivesTheCheckValuesThroughTheRecord) {
    // The float path, from directions: ground colour as albedo, the sun's
    // elevation from its direction.
    for (const HwCase& c : HW_CASES) {
        // At the default intensity of 1, evalSky is expected to equal the model's RGB radiance
        // directly. The looser 1e-4 tolerance allows for the float directions and float arithmetic
        // on this path.
        SkyParams p;
        p.turbidity = float(c.turbidity);
        p.groundColor = Rgb(float(c.albedo), float(c.albedo), float(c.albedo));
        // The albedo reaches the model through groundColor, and the elevation only through the sun
        // direction. This checks that the shader recovers both from the record.
        const SkyShader s = shaderFor(p, sunAt(c.elevation));
        const Rgb v = s.evalSky(viewAt(c.theta, c.gamma, c.elevation));
        for (int k = 0; k < 3; ++k)
            expectRelNear(v[k], c.rgb[k], 1e-4,
                          "T " + std::to_string(c.turbidity) + " theta " + std::to_string(c.theta));
    }
}

TEST(HosekWilkie, CompiledTablesAreTheSharedCsvsReadByColumnName) {
    // NIMBAL_SHARED_DATA is a path fixed at build time. The test skips rather than fails when the
    // CSVs are absent.
    const std::filesystem::path folder = std::filesystem::path(NIMBAL_SHARED_DATA) / "sky";
    if (!std::filesystem::exists(folder / "hosek_wilkie_rgb_coefficients.csv"))
        GTEST_SKIP() << "shared sky data not found under " << folder;
    const std::map<std::string, int> paramIndex = {{"A", 0}, {"B", 1}, {"C", 2}, {"D", 3}, {"E", 4},
                                                   {"F", 5}, {"G", 6}, {"H", 7}, {"I", 8}};
    struct Table {
        const char* file;
        const char* channels;
        // Table shape: channel (3) × albedo (2) × turbidity (10) × elevation control point (6) ×
        // parameter A..I (9). The radiance table has the same shape without the last index.
        const double (*params)[2][10][6][9];
        const double (*radiance)[2][10][6];
    };
    // clang-format off
    const Table tables[] = {
        {"rgb", "RGB", HOSEK_WILKIE_RGB_PARAMS, HOSEK_WILKIE_RGB_RADIANCE},
        {"xyz", "XYZ", HOSEK_WILKIE_XYZ_PARAMS, HOSEK_WILKIE_XYZ_RADIANCE},
    };
    // clang-format on
    for (const Table& t : tables) {
        for (const bool isRadiance : {false, true}) {
            std::ifstream in(folder / (std::string("hosek_wilkie_") + t.file +
                                       (isRadiance ? "_radiance.csv" : "_coefficients.csv")));
            std::string line;
            // The first line is the header. Its column names are kept so that each coefficient
            // column is matched by name through paramIndex, and the column order in the file does
            // not matter.
            std::getline(in, line);
            std::vector<std::string> header;
            for (std::stringstream ss(line); std::getline(ss, line, ',');) header.push_back(line);
            int rows = 0;
            while (std::getline(in, line)) {
                std::vector<std::string> cells;
                // The same line variable is reused as the split token, since each stringstream
                // already holds its own copy of the row.
                for (std::stringstream ss(line); std::getline(ss, line, ',');) cells.push_back(line);
                ASSERT_EQ(cells.size(), header.size());
                // The channel letter's position in "RGB" or "XYZ" gives the channel index, so R is
                // 0 and Z is 2.
                const int ch = int(std::strchr(t.channels, cells[0][0]) - t.channels);
                // The turbidity column counts from 1 and is shifted to a 0-based index, so a
                // turbidity of 10 lands at 9. The albedo and control-point columns are used as
                // they are.
                const int al = std::stoi(cells[1]), tu = std::stoi(cells[2]) - 1, cp = std::stoi(cells[3]);
                for (size_t col = 4; col < cells.size(); ++col) {
                    const double v = std::stod(cells[col]);
                    // This is an exact comparison. Each compiled constant must equal what stod
                    // parses from the CSV text.
                    if (isRadiance) ASSERT_EQ(t.radiance[ch][al][tu][cp], v) << line;
                    else ASSERT_EQ(t.params[ch][al][tu][cp][paramIndex.at(header[col])], v) << header[col];
                }
                ++rows;
            }
            // 360 rows is 3 channels × 2 albedos × 10 turbidities × 6 control points.
            EXPECT_EQ(rows, 360);
        }
    }
}

// ---------------------------------------------------------------------------
// Preetham: the zenith values computed from the paper's constants.

TEST(Preetham, ZenithValuesAndOneViewMatchThePapersConstants) {
    struct Row {
        // T is turbidity, thetaS is the sun's zenith angle in degrees, Y is the zenith luminance,
        // and x and y are the zenith chromaticity.
        double T, thetaS, Y, x, y;
    };
    // clang-format off
    const Row rows[] = {
        {2.5, 60, 4.324003, 0.241475, 0.247333},
        {2.5, 30, 8.192966, 0.252352, 0.257763},
        {5.0, 45, 12.527495, 0.255926, 0.267340},
        {8.0, 80, 4.328369, 0.292754, 0.316090},
    };
    // clang-format on
    for (const Row& r : rows) {
        EXPECT_NEAR(PreethamModel::zenithLuminance(r.T, rad(r.thetaS)), r.Y, 1e-6) << r.T << " " << r.thetaS;
        EXPECT_NEAR(PreethamModel::zenithX(r.T, rad(r.thetaS)), r.x, 1e-6);
        EXPECT_NEAR(PreethamModel::zenithY(r.T, rad(r.thetaS)), r.y, 1e-6);
    }
    PreethamModel m;
    // Turbidity 2.5 with the sun 60° from the zenith, the same as the first row. eval then fills
    // Y, x, y for the view at θ=45° and γ=30°.
    m.configure(2.5, rad(60));
    double v[3];
    m.eval(std::cos(rad(45)), rad(30), rad(60), v);
    EXPECT_NEAR(v[0], 10.146806, 1e-5);
    EXPECT_NEAR(v[1], 0.263184, 1e-6);
    EXPECT_NEAR(v[2], 0.268752, 1e-6);
}

TEST(Preetham, EvalSkyIsTheModelsLuminanceInSkyUnits) {
    // One sky unit is 1/683 cd/m², so Y kcd/m² is Y × 1000 / 683 units.
    SkyParams p;
    p.model = SkyParams::PREETHAM;
    // sunAt(30) puts the sun 60° from the zenith, the same as row one. The zenith is then expected
    // at 4.324003 × 1000 / 683 ≈ 6.331 units, and the view at about 14.856 units.
    const SkyShader s = shaderFor(p, sunAt(30));
    expectRelNear(luminance(s.evalSky(Dir::UNIT_Z)), 4.324003 * 1000. / 683., 1e-3, "zenith");
    expectRelNear(luminance(s.evalSky(viewAt(45, 30, 30))), 10.146806 * 1000. / 683., 1e-3, "view");
    // A clear sky is blue overhead.
    const Rgb zenith = s.evalSky(Dir::UNIT_Z);
    // Channel z is blue and channel x is red.
    EXPECT_GT(zenith.z, zenith.x);
}

// ---------------------------------------------------------------------------
// The artist model.

TEST(RawaFake, ZenithAndHorizonTakeTheirColoursAwayFromTheSun) {
    SkyParams p;
    p.model = SkyParams::RAWA_FAKE;
    p.intensity = 2.f;
    const Rgb zenith = p.zenithColor, horizon = p.horizonColor;
    // The artist colours come out scaled by ARTIST_SCALE and the intensity. With intensity 2, each
    // expected colour is multiplied by k.
    const float k = SkyShader::ARTIST_SCALE * 2.f;
    // The tolerance is relative to the brightest channel of the expected colour. A dark channel
    // therefore cannot make the check impossibly tight.
    auto near = [](const Rgb& a, const Rgb& b, float rel) {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], rel * b.maxChannel()) << i;
    };
    // Without a sun, a pure gradient.
    SkyShader plain;
    // A null sun pointer is accepted, and the sky is then the bare zenith-to-horizon gradient.
    plain.init(&p, nullptr);
    near(plain.evalSky(Dir::UNIT_Z), zenith * k, 1e-6f);
    // The direction is horizontal but not unit length, so it also shows that the length does not
    // affect the horizon colour.
    near(plain.evalSky(Dir(0.3f, -1.f, 0.f)), horizon * k, 1e-6f);
    const Rgb mid = plain.evalSky(Dir(1.f, 0.f, 1.f));
    // At 45° elevation no channel may dip below the darker of its zenith and horizon values, so
    // the blend between them does not darken in the middle.
    for (int i = 0; i < 3; ++i) EXPECT_GE(mid[i], std::min(zenith[i], horizon[i]) * k - 1e-4f);
    // A low sun leaves the zenith and the far horizon nearly alone...
    const SkyShader lit = shaderFor(p, sunAt(10));
    near(lit.evalSky(Dir::UNIT_Z), zenith * k, 0.02f);
    near(lit.evalSky(Dir(-1.f, 0.f, 0.f)), horizon * k, 2e-3f);
    // ...and entirely when its glows are off.
    SkyParams quiet = p;
    // Zeroing all three sun controls must bring back the exact gradient, which shows the sun acts
    // only through them.
    quiet.sunDiskGlow = quiet.sunSideGlow = quiet.sunColorBleed = 0.f;
    near(shaderFor(quiet, sunAt(10)).evalSky(Dir::UNIT_Z), zenith * k, 1e-6f);
    // ...and warms and brightens the sky around itself.
    const Rgb nearSun = lit.evalSky(sunAt(12));
    const Rgb farSide = lit.evalSky(sunAt(12, 180));
    EXPECT_GT(luminance(nearSun), 1.5f * luminance(farSide));
    EXPECT_GT(nearSun.x / nearSun.z, farSide.x / farSide.z);
}

TEST(RawaFake, EachControlActsAndTheSkyIsSmooth) {
    SkyParams p;
    p.model = SkyParams::RAWA_FAKE;
    const Dir sun = sunAt(20);
    // The baseline is sampled 5° above the sun, where every control is expected to have an effect.
    const Rgb base = shaderFor(p, sun).evalSky(sunAt(25));
    struct Knob {
        const char* name;
        std::function<void(SkyParams&)> set;
    };
    // clang-format off
    const Knob knobs[] = {
        {"sun-disk glow", [](SkyParams& q) { q.sunDiskGlow = 0.f; }},
        {"sun-side glow", [](SkyParams& q) { q.sunSideGlow = 1.f; }},
        {"colour bleed", [](SkyParams& q) { q.sunColorBleed = 0.f; }},
        {"colour falloff", [](SkyParams& q) { q.sunColorFalloff = 0.5f; }},
    };
    // clang-format on
    for (const Knob& knob : knobs) {
        SkyParams q = p;
        knob.set(q);
        EXPECT_NE(shaderFor(q, sun).evalSky(sunAt(25)), base) << knob.name;
    }
    // No jumps along a meridian through the sun, horizon to horizon.
    const SkyShader s = shaderFor(p, sun);
    // The sweep covers 180° in steps of 0.1°. Past 90° it continues down the far side: e = 120
    // becomes sunAt(60, 180).
    Rgb previous = s.evalSky(sunAt(0, 0));
    for (int i = 1; i <= 1800; ++i) {
        const double e = i * 0.1;
        const Rgb c = s.evalSky(e <= 90 ? sunAt(e, 0) : sunAt(180 - e, 180));
        // maxComponent of a difference is a signed maximum. Checking both orders bounds the size
        // of each channel's change per step to 0.05 × ARTIST_SCALE.
        EXPECT_LT((c - previous).maxComponent(), 0.05f * SkyShader::ARTIST_SCALE) << e;
        EXPECT_LT((previous - c).maxComponent(), 0.05f * SkyShader::ARTIST_SCALE) << e;
        previous = c;
    }
}

// ---------------------------------------------------------------------------
// Ground and horizon blur.

TEST(SkyGround, GroundIsItsColourOrItsColourLitByTheSky) {
    // The cases imply that 0 is Preetham and 2 is Hosek-Wilkie, so this loop covers every model.
    for (int model : {0, 1, 2}) {
        SkyParams p;
        p.model = model;
        p.groundColor = Rgb(0.5f, 0.25f, 0.125f);
        p.intensity = 3.f;
        p.affectGround = 0;
        const SkyShader fixed = shaderFor(p, sunAt(40));
        // With affectGround off, straight down is the ground colour times the intensity, (1.5,
        // 0.75, 0.375), and it must match exactly.
        EXPECT_EQ(fixed.evalSky(Dir(0.f, 0.f, -1.f)), Rgb(0.5f, 0.25f, 0.125f) * 3.f) << model;

        // A Lambertian ground: albedo × irradiance / π, the irradiance
        // integrated here on a fine grid of the dome.
        p.affectGround = 1;
        const SkyShader lit = shaderFor(p, sunAt(40));
        WideRGB irradiance;
        // Midpoint rule over the upper hemisphere: 400 rings in θ of width π/2/400, and 800 steps
        // in φ of width π/400.
        const int N = 400;
        for (int i = 0; i < N; ++i) {
            const double theta = (i + 0.5) / N * PI / 2.;
            for (int j = 0; j < 2 * N; ++j) {
                const double phi = (j + 0.5) / (2 * N) * 2. * PI;
                const Dir d(float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                            float(std::cos(theta)));
                // The weight cos θ sin θ dθ dφ makes the sum the cosine-weighted irradiance. Only
                // evalSky is summed, so the sun disk is left out of the expected irradiance.
                const double w = std::cos(theta) * std::sin(theta) * (PI / 2. / N) * (PI / N);
                irradiance += WideRGB(lit.evalSky(d)) * w;
            }
        }
        // For a Lambertian ground, radiance = albedo × irradiance / π, taken per channel.
        const Rgb expected = (irradiance / PI).toRgb() * Rgb(0.5f, 0.25f, 0.125f);
        // After normalisation this direction is about 77° below the horizon, well past the default
        // 0.1 blur. The shader's ground value must be within 2% of the integral.
        const Rgb ground = lit.evalSky(Dir(0.2f, 0.1f, -1.f));
        for (int k = 0; k < 3; ++k) expectRelNear(ground[k], expected[k], 0.02, "model " + std::to_string(model));
    }
}

TEST(SkyGround, HorizonBlurBlendsSkyIntoGroundBelowTheHorizon) {
    SkyParams p;
    p.horizonBlur = 0.2f;
    p.affectGround = 0;
    // A black, unlit ground means everything seen below the horizon comes from the blurred sky.
    p.groundColor = Rgb(0.f, 0.f, 0.f);
    const SkyShader s = shaderFor(p, sunAt(30));
    const Rgb horizon = s.evalSky(Dir(1.f, 0.f, 0.f));
    // This is a unit direction whose z is −z, so the argument is how far below the horizon the
    // view lies.
    auto below = [&](float z) { return s.evalSky(Dir(std::sqrt(1.f - z * z), 0.f, -z)); };
    // Continuous across the horizon, then falling off to the ground.
    EXPECT_NEAR(below(1e-5f).y, horizon.y, 1e-3f * horizon.y);
    const Rgb half = below(0.1f);
    // At 0.1, half of the 0.2 blur, the fade is expected to be at one half, as a smoothstep gives
    // at its midpoint.
    EXPECT_NEAR(half.y, 0.5f * horizon.y, 1e-3f * horizon.y);  // smoothstep's middle
    EXPECT_GT(below(0.05f).y, half.y);
    EXPECT_GT(half.y, below(0.15f).y);
    // At or past the blur depth nothing of the sky remains, and the black ground is returned
    // exactly.
    EXPECT_EQ(below(0.2f), Rgb::BLACK);
    EXPECT_EQ(below(0.7f), Rgb::BLACK);
    // The blur follows the horizon's colour in each azimuth.
    const Rgb towardSun = s.evalSky(Dir(1.f, 0.f, -0.1f));
    const Rgb away = s.evalSky(Dir(-1.f, 0.f, -0.1f));
    EXPECT_GT(towardSun.x, away.x);
}

// ---------------------------------------------------------------------------
// Inputs outside the models' domains.

TEST(SkyClamping, RecordValuesAreBroughtIntoTheirDomains) {
    // Each case sets one field to a bad value, and params() must report the value after clamping.
    // The expected values show the pattern: a NaN becomes the field's default, and other values
    // are clamped to a range.
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        const char* what;
        std::function<void(SkyParams&)> set;
        std::function<float(const SkyParams&)> get;
        float expected;
    };
    // clang-format off
    const Case cases[] = {
        {"turbidity NaN", [&](SkyParams& p) { p.turbidity = nan; }, [](const SkyParams& p) { return p.turbidity; }, 2.5f},
        {"turbidity low", [](SkyParams& p) { p.turbidity = 0.2f; }, [](const SkyParams& p) { return p.turbidity; }, 1.f},
        {"turbidity low, Preetham", [](SkyParams& p) { p.turbidity = -4.f; p.model = 0; }, [](const SkyParams& p) { return p.turbidity; }, 1.7f},
        {"turbidity huge", [](SkyParams& p) { p.turbidity = 1e30f; }, [](const SkyParams& p) { return p.turbidity; }, 10.f},
        {"turbidity inf", [&](SkyParams& p) { p.turbidity = inf; }, [](const SkyParams& p) { return p.turbidity; }, 10.f},
        {"intensity NaN", [&](SkyParams& p) { p.intensity = nan; }, [](const SkyParams& p) { return p.intensity; }, 1.f},
        {"intensity negative", [](SkyParams& p) { p.intensity = -2.f; }, [](const SkyParams& p) { return p.intensity; }, 0.f},
        {"intensity inf", [&](SkyParams& p) { p.intensity = inf; }, [](const SkyParams& p) { return p.intensity; }, 1000.f},
        {"blur zero", [](SkyParams& p) { p.horizonBlur = 0.f; }, [](const SkyParams& p) { return p.horizonBlur; }, 1e-5f},
        {"blur NaN", [&](SkyParams& p) { p.horizonBlur = nan; }, [](const SkyParams& p) { return p.horizonBlur; }, 0.1f},
        {"blur huge", [](SkyParams& p) { p.horizonBlur = 7.f; }, [](const SkyParams& p) { return p.horizonBlur; }, 1.f},
        {"ground negative", [](SkyParams& p) { p.groundColor = Rgb(-1.f, 0.5f, 0.5f); }, [](const SkyParams& p) { return Rgb(p.groundColor).x; }, 0.f},
        {"ground NaN", [&](SkyParams& p) { p.groundColor = Rgb(0.5f, nan, 0.5f); }, [](const SkyParams& p) { return Rgb(p.groundColor).y; }, 0.f},
        {"ground inf", [&](SkyParams& p) { p.groundColor = Rgb(0.5f, 0.5f, inf); }, [](const SkyParams& p) { return Rgb(p.groundColor).z; }, 1000.f},
        {"affect ground byte", [](SkyParams& p) { p.affectGround = 77; }, [](const SkyParams& p) { return float(p.affectGround); }, 1.f},
        {"zenith NaN", [&](SkyParams& p) { p.zenithColor = Rgb(nan, nan, nan); }, [](const SkyParams& p) { return Rgb(p.zenithColor).x; }, 0.f},
        {"disk glow NaN", [&](SkyParams& p) { p.sunDiskGlow = nan; }, [](const SkyParams& p) { return p.sunDiskGlow; }, 1.f},
        {"side glow huge", [](SkyParams& p) { p.sunSideGlow = 50.f; }, [](const SkyParams& p) { return p.sunSideGlow; }, 1.f},
        {"bleed negative", [](SkyParams& p) { p.sunColorBleed = -1.f; }, [](const SkyParams& p) { return p.sunColorBleed; }, 0.f},
        {"falloff zero", [](SkyParams& p) { p.sunColorFalloff = 0.f; }, [](const SkyParams& p) { return p.sunColorFalloff; }, 0.1f},
        {"model unknown", [](SkyParams& p) { p.model = 9; }, [](const SkyParams& p) { return float(p.model); }, 2.f},
        {"model negative", [](SkyParams& p) { p.model = -1; }, [](const SkyParams& p) { return float(p.model); }, 2.f},
    };
    // clang-format on
    for (const Case& c : cases) {
        SkyParams p;
        c.set(p);
        const SkyShader s = shaderFor(p, sunAt(35));
        EXPECT_EQ(c.get(s.params()), c.expected) << c.what;
        // Whatever the clamp produced, the sky must stay finite and non-negative at the zenith, on
        // the horizon, just below it, at the nadir and toward the sun.
        for (const Dir& d : {Dir::UNIT_Z, Dir(1.f, 0.f, 0.f), Dir(-1.f, 1.f, -0.01f), Dir(0.f, 0.f, -1.f), sunAt(35)})
            EXPECT_TRUE(finiteNonNegative(s.evalSky(d))) << c.what;
    }
}

TEST(SkyClamping, OutOfDomainTurbidityGivesTheEdgeSky) {
    // Only the two physical models use turbidity.
    for (int model : {0, 2}) {
        SkyParams high, edge, low, bottom;
        high.model = edge.model = low.model = bottom.model = model;
        high.turbidity = 40.f;
        edge.turbidity = 10.f;
        low.turbidity = -3.f;
        // The lower turbidity edge depends on the model: 1.7 for Preetham and 1 for Hosek-Wilkie.
        bottom.turbidity = model == 0 ? 1.7f : 1.f;
        const Dir v = viewAt(60, 40, 25);
        // Exact equality: a turbidity out of range is expected to give the same bits as the edge
        // value.
        EXPECT_EQ(shaderFor(high, sunAt(25)).evalSky(v), shaderFor(edge, sunAt(25)).evalSky(v)) << model;
        EXPECT_EQ(shaderFor(low, sunAt(25)).evalSky(v), shaderFor(bottom, sunAt(25)).evalSky(v)) << model;
    }
}

TEST(SkyClamping, UnknownModelIsHosekWilkie) {
    SkyParams hw;
    // The reference is the default record, whose model is HOSEK_WILKIE.
    const SkyShader ref = shaderFor(hw, sunAt(20, 70));
    // These cases include INT32_MIN, where negating or offsetting the model number would overflow.
    for (int model : {3, 100, -1, INT32_MIN}) {
        SkyParams p;
        p.model = model;
        const SkyShader s = shaderFor(p, sunAt(20, 70));
        for (const Dir& d : {Dir::UNIT_Z, viewAt(70, 30, 20), Dir(0.f, -1.f, -0.05f)})
            EXPECT_EQ(s.evalSky(d), ref.evalSky(d)) << model;
    }
}

TEST(SkyClamping, HostileSunsAndDirectionsStayFinite) {
    const float nan = std::nanf(""), inf = INFINITY;
    // The directions cover a NaN component, an infinite one, zero length, huge and tiny lengths.
    const Dir directions[] = {Dir(nan, 0.f, 1.f), Dir(inf, 0.f, 0.f), Dir::ZERO, Dir(1e30f, 1e30f, 1e30f),
                              Dir(1e-30f, 0.f, 1e-30f)};
    for (const Dir& sd : directions) {
        // This gives every combination of five bad directions, five bad size multipliers and three
        // models, all with a sun colour that is NaN, −inf and +inf.
        for (float size : {nan, -1.f, 0.f, 1e9f, inf}) {
            Sun sun;
            sun.present = 1;
            sun.direction = sd;
            sun.sizeMultiplier = size;
            sun.color = Rgb(nan, -inf, inf);
            for (int model : {0, 1, 2}) {
                SkyParams p;
                p.model = model;
                SkyShader s;
                s.init(&p, &sun);
                // The angular radius must stay within 0.1× to 64× SUN_ANGULAR_RADIUS, whatever the
                // multiplier.
                EXPECT_GE(s.sunAngularRadius(), SkyShader::SUN_ANGULAR_RADIUS * 0.1f - 1e-9f);
                EXPECT_LE(s.sunAngularRadius(), SkyShader::SUN_ANGULAR_RADIUS * 64.f + 1e-6f);
                EXPECT_TRUE(finiteNonNegative(s.avgSunColor(16)));
                for (const Dir& d : directions) {
                    EXPECT_TRUE(finiteNonNegative(s.evalSky(d)));
                    EXPECT_TRUE(finiteNonNegative(s.evalSunDisk(d)));
                }
            }
        }
    }
    // Directions with no length see nothing; a usable one of any length is
    // a direction.
    SkyShader s;
    // A zero-length view gives black, while any usable length is normalised. For example, 1e30 and
    // 1e-30 along z give the zenith result exactly.
    EXPECT_EQ(s.evalSky(Dir::ZERO), Rgb::BLACK);
    EXPECT_EQ(s.evalSky(Dir(0.f, 0.f, 1e30f)), s.evalSky(Dir::UNIT_Z));
    EXPECT_EQ(s.evalSky(Dir(0.f, 0.f, 1e-30f)), s.evalSky(Dir::UNIT_Z));
}

TEST(SkyClamping, RandomRecordsNeverGiveNanOrNegativeRadiance) {
    // A fixed seed makes any failing record reproducible, and the index i is logged with each
    // failure.
    std::mt19937 rng(1234);
    for (int i = 0; i < 400; ++i) {
        unsigned char bytes[sizeof(SkyParams)];
        // Random bytes fill every field, including padding, and give NaN, infinite and denormal
        // floats.
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng());
        SkyParams p;
        std::memcpy(static_cast<void*>(&p), bytes, sizeof p);
        // Only the model is replaced, by 0..3, so 3 stands for an unknown model.
        p.model = int32_t(rng() % 4);  // every model, and one unknown
        Sun sun;
        sun.present = 1;
        float dir[3];
        // Bytes 20–31 of the same random block are reused as the sun direction.
        std::memcpy(dir, bytes + 20, sizeof dir);
        sun.direction = Dir(dir[0], dir[1], dir[2]);
        SkyShader s;
        s.init(&p, &sun);
        std::uniform_real_distribution<float> u(-1.f, 1.f);
        for (int k = 0; k < 20; ++k) {
            const Dir d(u(rng), u(rng), u(rng));
            EXPECT_TRUE(finiteNonNegative(s.evalSky(d))) << i;
        }
        EXPECT_TRUE(finiteNonNegative(s.avgSunColor(8))) << i;
    }
}

// ---------------------------------------------------------------------------
// The sun disk.

TEST(SunDisk, BelowTheHorizonOrWithoutASunItIsBlack) {
    SkyParams p;
    // Even at −0.3° the disk and its average must be exactly black.
    for (double e : {-0.3, -5., -45., -90.}) {
        const SkyShader s = shaderFor(p, sunAt(e));
        EXPECT_EQ(s.avgSunColor(100), Rgb::BLACK) << e;
        EXPECT_EQ(s.evalSunDisk(sunAt(e)), Rgb::BLACK) << e;
    }
    // Half set: about half of the disk's points are still up.
    const SkyShader setting = shaderFor(p, sunAt(0));
    const SkyShader up = shaderFor(p, sunAt(0.5));
    EXPECT_GT(luminance(setting.avgSunColor(1000)), 0.f);
    EXPECT_LT(luminance(setting.avgSunColor(1000)), luminance(up.avgSunColor(1000)));
    // No sun record, or one whose flag is clear.
    SkyShader none;
    none.init(&p, nullptr);
    // A null sun and a sun whose flag is clear behave the same way.
    EXPECT_EQ(none.avgSunColor(100), Rgb::BLACK);
    EXPECT_EQ(none.evalSunDisk(Dir::UNIT_Z), Rgb::BLACK);
    const SkyShader absent = shaderFor(p, sunAt(45), false);
    EXPECT_EQ(absent.avgSunColor(100), Rgb::BLACK);
    EXPECT_FALSE(absent.hasSun());
    // The physical dome fades through twilight and is black below it.
    const SkyShader night = shaderFor(p, sunAt(-10));
    // At −10° the dome itself is black. At −3° it lies between that and the sky at sunset.
    EXPECT_EQ(night.evalSky(Dir::UNIT_Z), Rgb::BLACK);
    const float dusk = luminance(shaderFor(p, sunAt(-3)).evalSky(Dir::UNIT_Z));
    EXPECT_GT(dusk, 0.f);
    EXPECT_LT(dusk, luminance(shaderFor(p, sunAt(0)).evalSky(Dir::UNIT_Z)));
}

TEST(SunDisk, HighSunIsAboutTheSunObjectsRadianceScaleAndReddensAsItSinks) {
    SkyParams p;
    const Rgb high = shaderFor(p, sunAt(60)).avgSunColor(1000);
    // The sun object's colours are × 2,000,000 radiance units.
    EXPECT_GT(luminance(high), 1.5e6f);
    EXPECT_LT(luminance(high), 2.8e6f);
    // The sentinels let the first elevation pass both checks. After that, each lower sun must be
    // strictly dimmer and redder.
    float previousLum = INFINITY, previousRedness = 0.f;
    for (double e : {90., 45., 20., 10., 5., 2.}) {
        const Rgb c = shaderFor(p, sunAt(e)).avgSunColor(1000);
        EXPECT_LT(luminance(c), previousLum) << e;
        EXPECT_GT(c.x / c.z, previousRedness) << e;
        previousLum = luminance(c);
        previousRedness = c.x / c.z;
    }
    // Haze dims it.
    SkyParams hazy;
    // At T=8 and 45°, the sun must lose more than 10% of its luminance against the default
    // turbidity.
    hazy.turbidity = 8.f;
    EXPECT_LT(luminance(shaderFor(hazy, sunAt(45)).avgSunColor(500)),
              0.9f * luminance(shaderFor(p, sunAt(45)).avgSunColor(500)));
}

TEST(SunDisk, AverageIsTheDisksMeanRadianceWithOrWithoutAProfile) {
    SkyParams p;
    Sun sun;
    sun.present = 1;
    sun.direction = sunAt(40, 20);
    // The disk is enlarged 4× so that the grid below sees enough of it.
    sun.sizeMultiplier = 4.f;
    auto diskMean = [](const SkyShader& s) {
        // A fine grid over the disk in the tangent plane.
        Dir a = s.sunDirection().cross(Dir::UNIT_Z).normalized();
        Dir b = a.cross(s.sunDirection());
        const float r = s.sunAngularRadius();
        WideRGB sum;
        int n = 0;
        for (int i = -100; i <= 100; ++i) {
            for (int j = -100; j <= 100; ++j) {
                // The grid has 201 × 201 points over the unit square. Scaling the offset by tan(r)
                // maps the unit circle to the disk's angular edge.
                const float x = i / 100.f, y = j / 100.f;
                // Points past radius √0.98 ≈ 0.99 are skipped.
                if (x * x + y * y > 0.98f) continue;  // stay off the limb's edge
                sum += WideRGB(s.evalSunDisk(s.sunDirection() + (a * x + b * y) * std::tan(r)));
                ++n;
            }
        }
        return (sum / n).toRgb();
    };
    SkyShader darkened;
    darkened.init(&p, &sun);
    const Rgb avg = darkened.avgSunColor(4000);
    // avgSunColor with 4000 samples must agree with the grid mean to 2% per channel.
    for (int k = 0; k < 3; ++k) expectRelNear(avg[k], diskMean(darkened)[k], 0.02, "limb-darkened");
    // The limb is darker than the centre.
    const Dir a = sun.direction.cross(Dir::UNIT_Z).normalized();
    EXPECT_LT(darkened.evalSunDisk(sun.direction + a * std::tan(0.95f * darkened.sunAngularRadius())).y,
              0.7f * darkened.evalSunDisk(sun.direction).y);
    // Just outside the disk, at 1.05 r, it is exactly black.
    EXPECT_EQ(darkened.evalSunDisk(sun.direction + a * std::tan(1.05f * darkened.sunAngularRadius())), Rgb::BLACK);

    // A flat profile: a uniform disk with the same average.
    const float flat[] = {2.f, 2.f};
    sun.limbProfile = SharedArray<float>(flat, 2);
    SkyShader uniform;
    uniform.init(&p, &sun);
    EXPECT_FLOAT_EQ(uniform.evalSunDisk(sun.direction).y,
                    uniform.evalSunDisk(sun.direction + a * std::tan(0.9f * uniform.sunAngularRadius())).y);
    expectRelNear(luminance(uniform.avgSunColor(4000)), luminance(avg), 0.01, "flat profile");
    // A profile that cannot be one (negative, NaN) falls back to the core's.
    const float broken[] = {1.f, std::nanf(""), -1.f};
    sun.limbProfile = SharedArray<float>(broken, 3);
    SkyShader fallback;
    fallback.init(&p, &sun);
    // Because of the NaN and the negative entry, the profile is rejected and the centre must equal
    // the default darkening exactly.
    EXPECT_EQ(fallback.evalSunDisk(sun.direction), darkened.evalSunDisk(sun.direction));
}

// ---------------------------------------------------------------------------
// Threads.

TEST(SkyThreads, ConcurrentEvaluationMatchesASingleThread) {
    for (int model : {0, 1, 2}) {
        SkyParams p;
        p.model = model;
        const SkyShader s = shaderFor(p, sunAt(25, 40));
        std::vector<Dir> dirs;
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-1.f, 1.f);
        for (int i = 0; i < 20000; ++i) dirs.emplace_back(u(rng), u(rng), u(rng));
        std::vector<Rgb> expected(dirs.size());
        // The single-threaded baseline is the sky plus the sun disk.
        for (size_t i = 0; i < dirs.size(); ++i) expected[i] = s.evalSky(dirs[i]) + s.evalSunDisk(dirs[i]);

        constexpr int THREADS = 8;
        // Each thread writes only its own result vector, while all threads read the same const
        // shader.
        std::vector<std::vector<Rgb>> got(THREADS, std::vector<Rgb>(dirs.size()));
        std::vector<std::thread> pool;
        for (int t = 0; t < THREADS; ++t) {
            pool.emplace_back([&, t] {
                // Each thread walks the directions from its own start.
                for (size_t k = 0; k < dirs.size(); ++k) {
                    // 20000 directions over 8 threads gives starts 2500 apart. The threads thus
                    // hit the same direction at different times while covering all of them.
                    const size_t i = (k + size_t(t) * 2500) % dirs.size();
                    got[t][i] = s.evalSky(dirs[i]) + s.evalSunDisk(dirs[i]);
                }
            });
        }
        for (std::thread& th : pool) th.join();
        // Bit-exact equality with the baseline is required for every thread and model.
        for (int t = 0; t < THREADS; ++t) EXPECT_EQ(got[t], expected) << "model " << model << " thread " << t;
    }
}
