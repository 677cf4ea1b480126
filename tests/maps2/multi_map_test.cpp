// The multi-map: identifiers of every mode through the renderer's context
// and the host fallback, their hashes, the entry chosen, the tint, damaged
// counts and modes, the dialog rows and the preview.
#include <gtest/gtest.h>

#include "MixTex/MixTex.h"
#include "MultiMapTex/MultiMapTex.h"
#include "core-interface/MaxShadeContext.h"
#include "maps2/fixtures.h"
#include "renderer/CoreShadeContext.h"
#include "shading/fixtures.h"

namespace Nimbal {
namespace {

using maps_test::ExpectColorNear;
using maps_test::FixedMap;
using maps_test::Owned;

// Worked out apart from the code (FNV-1a 64 and the name hash by the
// definition, the mixing of the two halves step by step).
constexpr uint64_t FNV_OF_MINUS_ONE = 0x8cf51a8bfca3883dull;
constexpr uint64_t FNV_OF_7 = 0x4bd7a317074c5b62ull;
constexpr uint64_t NAME_HASH_BRICK = 0x8c03859d2be706faull;
constexpr uint64_t NAME_HASH_CAFE = 0xff4e673df453edbcull;  // "Café", é as 0xE9 widened with its sign

// The randomOf cases include FNV_OF_MINUS_ONE, the identifier that Instance mode falls back to, so
// its random number is pinned as well as those of small ids.
TEST(MultiMapHashes, MatchTheirDefinitions) {
    EXPECT_EQ(MultiMapTex::fnv1a64(~0ull), FNV_OF_MINUS_ONE);
    EXPECT_EQ(MultiMapTex::fnv1a64(7), FNV_OF_7);
    EXPECT_EQ(MultiMapTex::materialNameHash("Brick"), NAME_HASH_BRICK);
    EXPECT_EQ(MultiMapTex::materialNameHash("Caf\xE9"), NAME_HASH_CAFE);
    struct Case {
        uint64_t id;
        float r;
    } cases[] = {{0, 0.7528208494186401f},
                 {1, 0.9097576141357422f},
                 {5, 0.1765211820602417f},
                 {FNV_OF_MINUS_ONE, 0.987636923789978f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(MultiMapTex::randomOf(c.id), c.r) << c.id;
}

// SetUp gives slot i the colour (i/16, 0, 1), so the red channel of any result tells which entry
// was chosen; for example, entry 7 reads 0.4375.
class MultiMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < MultiMapTex::MAX_ITEMS; ++i)
            map_.pb()->SetValue(MultiMapTex::PB_COLORS, 0, Color(float(i) / 16.0f, 0.0f, 1.0f), i);
    }
    // Both parameters are written before update(), because the map reads and clamps them there;
    // evaluating without it would use the previous settings.
    void mode(int m, int items = 6) {
        map_.pb()->SetValue(MultiMapTex::PB_MODE, 0, m);
        map_.pb()->SetValue(MultiMapTex::PB_ITEMS, 0, items);
        map_.update();
    }
    Owned<MultiMapTex> map_;
};

// The renderer context wraps a core with material "Brick" (G-buffer id 41), instance 7 and object
// 23, and has mtlNum 3. The host context has mtlNum 5, face 9 and node -1, so each mode's source
// can be read off the expected numbers.
TEST_F(MultiMapTest, IdentifiersOfEveryModeInTheRenderersContextAndOutsideIt) {
    CoreShadeContext core;
    core.material = CoreMaterial{String("Brick"), 41};
    core.instance = CoreInstance(7);
    core.object = CoreObject{23, Rgb::WHITE};
    MaxShadeContext renderer(&core);
    renderer.mtlNum = 3;
    maps_test::HandContext host;
    host.mtlNum = 5;
    host.face = 9;
    host.node = -1;
    // On the host, Material and Material G-buffer ID both fall back to mtlNum 5. Object G-buffer
    // ID falls back to the face, 9. Instance hashes the node -1 as the 64-bit ~0.
    struct Case {
        int mode;
        uint64_t inRenderer, onHost;
    } cases[] = {
        {MultiMapTex::MODE_PRIMITIVE, 0, 9},
        {MultiMapTex::MODE_MATERIAL, NAME_HASH_BRICK, 5},
        {MultiMapTex::MODE_INSTANCE, FNV_OF_7, FNV_OF_MINUS_ONE},
        {MultiMapTex::MODE_MATERIAL_ID, 3, 5},
        {MultiMapTex::MODE_MATERIAL_GBUFFER_ID, 41, 5},
        {MultiMapTex::MODE_OBJECT_GBUFFER_ID, 23, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        mode(c.mode);
        EXPECT_EQ(map_->identifier(renderer), c.inRenderer);
        EXPECT_EQ(map_->identifier(host), c.onHost);
    }
    // Another kind of core context, or missing records, take the fallbacks.
    core.kind = 37;
    mode(MultiMapTex::MODE_MATERIAL_GBUFFER_ID);
    EXPECT_EQ(map_->identifier(renderer), 3u);
    // With the kind restored but every record reset, each mode must find its own fallback: mtlNum
    // -2 read as unsigned, the host node's hash, or 0 for the object.
    core.kind = CONTEXT_KIND_SURFACE;
    core.material.reset();
    core.instance.reset();
    core.object.reset();
    renderer.mtlNum = -2;
    EXPECT_EQ(map_->identifier(renderer), uint64_t(-2));
    mode(MultiMapTex::MODE_MATERIAL);
    EXPECT_EQ(map_->identifier(renderer), uint64_t(-2));
    mode(MultiMapTex::MODE_INSTANCE);
    EXPECT_EQ(map_->identifier(renderer), FNV_OF_MINUS_ONE);  // a renderer context's node id is the host's -1
    mode(MultiMapTex::MODE_OBJECT_GBUFFER_ID);
    EXPECT_EQ(map_->identifier(renderer), 0u);
}

// With 3 items, mtlNum 0, 1, 2 and 3 give entries 0, 1, 2 and 0, and therefore red values 0, 1/16,
// 2/16 and 0.
TEST_F(MultiMapTest, TheIdentifierModuloTheCountPicksTheEntry) {
    mode(MultiMapTex::MODE_MATERIAL_ID, 3);
    maps_test::HandContext sc;
    const int picks[] = {0, 1, 2, 0};
    for (int id = 0; id < 4; ++id) {
        sc.mtlNum = id;
        ExpectColorNear(map_->EvalColor(sc), AColor(float(picks[id]) / 16.0f, 0, 1, 1));
    }
    // A negative id is a large unsigned number: -1 mod 3 is 2^64-1 mod 3 = 0.
    sc.mtlNum = -1;
    ExpectColorNear(map_->EvalColor(sc), AColor(0, 0, 1, 1));
    // Node -1 in Instance mode: FNV of eight 0xFF bytes, mod 15 is 7.
    mode(MultiMapTex::MODE_INSTANCE, 15);
    ExpectColorNear(map_->EvalColor(sc), AColor(7.0f / 16.0f, 0, 1, 1));
}

// Slot 1 holds a map that overrides that slot's colour. Its alpha 0.2 is not expected in the
// result, which always has alpha 1.
TEST_F(MultiMapTest, TintMovesTowardsTheAverageByTheIdentifiersRandomNumber) {
    auto* m = new FixedMap(AColor(0.9f, 0.6f, 0.0f, 0.2f));
    m->mono = 0.5f;
    map_.pb()->SetValue(MultiMapTex::PB_TEXMAPS, 0, m, 1);
    mode(MultiMapTex::MODE_MATERIAL_ID, 3);
    // Entries: colour (0, 0, 1), map (0.9, 0.6, 0), colour (2/16, 0, 1).
    const Color average((0.0f + 0.9f + 0.125f) / 3.0f, 0.6f / 3.0f, 2.0f / 3.0f);
    // A colour entry's mono value is the mean of its channels: entry 0 gives 1/3, and entry 2
    // gives (0.125 + 1) / 3 = 0.375. The map entry gives its own mono, 0.5.
    const float monoAverage = (1.0f / 3.0f + 0.5f + (0.125f + 1.0f) / 3.0f) / 3.0f;
    maps_test::HandContext sc;
    // id 5 picks entry 2 like id 2, but with a different random number, so the tint is checked
    // apart from the choice.
    for (int id : {0, 1, 2, 5}) {
        sc.mtlNum = id;
        const float r = MultiMapTex::randomOf(uint64_t(id));
        const Color chosen = id % 3 == 1 ? Color(0.9f, 0.6f, 0.0f) : Color(float(id % 3) / 16.0f, 0, 1);
        const float chosenMono = id % 3 == 1 ? 0.5f : (chosen.r + chosen.g + chosen.b) / 3.0f;
        struct Amount {
            float amount, w;
        } amounts[] = {{0.0f, 0.0f}, {0.5f, r}, {1.0f, 1.0f}, {0.25f, 0.5f * r}, {0.75f, 0.5f + 0.5f * r}};
        for (const Amount& a : amounts) {
            SCOPED_TRACE(testing::Message() << "id " << id << " amount " << a.amount);
            map_.pb()->SetValue(MultiMapTex::PB_MIX_AMOUNT, 0, a.amount);
            map_.update();
            ExpectColorNear(map_->EvalColor(sc), AColor(average * a.w + chosen * (1.0f - a.w), 1.0f));
            EXPECT_NEAR(map_->EvalMono(sc), monoAverage * a.w + chosenMono * (1.0f - a.w), 1e-5f);
        }
    }
}

// Counts of 1 or less become 2, and counts above the limit become 15. mtlNum 16 is beyond every
// count, so the modulo must keep the index in range.
TEST_F(MultiMapTest, DamagedCountsAndModesAreClampedInUpdate) {
    maps_test::HandContext sc;
    struct Case {
        int items, count;
    } cases[] = {{0, 2}, {-5, 2}, {1, 2}, {40, 15}, {15, 15}};
    for (const Case& c : cases) {
        mode(MultiMapTex::MODE_MATERIAL_ID, c.items);
        EXPECT_EQ(map_->count(), c.count);
        sc.mtlNum = 16;
        EXPECT_NO_THROW(map_->EvalColor(sc));
    }
    // These modes lie outside the known ones; only the absence of an exception is checked, not
    // which fallback they take.
    for (int m : {-1, 6, 99}) {
        mode(m);
        EXPECT_NO_THROW(map_->EvalColor(sc));
        EXPECT_NO_THROW(map_->EvalNormalPerturb(sc));
    }
}

// The amount is set to 1, yet the perturbation is not averaged: face 6 mod 4 = 2 selects the map,
// while face 5 mod 4 = 1 selects a plain colour with zero bump.
TEST_F(MultiMapTest, BumpComesFromTheChosenMapOnly) {
    auto* m = new FixedMap();
    m->perturb = Point3(0.1f, 0.2f, 0.3f);
    map_.pb()->SetValue(MultiMapTex::PB_TEXMAPS, 0, m, 2);
    map_.pb()->SetValue(MultiMapTex::PB_MIX_AMOUNT, 0, 1.0f);
    mode(MultiMapTex::MODE_PRIMITIVE, 4);
    maps_test::HandContext sc;
    sc.face = 6;
    maps_test::ExpectPointNear(map_->EvalNormalPerturb(sc), Point3(0.1f, 0.2f, 0.3f));
    sc.face = 5;
    maps_test::ExpectPointNear(map_->EvalNormalPerturb(sc), Point3(0, 0, 0));
}

// Without SetUp's colours, every entry is black. This holds for a negative id too.
TEST(MultiMap, DefaultsAreBlackEverywhere) {
    Owned<MultiMapTex> map;
    map.update();
    maps_test::HandContext sc;
    for (int id : {0, 1, 7, -3}) {
        sc.mtlNum = id;
        ExpectColorNear(map->EvalColor(sc), AColor(0, 0, 0, 1));
    }
}

// Slots 0, 3 and 4 share one map, which must be updated only once. Slot 10 lies past the item
// count and must not be updated at all. The validity becomes the intersection, (50, 200) ∩ (0,
// 100) = (50, 100).
TEST(MultiMap, UpdatesEachDistinctMapOnceAndNarrowsValidity) {
    Owned<MultiMapTex> map;
    auto* shared = new FixedMap();
    shared->validity = Interval(0, 100);
    for (int i : {0, 3, 4}) map.pb()->SetValue(MultiMapTex::PB_TEXMAPS, 0, shared, i);
    auto* beyond = new FixedMap();
    map.pb()->SetValue(MultiMapTex::PB_TEXMAPS, 0, beyond, 10);  // past "items"
    Interval valid(50, 200);
    map->Update(0, valid);
    EXPECT_EQ(valid, Interval(50, 100));
    EXPECT_EQ(shared->updates, 1);
    EXPECT_EQ(beyond->updates, 0);
}

// Maps nest: a multi-map of mixes of bitmaps previews and evaluates.
TEST(MultiMap, PreviewIsTheFirstSubMapsAndNestedMapsEvaluate) {
    // The global gamma state is reset so that the pixel values read back don't depend on earlier
    // tests.
    gammaMgr.Reset();
    shading_test::ScratchDir dir("multimap-nest");
    // One row of two RGB pixels: red, then blue.
    const std::vector<std::vector<uint8_t>> rows{{255, 0, 0, 0, 0, 255}};
    ASSERT_TRUE(shading_test::WritePng(dir.File("rb.png"), 2, 1, PNG_COLOR_TYPE_RGB, 8, rows));
    Owned<MultiMapTex> map;
    shading_test::CapturingTexHandleMaker thmaker(64);
    Interval valid = FOREVER;
    // With no sub-maps there is nothing to preview, and the result is nullptr.
    EXPECT_EQ(map->GetVPDisplayDIB(0, thmaker, valid, FALSE, 0, 0), nullptr);
    // Slot 2's mix has amount 1 and shows its top bitmap. Slot 5's mix has amount 0 and keeps the
    // empty bottom. The preview must come from slot 2, the first filled slot.
    for (int slot : {2, 5}) {
        auto* mix = new MixTex();
        auto* bitmap = new BitmapTex();
        bitmap->GetParamBlock(0)->SetValue(BitmapTex::filtering, 0, 1);
        bitmap->SetMapName(FromUtf8(dir.File("rb.png")).c_str());
        mix->pblock->SetValue(MixTex::PB_TEXMAP_TOP, 0, bitmap);
        mix->pblock->SetValue(MixTex::PB_OPERATION, 0, int(MixTex::OP_MIX));
        mix->pblock->SetValue(MixTex::PB_AMOUNT, 0, slot == 2 ? 1.0f : 0.0f);
        map.pb()->SetValue(MultiMapTex::PB_TEXMAPS, 0, mix, slot);
    }
    FreeDIB(map->GetVPDisplayDIB(0, thmaker, valid, FALSE, 0, 0));
    EXPECT_EQ(thmaker.name, "NimbalMixTemp");
    EXPECT_EQ(thmaker.width, 1024);
    // The preview is 1024 wide, whatever size the maker reports. Column 100 falls on the bitmap's
    // left pixel, column 900 on its right pixel.
    EXPECT_EQ(thmaker.At(100, 512).r, 65535);  // left half of the bitmap: red
    EXPECT_EQ(thmaker.At(900, 512).b, 65535);
    map.update();
    maps_test::HandContext sc;
    sc.mtlNum = 5;  // the mix with amount 0: its black bottom
    ExpectColorNear(map->EvalColor(sc), AColor(0, 0, 0, 1));
}

TEST(MultiMap, DialogShowsTheRowsInUseAndNumbersThemForTheMode) {
    Owned<MultiMapTex> map;
    IParamMap2 rollout(map.pb(), map.pb()->GetDesc()->Rollouts()[0], multiMapTexClassDesc());
    HWND w = rollout.GetHWnd();
    // Control ids of the first row's label and map button; row i uses these ids plus i.
    const int LABEL_0 = 17000, MAP_0 = 17040;
    rollout.Send(WM_INITDIALOG);
    rollout.Send(WM_PAINT);
    // The default count of 6 shows rows 0 to 5 and hides row 6.
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(w, MAP_0 + 5)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(w, MAP_0 + 6)));
    EXPECT_EQ(ToUtf8(GetWindowText(GetDlgItem(w, LABEL_0))), "Color/Map 1");  // Material ID counts from 1
    // In Primitive mode the numbering starts at 0, so row 4 is labelled 4. A count of 9 shows rows
    // 0 to 8.
    map.pb()->SetValue(MultiMapTex::PB_MODE, 0, int(MultiMapTex::MODE_PRIMITIVE));
    map.pb()->SetValue(MultiMapTex::PB_ITEMS, 0, 9);
    rollout.Send(WM_PAINT);
    EXPECT_EQ(ToUtf8(GetWindowText(GetDlgItem(w, LABEL_0 + 4))), "Color/Map 4");
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(w, LABEL_0 + 8)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(w, LABEL_0 + 9)));
}

}  // namespace
}  // namespace Nimbal
