// The scene utilities and the renderer-only maps saved and loaded as a scene:
// a fractal holding a tree of the maps, a camera with the modifier, a light
// casting Nimbal shadows; and a damaged fractal repaired after the load.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <string>

#include "AoTex/AoTex.h"
#include "DataTex/DataTex.h"
#include "FractalObject/FractalObject.h"
#include "WireTex/WireTex.h"
#include "camera-modifier/CameraMod.h"
#include "front-back-map/FrontBackTex.h"
#include "host/Max.h"
#include "ray-switch-map/RaySwitchTex.h"
#include "shadow-generator/Shadows.h"

namespace Nimbal {
namespace {

// Registers the class of every plugin used, so the load can create each saved object again by its
// class. The file name carries the process id so that parallel runs do not share a file.
class UtilitySceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (ClassDesc* cd :
             {aoTexClassDesc(), wireTexClassDesc(), dataTexClassDesc(), frontBackTexClassDesc(),
              raySwitchTexClassDesc(), fractalObjectClassDesc(), cameraModClassDesc(), shadowsClassDesc()})
            ClassDirectory::Get().AddClass(cd);
        ip_->ResetScene();
        path_ = (std::filesystem::temp_directory_path() / ("utility-scene-" + std::to_string(::getpid()) + ".nsc"))
                    .string();
    }
    void TearDown() override {
        ip_->ResetScene();
        // The saved file is removed after each test.
        std::remove(path_.c_str());
    }
    // Resets between save and load so that nothing from the live scene survives into the checks. A
    // failed ASSERT here returns only from this helper, and the test then goes on.
    void saveAndLoad() {
        std::string error;
        ASSERT_TRUE(ip_->SaveToFile(FromUtf8(path_), error)) << error;
        ip_->ResetScene();
        ASSERT_TRUE(ip_->LoadFromFile(FromUtf8(path_), error)) << error;
    }
    Interface* ip_ = GetCOREInterface();
    std::string path_;
};

TEST_F(UtilitySceneTest, EverythingComesBackAsItWasSaved) {
    auto* fractal = new FractalObject();
    ip_->CreateObjectNode(fractal, u"fractal");
    auto* ao = new AoTex();
    auto* wire = new WireTex();
    auto* frontBack = new FrontBackTex();
    auto* raySwitch = new RaySwitchTex();
    auto* data = new DataTex();
    // The maps form a tree under the fractal. The occluded branch is wire → data, and the
    // unoccluded branch is front/back with a ray switch on its back side.
    wire->pblock->SetValue(wiretex_baseMap, 0, data);
    frontBack->pblock->SetValue(frontback_backTexmap, 0, raySwitch);
    ao->pblock->SetValue(aotex_texmapOccluded, 0, wire);
    ao->pblock->SetValue(aotex_texmapUnoccluded, 0, frontBack);
    // Non-default values (-0.5, mode 13, power 5) show that the parameters themselves came back,
    // not just the objects.
    ao->pblock->SetValue(aotex_colorSpread, 0, -0.5f);
    data->pblock->SetValue(datatex_mode, 0, 13);
    fractal->pblock->SetValue(fractal_texmap, 0, ao);
    fractal->pblock->SetValue(fractal_mandelbulbFormulaPower, 0, 5);

    auto* camera = new SimpleCamera();
    camera->SetFOV(0, 1.0f);
    INode* cnode = ip_->CreateObjectNode(camera, u"camera");
    auto* mod = new CameraMod();
    cnode->AddModifier(mod);
    mod->pblock->SetValue(cameramod_overrideFocusDistance, 0, 42.0f);
    PB2Value excluded;
    excluded.r = cnode;
    // The exclude list points from the map to another node, a reference that must be rebound to
    // the loaded camera node.
    ao->pblock->Append(aotex_excludeList, 1, &excluded);

    auto* shadows = new Shadows();
    shadows->pblock->SetValue(shadows_samples, 0, 33);
    auto* light = new StdLight(DIR_LIGHT);
    light->SetShadowGenerator(shadows);
    ip_->CreateObjectNode(light, u"sun");

    saveAndLoad();

    // After the load every object is new, so each one is looked up by node name, and the
    // dynamic_cast checks that its class was restored.
    auto* f = dynamic_cast<FractalObject*>(ip_->GetINodeByName(u"fractal")->GetObjectRef());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pblock->GetInt(fractal_mandelbulbFormulaPower), 5);
    auto* a = dynamic_cast<AoTex*>(f->pblock->GetTexmap(fractal_texmap));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pblock->GetFloat(aotex_colorSpread), -0.5f);
    auto* w = dynamic_cast<WireTex*>(a->pblock->GetTexmap(aotex_texmapOccluded));
    ASSERT_NE(w, nullptr);
    auto* d = dynamic_cast<DataTex*>(w->pblock->GetTexmap(wiretex_baseMap));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->pblock->GetInt(datatex_mode), 13);
    auto* fb = dynamic_cast<FrontBackTex*>(a->pblock->GetTexmap(aotex_texmapUnoccluded));
    ASSERT_NE(fb, nullptr);
    EXPECT_NE(dynamic_cast<RaySwitchTex*>(fb->pblock->GetTexmap(frontback_backTexmap)), nullptr);
    INode* c = ip_->GetINodeByName(u"camera");
    ASSERT_NE(c, nullptr);
    // The exclude entry must be the very node found by name in the loaded scene.
    EXPECT_EQ(a->pblock->GetINode(aotex_excludeList, 0, 0), c);
    auto* cam = dynamic_cast<SimpleCamera*>(c->GetObjectRef());
    ASSERT_NE(cam, nullptr);
    EXPECT_FLOAT_EQ(cam->GetFOV(0), 1.0f);
    ASSERT_EQ(c->NumModifiers(), 1);
    auto* m = dynamic_cast<CameraMod*>(c->GetModifier(0));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->pblock->GetFloat(cameramod_overrideFocusDistance), 42.0f);
    auto* l = dynamic_cast<StdLight*>(ip_->GetINodeByName(u"sun")->GetObjectRef());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->Type(), DIR_LIGHT);
    auto* s = dynamic_cast<Shadows*>(l->GetShadowGenerator());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pblock->GetInt(shadows_samples), 33);
}

// An AO map that excludes the node whose fractal takes it as density would
// make the references a loop; the host refuses the link that closes it, in
// either order, and the scene still saves, loads and redraws.
TEST_F(UtilitySceneTest, AnAoMapExcludingTheFractalThatUsesItMakesNoLoop) {
    // The loop is run in both orders: the exclusion made before the map is linked, and after it.
    for (bool excludeFirst : {false, true}) {
        ip_->ResetScene();
        auto* fractal = new FractalObject();
        INode* node = ip_->CreateObjectNode(fractal, u"fractal");
        auto* ao = new AoTex();
        PB2Value excluded;
        excluded.r = node;
        if (excludeFirst) ao->pblock->Append(aotex_excludeList, 1, &excluded);
        fractal->pblock->SetValue(fractal_texmap, 0, ao);
        if (!excludeFirst) ao->pblock->Append(aotex_excludeList, 1, &excluded);
        // Exactly one of the two links may stand. Both together would close the loop, and neither
        // would mean the first was refused.
        const bool linked = fractal->pblock->GetTexmap(fractal_texmap) == ao;
        const bool listed =
            ao->pblock->Count(aotex_excludeList) > 0 && ao->pblock->GetINode(aotex_excludeList, 0, 0) == node;
        EXPECT_FALSE(linked && listed) << "excludeFirst " << excludeFirst;
        EXPECT_TRUE(linked || listed) << "the first link stands";

        // A change notification travels without coming back to itself.
        fractal->pblock->SetValue(fractal_mandelbulbFormulaPower, 0, 6);
        // Changing parameters on both sides and then drawing only has to return, which shows the
        // change messages do not circle back.
        ao->pblock->SetValue(aotex_colorSpread, 0, 0.25f);
        ViewExp vpt;
        vpt.getGW()->setWinSize(16, 12);
        fractal->Display(0, node, &vpt, 0);
        // A map the fractal refused belongs to nobody: its maker lets it go.
        if (!linked) ao->DeleteMe();
        // The scene must still save and load whichever link was kept.
        saveAndLoad();
        ASSERT_NE(ip_->GetINodeByName(u"fractal"), nullptr);
    }
}

TEST_F(UtilitySceneTest, DamagedFractalTypesAreRepairedAfterTheLoad) {
    auto* fractal = new FractalObject();
    ip_->CreateObjectNode(fractal, u"fractal");
    // Preview type 7 and fractal type 3 are outside their ranges, while -3 is a valid resolution.
    fractal->pblock->SetValue(fractal_previzType, 0, 7);
    fractal->pblock->SetValue(fractal_fractalType, 0, 3);
    fractal->pblock->SetValue(fractal_previzResolution, 0, -3);
    saveAndLoad();
    auto* f = dynamic_cast<FractalObject*>(ip_->GetINodeByName(u"fractal")->GetObjectRef());
    ASSERT_NE(f, nullptr);
    // The load runs the repair, putting the two types back to 0.
    EXPECT_EQ(f->pblock->GetInt(fractal_previzType), 0);
    EXPECT_EQ(f->pblock->GetInt(fractal_fractalType), 0);
    EXPECT_EQ(f->pblock->GetInt(fractal_previzResolution), -3) << "valid values stay";
    ViewExp view;
    f->Display(0, ip_->GetINodeByName(u"fractal"), &view, 0);
    // Repaired to type 0, the object draws the sphere as one mesh shape instead of throwing.
    EXPECT_EQ(view.getGW()->Count(DrawRecord::MeshShape), 1);
}

}  // namespace
}  // namespace Nimbal
