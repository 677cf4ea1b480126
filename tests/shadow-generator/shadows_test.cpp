// The shadow generator: what Update takes from the light and the block, the
// targets of directional, point and area lights (concentric disk samples),
// the sample count, the renderer's context and the host's standard light.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core-interface/MaxShadeContext.h"
#include "host/Max.h"
#include "renderer/CoreShadeContext.h"
#include "shadow-generator/Shadows.h"

namespace Nimbal {
namespace {

// Non-finite values used as scene bounds, light positions and sample multipliers, to check that
// the generator never turns them into non-finite rays.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Each test gets a fresh generator plug-in attached to an omni standard light. core_ is the
// renderer's context that Sample reads the hit and bounds from and records traced targets into.
// The bounds span 6 by 8, so their diagonal is sqrt(36 + 64) = 10.
class ShadowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        shadows_ = new Shadows();
        light_ = new StdLight(OMNI_LIGHT);
        light_->SetShadowGenerator(shadows_);
        core_.hit = Pos(0.f, 0.f, 0.f);
        core_.boundsLower = Pos(-3.f, -4.f, 0.f);
        core_.boundsUpper = Pos(3.f, 4.f, 0.f);  // diagonal 10
    }
    void TearDown() override {
        // gen_ stays null in tests that never call generator().
        if (gen_) gen_->DeleteThis();
        light_->DeleteThis();
    }

    // A generator for a light of `type` at `position`, its Z axis along `axis`.
    Shadows::NimbalShadowsGen& generator(LightType type, const Point3& position, float tilt = 0.0f) {
        desc_.ls.type = type;
        if (gen_) gen_->DeleteThis();
        gen_ = static_cast<Shadows::NimbalShadowsGen*>(shadows_->CreateShadowGenerator(light_, &desc_, 0));
        Matrix3 tm;
        tm.RotateX(tilt);
        tm.SetTrans(position);
        gen_->Update(0, RendContext(), nullptr, tm, 1.0f, 0.0f);
        return *gen_;
    }
    // Returns what Sample returns and copies the context's shadow result into result_. The normal
    // and colour outputs are not checked.
    float sample() {
        LightShadeContext sc(&core_);
        Point3 n;
        Color c;
        const float r = gen_->Sample(sc, n, c);
        result_ = sc.shadowResult;
        return r;
    }
    // Turns on area shadows with a disk radius and a base sample count at time 0. The tests call
    // it before generator(), so the new generator's Update sees these values.
    void area(float radius, int samples) {
        shadows_->pblock->SetValue(shadows_areaShadows, 0, 1);
        shadows_->pblock->SetValue(shadows_areaRadius, 0, radius);
        shadows_->pblock->SetValue(shadows_samples, 0, samples);
    }

    Shadows* shadows_ = nullptr;
    StdLight* light_ = nullptr;
    ObjLightDesc desc_;
    Shadows::NimbalShadowsGen* gen_ = nullptr;
    CoreShadeContext core_;
    WideRGB result_;
};

// Area settings are ignored for a directional light: zero samples and zero radius. With PI/2 of
// tilt the light's Z lies along Y, so the single target is the hit moved by the diagonal of 10
// along that axis, for example y = 2 + 10 * axis.y. The result is the context's transmission
// passed through unchanged, with flag 0.
TEST_F(ShadowsTest, DirectionalLightTracesOneRayAlongItsAxis) {
    area(5.0f, 10);  // never for directional lights
    auto& g = generator(DIRECT_LGT, Point3(0, 0, 100), PI / 2.0f);
    EXPECT_TRUE(g.directional());
    EXPECT_EQ(g.samples(), 0);
    EXPECT_EQ(g.areaRadius(), 0.0f);
    core_.hit = Pos(1.f, 2.f, 3.f);
    core_.shadowTransmission = WideRGB(0.25, 0.5, 1.0);
    EXPECT_EQ(sample(), 1.0f);
    ASSERT_EQ(core_.tracedTargets.size(), 1u);
    // Z turned a quarter round X lies along Y; ten units of diagonal.
    EXPECT_NEAR(std::fabs(g.lightAxis().y), 1.f, 1e-6f);
    const Pos t = core_.tracedTargets[0];
    EXPECT_NEAR(t.x, 1.f, 1e-5f);
    EXPECT_NEAR(t.y, 2.f + 10.f * g.lightAxis().y, 1e-4f);
    EXPECT_NEAR(t.z, 3.f, 1e-4f);
    EXPECT_EQ(result_, WideRGB(0.25, 0.5, 1.0));
    EXPECT_EQ(core_.tracedFlags[0], 0);
}

// Each case is degenerate in a different way: a zero box, an inverted infinite box, an infinite
// extent, a NaN corner, and corners near float max whose diagonal would overflow. Each must still
// give one finite target above the untilted light at the origin.
TEST_F(ShadowsTest, DirectionalRayLengthIsFiniteForAnySceneBounds) {
    generator(DIRECT_LGT, Point3(0, 0, 0));
    struct Case {
        Pos lower, upper;
    } cases[] = {{Pos(0, 0, 0), Pos(0, 0, 0)},
                 {Pos(INF, INF, INF), Pos(-INF, -INF, -INF)},
                 {Pos(-INF, 0, 0), Pos(INF, 0, 0)},
                 {Pos(NaN, 0, 0), Pos(1, 1, 1)},
                 {Pos(-3e38f, -3e38f, -3e38f), Pos(3e38f, 3e38f, 3e38f)}};
    for (const Case& c : cases) {
        core_.boundsLower = c.lower;
        core_.boundsUpper = c.upper;
        core_.tracedTargets.clear();
        sample();
        ASSERT_EQ(core_.tracedTargets.size(), 1u);
        const Pos t = core_.tracedTargets[0];
        EXPECT_TRUE(std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z));
        EXPECT_GT(t.z, 0.0f) << "towards the light";
    }
}

// A point light without area shadows traces exactly one ray, ending at the light's position.
TEST_F(ShadowsTest, PointLightAimsAtItsPosition) {
    auto& g = generator(OMNI_LGT, Point3(4, 5, 6));
    EXPECT_FALSE(g.directional());
    EXPECT_EQ(g.lightPosition(), Pos(4.f, 5.f, 6.f));
    sample();
    ASSERT_EQ(core_.tracedTargets.size(), 1u);
    EXPECT_EQ(core_.tracedTargets[0], Pos(4.f, 5.f, 6.f));
}

// The disk of radius 2 lies in z = 10 and is centred on the light. An area-preserving map puts
// half the disk's area beyond 2/sqrt(2), so about 500 of the 1000 targets fall there, and their
// mean stays near the centre.
TEST_F(ShadowsTest, AreaSamplesFillTheDiskFacingThePoint) {
    // 500 samples at the renderer's multiplier 2: 1000 rays.
    area(2.0f, 500);
    core_.sampleMultiplier = 2.0f;
    // Straight above the point: d = +Z takes the X helper axis.
    generator(OMNI_LGT, Point3(0, 0, 10));
    core_.shadowTransmission = WideRGB(0.5, 0.5, 0.5);
    sample();
    ASSERT_EQ(core_.tracedTargets.size(), 1000u);
    double mx = 0.0, my = 0.0, farthest = 0.0;
    int outerHalf = 0;
    for (const Pos& t : core_.tracedTargets) {
        EXPECT_FLOAT_EQ(t.z, 10.0f) << "in the plane perpendicular to d";
        const double r = std::hypot(double(t.x), double(t.y));
        farthest = std::max(farthest, r);
        outerHalf += r > 2.0 * std::sqrt(0.5);
        mx += t.x;
        my += t.y;
    }
    EXPECT_LE(farthest, 2.0 + 1e-5);
    EXPECT_NEAR(mx / 1000.0, 0.0, 0.1);
    EXPECT_NEAR(my / 1000.0, 0.0, 0.1);
    // The concentric map keeps area: half the samples beyond r/sqrt(2).
    EXPECT_NEAR(outerHalf, 500, 60);
    EXPECT_NEAR(result_.r, 0.5, 1e-12);

    // From the side the disk turns to face the point.
    core_.tracedTargets.clear();
    // Seen from -X, the disk lies in the plane x = 0.
    core_.hit = Pos(-10.f, 0.f, 10.f);
    sample();
    for (const Pos& t : core_.tracedTargets) EXPECT_NEAR(t.x, 0.0f, 1e-5f);
}

// The unit square maps onto the unit disk: the centre (0.5, 0.5) gives r 0, the edge midpoint (1,
// 0.5) gives r 1 at angle 0, and the corner (1, 1) gives r 1 at PI/4. The left edge (0, 0.5) comes
// out as r -1 at angle 0, not as r 1 at PI.
TEST_F(ShadowsTest, ConcentricMapCorners) {
    struct Case {
        float u, v, r, phi;
    } cases[] = {{0.5f, 0.5f, 0.f, 0.f},
                 {1.f, 0.5f, 1.f, 0.f},
                 {0.5f, 1.f, 1.f, PI / 2.f},
                 {1.f, 1.f, 1.f, PI / 4.f},
                 {0.f, 0.5f, -1.f, 0.f}};
    for (const Case& c : cases) {
        float r, phi;
        Shadows::concentricDisk(c.u, c.v, r, phi);
        EXPECT_NEAR(r, c.r, 1e-6f);
        EXPECT_NEAR(phi, c.phi, 1e-6f);
    }
}

// Rays are the block's 10 samples times the multiplier, kept between 1 and 100000. So 0.05 gives
// 0.5 and then 1, 2.55 gives about 25.5 and then 25, and zero, negative and NaN multipliers each
// still give one ray.
TEST_F(ShadowsTest, SampleCountFollowsTheMultiplierWithinBounds) {
    area(1.0f, 10);
    generator(OMNI_LGT, Point3(0, 0, 10));
    struct Case {
        float multiplier;
        size_t rays;
    } cases[] = {{1.0f, 10}, {0.05f, 1}, {2.55f, 25}, {0.0f, 1}, {-4.0f, 1}, {NaN, 1}, {INF, 100000}, {1e30f, 100000}};
    for (const Case& c : cases) {
        core_.sampleMultiplier = c.multiplier;
        core_.tracedTargets.clear();
        sample();
        EXPECT_EQ(core_.tracedTargets.size(), c.rays) << c.multiplier;
    }
}

// A huge radius, a huge hit and non-finite or overflowing light positions may trace rays, but
// every target and the result must stay finite.
TEST_F(ShadowsTest, ALightPlacedByNoNumberCastsNoRays) {
    area(3e38f, 4);
    for (const Point3& at : {Point3(NaN, 0, 0), Point3(INF, 0, 0), Point3(3e38f, 3e38f, 0)}) {
        for (LightType type : {OMNI_LGT, DIRECT_LGT}) {
            generator(type, at);
            core_.tracedTargets.clear();
            core_.hit = Pos(-3e38f, 0.f, 0.f);
            sample();
            for (const Pos& t : core_.tracedTargets)
                EXPECT_TRUE(std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z));
            EXPECT_TRUE(std::isfinite(result_.r));
        }
    }
    // A NaN position traces nothing and leaves the point unshadowed, even though the transmission
    // is zero.
    generator(OMNI_LGT, Point3(NaN, 0, 0));
    core_.tracedTargets.clear();
    core_.shadowTransmission = WideRGB(0., 0., 0.);
    sample();
    EXPECT_TRUE(core_.tracedTargets.empty());
    EXPECT_EQ(result_, WideRGB(1., 1., 1.)) << "unshadowed";
}

// Only a LightShadeContext with a core is shadowed. A plain context, a light context without a
// core, and the surface overload of Sample each return 1 and trace nothing.
TEST_F(ShadowsTest, OnlyTheRenderersLightContextGetsShadows) {
    generator(OMNI_LGT, Point3(0, 0, 10));
    ShadeContext other;
    Point3 n;
    Color c;
    EXPECT_EQ(gen_->Sample(other, n, c), 1.0f);
    LightShadeContext noCore(nullptr);
    noCore.shadowResult = WideRGB(7, 7, 7);
    EXPECT_EQ(gen_->Sample(noCore, n, c), 1.0f);
    // A core-less light context keeps its previous shadowResult.
    EXPECT_EQ(noCore.shadowResult, WideRGB(7, 7, 7)) << "left alone";
    MaxShadeContext surface(&core_);
    EXPECT_EQ(gen_->Sample(surface, 0, 0, 0, 0, 0), 1.0f);
    EXPECT_TRUE(core_.tracedTargets.empty());
}

// The panel is a ShadowDlg whose parameter map is bound to the plug-in's own block. Switching the
// light between its directional and omni kinds changes the light-state type that EvalLightState
// reports.
TEST_F(ShadowsTest, ParameterPanelAndTheStandardLight) {
    ShadowParamDlg* dlg = shadows_->CreateShadowParamDlg(GetCOREInterface());
    ASSERT_NE(dlg, nullptr);
    auto* panel = dynamic_cast<Shadows::ShadowDlg*>(dlg);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->map(), nullptr);
    EXPECT_EQ(panel->map()->GetParamBlock(), shadows_->pblock);
    dlg->DeleteThis();

    EXPECT_EQ(light_->GetShadowGenerator(), shadows_);
    LightState ls;
    Interval valid = FOREVER;
    light_->SetType(DIR_LIGHT);
    light_->EvalLightState(0, valid, &ls);
    EXPECT_EQ(ls.type, DIRECT_LGT);
    light_->SetType(OMNI_LIGHT);
    light_->EvalLightState(0, valid, &ls);
    EXPECT_EQ(ls.type, OMNI_LGT);
}

}  // namespace
}  // namespace Nimbal
