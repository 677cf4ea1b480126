// The host's free camera: what a viewport draws of it (body, cone to its
// target distance at the render aspect) and what a scene file keeps of it.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/Camera.h"
#include "host/Max.h"
#include "support/TempDir.h"

namespace {

class SimpleCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        ip = GetCOREInterface();
        ip->ResetScene();
        camera = new SimpleCamera();
        node = ip->CreateObjectNode(camera, u"Camera");
    }
    void TearDown() override {
        ip->SetRendWidth(640);
        ip->SetRendHeight(480);
        ip->ResetScene();
    }
    // The farthest corner drawn, in the camera's space.
    Point3 FarCorner() {
        ViewExp view;
        camera->Display(0, node, &view, 0);
        Point3 far(0, 0, 0);
        for (const DrawRecord& r : view.getGW()->Records())
            for (const Point3& p : r.points)
                if (p.z < far.z) far = Point3(std::abs(p.x), std::abs(p.y), p.z);
        return far;
    }
    Interface* ip = nullptr;
    SimpleCamera* camera = nullptr;
    INode* node = nullptr;
};

TEST_F(SimpleCameraTest, ConeReachesTheTargetDistanceAtTheRenderAspect) {
    camera->SetFOV(0, HALFPI);
    camera->SetTDist(0, 200.0f);
    ip->SetRendWidth(640);
    ip->SetRendHeight(480);
    // Without its cone only the body shows, a tenth as deep.
    EXPECT_NEAR(FarCorner().z, -20.0f, 1e-4f);

    camera->SetConeState(TRUE);
    const Point3 far = FarCorner();
    EXPECT_NEAR(far.z, -200.0f, 1e-3f);
    EXPECT_NEAR(far.x, 200.0f, 1e-2f);  // tan(45°) · 200
    EXPECT_NEAR(far.y, 150.0f, 1e-2f);  // by the aspect 4:3

    ip->SetRendHeight(0);  // no height: square
    EXPECT_NEAR(FarCorner().y, 200.0f, 1e-2f);

    Box3 box;
    camera->GetLocalBoundBox(0, node, nullptr, box);
    EXPECT_NEAR(box.pmin.z, -200.0f, 1e-3f);
    EXPECT_NEAR(box.pmax.z, 0.0f, 1e-6f);
}

TEST_F(SimpleCameraTest, TargetDistanceIsKeptBySceneFilesAndRefusedWhenNoDistance) {
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        camera->SetTDist(0, bad);
        EXPECT_EQ(camera->GetTDist(0), 160.0f) << bad;
    }
    camera->SetTDist(0, 42.5f);
    camera->SetConeState(TRUE);
    nimbaltest::TempDir dir("camera");
    const MSTR path = FromUtf8(dir.file("camera.nsc"));
    std::string error;
    ASSERT_TRUE(ip->SaveToFile(path, error)) << error;
    ip->ResetScene();
    ASSERT_TRUE(ip->LoadFromFile(path, error)) << error;
    INode* loaded = ip->GetINodeByName(u"Camera");
    ASSERT_NE(loaded, nullptr);
    auto* back = dynamic_cast<GenCamera*>(loaded->GetObjectRef());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetTDist(0), 42.5f);
    EXPECT_TRUE(back->GetConeState());
}

}  // namespace
