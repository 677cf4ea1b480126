// The normal map: channel decoding, the re-encoded colour, the tangent-space
// perturbation, inputs that have no direction, and the rollout's warning
// about bitmaps loaded with the wrong gamma.
#include <gtest/gtest.h>

#include "MixTex/MixTex.h"
#include "NormalTex/NormalTex.h"
#include "maps2/fixtures.h"
#include "shading/fixtures.h"

namespace Nimbal {
namespace {

using maps_test::ExpectColorNear;
using maps_test::ExpectPointNear;
using maps_test::FixedMap;
using maps_test::Owned;

class NormalTest : public ::testing::Test {
protected:
    void SetUp() override {
        gammaMgr.Reset();
        input_ = new FixedMap();
        map_.pb()->SetValue(NormalTex::PB_NORMAL_MAP, 0, input_);
    }
    void TearDown() override { gammaMgr.Reset(); }
    void set(ParamID id, int v) { map_.pb()->SetValue(id, 0, v); }
    void input(float r, float g, float b) {
        input_->color = AColor(r, g, b, 0.7f);
        map_.update();
    }

    Owned<NormalTex> map_;
    FixedMap* input_ = nullptr;
    maps_test::HandContext sc_;
};

TEST_F(NormalTest, FlipsSwapAndStrengthShapeTheColour) {
    struct Case {
        bool flipRed, flipGreen, swap;
        float strength;
        Color in;
        AColor want;
    } cases[] = {
        {false, false, false, 1.0f, {0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 1.0f, 1.0f}},
        {false, false, false, 0.0f, {0.9f, 0.1f, 0.3f}, {0.5f, 0.5f, 1.0f, 1.0f}},
        {false, true, false, 1.0f, {0.5f, 0.25f, 1.0f}, {0.5f, 0.75f, 1.0f, 1.0f}},
        {true, false, true, 1.0f, {0.2f, 0.7f, 1.0f}, {0.7f, 0.8f, 1.0f, 1.0f}},
        // n = (0.5, 0, 0.8), deviation (0.5, 0, -0.2) doubled: (1, 0, 0.6) -> colour (1, 0.5, 0.8).
        {false, false, false, 2.0f, {0.75f, 0.5f, 0.9f}, {1.0f, 0.5f, 0.8f, 1.0f}},
        // A negative strength turns the deviation round.
        {false, false, false, -1.0f, {0.75f, 0.5f, 1.0f}, {0.25f, 0.5f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flipRed << c.flipGreen << c.swap << " s " << c.strength);
        set(NormalTex::PB_FLIP_RED, c.flipRed);
        set(NormalTex::PB_FLIP_GREEN, c.flipGreen);
        set(NormalTex::PB_SWAP_RED_GREEN, c.swap);
        map_.pb()->SetValue(NormalTex::PB_MULTIPLIER, 0, c.strength);
        input(c.in.r, c.in.g, c.in.b);
        ExpectColorNear(map_->EvalColor(sc_), c.want);
    }
}

TEST_F(NormalTest, PerturbsTowardsTheTangentFrameWhateverTheDerivativesLength) {
    // An orthonormal frame turned about Z, with derivatives of lengths 2 and
    // 3: normalised, they give the same bump as unit ones.
    const float k = std::sqrt(0.5f);
    sc_.normal = Point3(0, 0, 1);
    sc_.dpdu = Point3(k, k, 0) * 2.0f;
    sc_.dpdv = Point3(-k, k, 0) * 3.0f;
    struct Case {
        Color in;
        Point3 n;  // the perturbed normal
    } cases[] = {
        {{1.0f, 0.5f, 0.5f}, {k, k, 0}},        // +u
        {{0.5f, 1.0f, 0.5f}, {k, -k, 0}},       // green points against dPdv
        {{0.5f, 0.5f, 1.0f}, {0, 0, 1}},        // flat: no bump
        {{1.0f, 0.5f, 1.0f}, {0.5f, 0.5f, k}},  // 45 degrees towards u
    };
    map_.pb()->SetValue(NormalTex::PB_MULTIPLIER, 0, 0.5f);
    for (const Case& c : cases) {
        input(c.in.r, c.in.g, c.in.b);
        ExpectPointNear(map_->EvalNormalPerturb(sc_), (c.n - Point3(0, 0, 1)) * 0.5f);
    }
    EXPECT_EQ(sc_.channelAsked, 1);
}

TEST_F(NormalTest, InputsWithoutADirectionGiveNoBumpAndNoNaN) {
    map_.pb()->SetValue(NormalTex::PB_ADD_GAMMA, 0, 1);
    const Color inputs[] = {{0.5f, 0.5f, 0.5f}, {-1.0f, -2.0f, -0.5f}, {0.0f, 0.0f, 0.0f}};
    for (const Color& c : inputs) {
        input(c.r, c.g, c.b);
        const Point3 p = map_->EvalNormalPerturb(sc_);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        EXPECT_TRUE(maps_test::Finite(map_->EvalColor(sc_)));
    }
    // Without gamma, grey 0.5 decodes to the zero vector.
    map_.pb()->SetValue(NormalTex::PB_ADD_GAMMA, 0, 0);
    input(0.5f, 0.5f, 0.5f);
    ExpectPointNear(map_->EvalNormalPerturb(sc_), Point3(0, 0, 0));
    // A shading point without derivatives: only the normal's share remains.
    sc_.dpdu = sc_.dpdv = Point3(0, 0, 0);
    input(1.0f, 0.5f, 0.5f);
    ExpectPointNear(map_->EvalNormalPerturb(sc_), Point3(0, 0, 0));
}

TEST_F(NormalTest, AddGammaRaisesTheInputByTheFileGammaWhenCorrectionIsOn) {
    map_.pb()->SetValue(NormalTex::PB_ADD_GAMMA, 0, 1);
    map_.update();
    EXPECT_FLOAT_EQ(map_->gammaExponent(), 1.0f / 2.2f);
    EXPECT_NEAR(map_->decode(AColor(0.25f, 1.0f, 0.0f, 1.0f)).r, std::pow(0.25f, 1.0f / 2.2f), 1e-6f);
    gammaMgr.Enable(FALSE);
    map_.update();
    EXPECT_EQ(map_->gammaExponent(), 1.0f);
    map_.pb()->SetValue(NormalTex::PB_ADD_GAMMA, 0, 0);
    gammaMgr.Enable(TRUE);
    map_.update();
    EXPECT_EQ(map_->gammaExponent(), 1.0f);
}

TEST(Normal, WithoutInputIsTheFlatNormal) {
    Owned<NormalTex> map;
    map.update();
    maps_test::HandContext sc;
    ExpectColorNear(map->EvalColor(sc), AColor(0.5f, 0.5f, 1.0f, 0.0f));
    EXPECT_EQ(map->EvalMono(sc), 0.0f);
    ExpectPointNear(map->EvalNormalPerturb(sc), Point3(0, 0, 0));
}

TEST_F(NormalTest, UpdateNarrowsValidityAndMonoIsTheInputs) {
    input_->validity = Interval(0, 100);
    input_->mono = 0.3f;
    Interval valid(50, 200);
    map_->Update(0, valid);
    EXPECT_EQ(valid, Interval(50, 100));
    EXPECT_FLOAT_EQ(map_->EvalMono(sc_), 0.3f);
}

TEST(Normal, PreviewIsTheColourUnderItsName) {
    Owned<NormalTex> map;
    map.pb()->SetValue(NormalTex::PB_NORMAL_MAP, 0, new FixedMap(AColor(0.5f, 0.5f, 1.0f, 1.0f)));
    shading_test::CapturingTexHandleMaker thmaker(64);
    Interval valid = FOREVER;
    FreeDIB(map->GetVPDisplayDIB(0, thmaker, valid, FALSE, 0, 0));
    EXPECT_EQ(thmaker.name, "NormalTemp");
    EXPECT_EQ(thmaker.width, 1024);
    EXPECT_EQ(thmaker.At(10, 10).b, 65535);
}

// The warning looks at every bitmap under the input that is switched on.
TEST(NormalGamma, TheRolloutWarnsOfBitmapsLoadedWithTheWrongGamma) {
    gammaMgr.Reset();
    shading_test::ScratchDir dir("normal-gamma");
    const std::vector<std::vector<uint8_t>> rows{{128, 128, 255}};
    for (const char* name : {"normal.png", "normal.EXR"})
        ASSERT_TRUE(shading_test::WritePng(dir.File(name), 1, 1, PNG_COLOR_TYPE_RGB, 8, rows));
    struct Case {
        const char* file;
        bool overrideGamma;
        float gamma;
        bool addGamma;
        bool warns;
    } cases[] = {
        {"normal.png", false, 0.0f, false, true},  // read with the file gamma 2.2
        {"normal.png", true, 1.0f, false, false},
        {"normal.png", false, 0.0f, true, false},
        {"normal.png", true, 1.0f, true, true},
        {"normal.EXR", true, 2.2f, false, false},  // linear formats are skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " override " << c.overrideGamma << " add " << c.addGamma);
        Owned<NormalTex> map;
        auto* bitmap = new BitmapTex();
        bitmap->GetParamBlock(0)->SetValue(BitmapTex::gammaOverride, 0, c.overrideGamma ? 1 : 0);
        if (c.overrideGamma) bitmap->GetParamBlock(0)->SetValue(BitmapTex::gamma, 0, c.gamma);
        bitmap->SetMapName(FromUtf8(dir.File(c.file)).c_str());
        ASSERT_NE(bitmap->GetBitmap(0), nullptr) << bitmap->GetLoadError();
        map.pb()->SetValue(NormalTex::PB_ADD_GAMMA, 0, c.addGamma ? 1 : 0);
        // Found under another map, as the bottom layer of a mix.
        auto* mix = new MixTex();
        mix->pblock->SetValue(MixTex::PB_TEXMAP_BOTTOM, 0, bitmap);
        map.pb()->SetValue(NormalTex::PB_NORMAL_MAP, 0, mix);
        IParamMap2 rollout(map.pb(), map.pb()->GetDesc()->Rollouts()[0], normalTexClassDesc());
        map->recheckGamma = true;
        rollout.Send(WM_PAINT);
        HWND warning = GetDlgItem(rollout.GetHWnd(), NormalTex::IDC_GAMMA_WARNING);
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(IsWindowVisible(warning) != FALSE, c.warns);
        EXPECT_FALSE(map->recheckGamma);
        // Painting again without a change compares nothing.
        ShowWindow(warning, SW_SHOW);
        rollout.Send(WM_PAINT);
        EXPECT_TRUE(IsWindowVisible(warning));
        // A change of the switch asks for a new comparison, which the
        // rollout's refresh makes at once.
        map.pb()->SetValue(NormalTex::PB_ADD_GAMMA, 0, c.addGamma ? 1 : 0);
        EXPECT_EQ(IsWindowVisible(warning) != FALSE, c.warns);
        // A switched-off slot hides its bitmap.
        mix->pblock->SetValue(MixTex::PB_TEXMAP_BOTTOM_ON, 0, 0);
        map->recheckGamma = true;
        rollout.Send(WM_PAINT);
        EXPECT_FALSE(IsWindowVisible(warning));
    }
}

}  // namespace
}  // namespace Nimbal
