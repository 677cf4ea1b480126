// The wire map: the three results over a known triangle through the
// renderer's context, the base map, widths in pixels and world units, and
// the base everywhere outside the renderer.
#include <gtest/gtest.h>

#include "WireTex/WireTex.h"
#include "core-interface/MaxShadeContext.h"
#include "host/Max.h"
#include "renderer/CoreShadeContext.h"
#include "shading/UvwContext.h"

namespace Nimbal {
namespace {

class ConstantMap : public Texmap {
public:
    AColor EvalColor(ShadeContext&) override { return AColor(0.2f, 0.4f, 0.6f, 1.0f); }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(0.0f, 0.0f, 1.0f); }
};

class WireTexTest : public ::testing::Test {
protected:
    void SetUp() override {
        map_ = new WireTex();
        map_->pblock->SetValue(wiretex_verticesOn, 0, 1);
        update();
        // A right triangle of side 10 in the z = 0 plane.
        core_.triangle = CoreShadeContext::SceneTriangle{Pos(0.f, 0.f, 0.f), Pos(10.f, 0.f, 0.f), Pos(0.f, 10.f, 0.f)};
    }
    void TearDown() override { map_->DeleteThis(); }
    void update() {
        Interval valid = FOREVER;
        map_->Update(0, valid);
    }
    AColor at(float x, float y) {
        core_.hit = Pos(x, y, 0.f);
        MaxShadeContext sc(&core_);
        return map_->EvalColor(sc);
    }
    WireTex* map_ = nullptr;
    CoreShadeContext core_;
};

const AColor BASE(1.0f, 1.0f, 1.0f, 1.0f);
const AColor EDGE(0.5f, 0.5f, 0.5f, 1.0f);
const AColor VERTEX(0.0f, 0.0f, 0.0f, 1.0f);

TEST_F(WireTexTest, ResultsOverAKnownTriangle) {
    // World widths of 1: within 0.5 of an edge or a corner.
    EXPECT_EQ(at(3.0f, 3.0f), BASE);
    EXPECT_EQ(at(5.0f, 0.4f), EDGE);
    EXPECT_EQ(at(0.3f, 5.0f), EDGE);
    EXPECT_EQ(at(4.8f, 4.8f), EDGE) << "the hypotenuse";
    EXPECT_EQ(at(0.2f, 0.2f), VERTEX);
    EXPECT_EQ(at(9.8f, 0.1f), VERTEX);
    // Hidden hypotenuse without "allEdges".
    core_.visibleEdges = EDGE_01 | EDGE_20;
    map_->pblock->SetValue(wiretex_allEdges, 0, 0);
    update();
    EXPECT_EQ(at(4.8f, 4.8f), BASE);
    EXPECT_EQ(at(5.0f, 0.4f), EDGE);
}

TEST_F(WireTexTest, PixelWidthsGoThroughTheRenderersRatio) {
    map_->pblock->SetValue(wiretex_widthMode, 0, 0);
    map_->pblock->SetValue(wiretex_edgeWidthPixels, 0, 4.0f);
    update();
    EXPECT_FALSE(map_->shader().worldUnits());
    EXPECT_FLOAT_EQ(map_->shader().edgeWidth(), 4.0f);
    core_.worldPerPixel = 0.5f;  // 4 pixels are 2 units: within 1 of an edge
    EXPECT_EQ(at(5.0f, 0.9f), EDGE);
    EXPECT_EQ(at(5.0f, 1.1f), BASE);
}

TEST_F(WireTexTest, BaseMapMonoAndThePerturbation) {
    map_->pblock->SetValue(wiretex_baseMap, 0, new ConstantMap());
    update();
    EXPECT_EQ(at(3.0f, 3.0f), AColor(0.2f, 0.4f, 0.6f, 1.0f));
    EXPECT_EQ(at(5.0f, 0.4f), EDGE) << "the map only fills the base";
    core_.hit = Pos(0.1f, 0.1f, 0.f);
    MaxShadeContext sc(&core_);
    EXPECT_EQ(map_->EvalMono(sc), 0.0f) << "vertex colour's mono";
    EXPECT_EQ(map_->EvalNormalPerturb(sc), Point3(0.0f, 0.0f, 1.0f)) << "whatever the result";
    map_->pblock->SetValue(wiretex_baseMapOn, 0, 0);
    update();
    EXPECT_EQ(at(3.0f, 3.0f), BASE);
}

TEST_F(WireTexTest, OutsideTheRendererEverythingIsBase) {
    UvwContext sc(0);
    for (float u : {0.0f, 0.5f, 1.0f}) {
        sc.uvw = Point3(u, u, 0.0f);
        EXPECT_EQ(map_->EvalColor(sc), BASE);
        EXPECT_EQ(map_->result(sc), 0);
    }
    MaxShadeContext noCore(nullptr);
    EXPECT_EQ(map_->EvalColor(noCore), BASE);
}

}  // namespace
}  // namespace Nimbal
