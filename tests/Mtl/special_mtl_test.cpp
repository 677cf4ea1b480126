// The light, portal, ray-switch, shadow-catcher and volume materials as the
// host's viewports, material editor and loader see them, and the host's
// refusal of a material inside its own chain.
#include <gtest/gtest.h>

#include <cmath>

#include "ColorTex/ColorTex.h"
#include "LightMtl/LightMtl.h"
#include "Mtl/Mtl.h"
#include "Mtl/mtl_fixture.h"
#include "PortalMtl/PortalMtl.h"
#include "RaySwitchMtl/RaySwitchMtl.h"
#include "ShadowCatcherMtl/ShadowCatcherMtl.h"
#include "VolumeMtl/VolumeMtl.h"
#include "core-interface/Debug.h"

namespace Nimbal {
namespace {

using mtl_test::create;

// Unlike Answers, this also holds GetSelfIllum and leaves out the requirement flags.
struct Viewport {
    Color diffuse, specular;
    float shininess, shinStr, xparency;
    Color selfIllum;
    float selfIllumAmount;
};

Viewport viewportOf(::Mtl& m) {
    return {m.GetDiffuse(),  m.GetSpecular(),       m.GetShininess(), m.GetShinStr(),
            m.GetXParency(), m.GetSelfIllumColor(), m.GetSelfIllum()};
}

void expectViewport(::Mtl& m, const Viewport& want) {
    const Viewport got = viewportOf(m);
    auto color = [](const Color& a, const Color& b) {
        EXPECT_NEAR(a.r, b.r, 1e-5f);
        EXPECT_NEAR(a.g, b.g, 1e-5f);
        EXPECT_NEAR(a.b, b.b, 1e-5f);
    };
    color(got.diffuse, want.diffuse);
    color(got.specular, want.specular);
    EXPECT_NEAR(got.shininess, want.shininess, 1e-5f);
    EXPECT_NEAR(got.shinStr, want.shinStr, 1e-5f);
    EXPECT_NEAR(got.xparency, want.xparency, 1e-5f);
    color(got.selfIllum, want.selfIllum);
    EXPECT_NEAR(got.selfIllumAmount, want.selfIllumAmount, 1e-5f);
}

const Color BLACK(0.0f, 0.0f, 0.0f), WHITE(1.0f, 1.0f, 1.0f), GREY(0.5f, 0.5f, 0.5f);

// The portal is black with half transparency and grey self-illumination. The strong shadow-catcher
// row gets strength min(999/16, 1) x 10 x max(0.05, 0) = 0.5, specular 0.5 times (1, 0.5, 0), and
// self-illumination from the backplate with amount (0.3 + 0.6 + 0.9) / 3 = 0.6. A volume shows its
// colours only once their distances are set; otherwise it stays white over black, with
// transparency 0.7 either way.
TEST(SpecialMtlViewport, PortalShadowCatcherAndVolumeTables) {
    const float third = 1.0f / 3.0f;
    struct Case {
        const char* what;
        ClassDesc* cd;
        void (*setup)(IParamBlock2*);
        Viewport want;
    };
    // clang-format off
    const Case cases[] = {
        {"portal", portalMtlClassDesc(), [](IParamBlock2*) {}, {BLACK, BLACK, 0.0f, 0.0f, 0.5f, GREY, 0.5f}},
        // min(1.52/16, 1) x 10 x 0.5 = 0.475
        {"new shadow catcher", shadowCatcherMtlClassDesc(), [](IParamBlock2*) {},
         {Color(third, third, third), BLACK, 0.5f, 0.475f, 0.0f, GREY, 0.5f}},
        {"shadow catcher, strong shadows and reflections", shadowCatcherMtlClassDesc(),
         [](IParamBlock2* pb) {
             pb->SetValue(shadowcatcher_shadowAmount, 0, 6.0f);
             pb->SetValue(shadowcatcher_reflectLevel, 0, 0.5f);
             pb->SetValue(shadowcatcher_colorReflect, 0, Color(1.0f, 0.5f, 0.0f));
             pb->SetValue(shadowcatcher_reflectIor, 0, 999.0f);
             pb->SetValue(shadowcatcher_reflectGlossiness, 0, 0.0f);
             pb->SetValue(shadowcatcher_backplateColor, 0, Color(0.3f, 0.6f, 0.9f));
         },
         {Color(2.0f, 2.0f, 2.0f), Color(0.5f, 0.25f, 0.0f), 0.01f, 0.5f, 0.0f, Color(0.3f, 0.6f, 0.9f), 0.6f}},
        {"new volume", volumeMtlClassDesc(), [](IParamBlock2*) {}, {WHITE, BLACK, 0.0f, 0.0f, 0.7f, BLACK, 1.0f}},
        {"absorbing and emitting volume", volumeMtlClassDesc(),
         [](IParamBlock2* pb) {
             pb->SetValue(volumemtl_absorptionDist, 0, 2.0f);
             pb->SetValue(volumemtl_absorptionColor, 0, Color(0.2f, 0.3f, 0.4f));
             pb->SetValue(volumemtl_emissionDist, 0, 1.0f);
             pb->SetValue(volumemtl_emissionColor, 0, Color(1.0f, 0.5f, 0.0f));
         },
         {Color(0.2f, 0.3f, 0.4f), BLACK, 0.0f, 0.0f, 0.7f, Color(1.0f, 0.5f, 0.0f), 1.0f}},
        {"colours kept but distances off", volumeMtlClassDesc(),
         [](IParamBlock2* pb) {
             pb->SetValue(volumemtl_absorptionColor, 0, Color(0.2f, 0.3f, 0.4f));
             pb->SetValue(volumemtl_emissionColor, 0, Color(1.0f, 0.5f, 0.0f));
         },
         {WHITE, BLACK, 0.0f, 0.0f, 0.7f, BLACK, 1.0f}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The object is created as a ReferenceTarget and cast to the host's ::Mtl, so one loop
        // serves every class.
        RefHolder hold(create<ReferenceTarget>(c.cd));
        auto* m = dynamic_cast<::Mtl*>(hold.Get());
        ASSERT_NE(m, nullptr);
        c.setup(m->GetParamBlock(0));
        expectViewport(*m, c.want);
        // Ambient is black for every material in the table.
        EXPECT_EQ(m->GetAmbient(), BLACK);
    }
}

// On each material the three setters write exactly three debug lines, and the first names the
// class and the missing parameter.
TEST(SpecialMtlViewport, BasicColourSettersAreIgnoredOnEveryMaterial) {
    for (ClassDesc* cd :
         {static_cast<ClassDesc*>(mtlClassDesc()), static_cast<ClassDesc*>(lightMtlClassDesc()),
          static_cast<ClassDesc*>(portalMtlClassDesc()), static_cast<ClassDesc*>(raySwitchMtlClassDesc()),
          static_cast<ClassDesc*>(shadowCatcherMtlClassDesc()), static_cast<ClassDesc*>(volumeMtlClassDesc())}) {
        SCOPED_TRACE(ToUtf8(cd->ClassName()));
        RefHolder hold(create<ReferenceTarget>(cd));
        auto* m = dynamic_cast<::Mtl*>(hold.Get());
        DebugLog::startCapture();
        EXPECT_NO_THROW(m->SetAmbient(WHITE, 0));
        EXPECT_NO_THROW(m->SetSpecular(WHITE, 0));
        EXPECT_NO_THROW(m->SetShininess(0.5f, 0));
        const auto lines = DebugLog::lines();
        DebugLog::stopCapture();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], ToUtf8(cd->ClassName()) + ": SetAmbient ignored, the material has no such parameter");
    }
}

// ---------------------------------------------------------------------------
// Ray switch

TEST(RaySwitchMtl, ViewportsShowTheGlobalIlluminationMaterialOrBlack) {
    RefHolder hold(create<RaySwitchMtl>(raySwitchMtlClassDesc()));
    auto* rs = static_cast<RaySwitchMtl*>(hold.Get());
    // An empty ray switch is black everywhere, with zero transparency.
    expectViewport(*rs, {BLACK, BLACK, 0.0f, 0.0f, 0.0f, BLACK, 0.0f});
    EXPECT_TRUE(rs->GetSelfIllumColorOn());

    // A reflection override alone changes nothing in viewports.
    rs->SetSubMtl(1, create<PortalMtl>(portalMtlClassDesc()));
    expectViewport(*rs, {BLACK, BLACK, 0.0f, 0.0f, 0.0f, BLACK, 0.0f});

    auto* gi = create<Mtl>(mtlClassDesc());
    gi->pblock->SetValue(mtl_levelRefract, 0, 0.5f);
    gi->pblock->SetValue(mtl_levelSelfIllum, 0, 1.0f);
    rs->SetSubMtl(0, gi);
    expectViewport(*rs, viewportOf(*gi));
    // The global-illumination material's refraction of 0.5 times 0.9 gives 0.45.
    EXPECT_NEAR(rs->GetXParency(), 0.45f, 1e-6f);
    EXPECT_EQ(rs->GetSubMtlSlotName(0), u"Global illumination");

    // Update reaches the sub-materials, and their keys narrow validity.
    gi->Requirements(0);
    ASSERT_TRUE(gi->requirementsCached());
    auto* glow = create<LightMtl>(lightMtlClassDesc());
    AnimateOn();
    glow->pblock->SetValue(lightmtl_intensity, 4800, 2.0f);
    AnimateOff();
    rs->SetSubMtl(3, glow);
    Interval valid = FOREVER;
    // glow's key at 4800 in slot 3 narrows the ray switch's validity at 2400 to that instant.
    rs->Update(2400, valid);
    EXPECT_FALSE(gi->requirementsCached());
    EXPECT_EQ(valid, Interval(2400, 2400));
    // The sub-materials' needs are the ray switch's.
    EXPECT_EQ(rs->Requirements(0), gi->Requirements(0));
}

TEST(RaySwitchMtl, TheHostRefusesAMaterialInsideItsOwnChain) {
    RefHolder hold(create<RaySwitchMtl>(raySwitchMtlClassDesc()));
    auto* outer = static_cast<RaySwitchMtl*>(hold.Get());
    auto* inner = create<RaySwitchMtl>(raySwitchMtlClassDesc());
    // outer's slot 0 holds inner.
    outer->SetSubMtl(0, inner);
    ASSERT_EQ(outer->GetSubMtl(0), inner);

    inner->SetSubMtl(0, outer);  // two steps round
    EXPECT_EQ(inner->GetSubMtl(0), nullptr);
    outer->SetSubMtl(2, outer);  // itself
    EXPECT_EQ(outer->GetSubMtl(2), nullptr);
    // Assigning through the block directly is refused as well, and so is the reference
    // replacement.
    EXPECT_FALSE(outer->pblock->SetValue(1603, 0, static_cast<ReferenceTarget*>(outer)));
    EXPECT_EQ(outer->ReplaceReference(0, inner), REF_FAIL);
    // Everything that walks the chain ends.
    EXPECT_EQ(outer->GetDiffuse(), BLACK);
    EXPECT_EQ(outer->Requirements(0), 0u);
    Interval valid = FOREVER;
    outer->Update(0, valid);

    // The same material twice, side by side, is no loop.
    outer->SetSubMtl(3, inner);
    EXPECT_EQ(outer->GetSubMtl(3), inner);
}

// ---------------------------------------------------------------------------
// Shadow catcher's rollout

TEST(ShadowCatcherMtl, OffscreenControlsFollowTheProjection) {
    RefHolder hold(create<ShadowCatcherMtl>(shadowCatcherMtlClassDesc()));
    auto* m = static_cast<ShadowCatcherMtl*>(hold.Get());
    HostWindow editor;
    IAutoMParamDlg* dlg = m->CreateParamDlg(&editor, nullptr);
    IParamMap2* map = dlg->GetMap(0);
    IParamBlock2* pb = m->pblock;
    // clang-format off
    const struct {
        int projection;
        bool useEnviro;
        bool offscreen, useEnviroEnabled;
    } cases[] = {
        {0, true, false, true}, {0, false, true, true}, {1, false, false, false},
        {1, true, false, false}, {2, false, false, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.projection * 10 + c.useEnviro);
        pb->SetValue(shadowcatcher_projectionMode, 0, c.projection);
        pb->SetValue(shadowcatcher_useEnviroOffscreen, 0, c.useEnviro ? TRUE : FALSE);
        EXPECT_EQ(map->IsEnabled(shadowcatcher_ofscreenMap) != 0, c.offscreen);
        EXPECT_EQ(map->IsEnabled(shadowcatcher_offscreenColor) != 0, c.offscreen);
        EXPECT_EQ(map->IsEnabled(shadowcatcher_useEnviroOffscreen) != 0, c.useEnviroEnabled);
        EXPECT_FALSE(map->IsEnabled(shadowcatcher_preserveAspectRatio));
    }
    dlg->DeleteThis();
}

// ---------------------------------------------------------------------------
// Saved scenes

class SpecialMtlSceneTest : public mtl_test::SceneTest {};

// Absorption distances from block versions up to 47345 are divided by ln 2, so 10 becomes about
// 14.427; versions from 47346 on are kept as saved.
TEST_F(SpecialMtlSceneTest, VolumeAbsorptionOfOlderBlocksIsConvertedNewerLeftAlone) {
    const float LN2 = static_cast<float>(std::log(2.0));
    // clang-format off
    const struct {
        int version;
        bool converted;
    } cases[] = {{0, true}, {47000, true}, {47345, true}, {47346, false}, {47347, false}, {90000, false}};
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // The scene is reset so roundTrip saves and searches only this pass's material.
        ip_->ResetScene();
        auto* m = create<VolumeMtl>(volumeMtlClassDesc());
        m->pblock->SetValue(volumemtl_absorptionDist, 0, 10.0f);
        VolumeMtl* loaded = roundTrip(m, m->pblock->GetDesc(), c.version);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->pendingPostLoad, nullptr);
        const float f = c.converted ? 1.0f / LN2 : 1.0f;
        EXPECT_NEAR(loaded->pblock->GetFloat(volumemtl_absorptionDist, 0), 10.0f * f, 1e-4f);
    }
}

TEST_F(SpecialMtlSceneTest, ShadowCatcherChoicesOutsideTheirItemsComeBackAsDefaults) {
    auto* m = create<ShadowCatcherMtl>(shadowCatcherMtlClassDesc());
    m->pblock->SetValue(shadowcatcher_alphaMode, 0, 3);  // "Always transparent" is kept
    m->pblock->SetValue(shadowcatcher_projectionMode, 0, 9);
    ShadowCatcherMtl* loaded = roundTrip(m);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->pblock->GetInt(shadowcatcher_alphaMode), 3);
    // An alpha mode of 3 is within its items and is kept; a projection of 9 falls back to 0.
    EXPECT_EQ(loaded->pblock->GetInt(shadowcatcher_projectionMode), 0);
}

// ---------------------------------------------------------------------------
// Light material

TEST(LightMtl, SelfIlluminationFollowsColourIntensityAndTexmap) {
    RefHolder hold(create<LightMtl>(lightMtlClassDesc()));
    auto* m = static_cast<LightMtl*>(hold.Get());
    IParamBlock2* pb = m->pblock;
    EXPECT_EQ(m->GetSelfIllumColor(), WHITE);
    EXPECT_FLOAT_EQ(m->GetSelfIllum(), 1.0f);
    EXPECT_EQ(pb->GetInt(lightmtl_emitLight), 1);

    pb->SetValue(lightmtl_color, 0, Color(1.0f, 0.5f, 0.0f));
    pb->SetValue(lightmtl_intensity, 0, 2.0f);
    // The self-illumination colour is colour times intensity, (1, 0.5, 0) times 2 = (2, 1, 0),
    // while the amount stays at 1.
    EXPECT_EQ(m->GetSelfIllumColor(), Color(2.0f, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(m->GetSelfIllum(), 1.0f);

    pb->SetValue(lightmtl_intensity, 0, -4.0f);
    // A negative intensity gives black in the viewport, but the parameter keeps its -4.
    EXPECT_EQ(m->GetSelfIllumColor(), BLACK);
    EXPECT_FLOAT_EQ(pb->GetFloat(lightmtl_intensity), -4.0f);

    pb->SetValue(lightmtl_intensity, 0, 1.0f);
    m->SetSubTexmap(0, create<ColorTex>(colorTexClassDesc()));
    // With a map in slot 0 and the texmap switch on, the viewport colour is black; switching it
    // off gives colour times intensity again.
    EXPECT_EQ(m->GetSelfIllumColor(), BLACK);
    pb->SetValue(lightmtl_texmapOn, 0, FALSE);
    EXPECT_EQ(m->GetSelfIllumColor(), Color(1.0f, 0.5f, 0.0f));
    EXPECT_EQ(m->GetSubTexmapSlotName(1), u"Opacity");

    // Update reaches the maps; the block's keys narrow validity.
    AnimateOn();
    pb->SetValue(lightmtl_intensity, 4800, 3.0f);
    AnimateOff();
    Interval valid = FOREVER;
    m->Update(2400, valid);
    EXPECT_EQ(valid, Interval(2400, 2400));
}

TEST(LightMtl, EmissionControlsFollowEmitLightAndTheButtonEditsTheList) {
    // This test is not a SceneTest, so the scene and the shared exclusion service are reset at
    // both ends by hand.
    GetCOREInterface()->ResetScene();
    ExclusionDialogService::Get().Clear();
    RefHolder hold(create<LightMtl>(lightMtlClassDesc()));
    auto* m = static_cast<LightMtl*>(hold.Get());
    IParamBlock2* pb = m->pblock;
    HostWindow editor;
    IAutoMParamDlg* dlg = m->CreateParamDlg(&editor, nullptr);
    IParamMap2* map = dlg->GetMap(0);
    ASSERT_NE(m->excludeButton, nullptr);
    pb->SetValue(lightmtl_directionality, 0, 0.7f);
    // The four emission controls and the exclude button follow emitLight, and disabling them
    // leaves directionality at 0.7.
    for (bool emits : {true, false, true}) {
        SCOPED_TRACE(emits);
        pb->SetValue(lightmtl_emitLight, 0, emits ? TRUE : FALSE);
        for (ParamID id : {lightmtl_occludeOther, lightmtl_twosidedEmission, lightmtl_shadowcatcherIlluminator,
                           lightmtl_directionality})
            EXPECT_EQ(map->IsEnabled(id) != 0, emits) << id;
        EXPECT_EQ(m->excludeButton->IsEnabled() != 0, emits);
        EXPECT_FLOAT_EQ(pb->GetFloat(lightmtl_directionality), 0.7f);
    }

    INode* lamp = GetCOREInterface()->CreateObjectNode(CreateNewTriObject(), u"lamp");
    ExclusionDialogService::Get().ScriptOk({lamp}, true);
    // The scripted dialog returns the lamp in include mode, so the list holds one node and the
    // mode is 1.
    map->Send(WM_COMMAND, MAKEWPARAM(m->excludeButton->GetHwnd()->id, BN_CLICKED));
    ASSERT_EQ(pb->Count(lightmtl_excludeList), 1);
    EXPECT_EQ(pb->GetINode(lightmtl_excludeList, 0, 0), lamp);
    EXPECT_EQ(pb->GetInt(lightmtl_excludeListIncludeMod), 1);

    // A node wearing this very material cannot be listed (the host refuses
    // the loop); the others are kept, without an empty entry.
    INode* lit = GetCOREInterface()->CreateObjectNode(CreateNewTriObject(), u"lit");
    lit->SetMtl(m);
    ExclusionDialogService::Get().ScriptOk({lamp, lit}, false);
    // The node wearing this material is dropped from the list, while the lamp stays as the only
    // entry and the mode becomes 0.
    map->Send(WM_COMMAND, MAKEWPARAM(m->excludeButton->GetHwnd()->id, BN_CLICKED));
    ASSERT_EQ(pb->Count(lightmtl_excludeList), 1);
    EXPECT_EQ(pb->GetINode(lightmtl_excludeList, 0, 0), lamp);
    EXPECT_EQ(pb->GetInt(lightmtl_excludeListIncludeMod), 0);

    dlg->DeleteThis();
    // Closing the dialog clears excludeButton.
    EXPECT_EQ(m->excludeButton, nullptr);
    GetCOREInterface()->ResetScene();
    ExclusionDialogService::Get().Clear();
}

}  // namespace
}  // namespace Nimbal
