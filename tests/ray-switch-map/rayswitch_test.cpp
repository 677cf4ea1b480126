// The ray-switch map: the renderer's ray kind (wrapped when out of range),
// the preview's four bands, and which map draws the viewport image.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core-interface/MaxShadeContext.h"
#include "host/Max.h"
#include "ray-switch-map/RaySwitchTex.h"
#include "renderer/CoreShadeContext.h"
#include "shading/UvwContext.h"

namespace Nimbal {
namespace {

// A texmap whose preview only counts calls and returns nullptr, which shows which sub-map the ray
// switch asked to draw.
class CountingMap : public Texmap {
public:
    BITMAPINFO* GetVPDisplayDIB(TimeValue, TexHandleMaker&, Interval&, BOOL, int, int) override {
        ++previews;
        return nullptr;
    }
    int previews = 0;
};

// A size of 8 makes the band image 8 pixels wide, so each of the four bands covers exactly two
// columns.
class SmallMaker : public TexHandleMaker {
public:
    int Size() override { return 8; }
};

class RaySwitchTest : public ::testing::Test {
protected:
    // Slot k gets red 0.1·(k+1), so the red channel names the slot. Update runs before any test
    // evaluates.
    void SetUp() override {
        map_ = new RaySwitchTex();
        for (int k = 0; k < 4; ++k)
            map_->pblock->SetValue(static_cast<ParamID>(rayswitch_giColor + k), 0, Color(0.1f * (k + 1), 0.0f, 0.0f));
        Interval valid = FOREVER;
        map_->Update(0, valid);
    }
    void TearDown() override { map_->DeleteThis(); }
    RaySwitchTex* map_ = nullptr;
};

// Kinds wrap modulo 4: 4 gives 0 and -1 gives 3. INT_MIN is a multiple of 4 and gives 0; INT_MAX
// is 2^31 - 1 and gives 3.
TEST_F(RaySwitchTest, RayKindPicksTheSlotAndWrapsOutOfRange) {
    struct Case {
        int kind, slot;
    } cases[] = {{RAY_GLOBAL_ILLUMINATION, 0},
                 {RAY_REFLECTION, 1},
                 {RAY_REFRACTION, 2},
                 {RAY_DIRECT, 3},
                 {4, 0},
                 {-1, 3},
                 {std::numeric_limits<int>::min(), 0},
                 {std::numeric_limits<int>::max(), 3}};
    CoreShadeContext core;
    MaxShadeContext sc(&core);
    for (const Case& c : cases) {
        core.rayKind = c.kind;
        EXPECT_EQ(RaySwitchTex::slot(sc), c.slot) << c.kind;
        EXPECT_FLOAT_EQ(map_->EvalColor(sc).r, 0.1f * (c.slot + 1)) << c.kind;
    }
}

// The u range is cut into quarters. Below zero, -0.1 stays in slot 0 while -0.3 lands in slot 3.
TEST_F(RaySwitchTest, PreviewShowsFourEqualBands) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float u;
        int slot;
    } cases[] = {{0.0f, 0}, {0.2499f, 0}, {0.25f, 1}, {0.5f, 2}, {0.75f, 3}, {0.999f, 3},
                 {1.0f, 0}, {-0.1f, 0},   {-0.3f, 3}, {nan, 0},  {1e30f, 0}, {-1e30f, 0}};
    UvwContext sc(0);
    for (const Case& c : cases) {
        sc.uvw = Point3(c.u, 0.5f, 0.0f);
        const int k = RaySwitchTex::slot(sc);
        EXPECT_GE(k, 0);
        EXPECT_LT(k, 4);
        // NaN and huge values are only required to give a slot from 0 to 3.
        if (!std::isnan(c.u) && std::fabs(c.u) < 1e20f) {
            EXPECT_EQ(k, c.slot) << c.u;
        }
    }
}

TEST_F(RaySwitchTest, ViewportImageComesFromTheFirstMapInItsOrder) {
    SmallMaker thmaker;
    Interval valid = FOREVER;
    // Without maps: the four bands, slot colours from left to right.
    BITMAPINFO* bands = map_->GetVPDisplayDIB(0, thmaker, valid);
    ASSERT_NE(bands, nullptr);
    for (int k = 0; k < 4; ++k) {
        // Red rises from band to band because the slot colours rise 0.1 at a time; each band's two
        // columns must match.
        EXPECT_EQ(DIBPixel(bands, 2 * k, 4)->rgbRed, DIBPixel(bands, 2 * k + 1, 4)->rgbRed) << "one band, two columns";
        if (k > 0) {
            EXPECT_GT(DIBPixel(bands, 2 * k, 4)->rgbRed, DIBPixel(bands, 2 * k - 1, 4)->rgbRed) << k;
        }
    }
    FreeDIB(bands);
    auto* reflect = new CountingMap();
    auto* direct = new CountingMap();
    map_->pblock->SetValue(rayswitch_reflectTexmap, 0, reflect);
    map_->pblock->SetValue(rayswitch_directTexmap, 0, direct);
    // Only the direct map is previewed, so its slot is tried before the reflection slot.
    map_->GetVPDisplayDIB(0, thmaker, valid);
    EXPECT_EQ(direct->previews, 1) << "direct comes before reflect";
    EXPECT_EQ(reflect->previews, 0);
}

}  // namespace
}  // namespace Nimbal
