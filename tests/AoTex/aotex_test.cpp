// The occlusion map through the renderer's context over known geometry, its
// vignette elsewhere, the spread, the shading cache and the exclude list.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AoTex/AoTex.h"
#include "core-interface/MaxShadeContext.h"
#include "host/Max.h"
#include "renderer/CoreShadeContext.h"
#include "shading/RendererNodes.h"

namespace Nimbal {
namespace {

// A host context at a texture coordinate, with a cache a renderer would keep.
class UvContext : public ShadeContext {
public:
    Point3 uvw{0.5f, 0.5f, 0.0f};
    Point3 UVW(int) override { return uvw; }
    // Hits only for the map that last stored a value, so a test can tell whether EvalColor
    // consults the cache before computing.
    BOOL GetCache(Texmap* map, AColor& c) override {
        if (map != cachedMap) return FALSE;
        c = cached;
        return TRUE;
    }
    void PutCache(Texmap* map, const AColor& c) override {
        // Counts stores, so a test can check that a cached answer is not stored again.
        ++puts;
        cachedMap = map;
        cached = c;
    }
    Texmap* cachedMap = nullptr;
    AColor cached;
    int puts = 0;
};

// Derived from the renderer's surface context: the occlusion map refuses it.
class DerivedRendererContext : public MaxShadeContext {
public:
    // Adds nothing; its dynamic type alone differs from MaxShadeContext.
    explicit DerivedRendererContext(IShadeContext* core) : MaxShadeContext(core) {}
};

class ConstantMap : public Texmap {
public:
    // The value is public so a test can change what the map returns between evaluations without an
    // Update.
    explicit ConstantMap(float v) : value(v) {}
    AColor EvalColor(ShadeContext&) override { return AColor(value, value, value, 1.0f); }
    float value;
};

class AoTexTest : public ::testing::Test {
protected:
    // Each test starts from a fresh map with 999 samples and a reach of 10; the traceCount checks
    // of 999 depend on this.
    void SetUp() override {
        ao_ = new AoTex();
        // Many samples keep the estimate within a few hundredths.
        ao_->pblock->SetValue(aotex_samplesCount, 0, 999);
        ao_->pblock->SetValue(aotex_maxDistance, 0, 10.0f);
    }
    void TearDown() override {
        ao_->DeleteThis();
        // Removes nodes a test created, so the next test starts from an empty scene.
        GetCOREInterface()->ResetScene();
    }
    void update() {
        Interval valid = FOREVER;
        ao_->Update(0, valid);
    }
    AoTex* ao_ = nullptr;
};

TEST_F(AoTexTest, RendererRouteBlendsByTheShareOfTheHemisphereCovered) {
    struct Case {
        const char* name;
        float ceiling;  // height of a ceiling above the point; 0 for none
        float expected;
    } cases[] = {
        {"open sky", 0.0f, 0.0f},
        // A ceiling at h within D covers 1 - (h/D)^2 of cosine-weighted rays.
        {"ceiling at half the distance", 5.0f, 0.75f},
        {"ceiling close above", 0.01f, 1.0f},
        {"ceiling beyond reach", 20.0f, 0.0f},
    };
    // Red marks occlusion and blue its complement, so col.r reads the occlusion directly.
    ao_->pblock->SetValue(aotex_colorOccluded, 0, Color(1.0f, 0.0f, 0.0f));
    ao_->pblock->SetValue(aotex_colorUnoccluded, 0, Color(0.0f, 0.0f, 1.0f));
    update();
    for (const Case& c : cases) {
        // A fresh core per case keeps traceCount to this evaluation's rays; 7 is the plane's node
        // id.
        CoreShadeContext core;
        if (c.ceiling > 0.0f) core.planes.push_back({Pos(0.f, 0.f, c.ceiling), -Dir::UNIT_Z, 7});
        MaxShadeContext sc(&core);
        const AColor col = ao_->EvalColor(sc);
        EXPECT_NEAR(col.r, c.expected, 0.05f) << c.name;
        EXPECT_NEAR(col.b, 1.0f - c.expected, 0.05f) << c.name;
        EXPECT_FLOAT_EQ(col.a, 1.0f) << c.name;
        // The full sample count is traced whether or not the rays hit.
        EXPECT_EQ(core.traceCount, 999) << c.name;
    }
}

TEST_F(AoTexTest, VignetteAndSpreadOutsideTheRenderer) {
    // q = 0.5 at u = 0.75 in the middle row; o = q^e.
    struct Case {
        float spread, exponent;
    } cases[] = {{-1.0f, 21.0f}, {0.0f, 1.0f}, {1.0f, 1.0f / 21.0f}};
    for (const Case& c : cases) {
        ao_->pblock->SetValue(aotex_colorSpread, 0, c.spread);
        // Without Update the shader would keep the previous spread's exponent.
        update();
        EXPECT_FLOAT_EQ(AoTex::spreadExponent(c.spread), c.exponent);
        EXPECT_FLOAT_EQ(ao_->shader().spreadExponent(), c.exponent);
        UvContext sc;
        sc.uvw = Point3(0.75f, 0.5f, 0.0f);
        EXPECT_NEAR(ao_->occlusion(sc), std::pow(0.5f, c.exponent), 1e-6f) << c.spread;
        sc.uvw = Point3(0.5f, 0.5f, 0.0f);
        EXPECT_EQ(ao_->occlusion(sc), 0.0f) << "the centre is open";
        sc.uvw = Point3(0.0f, 0.3f, 0.0f);
        EXPECT_FLOAT_EQ(ao_->occlusion(sc), 1.0f) << "the border is occluded";
        sc.uvw = Point3(-3.0f, 0.5f, 0.0f);
        EXPECT_FLOAT_EQ(ao_->occlusion(sc), 1.0f) << "clamped beyond the border";
    }
    // Default colours: occluded black, unoccluded white.
    ao_->pblock->SetValue(aotex_colorSpread, 0, 0.0f);
    update();
    UvContext sc;
    sc.uvw = Point3(0.75f, 0.5f, 0.0f);
    // With occlusion 0.5, black and white mix to 0.5 in every channel.
    EXPECT_NEAR(ao_->EvalColor(sc).g, 0.5f, 1e-6f);
    EXPECT_NEAR(ao_->EvalMono(sc), 0.5f, 1e-6f);
}

TEST_F(AoTexTest, OnlyTheExactRendererContextWithACoreTakesTheRendererRoute) {
    update();
    CoreShadeContext core;
    core.planes.push_back({Pos(0.f, 0.f, 0.01f), -Dir::UNIT_Z, 7});
    // Both take the vignette: the host's default coordinates (0, 0) lie on
    // its border.
    DerivedRendererContext derived(&core);
    // The derived context is handled like a context without a core: it gets the border value and
    // traces no rays.
    EXPECT_EQ(ao_->occlusion(derived), 1.0f);
    MaxShadeContext noCore(nullptr);
    EXPECT_EQ(ao_->occlusion(noCore), 1.0f);
    EXPECT_EQ(core.traceCount, 0);
    MaxShadeContext exact(&core);
    // A plane 0.01 above the point covers almost the whole hemisphere.
    EXPECT_GT(ao_->occlusion(exact), 0.95f);
    EXPECT_EQ(core.traceCount, 999);
}

TEST_F(AoTexTest, TheShadingCacheAnswersFirstAndKeepsTheResult) {
    update();
    UvContext sc;
    // At the corner the vignette is fully occluded, so the first result is the default occluded
    // black, stored once.
    sc.uvw = Point3(1.0f, 1.0f, 0.0f);
    const AColor first = ao_->EvalColor(sc);
    EXPECT_EQ(sc.puts, 1);
    EXPECT_EQ(sc.cachedMap, ao_);
    // Overwriting the cache shows that the next call returns the stored value rather than
    // recomputing it.
    sc.cached = AColor(0.25f, 0.5f, 0.75f, 1.0f);
    EXPECT_EQ(ao_->EvalColor(sc), sc.cached) << "a cached value is returned as it is";
    EXPECT_EQ(sc.puts, 1);
    EXPECT_EQ(first, AColor(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST_F(AoTexTest, DistanceMapScalesTheReachAndANegativeValueReachesNothing) {
    auto* near = new ConstantMap(0.2f);
    ao_->pblock->SetValue(aotex_texmapDistance, 0, near);
    update();
    CoreShadeContext core;
    core.planes.push_back({Pos(0.f, 0.f, 5.0f), -Dir::UNIT_Z, 7});
    MaxShadeContext sc(&core);
    // Map value 0.2 scales the reach of 10 down to 2.
    EXPECT_EQ(ao_->occlusion(sc), 0.0f) << "2 units of reach do not find a ceiling at 5";
    near->value = 1.0f;
    // Map value 1 restores the reach of 10: 1 - (5/10)^2 = 0.75.
    EXPECT_NEAR(ao_->occlusion(sc), 0.75f, 0.05f);
    near->value = -1.0f;
    // Reset so that only the negative-distance evaluation is counted.
    core.traceCount = 0;
    EXPECT_EQ(ao_->occlusion(sc), 0.0f);
    EXPECT_EQ(core.traceCount, 0) << "a negative distance traces nothing";
    // With the map switched off the full distance holds.
    ao_->pblock->SetValue(aotex_texmapDistanceOn, 0, 0);
    // Update is needed for the switch to reach the shader.
    update();
    EXPECT_NEAR(ao_->occlusion(sc), 0.75f, 0.05f);
}

TEST_F(AoTexTest, ExcludeListReachesTheKernelWithoutDeletedNodes) {
    Interface* ip = GetCOREInterface();
    INode* kept = ip->CreateObjectNode(new TargetObject(), u"kept");
    INode* gone = ip->CreateObjectNode(new TargetObject(), u"gone");
    IParamBlock2* pb = ao_->pblock;
    PB2Value values[2];
    values[0].r = kept;
    values[1].r = gone;
    pb->Append(aotex_excludeList, 2, values);
    pb->SetValue(aotex_excludeMode, 0, ExcludedNodes::USE_LIST);
    pb->SetValue(aotex_includeMod, 0, 1);
    // Deleting the node before Update checks that Update leaves out nodes no longer in the scene.
    ip->DeleteNode(gone);
    update();
    const ExcludedNodes& ex = ao_->shader().excludeList();
    EXPECT_EQ(ex.mode, ExcludedNodes::USE_LIST);
    EXPECT_TRUE(ex.includeList);
    ASSERT_EQ(ex.nodes.size(), 1);
    EXPECT_EQ(ex.nodes[0], rendererNodeId(kept));

    // Include list: only the kept node occludes.
    CoreShadeContext core;
    // 12345 is not in the list, so the include list ignores this plane and nothing occludes.
    core.planes.push_back({Pos(0.f, 0.f, 0.01f), -Dir::UNIT_Z, 12345});
    MaxShadeContext sc(&core);
    EXPECT_EQ(ao_->occlusion(sc), 0.0f);
    core.planes[0].node = rendererNodeId(kept);
    EXPECT_GT(ao_->occlusion(sc), 0.95f);
}

TEST_F(AoTexTest, SettingsReachTheKernel) {
    IParamBlock2* pb = ao_->pblock;
    pb->SetValue(aotex_rayDirectionality, 0, 0.5f);
    pb->SetValue(aotex_invert, 0, 1);
    pb->SetValue(aotex_directionOffsets, 0, Point3(1.0f, -2.0f, 0.5f));
    update();
    const AoShader& s = ao_->shader();
    EXPECT_EQ(s.sampleCount(), 999);
    // 0.5^10 · 999 = 999/1024 ≈ 0.9756.
    EXPECT_NEAR(s.directionalityExponent(), std::pow(0.5f, 10.0f) * 999.0f, 1e-4f);
    EXPECT_TRUE(s.invert());
    EXPECT_EQ(s.directionOffsets(), Dir(1.0f, -2.0f, 0.5f));

    // A damaged scene's count stays within what the spinner offers.
    for (const auto& [stored, used] : {std::pair{2000000000, 999}, std::pair{-5, 4}, std::pair{0, 4}}) {
        pb->SetValue(aotex_samplesCount, 0, stored);
        update();
        EXPECT_EQ(s.sampleCount(), used) << stored;
    }
}

}  // namespace
}  // namespace Nimbal
