// The data map: each of its sixteen modes against a shading point of known
// geometry, the safe answers where the renderer has nothing, and the black
// outside the renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DataTex/DataTex.h"
#include "core-interface/Exception.h"
#include "core-interface/MaxShadeContext.h"
#include "host/Max.h"
#include "renderer/CoreShadeContext.h"
#include "shading/UvwContext.h"

namespace Nimbal {
namespace {

// Each test gets a new DataTex and a CoreShadeContext filled with the same known geometry, so
// every expected colour below can be worked out from these values.
class DataTexTest : public ::testing::Test {
protected:
    void SetUp() override {
        map_ = new DataTex();
        // A point at (3, 4, 0) seen from (3, 4, 10) on a surface tilted
        // towards +X.
        core_.hit = Pos(3.f, 4.f, 0.f);
        // The camera is 10 units straight above the hit point, so the view direction is +Z and the
        // z-depth mode shows 10 in each channel.
        core_.camera = Pos(3.f, 4.f, 10.f);
        // The normal has unit length (0.36 + 0.64 = 1). Shown as colour it maps through n * 0.5 +
        // 0.5 to (0.8, 0.5, 0.9), and its cosine with the +Z view direction is 0.8, the grey of
        // the dot product mode.
        core_.normal = Dir(0.6f, 0.f, 0.8f);
        // The geometric normal +Z maps to (0.5, 0.5, 1.0) under the same n * 0.5 + 0.5 rule.
        core_.geometricNormal = Dir::UNIT_Z;
        // With the first entry zero, the DUVW mode shows (0.3, 0.4, 0) and abs DUVW shows that
        // vector's length, sqrt(0.09 + 0.16) = 0.5, in every channel.
        core_.duvw = {Dir::ZERO, Dir(0.3f, 0.4f, 0.f)};
        // The pixel:world ratio mode expects the ratio in red, a hundredth of it in green, and in
        // blue its logarithm divided by log 200.
        core_.worldPerPixel = 2.0f;
        // The wire colour (0.1, 0.2, 0.3) is what mode 9 shows and also what modes outside the
        // range fall back to.
        core_.object = CoreObject{5, Rgb(0.1f, 0.2f, 0.3f)};
        core_.material = CoreMaterial{String("steel"), 9};
        core_.instance = CoreInstance(77);
        core_.ids = ShadingIds{1, 2, 3, 42};
    }
    // The map was made with new in SetUp and is released through DeleteThis.
    void TearDown() override { map_->DeleteThis(); }

    AColor eval(int mode) {
        // Writing the mode into the parameter block is not enough: Update must run before
        // EvalColor, or the map would still shade with the mode it read last.
        map_->pblock->SetValue(datatex_mode, 0, mode);
        Interval valid = FOREVER;
        map_->Update(0, valid);
        // Wrapping core_ in a MaxShadeContext is how the renderer's records reach the map; without
        // a core the map has nothing to show.
        MaxShadeContext sc(&core_);
        return map_->EvalColor(sc);
    }
    DataTex* map_ = nullptr;
    CoreShadeContext core_;
};

// The channels are compared within 1e-5, while alpha must be exactly 1 for every mode.
void expectRgb(const AColor& c, const Rgb& e, const char* what) {
    EXPECT_NEAR(c.r, e.x, 1e-5f) << what;
    EXPECT_NEAR(c.g, e.y, 1e-5f) << what;
    EXPECT_NEAR(c.b, e.z, 1e-5f) << what;
    EXPECT_EQ(c.a, 1.0f) << what;
}

TEST_F(DataTexTest, EveryModeAgainstKnownGeometry) {
    DebugShader debug;
    // The expected colours for modes 0 to 5 come from the renderer's DebugShader run on the same
    // core_, so the map is checked against the renderer instead of against fixed numbers.
    auto kernel = [&](int mode) {
        debug.setMode(mode);
        return debug.eval(core_);
    };
    const float x = 6.0f;  // three pixels of two units
    struct Case {
        int mode;
        const char* name;
        Rgb expected;
    } cases[] = {
        {0, "primitive type", kernel(0)},
        {1, "material type", kernel(1)},
        {2, "BSDF type", kernel(2)},
        {3, "material id", kernel(3)},
        {4, "primitive id", kernel(4)},
        {5, "instance id", kernel(5)},
        {6, "DUVW", Rgb(0.3f, 0.4f, 0.f)},
        {7, "abs DUVW", Rgb(0.5f, 0.5f, 0.5f)},
        {8, "pixel:world ratio", Rgb(x, x / 100.f, std::log(x) / std::log(200.f))},
        {9, "wire colour", Rgb(0.1f, 0.2f, 0.3f)},
        {10, "world position", Rgb(3.f, 4.f, 0.f)},
        {11, "shading normal", Rgb(0.8f, 0.5f, 0.9f)},
        {12, "geometry normal", Rgb(0.5f, 0.5f, 1.f)},
        {13, "dot product shading", Rgb(0.8f, 0.8f, 0.8f)},
        {14, "z-depth", Rgb(10.f, 10.f, 10.f)},
        {15, "front side", Rgb::BLACK},
    };
    for (const Case& c : cases) {
        expectRgb(eval(c.mode), c.expected, c.name);
        // Without this check the comparison would also pass if both the map and the debug shader
        // gave black for these modes.
        if (c.mode <= 5) {
            EXPECT_NE(c.expected, Rgb::BLACK) << c.name << " shows something";
        }
    }
    // Only the back side flag changes, so mode 15 must switch from black to white.
    core_.backSide = true;
    expectRgb(eval(15), Rgb::WHITE, "back side");
}

TEST_F(DataTexTest, MissingRecordsAndBadRatiosGiveBlack) {
    // Each record is reset in turn before the mode that reads it, and each missing record must
    // give black, not stale data.
    core_.object.reset();
    expectRgb(eval(DataTex::WIRE_COLOR), Rgb::BLACK, "no object");
    core_.material.reset();
    expectRgb(eval(DebugShader::MATERIAL_ID), Rgb::BLACK, "no material");
    core_.instance.reset();
    expectRgb(eval(DebugShader::INSTANCE_ID), Rgb::BLACK, "no instance");
    // Zero, a negative ratio and NaN would each make the logarithm in the blue channel -inf or
    // NaN. The map must give finite black for all three.
    for (float ratio : {0.0f, -1.0f, std::nanf("")}) {
        core_.worldPerPixel = ratio;
        const AColor c = eval(DataTex::PIXEL_WORLD_RATIO);
        EXPECT_TRUE(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b)) << ratio;
        expectRgb(c, Rgb::BLACK, "non-positive ratio");
    }
    // The camera at the shading point: no direction to take a cosine with.
    core_.camera = core_.hit;
    // Only finiteness is required here, because no view direction exists.
    const AColor dot = eval(DataTex::DOT_PRODUCT_SHADING);
    EXPECT_TRUE(std::isfinite(dot.r));
}

TEST_F(DataTexTest, BlackOutsideTheRendererAndModesThatAreNoneShowTheDefault) {
    // The map is left in a mode that would show (3, 4, 0), so the black results below come from
    // the missing context and not from the mode.
    eval(DataTex::WORLD_POSITION);
    // A UvwContext carries no renderer core, like a material preview, and must still return opaque
    // black.
    UvwContext preview(0);
    EXPECT_EQ(map_->EvalColor(preview), AColor(0.0f, 0.0f, 0.0f, 1.0f));
    MaxShadeContext noCore(nullptr);
    EXPECT_EQ(map_->EvalColor(noCore), AColor(0.0f, 0.0f, 0.0f, 1.0f));
    // As a damaged scene would hold them: the wire colour, never a stop on a
    // render thread.
    for (int mode : {16, -1, 1 << 30}) {
        // Each out-of-range value gives the wire colour, and the map's mode() reports WIRE_COLOR.
        expectRgb(eval(mode), Rgb(0.1f, 0.2f, 0.3f), "a mode that is none");
        EXPECT_EQ(map_->mode(), DataTex::WIRE_COLOR);
    }
}

}  // namespace
}  // namespace Nimbal
