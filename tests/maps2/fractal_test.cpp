// The fractal 2D map: the three fractals at their edge values, escapes of
// orbits that stop being numbers, damaged parameters, the coordinate
// generator and the preview.
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "FractalTex/FractalTex.h"
#include "maps2/fixtures.h"
#include "shading/UvwContext.h"
#include "shading/fixtures.h"

namespace Nimbal {
namespace {

using maps_test::Owned;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// (u, v) of the Mandelbrot and Julia planes' point (x, y).
float uOf(float x) { return (x + 2.0f) / 4.0f; }

FractalParams mandelbrot(float power, int iterations = 100) {
    FractalParams p;
    p.type = FractalParams::MANDELBROT;
    p.power = power;
    p.powerIsTwo = std::fabs(2.0f - power) < 0.001f;
    p.iterations = iterations;
    return p;
}

TEST(Fractal, MandelbrotAtItsEdgeValues) {
    struct Case {
        const char* what;
        float power;
        float x, y;
        int iterations;
        float value;
    } cases[] = {
        {"cardioid, power within 0.001 of 2", 2.0005f, -0.5f, 0.0f, 100, 1.0f},
        {"period-2 bulb", 2.0f, -1.0f, 0.1f, 100, 1.0f},
        {"c = 2 escapes on the second step", 2.0f, 1.0f, 1.0f, 100, 0.01f},  // z1 = (1, 1): |z|^2 2; z2 = (1, 3)
        {"far outside escapes at once", 2.0f, 1.9f, 1.9f, 10, 0.0f},
        {"origin under power 3 stays", 3.0f, 0.0f, 0.0f, 50, 1.0f},
        {"negative power: |0|^-1 is no number, escaped", -2.0f, 0.1f, 0.1f, 50, 0.0f},
        {"one iteration: inside", 2.0f, 0.0f, 0.0f, 1, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(mandelbrot(c.power, c.iterations).value(uOf(c.x), uOf(c.y)), c.value);
    }
    // Power 2.5 iterates at the cardioid point rather than taking the shortcut.
    FractalParams p = mandelbrot(2.5f, 3);
    EXPECT_FALSE(p.powerIsTwo);
    EXPECT_LE(p.value(uOf(-0.5f), uOf(0.0f)), 1.0f);
}

TEST(Fractal, MandelboxAndJulia) {
    FractalParams box;
    box.type = FractalParams::MANDELBOX;
    // c = (4, 4) folds to (-2, -2); S = 99 throws it past |z|^2 1000 at once.
    box.S = 99.0f;
    EXPECT_EQ(box.value(1.0f, 1.0f), 0.0f);
    // The centre stays at 0 with the defaults.
    box.S = 2.0f;
    EXPECT_EQ(box.value(0.5f, 0.5f), 1.0f);

    FractalParams julia;
    julia.type = FractalParams::JULIA;
    julia.juliaRe = 0.0f;
    julia.juliaIm = 0.0f;
    // c = 0: the unit disc stays, outside it escapes.
    EXPECT_EQ(julia.value(uOf(0.5f), uOf(0.5f)), 1.0f);
    EXPECT_EQ(julia.value(uOf(1.5f), uOf(1.5f)), 0.0f);
    // A constant that is no number: every orbit escapes on the first step.
    julia.juliaRe = NaN;
    EXPECT_EQ(julia.value(uOf(0.1f), uOf(0.1f)), 0.0f);
}

TEST(Fractal, OneIterationGivesOnlyZeroOrOne) {
    for (int type : {0, 1, 2}) {
        FractalParams p;
        p.type = type;
        p.iterations = 1;
        std::set<float> seen;
        for (int i = 0; i < 32; ++i)
            for (int j = 0; j < 32; ++j) seen.insert(p.value(float(i) / 31.0f, float(j) / 31.0f));
        for (float v : seen) EXPECT_TRUE(v == 0.0f || v == 1.0f) << "type " << type << " value " << v;
    }
}

TEST(Fractal, DamagedTypeAndIterationsAreClampedInUpdate) {
    Owned<FractalTex> map;
    struct Case {
        int type, iterations;
        int wantType, wantIterations;
    } cases[] = {{7, 0, 2, 1}, {-1, -50, 0, 1}, {1, 100000, 1, 999}};
    for (const Case& c : cases) {
        map.pb()->SetValue(FractalTex::PB_TYPE, 0, c.type);
        map.pb()->SetValue(FractalTex::PB_ITERATIONS, 0, c.iterations);
        map.update();
        EXPECT_EQ(map->params().type, c.wantType);
        EXPECT_EQ(map->params().iterations, c.wantIterations);
        maps_test::HandContext sc;
        EXPECT_NO_THROW(map->EvalColor(sc));
    }
}

TEST(Fractal, EvaluatesThroughItsCoordinateGenerator) {
    Owned<FractalTex> map;
    ASSERT_EQ(map->NumSubs(), 2);
    EXPECT_EQ(ToUtf8(map->SubAnimName(1)), "UVGen");
    ASSERT_NE(map->uvGen(), nullptr);
    EXPECT_EQ(map->SubAnim(1), map->uvGen());
    map.update();
    UvwContext sc(0);
    sc.uvw = Point3(uOf(-0.5f), uOf(0.0f), 0.0f);  // in the cardioid
    EXPECT_EQ(map->EvalMono(sc), 1.0f);
    const AColor c = map->EvalColor(sc);
    EXPECT_EQ(c, AColor(1, 1, 1, 1));
    // Offset by the generator: (0.5, 0.5) more moves it outside the set.
    static_cast<StdUVGen*>(map->uvGen())->SetUOffs(-0.5f);
    map.update();
    EXPECT_LT(map->EvalMono(sc), 1.0f);
    // With maps disabled the map is black.
    sc.doMaps = FALSE;
    EXPECT_EQ(map->EvalColor(sc), AColor(0, 0, 0, 1));
    // Reset keeps a generator.
    map->Reset();
    EXPECT_NE(map->uvGen(), nullptr);
}

TEST(Fractal, PreviewDrawsTheRawCoordinates) {
    Owned<FractalTex> map;
    static_cast<StdUVGen*>(map->uvGen())->SetUScl(5.0f);  // not used by the preview
    shading_test::CapturingTexHandleMaker thmaker(64);
    Interval valid = FOREVER;
    FreeDIB(map->GetVPDisplayDIB(0, thmaker, valid, FALSE, 0, 0));
    EXPECT_EQ(thmaker.name, "NimbalFractalTemp");
    ASSERT_EQ(thmaker.width, 1024);
    // Column 384 is u 0.375, x = -0.5; row 511 is v just above 0.5.
    EXPECT_EQ(thmaker.At(384, 511).r, 65535);
    EXPECT_EQ(thmaker.At(0, 0).r, 0);  // the corner (-2, 2) escapes at once
}

}  // namespace
}  // namespace Nimbal
