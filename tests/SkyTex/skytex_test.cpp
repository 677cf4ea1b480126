// The sky map as a renderer and the material editor reach it: the record it
// fills from its block, the mirror ball and the view lookups, the renderer's
// sun, set-up once per change, concurrent evaluation, and the dialog rules.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "SkyTex/SkyTex.h"
#include "core-interface/Exception.h"
#include "core-interface/MaxShadeContext.h"
#include "host/Max.h"
#include "renderer/CoreShadeContext.h"

namespace Nimbal {
namespace {

// What the material editor's preview hands a map.
class EditorContext : public ShadeContext {
public:
    // The UVW that the preview reports for every channel. Tests set it before each EvalColor, and
    // the map reads it as mirror-ball coordinates.
    Point3 uvw{0.5f, 0.5f, 0.0f};
    // Answering TRUE is what sends the map down the preview path. The material-editor test shows
    // that this path gives the mirror-ball lookup at a fifth of the sky.
    BOOL InMtlEditor() override { return TRUE; }
    Point3 UVW(int) override { return uvw; }
};

// A host context that only looks along a direction.
class ViewContext : public ShadeContext {
public:
    // Starts looking straight up. V() hands this back unchanged, so a test steers the lookup
    // direction by assigning it.
    Point3 view{0.0f, 0.0f, 1.0f};
    Point3 V() override { return view; }
};

// Derived from the renderer's base context, but not its surface context.
class OtherRendererContext : public MaxShadeContextBase {
public:
    // Wraps the same core context that MaxShadeContext wraps. A sun test can then show that the
    // map reaches the renderer's sun through this base class alone.
    explicit OtherRendererContext(IShadeContext* core) : MaxShadeContextBase(core) {}
};

// Compares each channel with a tolerance of rel times the larger of 1 and |b|. The check is
// absolute for small values and relative for large ones: b = 2e6 with rel = 1e-5 allows 20.
void expectNear(const Rgb& a, const Rgb& b, float rel = 1e-5f) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], rel * std::max(1.0f, std::fabs(b[k]))) << "channel " << k;
}

class SkyTexTest : public ::testing::Test {
protected:
    // Each test gets a fresh map. TearDown releases it through DeleteThis rather than delete.
    void SetUp() override { sky_ = new SkyTex(); }
    void TearDown() override { sky_->DeleteThis(); }

    // The narrowed interval is thrown away here. The test that checks validity calls Update
    // itself.
    void update(TimeValue t = 0) {
        Interval valid = FOREVER;
        sky_->Update(t, valid);
    }

    // A renderer context looking from the origin along `d`, with the scene's sun.
    void look(CoreShadeContext& core, const Dir& d) {
        // The view is hit minus camera, so with the camera at the origin the hit position is the
        // direction itself.
        core.camera = Pos::ZERO;
        core.hit = Pos(d.x, d.y, d.z);
    }

    SkyTex* sky_ = nullptr;
};

// Every block entry gets a non-default value, so a record field read from the wrong entry would
// fail.
TEST_F(SkyTexTest, UpdateCopiesEveryParameterIntoTheRecordAndNarrowsValidity) {
    IParamBlock2* pb = sky_->pblock;
    pb->SetValue(skytex_skyModel, 0, 0);
    pb->SetValue(skytex_intensityMultiplier, 0, 2.5f);
    pb->SetValue(skytex_turbidity, 0, 4.0f);
    pb->SetValue(skytex_groundColor, 0, Color(0.1f, 0.2f, 0.3f));
    pb->SetValue(skytex_horizonBlur, 0, 0.25f);
    pb->SetValue(skytex_affectGround, 0, 0);
    pb->SetValue(skytex_rawafakeZenithColor, 0, Color(0.4f, 0.5f, 0.6f));
    pb->SetValue(skytex_rawafakeHorizonColor, 0, Color(0.7f, 0.8f, 0.9f));
    pb->SetValue(skytex_rawafakeSundiskAmount, 0, 0.3f);
    pb->SetValue(skytex_rawafakeSunsideAmount, 0, 0.4f);
    pb->SetValue(skytex_rawafakeSunbleedAmount, 0, 0.5f);
    pb->SetValue(skytex_rawafakeSunFalloff, 0, 6.0f);
    // An animated intensity: the record holds its value at the time asked.
    AnimateOn();
    // Intensity is 2.5 at time 0 and 4.5 at 4800. Update at 2400, half way between the keys, is
    // expected to give 3.5.
    pb->SetValue(skytex_intensityMultiplier, 4800, 4.5f);
    AnimateOff();

    Interval valid = FOREVER;
    sky_->Update(2400, valid);
    // A changed parameter leaves the map dirty until an evaluation sets the shader up again.
    EXPECT_TRUE(sky_->isDirty());
    // An animated parameter cannot be valid forever, so Update has to have narrowed the FOREVER
    // interval.
    EXPECT_FALSE(valid == FOREVER);
    const SkyParams p = sky_->skyParams();
    EXPECT_EQ(p.model, 0);
    EXPECT_FLOAT_EQ(p.intensity, 3.5f);
    EXPECT_FLOAT_EQ(p.turbidity, 4.0f);
    EXPECT_FLOAT_EQ(p.horizonBlur, 0.25f);
    EXPECT_EQ(p.affectGround, 0);
    EXPECT_FLOAT_EQ(p.groundColor.color.y, 0.2f);
    EXPECT_FLOAT_EQ(p.zenithColor.color.z, 0.6f);
    EXPECT_FLOAT_EQ(p.horizonColor.color.x, 0.7f);
    EXPECT_FLOAT_EQ(p.sunDiskGlow, 0.3f);
    EXPECT_FLOAT_EQ(p.sunSideGlow, 0.4f);
    EXPECT_FLOAT_EQ(p.sunColorBleed, 0.5f);
    EXPECT_FLOAT_EQ(p.sunColorFalloff, 6.0f);
}

TEST(SkyTexMirrorBall, DirectionsAtTheEdgeValues) {
    // At u = 0.75 the point is half way to the rim, giving a horizontal length of 0.5 and z =
    // sqrt(1 - 0.25).
    const float h = std::sqrt(0.75f);
    // clang-format off
    const struct {
        float u, v;
        Dir want;
    } cases[] = {
        {0.5f, 0.5f, Dir(0, 0, 1)},    // centre: straight up
        {1.0f, 0.5f, Dir(1, 0, 0)},    // rim: the horizon
        {0.0f, 0.5f, Dir(-1, 0, 0)},
        {0.5f, 1.0f, Dir(0, 1, 0)},
        {0.5f, 0.0f, Dir(0, -1, 0)},
        {0.75f, 0.5f, Dir(0.5f, 0, h)},
        {1.5f, 0.5f, Dir(1, 0, 0)},    // clamped to the square
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << ", " << c.v);
        // mirrorBallDirection is static, so these cases need no map and no Update.
        const Dir d = SkyTex::mirrorBallDirection(c.u, c.v);
        EXPECT_NEAR(d.x, c.want.x, 1e-5f);
        EXPECT_NEAR(d.y, c.want.y, 1e-5f);
        EXPECT_NEAR(d.z, c.want.z, 1e-5f);
    }
    // Beyond the disk the ball shows the lower half: the corners look down.
    for (float u : {0.0f, 1.0f})
        for (float v : {0.0f, 1.0f}) {
            const Dir d = SkyTex::mirrorBallDirection(u, v);
            // A corner lies sqrt(2) from the centre in disk units. The fold beyond the rim gives a
            // horizontal length of 2 - sqrt(2) ≈ 0.586 and z = -sqrt(1 - 0.343) ≈ -0.81.
            const float rho = 2.0f - std::sqrt(2.0f);
            EXPECT_NEAR(d.z, -std::sqrt(1.0f - rho * rho), 1e-5f);
            EXPECT_NEAR(std::hypot(d.x, d.y), rho, 1e-5f);
        }
}

TEST_F(SkyTexTest, MaterialEditorShowsAFifthOfTheSkyOnTheBallWithoutASun) {
    sky_->pblock->SetValue(skytex_turbidity, 0, 5.0f);
    update();
    SkyParams params = sky_->skyParams();
    SkyShader reference;
    // The reference is built from the same record with a null sun, which is what the map uses in
    // the editor.
    reference.init(&params, nullptr);
    EditorContext sc;
    for (const Point3& uv : {Point3(0.5f, 0.5f, 0), Point3(0.9f, 0.3f, 0), Point3(0.02f, 0.97f, 0)}) {
        sc.uvw = uv;
        const AColor c = sky_->EvalColor(sc);
        // The preview result is the reference sky along the mirror-ball direction times 0.2. A sky
        // value of 10 shows as 2.
        expectNear(Rgb(c.r, c.g, c.b), reference.evalSky(SkyTex::mirrorBallDirection(uv.x, uv.y)) * 0.2f);
        EXPECT_EQ(c.a, 1.0f);
    }
}

TEST_F(SkyTexTest, OtherContextsLookAlongTheViewUnscaled) {
    update();
    SkyParams params = sky_->skyParams();
    SkyShader reference;
    reference.init(&params, nullptr);
    ViewContext sc;
    // The third view points below the horizon (z = -0.6), so the ground side is covered too. All
    // three are unit length, so they go into Dir unnormalised.
    for (const Point3& v : {Point3(0, 0, 1), Point3(0.6f, 0, 0.8f), Point3(0, 0.8f, -0.6f)}) {
        sc.view = v;
        const AColor c = sky_->EvalColor(sc);
        expectNear(Rgb(c.r, c.g, c.b), reference.evalSky(Dir(v.x, v.y, v.z)));
        EXPECT_EQ(c.a, 1.0f);
    }
}

TEST_F(SkyTexTest, TheRenderersSunLightsTheSkyInEitherOfItsContexts) {
    SkyScene scene;
    scene.sun.present = 1;
    // This is a unit vector, since 0.25 + 0.25 + 0.5 = 1.
    scene.sun.direction = Dir(0.5f, 0.5f, std::sqrt(0.5f));
    scene.sun.color = Rgb(1.0f, 1.0f, 1.0f);
    CoreShadeContext core;
    core.sky = &scene;
    update();
    SkyParams params = sky_->skyParams();
    SkyShader reference;
    reference.init(&params, &scene.sun);

    // Close to the sun direction and nearly unit length. The tolerance below is loosened to 1e-4
    // for this view.
    const Dir towardsSun(0.45f, 0.5f, 0.74f);
    look(core, towardsSun);
    MaxShadeContext surface(&core);
    OtherRendererContext other(&core);
    // Both contexts share one core, so the map has to find core.sky through either of them, not
    // only through the surface type.
    for (ShadeContext* sc : {static_cast<ShadeContext*>(&surface), static_cast<ShadeContext*>(&other)}) {
        const AColor c = sky_->EvalColor(*sc);
        expectNear(Rgb(c.r, c.g, c.b), reference.evalSky(towardsSun), 1e-4f);
    }
}

TEST_F(SkyTexTest, ASceneWithoutASunLightsTheSkyFromTheZenith) {
    SkyScene scene;
    scene.sun.present = 0;
    // The sun is absent but its direction points along +X. The reference uses +Z, so the map has
    // to ignore an absent sun's direction and light from the zenith.
    scene.sun.direction = Dir(1, 0, 0);
    CoreShadeContext core;
    core.sky = &scene;
    update();
    SkyParams params = sky_->skyParams();
    Sun zenith;
    zenith.present = 0;
    zenith.direction = Dir::UNIT_Z;
    SkyShader reference;
    reference.init(&params, &zenith);
    look(core, Dir(0.8f, 0, 0.6f));
    MaxShadeContext sc(&core);
    const AColor c = sky_->EvalColor(sc);
    expectNear(Rgb(c.r, c.g, c.b), reference.evalSky(Dir(0.8f, 0, 0.6f)));
}

TEST_F(SkyTexTest, AChangeSetsTheShaderUpOnceAndAnUnchangedUpdateNotAtAll) {
    ViewContext sc;
    // initCount counts shader set-ups, and construction has already done one for the defaults.
    const int start = sky_->initCount();
    update();
    sky_->EvalColor(sc);
    // The defaults are what construction set up.
    EXPECT_EQ(sky_->initCount(), start);
    // Updating unchanged defaults and evaluating once adds no set-up and leaves the map clean.
    EXPECT_FALSE(sky_->isDirty());

    sky_->pblock->SetValue(skytex_skyModel, 0, 1);
    update();
    // Five evaluations after one change. The set-up happens lazily on the first of them and only
    // then.
    for (int i = 0; i < 5; ++i) sky_->EvalColor(sc);
    EXPECT_EQ(sky_->initCount(), start + 1);
    // A second Update with nothing changed must not mark the map dirty again.
    update();
    sky_->EvalColor(sc);
    EXPECT_EQ(sky_->initCount(), start + 1);
}

// Run under ThreadSanitizer by `make test-tsan`.
TEST_F(SkyTexTest, ConcurrentEvaluationWhileAnotherThreadChangesAndUpdates) {
    SkyScene scene;
    scene.sun.present = 1;
    scene.sun.direction = Dir(0.3f, 0.2f, 0.93f);
    // The first Update after construction is consumed by the single evaluation below, on this
    // thread.
    update();
    {
        // The set-up of this first Update happens before the count starts,
        // not in whichever worker comes first.
        CoreShadeContext core;
        core.sky = &scene;
        MaxShadeContext sc(&core);
        sky_->EvalColor(sc);
    }
    // The count is taken after that first set-up, so the bounds below cover only set-ups caused by
    // the editor thread.
    const int before = sky_->initCount();
    constexpr int THREADS = 16;
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<long> evaluations{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < THREADS; ++w) {
        workers.emplace_back([&, w] {
            CoreShadeContext core;
            core.sky = &scene;
            core.camera = Pos::ZERO;
            MaxShadeContext sc(&core);
            int i = 0;
            // Each worker runs until stop and at least 200 iterations. The minimum of THREADS ×
            // 200 = 3200 evaluations holds even if the editor finishes first.
            while (!stop.load(std::memory_order_relaxed) || i < 200) {
                // The angle is offset by w, so the threads look in different directions, all at z
                // = 0.5, above the horizon.
                const float a = 0.1f * static_cast<float>(i++ + w);
                core.hit = Pos(std::cos(a), std::sin(a), 0.5f);
                const AColor c = sky_->EvalColor(sc);
                // A non-finite channel, a negative red, or an alpha other than 1 counts as a bad
                // sample.
                if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b) || c.r < 0 || c.a != 1.0f)
                    bad.fetch_add(1);
                evaluations.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    std::thread editor([&] {
        for (int k = 0; k < 20; ++k) {
            // Turbidity steps from 2 up to 2 + 0.25 × 19 = 6.75, and each step is followed by an
            // Update.
            sky_->pblock->SetValue(skytex_turbidity, 0, 2.0f + 0.25f * static_cast<float>(k));
            update();
            std::this_thread::yield();
        }
        stop.store(true);
    });
    editor.join();
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GE(evaluations.load(), THREADS * 200L);
    // At most one set-up per Update (some Updates land before any lookup).
    EXPECT_GE(sky_->initCount(), before + 1);
    EXPECT_LE(sky_->initCount(), before + 20);

    // Every thread that finds the flag set after a change: one set-up only.
    sky_->pblock->SetValue(skytex_turbidity, 0, 9.0f);
    update();
    const int once = sky_->initCount();
    std::vector<std::thread> racers;
    // Sixteen threads race on the dirty flag left by one change.
    for (int w = 0; w < THREADS; ++w)
        racers.emplace_back([&] {
            ViewContext sc;
            sky_->EvalColor(sc);
        });
    for (std::thread& t : racers) t.join();
    // Exactly one of them does the set-up.
    EXPECT_EQ(sky_->initCount(), once + 1);
}

TEST_F(SkyTexTest, DialogEnablesTurbidityAndTheArtistControlsByModel) {
    // Index 0 is the main rollout and index 1 the artist rollout. The dialog procedure is built
    // per index.
    const auto& rollouts = sky_->pblock->GetDesc()->Rollouts();
    ASSERT_EQ(rollouts.size(), 2u);
    IParamMap2 main(sky_->pblock, rollouts[0], skyTexClassDesc());
    IParamMap2 artist(sky_->pblock, rollouts[1], skyTexClassDesc());
    for (int model : {0, 1, 2}) {
        SCOPED_TRACE(model);
        sky_->pblock->SetValue(skytex_skyModel, 0, model);
        // Painting makes each map's dialog procedure re-apply its enable rules for the current
        // model.
        main.Send(WM_PAINT);
        artist.Send(WM_PAINT);
        // Turbidity is disabled only for model 1, and the artist controls below are enabled only
        // for model 1.
        EXPECT_EQ(main.IsEnabled(skytex_turbidity) != FALSE, model != 1);
        for (ParamID id : {skytex_rawafakeZenithColor, skytex_rawafakeHorizonColor, skytex_rawafakeSundiskAmount,
                           skytex_rawafakeSunsideAmount, skytex_rawafakeSunbleedAmount, skytex_rawafakeSunFalloff})
            EXPECT_EQ(artist.IsEnabled(id) != FALSE, model == 1) << id;
    }
    // A third rollout is a programming error.
    SkyTexDlgProc stray(2);
    // A dialog procedure built for rollout index 2 throws as soon as it handles a message.
    EXPECT_THROW(stray.DlgProc(0, &main, main.GetHWnd(), WM_PAINT, 0, 0), Exception);
}

}  // namespace
}  // namespace Nimbal
