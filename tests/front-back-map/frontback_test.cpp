// The front/back map: the renderer's side, the preview's halves, the enable
// flags and the host's maps-off switch.
#include <gtest/gtest.h>

#include "core-interface/MaxShadeContext.h"
#include "front-back-map/FrontBackTex.h"
#include "host/Max.h"
#include "renderer/CoreShadeContext.h"
#include "shading/UvwContext.h"

namespace Nimbal {
namespace {

// Sub-map giving a grey of its value with alpha 0.5 and a perturbation along x, so a result shows
// whether it was consulted.
class ConstantMap : public Texmap {
public:
    explicit ConstantMap(float v) : value(v) {}
    AColor EvalColor(ShadeContext&) override { return AColor(value, value, value, 0.5f); }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(value, 0.0f, 0.0f); }
    float value;
};

class FrontBackTest : public ::testing::Test {
protected:
    void SetUp() override { map_ = new FrontBackTex(); }
    void TearDown() override { map_->DeleteThis(); }
    // The map is updated before evaluation, and again after each parameter change so the new
    // values are read.
    void update() {
        Interval valid = FOREVER;
        map_->Update(0, valid);
    }
    FrontBackTex* map_ = nullptr;
};

const AColor FRONT(0.7f, 0.3f, 0.3f, 1.0f);
const AColor BACK(0.3f, 0.7f, 0.3f, 1.0f);

TEST_F(FrontBackTest, TheRendererSaysWhichSideIsSeen) {
    update();
    CoreShadeContext core;
    MaxShadeContext sc(&core);
    EXPECT_EQ(map_->EvalColor(sc), FRONT);
    // The core context's backSide flag alone selects BACK; EvalMono averages the channels, (0.3 +
    // 0.7 + 0.3) / 3.
    core.backSide = true;
    EXPECT_EQ(map_->EvalColor(sc), BACK);
    EXPECT_FLOAT_EQ(map_->EvalMono(sc), (0.3f + 0.7f + 0.3f) / 3.0f);
    // No core context behind the renderer's context: the preview's rule.
    MaxShadeContext noCore(nullptr);
    EXPECT_EQ(map_->EvalColor(noCore), FRONT);
}

TEST_F(FrontBackTest, A1024PreviewSplitsAtColumn512) {
    update();
    UvwContext sc(0);
    const float step = 1.0f / 1024.0f;
    // u is column / 1024: column 511 gives just under 0.5 and stays front, column 512 gives
    // exactly 0.5 and already shows back.
    for (int c : {0, 511, 512, 1023}) {
        sc.uvw = Point3(static_cast<float>(c) * step, 0.5f, 0.0f);
        EXPECT_EQ(map_->EvalColor(sc), c < 512 ? FRONT : BACK) << "column " << c;
    }
}

TEST_F(FrontBackTest, EnableFlagsAndMapsOff) {
    auto* front = new ConstantMap(0.9f);
    map_->pblock->SetValue(frontback_frontTexmap, 0, front);
    update();
    CoreShadeContext core;
    MaxShadeContext sc(&core);
    EXPECT_EQ(map_->EvalColor(sc), AColor(0.9f, 0.9f, 0.9f, 0.5f));
    EXPECT_EQ(map_->EvalNormalPerturb(sc), Point3(0.9f, 0.0f, 0.0f));
    // With the front map switched off, the front colour returns and no perturbation is applied.
    map_->pblock->SetValue(frontback_frontTexmapOn, 0, 0);
    update();
    EXPECT_EQ(map_->EvalColor(sc), FRONT) << "a switched-off map gives way to the colour";
    EXPECT_EQ(map_->EvalNormalPerturb(sc), Point3(0.0f, 0.0f, 0.0f));
    // Maps off overrides the colours as well: black with alpha 1, and mono 0.
    sc.doMaps = FALSE;
    EXPECT_EQ(map_->EvalColor(sc), AColor(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(map_->EvalMono(sc), 0.0f);
}

}  // namespace
}  // namespace Nimbal
