// The main material as the host's viewports, material editor and loader see
// it: viewport answers, requirements, slot states, the conversion of older
// scenes, the editor's rollouts and the template's host calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ColorTex/ColorTex.h"
#include "Mtl/Mtl.h"
#include "Mtl/mtl_fixture.h"
#include "core-interface/Debug.h"

namespace Nimbal {
namespace {

using mtl_test::average;
using mtl_test::create;

// newMtl and newColorMap return objects nobody holds yet, so the caller must put each one in a
// RefHolder or hand it to an owner.
Mtl* newMtl() { return create<Mtl>(mtlClassDesc()); }
ColorTex* newColorMap() { return create<ColorTex>(colorTexClassDesc()); }

// A map that asks the renderer for texture coordinates.
class UvMap : public Texmap {
public:
    // Only the requirement flags matter here; this map shows that a submap's needs are merged into
    // the material's.
    ULONG LocalRequirements(int) override { return MTLREQ_UV; }
};

// Answers gathers the viewport getters and LocalRequirements(0), so one table row holds every
// expected value.
struct Answers {
    Color diffuse, specular;
    float shininess, shinStr, xparency;
    Color selfIllum;
    ULONG local;
};

Answers answersOf(Mtl& m) {
    return {m.GetDiffuse(),  m.GetSpecular(),       m.GetShininess(),      m.GetShinStr(),
            m.GetXParency(), m.GetSelfIllumColor(), m.LocalRequirements(0)};
}

void expectColor(const Color& c, const Color& want) {
    EXPECT_NEAR(c.r, want.r, 1e-6f);
    EXPECT_NEAR(c.g, want.g, 1e-6f);
    EXPECT_NEAR(c.b, want.b, 1e-6f);
}

// Every row starts from a new material at its defaults. In the glass row, specular is 0.5 times
// (1, 0.5, 0) and self-illumination is 2 times (0.5, 0.25, 0). Transparency is scaled by 0.9, and
// both refractive rows add the same extra requirement bit.
TEST(MtlViewport, AnswersForTheDefaultsARefractiveMaterialAndScriptedColoursAboveOne) {
    struct Case {
        const char* what;
        void (*setup)(IParamBlock2*);
        Answers want;
    };
    // clang-format off
    const Case cases[] = {
        {"defaults", [](IParamBlock2*) {},
         {Color(0.5f, 0.5f, 0.5f), Color(0, 0, 0), 1.0f, 0.95f, 0.0f, Color(0, 0, 0), 0x709}},
        {"refractive glass",
         [](IParamBlock2* pb) {
             pb->SetValue(mtl_levelRefract, 0, 0.8f);
             pb->SetValue(mtl_levelReflect, 0, 0.5f);
             pb->SetValue(mtl_colorReflect, 0, Color(1.0f, 0.5f, 0.0f));
             pb->SetValue(mtl_reflectGlossiness, 0, 0.0f);
             pb->SetValue(mtl_fresnelIor, 0, 999.0f);
             pb->SetValue(mtl_levelSelfIllum, 0, 2.0f);
             pb->SetValue(mtl_colorSelfIllum, 0, Color(0.5f, 0.25f, 0.0f));
         },
         // Shininess keeps its floor 0.01; fresnel 999 saturates at 1 and
         // the strength at 10 x max(0.05, 0); 1 - 1 + 0.8 = 0.8 transparent.
         {Color(0.5f, 0.5f, 0.5f), Color(0.5f, 0.25f, 0.0f), 0.01f, 0.5f, 0.8f * 0.9f, Color(1.0f, 0.5f, 0.0f),
          0x709 | 0x800000}},
        {"colours above one from a script",
         [](IParamBlock2* pb) {
             // A refraction colour of 50 is capped, so transparency stops at 0.99 times 0.9, which
             // is 0.891.
             pb->SetValue(mtl_colorRefract, 0, Color(50.0f, 50.0f, 50.0f));
             pb->SetValue(mtl_levelRefract, 0, 1.0f);
         },
         {Color(0.5f, 0.5f, 0.5f), Color(0, 0, 0), 1.0f, 0.95f, 0.99f * 0.9f, Color(0, 0, 0), 0x709 | 0x800000}},
        {"opacity above one",
         [](IParamBlock2* pb) { pb->SetValue(mtl_colorOpacity, 0, Color(40.0f, 40.0f, 40.0f)); },
         {Color(0.5f, 0.5f, 0.5f), Color(0, 0, 0), 1.0f, 0.95f, 0.0f, Color(0, 0, 0), 0x709}},
        {"negative self-illumination multiplier",
         [](IParamBlock2* pb) { pb->SetValue(mtl_levelSelfIllum, 0, -3.0f); },
         {Color(0.5f, 0.5f, 0.5f), Color(0, 0, 0), 1.0f, 0.95f, 0.0f, Color(0, 0, 0), 0x709}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefHolder hold(newMtl());
        auto* m = static_cast<Mtl*>(hold.Get());
        c.setup(m->pblock);
        const Answers a = answersOf(*m);
        expectColor(a.diffuse, c.want.diffuse);
        expectColor(a.specular, c.want.specular);
        EXPECT_NEAR(a.shininess, c.want.shininess, 1e-6f);
        EXPECT_NEAR(a.shinStr, c.want.shinStr, 1e-6f);
        EXPECT_NEAR(a.xparency, c.want.xparency, 1e-6f);
        EXPECT_GE(a.xparency, 0.0f);
        // In every row transparency stays between 0 and 0.891.
        EXPECT_LE(a.xparency, 0.99f * 0.9f + 1e-7f);
        expectColor(a.selfIllum, c.want.selfIllum);
        // GetSelfIllum is the mean of the self-illumination colour: for (1, 0.5, 0) that is 0.5.
        EXPECT_NEAR(m->GetSelfIllum(), average(c.want.selfIllum), 1e-6f);
        EXPECT_EQ(a.local, c.want.local);
        expectColor(m->GetAmbient(), Color(0, 0, 0));
        EXPECT_TRUE(m->GetSelfIllumColorOn());
        EXPECT_FLOAT_EQ(m->WireSize(), 1.0f);
    }
}

// The viewport getters read time 0: the key at 4800 sets the diffuse level to 0, yet GetDiffuse at
// current time 4800 still gives 0.5.
TEST(MtlViewport, AnswersReadTimeZeroWhateverTheCurrentTime) {
    RefHolder hold(newMtl());
    auto* m = static_cast<Mtl*>(hold.Get());
    AnimateOn();
    m->pblock->SetValue(mtl_levelDiffuse, 4800, 0.0f);
    AnimateOff();
    GetCOREInterface()->SetTime(4800);
    expectColor(m->GetDiffuse(), Color(0.5f, 0.5f, 0.5f));
    // This test is not a SceneTest, so the host's current time is put back by hand.
    GetCOREInterface()->SetTime(0);
}

// Each of the three setters with no matching parameter logs one debug line and leaves the material
// unchanged, while SetDiffuse writes mtl_colorDiffuse.
TEST(MtlViewport, ColoursItDoesNotHaveAreIgnoredWithADebugLineAndDiffuseIsSet) {
    RefHolder hold(newMtl());
    auto* m = static_cast<Mtl*>(hold.Get());
    DebugLog::startCapture();
    EXPECT_NO_THROW(m->SetAmbient(Color(1, 0, 0), 0));
    EXPECT_NO_THROW(m->SetSpecular(Color(1, 0, 0), 0));
    EXPECT_NO_THROW(m->SetShininess(0.3f, 0));
    const auto lines = DebugLog::lines();
    DebugLog::stopCapture();
    EXPECT_EQ(lines.size(), 3u);
    expectColor(m->GetSpecular(), Color(0, 0, 0));
    EXPECT_FLOAT_EQ(m->GetShininess(), 1.0f);
    m->SetDiffuse(Color(0.2f, 0.4f, 0.6f), 0);
    expectColor(m->pblock->GetColor(mtl_colorDiffuse), Color(0.2f, 0.4f, 0.6f));
}

TEST(MtlRequirements, CachedUntilUpdateOrAChangeThatMatters) {
    RefHolder hold(newMtl());
    auto* m = static_cast<Mtl*>(hold.Get());
    EXPECT_FALSE(m->requirementsCached());
    // The first call computes the flags and caches them.
    EXPECT_EQ(m->Requirements(0), 0x709u);
    EXPECT_TRUE(m->requirementsCached());

    // A map below adds its needs; assigning it is a change with parts set.
    m->SetSubTexmap(0, new UvMap());
    // Assigning a submap drops the cache, so the next call merges in the map's UV need.
    EXPECT_FALSE(m->requirementsCached());
    EXPECT_EQ(m->Requirements(3), 0x709u | MTLREQ_UV);
    EXPECT_TRUE(m->requirementsCached());

    // A change message without parts keeps the cache; the structural ones drop it.
    PartID none = 0;
    // A plain change with no parts set keeps the cache.
    m->NotifyRefChanged(FOREVER, nullptr, none, REFMSG_CHANGE, TRUE);
    EXPECT_TRUE(m->requirementsCached());
    for (RefMessage msg : {32u, 258u, 259u, 260u, 273u}) {
        SCOPED_TRACE(msg);
        // The cache is filled again before each message, so each message is shown to drop it on
        // its own.
        m->Requirements(0);
        PartID part = 0;
        EXPECT_EQ(m->NotifyRefChanged(FOREVER, nullptr, part, msg, TRUE), REF_SUCCEED);
        EXPECT_FALSE(m->requirementsCached());
    }
    m->Requirements(0);
    Interval valid = FOREVER;
    m->Update(0, valid);
    // Update drops the cache as well.
    EXPECT_FALSE(m->requirementsCached());

    // A cached answer is what Requirements gives until then, even when
    // the parameter it came from changed without notice.
    m->Requirements(0);
    // Writing the slot entry directly sends no notice, so the cached flags still lack the
    // transparency bit until Update drops them.
    m->pblock->GetSlotForLoad(mtl_levelRefract)->entries[0].value.f = 1.0f;
    EXPECT_EQ(m->Requirements(0) & MTLREQ_TRANSP_IN_VP, 0u);
    m->Update(0, valid);
    EXPECT_NE(m->Requirements(0) & MTLREQ_TRANSP_IN_VP, 0u);
}

// Slot 0 is empty, slot 1 is filled and on, and slot 2 is filled with its check box off, which
// shows "m" and reports off. Slots 15 and 16 are environment slots; 20, 21, 22 and -1 have no
// name.
TEST(MtlSlots, StatesTextsNamesAndKinds) {
    RefHolder hold(newMtl());
    auto* m = static_cast<Mtl*>(hold.Get());
    m->SetSubTexmap(1, newColorMap());
    m->SetSubTexmap(2, newColorMap());
    m->pblock->SetValue(163, 0, FALSE);  // the glossiness slot's check box
    m->pblock->SetValue(161, 0, FALSE);  // an empty slot's check box
    // clang-format off
    const struct {
        int slot;
        Mtl::SlotState state;
        const char16_t* text;
        bool on;
        const char16_t* name;
        int kind;
    } cases[] = {
        {0, Mtl::SLOT_EMPTY, u" ", false, u"Diffuse color", MAPSLOT_TEXTURE},
        {1, Mtl::SLOT_ENABLED, u"M", true, u"Refl. color", MAPSLOT_TEXTURE},
        {2, Mtl::SLOT_DISABLED, u"m", false, u"Refl. gloss.", MAPSLOT_TEXTURE},
        {15, Mtl::SLOT_EMPTY, u" ", false, u"Refl. env.", MAPSLOT_ENVIRON},
        {16, Mtl::SLOT_EMPTY, u" ", false, u"Refr. env.", MAPSLOT_ENVIRON},
        {19, Mtl::SLOT_EMPTY, u" ", false, u"Round edges r.", MAPSLOT_TEXTURE},
        {20, Mtl::SLOT_EMPTY, u" ", false, u"", MAPSLOT_TEXTURE},
        {21, Mtl::SLOT_EMPTY, u" ", false, u"", MAPSLOT_TEXTURE},
        {-1, Mtl::SLOT_EMPTY, u" ", false, u"", MAPSLOT_TEXTURE},
        {22, Mtl::SLOT_EMPTY, u" ", false, u"", MAPSLOT_TEXTURE},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(m->slotState(c.slot), c.state);
        EXPECT_EQ(MSTR(Mtl::slotText(m->slotState(c.slot))), c.text);
        EXPECT_EQ(m->SubTexmapOn(c.slot) != 0, c.on);
        EXPECT_EQ(m->GetSubTexmapSlotName(c.slot), c.name);
        EXPECT_EQ(m->GetSubTexmapTVName(c.slot), c.name);
        EXPECT_EQ(m->MapSlotType(c.slot), c.kind);
    }
    // Slots without a parameter take nothing.
    ColorTex* spare = newColorMap();
    RefHolder keep(spare);
    // Slot 20 has no parameter, so the map is not taken and stays owned by keep; NumSubTexmaps
    // still counts 22 slots.
    m->SetSubTexmap(20, spare);
    EXPECT_EQ(m->GetSubTexmap(20), nullptr);
    EXPECT_EQ(m->NumSubTexmaps(), 22);
}

// ---------------------------------------------------------------------------
// Older scenes

class MtlPostLoadTest : public mtl_test::SceneTest {};

TEST_F(MtlPostLoadTest, EachStoredVersionEntersTheCascadeAtItsStepAndNewerOnesAreLeftAlone) {
    // The stored version picks the first conversion step, and every later step runs too. Step 1
    // divides the absorption distance (parameter 188) by ln 2 at every key, for example 10 to
    // 14.427, and sets mtl_legacyA7. Step 3 turns on the empty diffuse slot's check box but not
    // the filled reflection slot's. Step 4 sets the water-level switch and maps bsdf 1 to 3. Step
    // 5 sets both legacy switches. Versions from 1983716 on are left alone.
    const float LN2 = static_cast<float>(std::log(2.0));
    // clang-format off
    const struct {
        int version;
        int firstStep;  // 0: none
    } cases[] = {
        {1983000, 1}, {1983711, 1}, {1983712, 2}, {1983713, 3}, {1983714, 4},
        {1983715, 5}, {1983716, 0}, {1983717, 0}, {2100000, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        ip_->ResetScene();
        Mtl* m = newMtl();
        IParamBlock2* pb = m->pblock;
        // Absorption distance animated: 10 at 0, 20 at one second.
        AnimateOn();
        pb->SetValue(188, 0, 10.0f);
        pb->SetValue(188, 4800, 20.0f);
        AnimateOff();
        pb->SetValue(mtl_removedVisibleInMasks, 0, TRUE);
        pb->SetValue(161, 0, FALSE);  // diffuse: empty slot, check box off
        pb->SetValue(142, 0, static_cast<ReferenceTarget*>(newColorMap()));
        pb->SetValue(162, 0, FALSE);  // reflection: filled slot, check box off
        pb->SetValue(mtl_bsdf, 0, 1);

        // Passing the block's desc and a version makes the file look as if that block version
        // wrote it.
        Mtl* loaded = roundTrip(m, pb->GetDesc(), c.version);
        ASSERT_NE(loaded, nullptr);
        // A null pendingPostLoad shows that the load-time conversion has run and let go of its
        // state.
        EXPECT_EQ(loaded->pendingPostLoad, nullptr);
        IParamBlock2* lb = loaded->pblock;
        auto runs = [&](int step) { return c.firstStep != 0 && c.firstStep <= step; };
        const float scale = runs(1) ? 1.0f / LN2 : 1.0f;
        EXPECT_NEAR(lb->GetFloat(188, 0), 10.0f * scale, 1e-4f);
        EXPECT_NEAR(lb->GetFloat(188, 4800), 20.0f * scale, 1e-4f);
        EXPECT_EQ(lb->GetInt(mtl_legacyA7), runs(1) ? 1 : 0);
        EXPECT_EQ(lb->GetInt(mtl_visibleInMasks), runs(2) ? 0 : 1);
        EXPECT_EQ(lb->GetInt(161), runs(3) ? 1 : 0);
        EXPECT_EQ(lb->GetInt(162), 0);  // a filled slot keeps its check box
        EXPECT_EQ(lb->GetInt(mtl_displacementWaterLevelOn), runs(4) ? 1 : 0);
        EXPECT_EQ(lb->GetInt(mtl_bsdf), runs(4) ? 3 : 1);
        EXPECT_EQ(lb->GetInt(mtl_legacyBrdfNormalization), runs(5) ? 1 : 0);
        EXPECT_EQ(lb->GetInt(mtl_legacyMode), runs(5) ? 1 : 0);
    }
    // 10 / ln 2 as the documented value.
    EXPECT_NEAR(10.0f / LN2, 14.427f, 1e-3f);
}

// An animated bsdf with a key outside its values comes back as the default 3 with no keys at all;
// an alphaMode of -5 comes back as 0.
TEST_F(MtlPostLoadTest, ChoicesOutsideTheirValuesComeBackAsDefaults) {
    Mtl* m = newMtl();
    AnimateOn();
    m->pblock->SetValue(mtl_bsdf, 0, 2);
    m->pblock->SetValue(mtl_bsdf, 4800, 7);
    AnimateOff();
    m->pblock->SetValue(mtl_alphaMode, 0, -5);
    Mtl* loaded = roundTrip(m);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->pblock->GetInt(mtl_bsdf, 4800), 3);
    EXPECT_EQ(loaded->pblock->NumKeys(mtl_bsdf), 0);
    EXPECT_EQ(loaded->pblock->GetInt(mtl_alphaMode), 0);
}

// ---------------------------------------------------------------------------
// The editor

class MtlEditorTest : public ::testing::Test {
protected:
    // The variable is cleared so the developer controls start hidden; TearDown clears it again so
    // a setting cannot reach later tests.
    void SetUp() override {
        ::unsetenv("NIMBAL_DEVELOPMENT");
        hold_.Reset(newMtl());
        mtl_ = static_cast<Mtl*>(hold_.Get());
    }
    void TearDown() override {
        if (dlg_) dlg_->DeleteThis();
        ::unsetenv("NIMBAL_DEVELOPMENT");
        // The drop test sets the browser selection, and that is host state shared across tests.
        GetCOREInterface()->ClearMtlBrowserSelection();
    }
    void open() { dlg_ = mtl_->CreateParamDlg(&editor_, nullptr); }
    // Gives null when no rollout has that id, and control would then dereference it.
    IParamMap2* rollout(MapID id) {
        for (int i = 0; i < dlg_->NumMaps(); ++i)
            if (dlg_->GetMap(i)->GetMapID() == id) return dlg_->GetMap(i);
        return nullptr;
    }
    HWND control(MapID map, int id) { return GetDlgItem(rollout(map)->GetHWnd(), id); }

    HostWindow editor_;
    RefHolder hold_;
    Mtl* mtl_ = nullptr;
    IAutoMParamDlg* dlg_ = nullptr;
};

// Small buttons of "Basic options" (diffuse, reflection) and "Advanced
// options" (self-illumination), as the template lays them out.
constexpr int DIFFUSE_BUTTON = 1004, REFLECT_BUTTON = 1008, SELFILLUM_BUTTON = 1104;

TEST_F(MtlEditorTest, SmallButtonsShowTheirSlotsAndFollowTheMapsRollout) {
    mtl_->SetSubTexmap(1, newColorMap());
    open();
    ASSERT_NE(dlg_, nullptr);
    // The dialog has four rollouts. Buttons 0 and 12 exist while 13 does not, and once the dialog
    // is closed every entry is null again.
    EXPECT_EQ(dlg_->NumMaps(), 4);
    EXPECT_EQ(GetWindowText(control(MTL_MAP_BASIC, DIFFUSE_BUTTON)), u" ");
    EXPECT_EQ(GetWindowText(control(MTL_MAP_BASIC, REFLECT_BUTTON)), u"M");
    ASSERT_NE(mtl_->buttons[0], nullptr);
    ASSERT_NE(mtl_->buttons[12], nullptr);
    EXPECT_EQ(mtl_->buttons[13], nullptr);  // bump has no small button

    // The "Maps" rollout's check box and map button drive the same slot.
    mtl_->pblock->SetValue(162, 0, FALSE);
    EXPECT_EQ(GetWindowText(control(MTL_MAP_BASIC, REFLECT_BUTTON)), u"m");
    mtl_->pblock->SetValue(158, 0, static_cast<ReferenceTarget*>(newColorMap()));
    EXPECT_EQ(GetWindowText(control(MTL_MAP_ADVANCED, SELFILLUM_BUTTON)), u"M");
    mtl_->pblock->SetValue(142, 0, static_cast<ReferenceTarget*>(nullptr));
    EXPECT_EQ(GetWindowText(control(MTL_MAP_BASIC, REFLECT_BUTTON)), u" ");

    // Closing the editor lets go of every button.
    dlg_->DeleteThis();
    dlg_ = nullptr;
    for (ICustButton* b : mtl_->buttons) EXPECT_EQ(b, nullptr);
}

TEST_F(MtlEditorTest, AButtonPressAsksTheEditorToOpenItsSubMap) {
    open();
    // A click posts message 17410 to the editor, with the slot index in wParam (12 for
    // self-illumination, 1 for reflection) and the material in lParam.
    rollout(MTL_MAP_ADVANCED)->Send(WM_COMMAND, MAKEWPARAM(SELFILLUM_BUTTON, BN_CLICKED));
    rollout(MTL_MAP_BASIC)->Send(WM_COMMAND, MAKEWPARAM(REFLECT_BUTTON, BN_CLICKED));
    ASSERT_EQ(editor_.posted.size(), 2u);
    EXPECT_EQ(editor_.posted[0].msg, 17410u);
    EXPECT_EQ(editor_.posted[0].wParam, 12u);
    EXPECT_EQ(editor_.posted[0].lParam, reinterpret_cast<LPARAM>(static_cast<::Mtl*>(mtl_)));
    EXPECT_EQ(editor_.posted[1].wParam, 1u);
}

TEST_F(MtlEditorTest, MapsDropOnSmallButtonsAndMaterialsAreRefused) {
    open();
    HWND diffuse = control(MTL_MAP_BASIC, DIFFUSE_BUTTON);
    RefHolder other(newMtl());
    // A material is refused whichever class id it is dropped as, and the diffuse slot stays empty.
    EXPECT_FALSE(UserDropOn(diffuse, other.Get(), MATERIAL_CLASS_ID));
    // A material named as a map is refused all the same.
    EXPECT_FALSE(UserDropOn(diffuse, other.Get(), TEXMAP_CLASS_ID));
    EXPECT_EQ(mtl_->GetSubTexmap(0), nullptr);

    ColorTex* map = newColorMap();
    RefHolder keep(map);
    GetCOREInterface()->SetMtlBrowserSelection(map);
    // A map is taken into the slot; the browser selection is cleared, and the button then shows
    // "M".
    EXPECT_TRUE(UserDropOn(diffuse, map, TEXMAP_CLASS_ID));
    EXPECT_EQ(mtl_->GetSubTexmap(0), map);
    EXPECT_EQ(GetCOREInterface()->GetMtlBrowserSelection(), nullptr);
    EXPECT_EQ(GetWindowText(diffuse), u"M");
    // Dragging from the button offers the slot's map.
    EXPECT_EQ(diffuse->dadMgr->GetInstance(diffuse, POINT{}, TEXMAP_CLASS_ID), map);
}

// The water level follows its check box, thin and caustics each disable the other when on, and
// legacy mode is enabled only with legacy BRDF normalisation.
TEST_F(MtlEditorTest, EnableRules) {
    open();
    IParamMap2* basic = rollout(MTL_MAP_BASIC);
    IParamMap2* advanced = rollout(MTL_MAP_ADVANCED);
    EXPECT_FALSE(basic->IsEnabled(mtl_displacementWaterLevel));
    EXPECT_TRUE(basic->IsEnabled(mtl_thin));
    EXPECT_TRUE(basic->IsEnabled(mtl_caustics));
    EXPECT_FALSE(advanced->IsEnabled(mtl_legacyMode));

    IParamBlock2* pb = mtl_->pblock;
    pb->SetValue(mtl_displacementWaterLevelOn, 0, TRUE);
    pb->SetValue(mtl_caustics, 0, TRUE);
    EXPECT_TRUE(basic->IsEnabled(mtl_displacementWaterLevel));
    EXPECT_FALSE(basic->IsEnabled(mtl_thin));
    EXPECT_TRUE(basic->IsEnabled(mtl_caustics));
    pb->SetValue(mtl_caustics, 0, FALSE);
    pb->SetValue(mtl_thin, 0, TRUE);
    EXPECT_TRUE(basic->IsEnabled(mtl_thin));
    EXPECT_FALSE(basic->IsEnabled(mtl_caustics));
    pb->SetValue(mtl_legacyBrdfNormalization, 0, TRUE);
    EXPECT_TRUE(advanced->IsEnabled(mtl_legacyMode));
}

TEST_F(MtlEditorTest, DeveloperControlsShowOnlyInADevelopmentInstallation) {
    for (bool development : {false, true}) {
        SCOPED_TRACE(development);
        if (development) ::setenv("NIMBAL_DEVELOPMENT", "1", 1);
        // The dialog is rebuilt on each pass because the variable is read when the dialog is
        // opened; controls 1058, 1387 and 1703 show only when it is set.
        if (dlg_) dlg_->DeleteThis();
        open();
        EXPECT_EQ(IsWindowVisible(control(MTL_MAP_ADVANCED, 1058)) != 0, development);
        EXPECT_EQ(IsWindowVisible(control(MTL_MAP_ADVANCED, 1387)) != 0, development);
        EXPECT_EQ(IsWindowVisible(control(MTL_MAP_VOLUME, 1703)) != 0, development);
    }
}

// ---------------------------------------------------------------------------
// The template's host calls, for the material as for every map

TEST(MtlTemplate, ResetValidityAndDialogWorkForEveryMaterial) {
    RefHolder hold(newMtl());
    auto* m = static_cast<Mtl*>(hold.Get());
    m->pblock->SetValue(mtl_levelDiffuse, 0, 0.25f);
    // Reset puts the diffuse level back to its default of 1.
    m->Reset();
    EXPECT_FLOAT_EQ(m->pblock->GetFloat(mtl_levelDiffuse), 1.0f);

    EXPECT_TRUE(m->Validity(0).IsInfinite());
    AnimateOn();
    m->pblock->SetValue(mtl_levelDiffuse, 4800, 0.5f);
    AnimateOff();
    // Without keys validity is infinite; a key at 4800 narrows it at 2400 to that single instant.
    EXPECT_EQ(m->Validity(2400), Interval(2400, 2400));

    const int restores = mtlClassDesc()->RolloutRestores();
    HostWindow editor;
    IAutoMParamDlg* dlg = m->CreateParamDlg(&editor, nullptr);
    ASSERT_NE(dlg, nullptr);
    // Opening the dialog raises the class's rollout-restore count by exactly 2.
    EXPECT_EQ(mtlClassDesc()->RolloutRestores(), restores + 2);
    dlg->DeleteThis();
}

}  // namespace
}  // namespace Nimbal
