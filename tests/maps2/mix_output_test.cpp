// The mix map's fourteen blends for colour, alpha and bump, its layers and
// fades, and the output map's pass-through with and without the renderer's
// colour mapping.
#include <gtest/gtest.h>

#include "MixTex/MixTex.h"
#include "OutputTex/OutputTex.h"
#include "core-interface/MaxShadeContext.h"
#include "maps2/fixtures.h"
#include "renderer/CoreShadeContext.h"
#include "shading/fixtures.h"

namespace Nimbal {
namespace {

using maps_test::ExpectColorNear;
using maps_test::ExpectPointNear;
using maps_test::FixedMap;
using maps_test::Owned;

// Bottom (0.25, 0.5, 0.8, a 0.6) and top (0.5, 0.25, 0.4, a 0.8); each row
// is the blend R worked out by hand from the operation's formula.
struct BlendCase {
    // Screen, overlay, dodge and burn keep the bottom's alpha of 0.6. For example, screen gives
    // 1-(1-0.25)(1-0.5) = 0.625, dodge gives 0.5/(1-0.25) = 0.667, and burn gives 1-(1-0.25)/0.5 =
    // -0.5.
    int op;
    // Each blend combines the bottom B with the top T. Add is B+T with alpha clamped to 1,
    // Subtract is B-T, and Divide is B/T. Gamma raises B to the power 1/T, so 0.25^(1/0.5) =
    // 0.0625. Linear burn is B+T-1, alpha included: 0.6+0.8-1 = 0.4.
    AColor R;
};
// clang-format off
const BlendCase kBlends[] = {
    {MixTex::OP_ADD, {0.75f, 0.75f, 1.2f, 1.0f}},                // alpha 1.4 -> 1
    {MixTex::OP_SUBTRACT, {-0.25f, 0.25f, 0.4f, -0.2f}},         // alpha below 1 kept
    {MixTex::OP_MULTIPLY, {0.125f, 0.125f, 0.32f, 0.48f}},
    {MixTex::OP_DIVIDE, {0.5f, 2.0f, 2.0f, 0.75f}},
    {MixTex::OP_MINIMUM, {0.25f, 0.25f, 0.4f, 0.6f}},
    {MixTex::OP_MAXIMUM, {0.5f, 0.5f, 0.8f, 0.8f}},
    {MixTex::OP_MIX, {0.5f, 0.25f, 0.4f, 0.8f}},
    {MixTex::OP_GAMMA, {0.0625f, 0.0625f, 0.572433f, 0.528067f}},  // 0.8^2.5, 0.6^1.25
    {MixTex::OP_DIFFERENCE, {0.25f, 0.25f, 0.4f, 1.0f}},
    {MixTex::OP_SCREEN, {0.625f, 0.625f, 0.88f, 0.6f}},
    {MixTex::OP_OVERLAY, {0.25f, 0.25f, 0.76f, 0.6f}},           // B = 0.5 takes the upper branch
    {MixTex::OP_COLOR_DODGE, {0.5f, 0.666667f, 1.333333f, 0.6f}},
    {MixTex::OP_COLOR_BURN, {-0.5f, -1.0f, 0.5f, 0.6f}},
    {MixTex::OP_LINEAR_BURN, {-0.25f, -0.25f, 0.2f, 0.4f}},
};
// clang-format on

// Bump of bottom (0.1, -0.2, 0.3) and top (0.4, 0.1, -0.1); none for the
// operations without a bump rule.
struct BumpCase {
    int op;
    // When false, the operation yields no bump at any amount, not even the bottom's own.
    bool hasBump;
    // Difference here equals subtract, (0.1-0.4, -0.2-0.1, 0.3+0.1), with no absolute value taken.
    // Multiply works component by component: 0.1*0.4 = 0.04.
    Point3 R;
};
// clang-format off
const BumpCase kBumps[] = {
    {MixTex::OP_ADD, true, {0.5f, -0.1f, 0.2f}},        {MixTex::OP_SUBTRACT, true, {-0.3f, -0.3f, 0.4f}},
    {MixTex::OP_MULTIPLY, true, {0.04f, -0.02f, -0.03f}}, {MixTex::OP_DIVIDE, false, {}},
    {MixTex::OP_MINIMUM, true, {0.1f, -0.2f, -0.1f}},   {MixTex::OP_MAXIMUM, true, {0.4f, 0.1f, 0.3f}},
    {MixTex::OP_MIX, true, {0.4f, 0.1f, -0.1f}},        {MixTex::OP_GAMMA, false, {}},
    {MixTex::OP_DIFFERENCE, true, {-0.3f, -0.3f, 0.4f}}, {MixTex::OP_SCREEN, false, {}},
    {MixTex::OP_OVERLAY, false, {}},                    {MixTex::OP_COLOR_DODGE, false, {}},
    {MixTex::OP_COLOR_BURN, false, {}},                 {MixTex::OP_LINEAR_BURN, false, {}},
};
// clang-format on

class MixTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These colours and perturbations match the ones kBlends and kBumps were worked from.
        bottom_ = new FixedMap(AColor(0.25f, 0.5f, 0.8f, 0.6f));
        bottom_->perturb = Point3(0.1f, -0.2f, 0.3f);
        top_ = new FixedMap(AColor(0.5f, 0.25f, 0.4f, 0.8f));
        top_->perturb = Point3(0.4f, 0.1f, -0.1f);
        mix_.pb()->SetValue(MixTex::PB_TEXMAP_BOTTOM, 0, bottom_);
        mix_.pb()->SetValue(MixTex::PB_TEXMAP_TOP, 0, top_);
    }
    AColor eval(int op, float m) {
        // The operation and the amount are set on every call, and Update runs before evaluating,
        // so each case starts from its own settings.
        mix_.pb()->SetValue(MixTex::PB_OPERATION, 0, op);
        mix_.pb()->SetValue(MixTex::PB_AMOUNT, 0, m);
        mix_.update();
        return mix_->EvalColor(sc_);
    }

    Owned<MixTex> mix_;
    FixedMap* bottom_ = nullptr;
    FixedMap* top_ = nullptr;
    maps_test::HandContext sc_;
};

TEST_F(MixTest, EveryOperationFadesFromTheBottomLayerToItsBlend) {
    const AColor B(0.25f, 0.5f, 0.8f, 0.6f);
    for (const BlendCase& c : kBlends) {
        for (float m : {0.0f, 0.5f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "operation " << c.op << ", m " << m);
            // An amount of 0 gives the bottom layer whatever the operation. For add at m 0.5, red
            // is 0.25*0.5 + 0.75*0.5 = 0.5.
            ExpectColorNear(eval(c.op, m), B * (1.0f - m) + c.R * m);
        }
    }
}

TEST_F(MixTest, EveryOperationsBumpFollowsItsRule) {
    const Point3 PB(0.1f, -0.2f, 0.3f);
    for (const BumpCase& c : kBumps) {
        for (float m : {0.0f, 0.5f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "operation " << c.op << ", m " << m);
            eval(c.op, m);
            // The bottom's bump is faded in only when the operation has a bump rule; otherwise the
            // result is zero at every amount.
            const Point3 want = c.hasBump ? PB * (1.0f - m) + c.R * m : Point3(0.0f, 0.0f, 0.0f);
            ExpectPointNear(mix_->EvalNormalPerturb(sc_), want);
        }
    }
}

TEST_F(MixTest, ScalesApplyToBumpButOffsetsDoNot) {
    mix_.pb()->SetValue(MixTex::PB_SCALE_BOTTOM, 0, 2.0f);
    mix_.pb()->SetValue(MixTex::PB_MULTIPLIER_TOP, 0, -1.0f);
    mix_.pb()->SetValue(MixTex::PB_OFFSET_TOP, 0, 5.0f);
    mix_.pb()->SetValue(MixTex::PB_OFFSET_BOTTOM, 0, -3.0f);
    // The bottom scale of 2 and the top multiplier of -1 reach the bump, but the offsets do not.
    // In colour, the bottom offset of -3 adds 0.3 and the top offset of 5 takes away 0.5. So red
    // is 0.25*2 + 0.3 plus 0.5*-1 - 0.5, which is -0.2.
    eval(MixTex::OP_ADD, 1.0f);
    // 2 * (0.1, -0.2, 0.3) - (0.4, 0.1, -0.1)
    ExpectPointNear(mix_->EvalNormalPerturb(sc_), Point3(-0.2f, -0.5f, 0.7f));
    // Colour: B * 2 + 0.3 and T * -1 - 0.5, added.
    ExpectColorNear(mix_->EvalColor(sc_), AColor(0.8f + (-1.0f), 1.3f + (-0.75f), 1.9f + (-0.9f), 1.0f));
}

TEST_F(MixTest, DisabledSlotsUseTheirColoursAndTheMixMapReplacesTheAmount) {
    mix_.pb()->SetValue(MixTex::PB_TEXMAP_TOP_ON, 0, 0);
    // With the top map switched off, the top layer is this colour with alpha 1.
    mix_.pb()->SetValue(MixTex::PB_COLOR_TOP, 0, Color(0.1f, 0.2f, 0.3f));
    auto* amount = new FixedMap();
    amount->mono = 0.25f;
    // The mix map's mono of 0.25 replaces the amount of 1 set by eval.
    mix_.pb()->SetValue(MixTex::PB_TEXMAP_MIX, 0, amount);
    // Mix: R is the top colour (alpha 1), faded in by the map's 0.25.
    ExpectColorNear(eval(MixTex::OP_MIX, 1.0f), AColor(0.75f * 0.25f + 0.25f * 0.1f, 0.75f * 0.5f + 0.25f * 0.2f,
                                                       0.75f * 0.8f + 0.25f * 0.3f, 0.75f * 0.6f + 0.25f * 1.0f));
    // With the mix map switched off, the amount of 1 applies again, so the result is exactly the
    // top colour.
    mix_.pb()->SetValue(MixTex::PB_TEXMAP_MIX_ON, 0, 0);
    ExpectColorNear(eval(MixTex::OP_MIX, 1.0f), AColor(0.1f, 0.2f, 0.3f, 1.0f));
}

// Without maps, both layers use their default colours and the blend comes out opaque white.
TEST(Mix, DefaultsWithoutMapsAreWhite) {
    Owned<MixTex> mix;
    mix.update();
    maps_test::HandContext sc;
    ExpectColorNear(mix->EvalColor(sc), AColor(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(mix->EvalMono(sc), 1.0f);
}

TEST(Mix, TopOffsetLowersTheTopLayer) {
    Owned<MixTex> mix;
    mix.pb()->SetValue(MixTex::PB_OFFSET_TOP, 0, 5.0f);
    mix.pb()->SetValue(MixTex::PB_OPERATION, 0, int(MixTex::OP_MIX));
    mix.update();
    maps_test::HandContext sc;
    // The top's default white is lowered by 0.5. Under mix, that grey is the result, and alpha
    // stays 1.
    ExpectColorNear(mix->EvalColor(sc), AColor(0.5f, 0.5f, 0.5f, 1.0f));
}

TEST(Mix, OverlayAndDifferenceAsTheirDefinitionsSay) {
    // Overlay: B 0.25, T 0.5 gives 0.25; B 0.75, T 0.5 gives 0.75.
    EXPECT_FLOAT_EQ(MixTex::blend(MixTex::OP_OVERLAY, AColor(0.25f, 0.75f, 0.25f, 1), AColor(0.5f, 0.5f, 0.5f, 1)).r,
                    0.25f);
    // Overlay branches on the bottom: for B 0.25, 2*0.25*0.5 = 0.25; for B 0.75, 1 - 2*0.25*0.5 =
    // 0.75.
    EXPECT_FLOAT_EQ(MixTex::blend(MixTex::OP_OVERLAY, AColor(0.25f, 0.75f, 0.25f, 1), AColor(0.5f, 0.5f, 0.5f, 1)).g,
                    0.75f);
    // Difference's alpha is 1 whatever the layers' alphas are.
    EXPECT_FLOAT_EQ(MixTex::blend(MixTex::OP_DIFFERENCE, AColor(0, 0, 0, 0.2f), AColor(0, 0, 0, 0.1f)).a, 1.0f);
}

TEST(Mix, GammaAndDivisionNeverGiveNaN) {
    // Negative bases, zero and negative exponents, a zero alpha divisor.
    const AColor bottoms[] = {{-0.5f, 0.0f, 2.0f, 0.0f}, {0.5f, -1.0f, 1e30f, -1.0f}};
    // The inputs cover negative, zero, negative-zero, tiny and huge values, across every operation
    // index from 0 to OPERATION_COUNT - 1.
    const AColor tops[] = {{0.0f, -2.0f, 0.0f, 0.0f}, {1e-30f, 0.0f, -0.0f, -3.0f}};
    for (int op = 0; op < MixTex::OPERATION_COUNT; ++op)
        for (const AColor& b : bottoms)
            for (const AColor& t : tops)
                for (float m : {0.0f, 0.5f, 1.0f}) {
                    const AColor r = MixTex::blend(op, b, t);
                    // The fade is checked as well, since a blend at infinity times an amount of 0
                    // would give NaN.
                    const AColor faded = b * (1.0f - m) + r * m;
                    EXPECT_FALSE(std::isnan(faded.r) || std::isnan(faded.g) || std::isnan(faded.b) ||
                                 std::isnan(faded.a))
                        << "operation " << op << " m " << m;
                }
    // Gamma of a negative base counts it as 0; of a zero exponent stays finite.
    const AColor g = MixTex::blend(MixTex::OP_GAMMA, AColor(-0.5f, 2.0f, 0.5f, 1.0f), AColor(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(g.r, 0.0f);
    EXPECT_TRUE(std::isfinite(g.g));
    // A base of 0.5 with a top of 0 gives 0 here, not a NaN or an infinity.
    EXPECT_EQ(g.b, 0.0f);
}

TEST(Mix, AnOperationOutsideTheListFromADamagedSceneIsClamped) {
    Owned<MixTex> mix;
    maps_test::HandContext sc;
    // The value 14 is one past the fourteen operations, and -7 and 1000 lie well outside them. All
    // of them must evaluate without throwing.
    for (int op : {-7, 14, 1000}) {
        mix.pb()->SetValue(MixTex::PB_OPERATION, 0, op);
        mix.update();
        EXPECT_NO_THROW(mix->EvalColor(sc)) << op;
        EXPECT_NO_THROW(mix->EvalNormalPerturb(sc)) << op;
    }
}

// What a caller narrowed stays narrowed; sub-maps narrow it further.
TEST(MixOutput, UpdateNarrowsTheCallersValidityNeverWidensIt) {
    Owned<MixTex> mix;
    Owned<OutputTex> output;
    auto* a = new FixedMap();
    a->validity = Interval(0, 100);
    auto* b = new FixedMap();
    b->validity = Interval(0, 100);
    mix.pb()->SetValue(MixTex::PB_TEXMAP_TOP, 0, a);
    output.pb()->SetValue(OutputTex::PB_INPUT, 0, b);
    for (Texmap* map : {static_cast<Texmap*>(mix.get()), static_cast<Texmap*>(output.get())}) {
        Interval valid(50, 200);
        map->Update(0, valid);
        // The caller's [50, 200] intersected with the sub-map's [0, 100] gives [50, 100]; the
        // start of 50 is never widened back to 0.
        EXPECT_EQ(valid, Interval(50, 100));
    }
    // One Update of each map reaches its sub-map exactly once.
    EXPECT_EQ(a->updates, 1);
    EXPECT_EQ(b->updates, 1);
}

TEST(Mix, PreviewIsAtLeast1024PixelsUnderItsName) {
    Owned<MixTex> mix;
    mix.pb()->SetValue(MixTex::PB_COLOR_TOP, 0, Color(0.5f, 0.25f, 0.0f));
    mix.pb()->SetValue(MixTex::PB_OPERATION, 0, int(MixTex::OP_MIX));
    shading_test::CapturingTexHandleMaker thmaker(64);
    Interval valid = FOREVER;
    FreeDIB(mix->GetVPDisplayDIB(0, thmaker, valid, FALSE, 0, 0));
    EXPECT_EQ(thmaker.width, 1024);
    EXPECT_EQ(thmaker.name, "NimbalMixTemp");
    // The preview shows the top colour in 16-bit channels, truncated: 0.5*65535 gives 32767 and
    // 0.25*65535 gives 16383.
    EXPECT_EQ(thmaker.At(500, 500).r, 32767);
    EXPECT_EQ(thmaker.At(500, 500).g, 16383);
}

// The renderer's colour mapping here is a gain per channel.
class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        input_ = new FixedMap(AColor(0.2f, 0.4f, 0.6f, 0.3f));
        input_->mono = 0.5f;
        input_->perturb = Point3(0.1f, 0.2f, 0.3f);
        output_.pb()->SetValue(OutputTex::PB_INPUT, 0, input_);
        // The gain differs per channel, so a division by it can be seen in each one.
        core_.colorMappingGain = Rgb(2.0f, 4.0f, 1.0f);
    }
    Owned<OutputTex> output_;
    FixedMap* input_ = nullptr;
    CoreShadeContext core_;
};

TEST_F(OutputTest, UndoesTheColourMappingInTheRenderersContextsOnly) {
    struct OtherRendererContext : MaxShadeContextBase {
        // A context derived from the base class, sharing the same core, counts as the renderer's
        // too.
        explicit OtherRendererContext(IShadeContext* c) : MaxShadeContextBase(c) {}
    };
    MaxShadeContext renderer(&core_);
    OtherRendererContext derived(&core_);
    maps_test::HandContext host;
    struct Case {
        bool affected;
        ShadeContext* sc;
        AColor want;
        float mono;
    } cases[] = {
        {false, &renderer, {0.1f, 0.1f, 0.6f, 1.0f}, (0.25f + 0.125f + 0.5f) / 3.0f},
        {false, &derived, {0.1f, 0.1f, 0.6f, 1.0f}, (0.25f + 0.125f + 0.5f) / 3.0f},
        {false, &host, {0.2f, 0.4f, 0.6f, 1.0f}, 0.5f},
        {true, &renderer, {0.2f, 0.4f, 0.6f, 1.0f}, 0.5f},
        {true, &host, {0.2f, 0.4f, 0.6f, 1.0f}, 0.5f},
    };
    for (const Case& c : cases) {
        output_.pb()->SetValue(OutputTex::PB_AFFECTED, 0, c.affected ? 1 : 0);
        output_.update();
        ExpectColorNear(output_->EvalColor(*c.sc), c.want);
        EXPECT_NEAR(output_->EvalMono(*c.sc), c.mono, 1e-6f);
        // Bump is never colour-mapped.
        ExpectPointNear(output_->EvalNormalPerturb(*c.sc), Point3(0.1f, 0.2f, 0.3f));
    }
}

// Without an input, colour, mono and bump are all zero, and alpha is 0 too.
TEST(Output, WithoutInputIsTransparentBlack) {
    Owned<OutputTex> output;
    output.update();
    maps_test::HandContext sc;
    ExpectColorNear(output->EvalColor(sc), AColor(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(output->EvalMono(sc), 0.0f);
    ExpectPointNear(output->EvalNormalPerturb(sc), Point3(0.0f, 0.0f, 0.0f));
}

TEST(Output, PreviewShowsTheInputUnchanged) {
    Owned<OutputTex> output;
    output.pb()->SetValue(OutputTex::PB_INPUT, 0, new FixedMap(AColor(0.5f, 0.25f, 1.0f, 0.0f)));
    shading_test::CapturingTexHandleMaker thmaker(64);
    Interval valid = FOREVER;
    FreeDIB(output->GetVPDisplayDIB(0, thmaker, valid, FALSE, 0, 0));
    EXPECT_EQ(thmaker.name, "OutputTemp");
    EXPECT_EQ(thmaker.width, 1024);
    EXPECT_EQ(thmaker.At(0, 0).r, 32767);
    // Red 0.5 truncates to 32767, and the preview pixel is opaque although the input's alpha is 0.
    EXPECT_EQ(thmaker.At(0, 0).a, 65535);
}

}  // namespace
}  // namespace Nimbal
