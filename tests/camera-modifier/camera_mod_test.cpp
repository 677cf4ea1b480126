// The camera modifier: channels and the edit notifications, the focus
// rectangle (its size, when it shows, hit test and box) and the rollout's
// enable rules with and without the renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "camera-modifier/CameraMod.h"
#include "core-interface/NimbalMax.h"
#include "host/Max.h"
#include "renderer/RendererPlugin.h"

namespace Nimbal {
namespace {

// Remembers the messages its target sends.
class Listener : public ReferenceMaker {
public:
    // Takes reference 0 on the target so its notifications arrive at NotifyRefChanged; the
    // destructor releases it with DeleteAllRefsFromMe before the listener goes away.
    explicit Listener(ReferenceTarget* t) { ReplaceReference(0, t); }
    ~Listener() override { DeleteAllRefsFromMe(); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return target_; }
    void SetReference(int, RefTargetHandle t) override { target_ = t; }
    // Records each message with its part and interval in three parallel vectors, index for index,
    // so a test can check the n-th notification's message, part and interval together; every
    // message is answered with REF_SUCCEED.
    RefResult NotifyRefChanged(const Interval& iv, RefTargetHandle, PartID& part, RefMessage msg, BOOL) override {
        messages.push_back(msg);
        parts.push_back(part);
        intervals.push_back(iv);
        return REF_SUCCEED;
    }
    std::vector<RefMessage> messages;
    std::vector<PartID> parts;
    std::vector<Interval> intervals;

private:
    RefTargetHandle target_ = nullptr;
};

class CameraModTest : public ::testing::Test {
protected:
    // Resets the scene and fixes the render size at 640 x 480 with a 90-degree field of view, the
    // numbers the focus rectangle expectations below are worked from; override focus is switched
    // on and the node selected, the state in which Display draws the plane.
    void SetUp() override {
        ip_ = GetCOREInterface();
        ip_->ResetScene();
        ip_->SetRendWidth(640);
        ip_->SetRendHeight(480);
        camera_ = new SimpleCamera();
        camera_->SetFOV(0, PI / 2.0f);
        node_ = ip_->CreateObjectNode(camera_, u"camera");
        mod_ = new CameraMod();
        node_->AddModifier(mod_);
        mod_->pblock->SetValue(cameramod_useOverrideFocus, 0, 1);
        node_->SetSelected(TRUE);
    }
    // Clears any renderer a test assigned, as RolloutEnableRules does, before resetting, so the
    // next test's rollout starts with no Nimbal renderer again.
    void TearDown() override {
        ip_->AssignCurRenderer(nullptr);
        ip_->ResetScene();
    }
    Interface* ip_ = nullptr;
    SimpleCamera* camera_ = nullptr;
    INode* node_ = nullptr;
    CameraMod* mod_ = nullptr;
};

TEST_F(CameraModTest, ClassFactsAndEditNotifications) {
    EXPECT_EQ(mod_->ChannelsUsed(), 0x800037FFu);
    EXPECT_EQ(mod_->ChannelsChanged(), 51u);
    EXPECT_EQ(mod_->InputType(), defObjectClassID);
    EXPECT_EQ(std::u16string(mod_->GetObjectName()), u"NimbalCameraMod");
    EXPECT_NE(REFMSG_BEGIN_EDIT, REFMSG_NODE_NAMECHANGE);

    Listener listener(mod_);
    // Editing starts at time 960 so the interval of the first notification can be checked as the
    // single instant 960; the time goes back to 0 for the checks that follow.
    ip_->SetTime(960);
    mod_->BeginEditParams(ip_, 0, nullptr);
    mod_->EndEditParams(ip_, 0, nullptr);
    ip_->SetTime(0);
    // At least two messages must exist before indexing; only the first and the last are pinned, so
    // other messages in between are allowed.
    ASSERT_GE(listener.messages.size(), 2u);
    EXPECT_EQ(listener.messages[0], REFMSG_BEGIN_EDIT);
    EXPECT_EQ(listener.messages.back(), REFMSG_END_EDIT);
    EXPECT_EQ(listener.parts[0], CameraMod::ALL_CHANNELS);
    EXPECT_EQ(listener.intervals[0], Interval(960, 960));

    // The object passes through.
    ObjectState os(camera_);
    ModContext mc;
    // ModifyObject with an empty ModContext must leave os.obj on the very same camera: the
    // modifier changes nothing in what passes up the stack.
    mod_->ModifyObject(0, mc, &os, node_);
    EXPECT_EQ(os.obj, camera_);
}

TEST_F(CameraModTest, FocusRectangleIsTheFrustumCutAtTheFocusDistance) {
    // focusRectangle fills four corners in the camera's local frame at the focus distance d = 100:
    // tan(45 degrees) = 1 gives a half-width of 100, the half-height is 100 * 480 / 640 = 75, and
    // all corners lie at z = -d; c[0] is the (+x, +y) corner and c[2] the opposite one.
    Point3 c[4];
    ASSERT_TRUE(mod_->focusRectangle(0, node_, c));
    // 640 x 480 at 90 degrees, d = 100: half-extents 100 x 75.
    EXPECT_NEAR(c[0].x, 100.0f, 1e-3f);
    EXPECT_NEAR(c[0].y, 75.0f, 1e-3f);
    EXPECT_EQ(c[0].z, -100.0f);
    EXPECT_NEAR(c[2].x, -100.0f, 1e-3f);
    EXPECT_NEAR(c[2].y, -75.0f, 1e-3f);

    // With a render height of 0 the aspect is taken as 1, so the half-height equals the half-width
    // of 100.
    ip_->SetRendHeight(0);
    ASSERT_TRUE(mod_->focusRectangle(0, node_, c));
    EXPECT_NEAR(c[0].y, 100.0f, 1e-3f) << "a render height of 0 is square";

    ViewExp vpt;
    ip_->SetRendHeight(480);
    // Moving the node to x = 10 shows that the polyline carries the node transform in its record
    // rather than in its corners: a closed blue outline of four points whose tm has the
    // translation (10, 0, 0).
    node_->SetNodeTM(0, TransMatrix(Point3(10.0f, 0.0f, 0.0f)));
    mod_->Display(0, node_, &vpt, 0, nullptr);
    GraphicsWindow* gw = vpt.getGW();
    ASSERT_EQ(gw->Count(DrawRecord::Polyline), 1);
    const DrawRecord& r = gw->Records()[0];
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.color, Point3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(r.points.size(), 4u);
    EXPECT_EQ(r.tm.GetTrans(), Point3(10.0f, 0.0f, 0.0f));

    Box3 box;
    // The world box is the local rectangle moved by the node: x from -100 + 10 = -90 to 100 + 10 =
    // 110, y up to 75, and z down to the plane at -100.
    mod_->GetWorldBoundBox(0, node_, &vpt, box, nullptr);
    EXPECT_NEAR(box.pmin.x, -90.0f, 1e-3f);
    EXPECT_NEAR(box.pmax.x, 110.0f, 1e-3f);
    EXPECT_NEAR(box.pmax.y, 75.0f, 1e-3f);
    EXPECT_EQ(box.pmin.z, -100.0f);

    // The top view sees the rectangle's edge along y = 75 at window y = -75.
    IPoint2 onEdge{10, -75}, inside{10, 0};
    // Hit testing follows the outline, not the filled area: a point on the edge hits, while the
    // centre at window y = 0 does not.
    EXPECT_TRUE(mod_->HitTest(0, node_, HITTYPE_POINT, 0, 0, &onEdge, &vpt, nullptr));
    EXPECT_FALSE(mod_->HitTest(0, node_, HITTYPE_POINT, 0, 0, &inside, &vpt, nullptr));
}

TEST_F(CameraModTest, FocusPlaneShowsOnlyWhenItShould) {
    ViewExp vpt;
    GraphicsWindow* gw = vpt.getGW();
    // Clears the records before each Display so the count reflects that single call alone.
    auto drawn = [&] {
        gw->ClearRecords();
        mod_->Display(0, node_, &vpt, 0, nullptr);
        return gw->Count(DrawRecord::Polyline);
    };
    EXPECT_EQ(drawn(), 1);
    node_->SetSelected(FALSE);
    EXPECT_EQ(drawn(), 0) << "neither selected nor showing its cone";
    // Showing the cone brings the plane back without selection; turning off useOverrideFocus then
    // hides it anyway, so the override is required, while selection or cone is enough for the
    // rest.
    camera_->SetConeState(TRUE);
    EXPECT_EQ(drawn(), 1);
    mod_->pblock->SetValue(cameramod_useOverrideFocus, 0, 0);
    EXPECT_EQ(drawn(), 0);
    // The override is switched back on so that, in the case below, only the missing camera can
    // explain why nothing is drawn.
    mod_->pblock->SetValue(cameramod_useOverrideFocus, 0, 1);

    // On something that is no camera.
    INode* box = ip_->CreateObjectNode(new DummyObject(), u"box");
    // A second modifier on a selected DummyObject node, with override focus on, draws no polyline
    // and reports an empty box: without a camera there is no rectangle.
    auto* other = new CameraMod();
    box->AddModifier(other);
    box->SetSelected(TRUE);
    other->pblock->SetValue(cameramod_useOverrideFocus, 0, 1);
    gw->ClearRecords();
    other->Display(0, box, &vpt, 0, nullptr);
    EXPECT_EQ(gw->Count(DrawRecord::Polyline), 0);
    Box3 b;
    other->GetWorldBoundBox(0, box, &vpt, b, nullptr);
    EXPECT_TRUE(b.IsEmpty());
}

TEST_F(CameraModTest, RolloutEnableRules) {
    // The map is built from the block's first rollout; enable states are recomputed only when
    // WM_PAINT goes through CameraModDlgProc, so every change below is followed by paint() before
    // it is checked.
    IParamMap2* map = CreateRollupParamMap(mod_->pblock, mod_->pblock->GetDesc()->Rollouts()[0], cameraModClassDesc());
    ASSERT_NE(map, nullptr);
    IParamBlock2* pb = mod_->pblock;
    CameraModDlgProc proc;
    auto paint = [&] { proc.DlgProc(0, map, nullptr, WM_PAINT, 0, 0); };

    // Defaults: the type, cylinder height and tone-mapping controls are disabled, the focus
    // controls enabled, and with no Nimbal renderer assigned both iso and simpleExposure stay
    // enabled.
    paint();
    EXPECT_FALSE(map->IsEnabled(cameramod_typeOverride));
    EXPECT_FALSE(map->IsEnabled(cameramod_cylinderHeight));
    EXPECT_FALSE(map->IsEnabled(cameramod_contrast));
    EXPECT_TRUE(map->IsEnabled(cameramod_useOverrideFocus));
    EXPECT_TRUE(map->IsEnabled(cameramod_overrideFocusDistance));
    EXPECT_TRUE(map->IsEnabled(cameramod_iso)) << "another renderer: both exposures";
    EXPECT_TRUE(map->IsEnabled(cameramod_simpleExposure));

    pb->SetValue(cameramod_useTypeOverride, 0, 1);
    paint();
    EXPECT_TRUE(map->IsEnabled(cameramod_typeOverride));
    EXPECT_FALSE(map->IsEnabled(cameramod_cylinderHeight)) << "spherical has no height";
    // The default override type gives no cylinder height; only CAMERAMOD_CYLINDRICAL enables it.
    pb->SetValue(cameramod_typeOverride, 0, CAMERAMOD_CYLINDRICAL);
    paint();
    EXPECT_TRUE(map->IsEnabled(cameramod_cylinderHeight));

    pb->SetValue(cameramod_overrideToneMapping, 0, 1);
    paint();
    for (ParamID id : {cameramod_highlightCompression, cameramod_contrast, cameramod_whiteBalance, cameramod_colorTint})
        EXPECT_TRUE(map->IsEnabled(id));

    // Setting overrideDofOff disables both focus controls, whatever useOverrideFocus holds.
    pb->SetValue(cameramod_overrideDofOff, 0, 1);
    paint();
    EXPECT_FALSE(map->IsEnabled(cameramod_useOverrideFocus));
    EXPECT_FALSE(map->IsEnabled(cameramod_overrideFocusDistance));

    // The renderer's parameter 1077 chooses between the exposures.
    std::string error;
    // Loading the plug-in and making a production renderer gives nimbalMaxParamBlock a block;
    // PARAM_PHYSICAL_EXPOSURE then makes the two exposures exclusive: 1 enables iso alone, 0
    // simpleExposure alone.
    std::unique_ptr<PluginLibrary> plugin = loadRendererPlugin(error);
    ASSERT_NE(plugin, nullptr) << error;
    ASSERT_NE(makeProductionRenderer(ip_), nullptr);
    IParamBlock2* rpb = nimbalMaxParamBlock(ip_);
    ASSERT_NE(rpb, nullptr);
    rpb->SetValue(NimbalMax::PARAM_PHYSICAL_EXPOSURE, 0, 1);
    paint();
    EXPECT_TRUE(map->IsEnabled(cameramod_iso));
    EXPECT_FALSE(map->IsEnabled(cameramod_simpleExposure));
    rpb->SetValue(NimbalMax::PARAM_PHYSICAL_EXPOSURE, 0, 0);
    paint();
    EXPECT_FALSE(map->IsEnabled(cameramod_iso));
    EXPECT_TRUE(map->IsEnabled(cameramod_simpleExposure));
    DestroyParamMap2(map);
}

}  // namespace
}  // namespace Nimbal
