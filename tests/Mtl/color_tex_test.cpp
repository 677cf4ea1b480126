// The colour map: the four ways of entering a colour, its cache, its
// one-pixel viewport image, its rollout, and scenes holding a damaged method.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ColorTex/ColorTex.h"
#include "Mtl/mtl_fixture.h"
#include "shading/UvwContext.h"
#include "shading/fixtures.h"

namespace Nimbal {
namespace {

using mtl_test::create;

// Each test gets a fresh scene from SceneTest plus one colour map that hold_ keeps alive; tex_ is
// a plain pointer to the same object and is usable only while hold_ holds it.
class ColorTexTest : public mtl_test::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        hold_.Reset(create<ColorTex>(colorTexClassDesc()));
        // The static_cast relies on create having returned a ColorTex built from
        // colorTexClassDesc.
        tex_ = static_cast<ColorTex*>(hold_.Get());
    }
    void TearDown() override {
        // hold_ lets go of the map before the base TearDown resets the scene and removes the
        // scratch folder.
        hold_.Reset();
        SceneTest::TearDown();
    }
    // Update runs before every evaluation because EvalColor only reads a cache that Update
    // refills, as CacheMultiplierAlphaAndMono shows.
    AColor eval() {
        Interval valid = FOREVER;
        tex_->Update(0, valid);
        UvwContext sc;
        return tex_->EvalColor(sc);
    }

    RefHolder hold_;
    ColorTex* tex_ = nullptr;
};

// Only r, g and b are compared within eps; alpha is left out.
void expectColor(const Color& c, const Color& want, float eps = 1e-5f) {
    EXPECT_NEAR(c.r, want.r, eps);
    EXPECT_NEAR(c.g, want.g, eps);
    EXPECT_NEAR(c.b, want.b, eps);
}

// Each text is decoded twice, once by the static hexColor and once through the block with the hex
// method, and both must agree with the same expected colour. Spaces, tabs, line ends and extra '#'
// are skipped. Three digits, an empty text, non-hex letters, trailing junk or seven digits all
// give red.
TEST_F(ColorTexTest, HexTexts) {
    // 128/255 is about 0.50196, and raised to 2.2 it gives about 0.2195, so a hex byte is read as
    // a gamma-2.2 value and not as a linear one.
    const float g80 = std::pow(128.0f / 255.0f, 2.2f);
    const Color orange(1.0f, g80, 0.0f), red(1.0f, 0.0f, 0.0f);
    // clang-format off
    const struct {
        const char16_t* text;
        Color want;
    } cases[] = {
        {u"#ff8000", orange},
        {u"ff8000", orange},
        {u" #FF 80 00 ", orange},
        {u"\t#ff8000\r\n", orange},
        {u"##ff#80#00", orange},
        {u"#000000", Color(0, 0, 0)},
        {u"#FFF", red},
        {u"", red},
        {u"GGHHII", red},
        {u"ff80 0x", red},
        {u"#ff80000", red},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.text));
        expectColor(ColorTex::hexColor(c.text), c.want);
        tex_->pblock->SetValue(colortex_method, 0, static_cast<int>(COLORTEX_HEX));
        tex_->pblock->SetValue(colortex_hexColor, 0, c.text);
        // Hex input is never linear, whatever the check box says.
        tex_->pblock->SetValue(colortex_inputIsLinear, 0, TRUE);
        // Each eval call runs Update again, so both reads see the same freshly cached colour.
        expectColor(Color(eval().r, eval().g, eval().b), c.want);
    }
    EXPECT_NEAR(g80, 0.2195f, 1e-4f);
}

// With linear off, each component goes through a 2.2 power: 0.5 becomes about 0.21764 and 2
// becomes about 4.5948. With linear on, the value passes unchanged, including the HDR values 4 and
// -2.
TEST_F(ColorTexTest, SolidAndHdrColoursWithAndWithoutGamma) {
    // clang-format off
    const struct {
        int method;
        Point3 value;
        bool linear;
        Color want;
    } cases[] = {
        {COLORTEX_SOLID, Point3(0.5f, 0.5f, 0.5f), true, Color(0.5f, 0.5f, 0.5f)},
        {COLORTEX_SOLID, Point3(0.5f, 0.5f, 0.5f), false, Color(0.21764f, 0.21764f, 0.21764f)},
        {COLORTEX_HDR, Point3(4.0f, -2.0f, 0.0f), true, Color(4.0f, -2.0f, 0.0f)},
        // A negative component keeps its sign through the gamma.
        {COLORTEX_HDR, Point3(2.0f, -2.0f, 0.0f), false, Color(4.5948f, -4.5948f, 0.0f)},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The method and the linear flag are packed into one number, so the trace names the
        // failing row.
        SCOPED_TRACE(c.method * 10 + c.linear);
        IParamBlock2* pb = tex_->pblock;
        pb->SetValue(colortex_method, 0, c.method);
        // Solid reads colortex_color and HDR reads colortex_colorHdr, so each case sets only the
        // parameter its method uses.
        pb->SetValue(c.method == COLORTEX_SOLID ? colortex_color : colortex_colorHdr, 0, c.value);
        pb->SetValue(colortex_inputIsLinear, 0, c.linear ? TRUE : FALSE);
        const AColor got = eval();
        // This is the guard for the negative HDR case, since a plain std::pow of -2 to the 2.2
        // would give NaN instead of -4.5948.
        EXPECT_FALSE(std::isnan(got.r) || std::isnan(got.g) || std::isnan(got.b));
        expectColor(Color(got.r, got.g, got.b), c.want, 1e-4f);
    }
}

TEST_F(ColorTexTest, TemperaturesAreNormalisedAndNeverNegative) {
    for (float kelvin : {1000.0f, 1900.0f, 3200.0f, 6500.0f, 12000.0f, 40000.0f, 50000.0f}) {
        SCOPED_TRACE(kelvin);
        tex_->pblock->SetValue(colortex_method, 0, static_cast<int>(COLORTEX_TEMPERATURE));
        tex_->pblock->SetValue(colortex_temperature, 0, kelvin);
        tex_->pblock->SetValue(colortex_inputIsLinear, 0, FALSE);  // ignored here
        const AColor c = eval();
        // The check is exact equality, so the brightest channel must come out at exactly 1 and not
        // merely close to it.
        EXPECT_EQ(std::max({c.r, c.g, c.b}), 1.0f);
        EXPECT_GE(std::min({c.r, c.g, c.b}), 0.0f);
        // Red through white to blue.
        if (kelvin < 6000.0f) {
            EXPECT_EQ(c.r, 1.0f);
        }
        if (kelvin > 7000.0f) {
            EXPECT_EQ(c.b, 1.0f);
        }
    }
    // Near 6500 K the three channels are close to white.
    const Color d65 = ColorTex::temperatureColor(6500.0f);
    // At 6500 K even the weakest channel stays above 0.9.
    EXPECT_GT(std::min({d65.r, d65.g, d65.b}), 0.9f);
}

TEST_F(ColorTexTest, CacheMultiplierAlphaAndMono) {
    // Before the first Update the cache holds the defaults.
    UvwContext sc;
    // No Update has run yet, so this reads the cache's initial value: red and alpha are 1.
    const AColor first = tex_->EvalColor(sc);
    EXPECT_EQ(first.r, 1.0f);
    EXPECT_EQ(first.a, 1.0f);
    EXPECT_EQ(tex_->EvalMono(sc), 1.0f);

    IParamBlock2* pb = tex_->pblock;
    pb->SetValue(colortex_color, 0, Color(0.2f, 0.4f, 0.6f));
    pb->SetValue(colortex_multiplier, 0, 2.0f);
    pb->SetValue(colortex_alpha, 0, 0.25f);
    // Unchanged until Update.
    EXPECT_EQ(tex_->EvalColor(sc).r, 1.0f);
    // After Update the multiplier is applied with no clamp: 0.2, 0.4 and 0.6 times 2 give 0.4, 0.8
    // and 1.2. Alpha stays at 0.25 and is not multiplied.
    const AColor c = eval();
    EXPECT_NEAR(c.r, 0.4f, 1e-6f);
    EXPECT_NEAR(c.g, 0.8f, 1e-6f);
    EXPECT_NEAR(c.b, 1.2f, 1e-6f);
    EXPECT_FLOAT_EQ(c.a, 0.25f);
    // The mono value is the mean of the multiplied channels: (0.4 + 0.8 + 1.2) / 3 = 0.8.
    EXPECT_NEAR(tex_->EvalMono(sc), 0.8f, 1e-6f);
    EXPECT_EQ(tex_->EvalNormalPerturb(sc), Point3(0.0f, 0.0f, 0.0f));

    // Validity follows the block's keys.
    AnimateOn();
    // A key at 4800 makes the multiplier animated, so Update at 2400 shrinks the validity from
    // FOREVER down to the single instant 2400.
    pb->SetValue(colortex_multiplier, 4800, 3.0f);
    AnimateOff();
    Interval valid = FOREVER;
    tex_->Update(2400, valid);
    EXPECT_EQ(valid, Interval(2400, 2400));

    // A clone carries the cache.
    RefHolder copy(CloneRefHierarchy(tex_));
    // The clone's cached colour equals the original's straight away, without its own Update.
    EXPECT_EQ(static_cast<ColorTex*>(copy.Get())->cachedColor(), tex_->cachedColor());
}

// The viewport image is one pixel of float RGBA at the map's colour and alpha. The forced size 3
// by 5 is handed to the texture maker unchanged.
TEST_F(ColorTexTest, ViewportImageIsOnePixelWithTheMapsAlpha) {
    tex_->pblock->SetValue(colortex_color, 0, Color(1.0f, 0.5f, 0.0f));
    tex_->pblock->SetValue(colortex_alpha, 0, 0.5f);
    shading_test::CapturingTexHandleMaker thmaker(64);
    Interval valid = FOREVER;
    BITMAPINFO* dib = tex_->GetVPDisplayDIB(0, thmaker, valid, FALSE, 3, 5);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(thmaker.width, 1);
    EXPECT_EQ(thmaker.height, 1);
    EXPECT_EQ(thmaker.type, BMM_FLOAT_RGBA_32);
    EXPECT_EQ(thmaker.name, "NimbalFractalTemp");
    EXPECT_EQ(thmaker.forceW, 3);
    EXPECT_EQ(thmaker.forceH, 5);
    // The pixel is read back as 16-bit channels: 1.0 gives 65535, and 0.5 gives 32767.5, hence the
    // tolerance of 1 on green and alpha.
    EXPECT_EQ(thmaker.At(0, 0).r, 65535);
    EXPECT_NEAR(thmaker.At(0, 0).g, 32767, 1);
    EXPECT_EQ(thmaker.At(0, 0).b, 0);
    EXPECT_NEAR(thmaker.At(0, 0).a, 32767, 1);
    FreeDIB(dib);
}

TEST_F(ColorTexTest, TheRolloutEnablesTheMethodsInputsAndShowsTheResult) {
    HostWindow editor;
    IAutoMParamDlg* dlg = tex_->CreateParamDlg(&editor, nullptr);
    ASSERT_NE(dlg, nullptr);
    IParamMap2* map = dlg->GetMap(0);
    HWND hWnd = map->GetHWnd();
    // Control 1706 is the read-only preview swatch.
    EXPECT_TRUE(GetDlgItem(hWnd, 1706)->readOnly);
    map->Invalidate();
    // Invalidate refreshes the text, which for the default white reads 255 on every channel.
    EXPECT_EQ(GetWindowText(GetDlgItem(hWnd, 10585)), u"sRGB 8bit values:\nR: 255, G: 255, B: 255");

    IParamBlock2* pb = tex_->pblock;
    pb->SetValue(colortex_multiplier, 0, 2.0f);
    pb->SetValue(colortex_color, 0, Color(0.5f, 2.0f, 0.0f));
    // The preview has no multiplier and is clamped; the text is sRGB.
    EXPECT_EQ(GetDlgItem(hWnd, 1706)->color, RGB(128, 255, 0));
    // In the text, 0.5 to the power 1/2.2 is about 0.7297, and times 255 that gives 186; 2.0 again
    // saturates at 255.
    EXPECT_EQ(GetWindowText(GetDlgItem(hWnd, 10585)), u"sRGB 8bit values:\nR: 186, G: 255, B: 0");

    // clang-format off
    const struct {
        int method;
        // In each row the method enables only its own input. The linear check box is enabled only
        // for methods 0 and 1.
        bool solid, hdr, temperature, hex, linear;
    } cases[] = {
        {0, true, false, false, false, true},
        {1, false, true, false, false, true},
        {2, false, false, true, false, false},
        {3, false, false, false, true, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        pb->SetValue(colortex_method, 0, c.method);
        EXPECT_EQ(map->IsEnabled(colortex_color) != 0, c.solid);
        EXPECT_EQ(map->IsEnabled(colortex_colorHdr) != 0, c.hdr);
        EXPECT_EQ(map->IsEnabled(colortex_temperature) != 0, c.temperature);
        EXPECT_EQ(map->IsEnabled(colortex_hexColor) != 0, c.hex);
        EXPECT_EQ(map->IsEnabled(colortex_inputIsLinear) != 0, c.linear);
    }
    // A bad hex text previews red.
    pb->SetValue(colortex_hexColor, 0, u"nope");
    // A text that cannot be decoded previews as red, the same fallback hexColor gives.
    EXPECT_EQ(GetDlgItem(hWnd, 1706)->color, RGB(255, 0, 0));
    dlg->DeleteThis();
}

TEST_F(ColorTexTest, AMethodOutsideTheFourComesBackAsSolidWhenLoaded) {
    // Methods outside 0 to 3 come back as COLORTEX_SOLID after loading; pendingPostLoad is
    // cleared, and Update does not throw.
    for (int method : {-1, 4, 1000}) {
        SCOPED_TRACE(method);
        auto* saved = create<ColorTex>(colorTexClassDesc());
        saved->pblock->SetValue(colortex_method, 0, method);
        ColorTex* loaded = roundTrip(saved);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->pendingPostLoad, nullptr);
        EXPECT_EQ(loaded->pblock->GetInt(colortex_method), COLORTEX_SOLID);
        Interval valid = FOREVER;
        EXPECT_NO_THROW(loaded->Update(0, valid));
        // roundTrip adds to whatever scene is open, so without this reset the next save would also
        // carry this pass's loaded map, and the search could return it instead of the new one.
        ip_->ResetScene();
    }
    // A valid method is kept.
    auto* saved = create<ColorTex>(colorTexClassDesc());
    saved->pblock->SetValue(colortex_method, 0, 3);
    EXPECT_EQ(roundTrip(saved)->pblock->GetInt(colortex_method), 3);
}

}  // namespace
}  // namespace Nimbal
