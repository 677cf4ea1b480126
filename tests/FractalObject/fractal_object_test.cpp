// The fractal object: the core's record from its parameters, the density
// map, the point cloud (seeded, cached), the full preview on worker threads
// (blocks, clipping, scaled nodes, thread counts), display, creation and the
// repair of damaged scenes.
#include <gtest/gtest.h>

#include <cmath>

#include "FractalObject/FractalObject.h"
#include "core-interface/Exception.h"
#include "host/Max.h"

namespace Nimbal {
namespace {

// A density map whose value depends only on the shading position it is given, so tests can see
// which positions the volume passes in.
class PositionProbe : public Texmap {
public:
    float EvalMono(ShadeContext& sc) override {
        const Point3 p = sc.P();
        // A ball of radius 0.5 around the origin.
        return Length(p) < 0.5f ? 1.0f : 0.0f;
    }
};

// A perspective viewport at (0, -4, 0) looking along +Y, Z up.
void lookAlongY(ViewExp& vpt, int width, int height, float distance = 4.0f) {
    // The rows are the camera's X, Y and Z axes and its position. Camera Y is world +Z (up),
    // camera Z is world -Y, so the view looks along world +Y from (0, -distance, 0).
    const Matrix3 camToWorld(Point3(1, 0, 0), Point3(0, 0, 1), Point3(0, -1, 0), Point3(0, -distance, 0));
    // The viewport takes the world-to-camera transform, hence the inverse.
    vpt.SetViewTM(Inverse(camToWorld));
    vpt.SetPerspView(true);
    vpt.SetFOV(0.8f);
    // The window size sets the pixel grid that the full preview traces.
    vpt.getGW()->setWinSize(width, height);
}

// Each object is placed in a node through the host. The scene reset in TearDown is the only
// cleanup; the fixture never deletes obj_ itself.
class FractalObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        obj_ = new FractalObject();
        node_ = GetCOREInterface()->CreateObjectNode(obj_, u"fractal");
    }
    void TearDown() override { GetCOREInterface()->ResetScene(); }

    // Builds the preview's view from the viewport's window size and the node's inverse object
    // transform. It must be rebuilt after the node transform changes.
    FractalPreviewView view(ViewExp& vpt) {
        FractalPreviewView v;
        v.width = vpt.getGW()->getWinSizeX();
        v.height = vpt.getGW()->getWinSizeY();
        v.viewport = &vpt;
        v.worldToObject = Inverse(node_->GetObjectTM(0));
        return v;
    }
    // Pixels with a negative shade are background, so the count covers only pixels whose ray hit
    // the fractal.
    int hits() const {
        int n = 0;
        for (const FractalPreviewPixel& p : obj_->previewPixels()) n += p.shade >= 0.0f;
        return n;
    }
    FractalObject* obj_ = nullptr;
    INode* node_ = nullptr;
};

TEST_F(FractalObjectTest, RecordFromTheParametersAndItsValidity) {
    Interval valid = FOREVER;
    VolumeFractalData d = obj_->fillVolumeData(0, valid);
    VolumeFractalData expected;
    // A record from default parameters equals a default-built record in every field except
    // precisionSteps.
    expected.precisionSteps = 1;  // the parameter's default, not the core's
    EXPECT_EQ(d, expected);
    EXPECT_EQ(valid, FOREVER);

    IParamBlock2* pb = obj_->pblock;
    // Each parameter is set to a value away from its default, so a wrong mapping between parameter
    // and record field shows up. Note the renamed fields, such as power from the formula power and
    // iterations from iterationSteps.
    pb->SetValue(fractal_fractalType, 0, 1);
    pb->SetValue(fractal_boxS, 0, -1.5f);
    pb->SetValue(fractal_boxR, 0, 0.25f);
    pb->SetValue(fractal_boxF, 0, 2.0f);
    pb->SetValue(fractal_mandelbulbFormulaPower, 0, 3);
    pb->SetValue(fractal_iterationSteps, 0, 20);
    pb->SetValue(fractal_raymarchingSteps, 0, 1000);
    pb->SetValue(fractal_cdgEpsilon, 0, 0.5f);
    pb->SetValue(fractal_valueAdaptivity, 0, 3.0f);
    pb->SetValue(fractal_precisionSteps, 0, 7);
    // The validity interval is reset before each fill, because fillVolumeData narrows the interval
    // it is given.
    valid = FOREVER;
    d = obj_->fillVolumeData(0, valid);
    EXPECT_EQ(d.fractalType, 1);
    EXPECT_EQ(d.boxS, -1.5f);
    EXPECT_EQ(d.boxR, 0.25f);
    EXPECT_EQ(d.boxF, 2.0f);
    EXPECT_EQ(d.power, 3);
    EXPECT_EQ(d.iterations, 20);
    EXPECT_EQ(d.raymarchingSteps, 1000);
    EXPECT_EQ(d.epsilon, 0.5f);
    EXPECT_EQ(d.valueAdaptivity, 3.0f);
    EXPECT_EQ(d.precisionSteps, 7);
    EXPECT_EQ(d.densityMap, nullptr) << "type 2 without a map is an empty density";

    EXPECT_EQ(obj_->ObjectValidity(0), FOREVER);
}

TEST_F(FractalObjectTest, DensityMapIsEvaluatedAtVolumePositions) {
    obj_->pblock->SetValue(fractal_texmap, 0, new PositionProbe());
    // Type 2 makes the record carry the density map, which the previous test left null.
    obj_->pblock->SetValue(fractal_fractalType, 0, 2);
    Interval valid = FOREVER;
    const VolumeFractalData d = obj_->fillVolumeData(0, valid);
    ASSERT_NE(d.densityMap, nullptr);
    // (0.1, 0.2, 0) lies inside the probe's 0.5 ball and (0.9, 0, 0) lies outside, so the values 1
    // and 0 show that volume positions reach the map's sc.P() unchanged.
    EXPECT_EQ(d.densityMap->getValue(Pos(0.1f, 0.2f, 0.f)), 1.0f);
    EXPECT_EQ(d.densityMap->getValue(Pos(0.9f, 0.f, 0.f)), 0.0f);
    Pos hit;
    Dir normal;
    // A ray from x = -2 along +X first meets the ball's surface at x = -0.5, which the hit must
    // match within 0.02.
    ASSERT_TRUE(d.intersect(0.5f, Ray(Pos(-2.f, 0.f, 0.f), Dir::UNIT_X), hit, normal));
    EXPECT_NEAR(hit.x, -0.5f, 0.02f);
}

TEST_F(FractalObjectTest, PointCloudIsSeededAndRebuiltOnlyWhenItsInputsChange) {
    const Mesh& cloud = obj_->pointCloud(0);
    const int n = cloud.getNumVerts();
    EXPECT_GT(n, 0);
    // The cloud is cast from 1000 rays. Misses add no point, so the count lies strictly between 0
    // and 1000.
    EXPECT_LT(n, 1000) << "1000 rays, some of which miss";
    EXPECT_EQ(cloud.getNumFaces(), 0);
    // The cloud holds vertices only, and each x stays within the cube of half-size 1, with 1e-4 of
    // slack.
    for (int i = 0; i < n; ++i) EXPECT_LE(std::fabs(cloud.getVert(i).x), 1.0f + 1e-4f) << "inside the volume's cube";

    // The same seed gives the same cloud in another object.
    auto* other = new FractalObject();
    // A second object built from the same defaults must produce an identical cloud, vertex for
    // vertex and exactly equal, because the sampling is seeded.
    GetCOREInterface()->CreateObjectNode(other, u"other");
    const Mesh& again = other->pointCloud(0);
    ASSERT_EQ(again.getNumVerts(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(again.getVert(i), cloud.getVert(i));

    // pointCloudBuilds counts rebuilds, so each step below shows whether a change reached the
    // cache key.
    EXPECT_EQ(obj_->pointCloudBuilds(), 1);
    // Switching the preview type back and forth leaves the cloud's inputs alone, so no rebuild
    // happens.
    obj_->pblock->SetValue(fractal_previzType, 0, FRACTAL_PREVIZ_POINT_CLOUD);
    obj_->pblock->SetValue(fractal_previzType, 0, FRACTAL_PREVIZ_SPHERE);
    obj_->pointCloud(0);
    EXPECT_EQ(obj_->pointCloudBuilds(), 1) << "the preview type is no input";
    obj_->pblock->SetValue(fractal_mandelbulbFormulaPower, 0, 4);
    obj_->pointCloud(0);
    EXPECT_EQ(obj_->pointCloudBuilds(), 2);
    obj_->pblock->SetValue(fractal_pointPrevizCount, 0, 2);
    obj_->pointCloud(0);
    EXPECT_EQ(obj_->pointCloudBuilds(), 3);
    // A change of the density map is announced, not seen in the record.
    obj_->pblock->SetValue(fractal_texmap, 0, new PositionProbe());
    // Setting a new map object counts as a change: 4 builds.
    obj_->pointCloud(0);
    EXPECT_EQ(obj_->pointCloudBuilds(), 4);
    // The map's own change message forces a rebuild even though the record still holds the same
    // map pointer.
    obj_->pblock->GetTexmap(fractal_texmap)->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    obj_->pointCloud(0);
    EXPECT_EQ(obj_->pointCloudBuilds(), 5);
    // With nothing changed since, the cached cloud is returned and the count stays at 5.
    obj_->pointCloud(0);
    EXPECT_EQ(obj_->pointCloudBuilds(), 5);
}

TEST_F(FractalObjectTest, FullPreviewIsTheSameOnOneAndTwoThreads) {
    ViewExp vpt;
    lookAlongY(vpt, 61, 47);  // not multiples of the block size
    // A resolution of -1 gives blocks of 2 by 2 pixels, following the rule the next test
    // tabulates.
    obj_->pblock->SetValue(fractal_previzResolution, 0, -1);
    obj_->setPreviewThreads(1);
    obj_->renderFullPreview(0, view(vpt));
    // The pixels are copied, because the second render overwrites the object's buffer.
    const std::vector<FractalPreviewPixel> one = obj_->previewPixels();
    obj_->setPreviewThreads(2);
    obj_->renderFullPreview(0, view(vpt));
    const std::vector<FractalPreviewPixel>& two = obj_->previewPixels();
    ASSERT_EQ(one.size(), two.size());
    int shown = 0;
    for (size_t i = 0; i < one.size(); ++i) {
        // Shades must match exactly, not just closely, so splitting blocks across threads must not
        // change any pixel.
        EXPECT_EQ(one[i].shade, two[i].shade) << i;
        if (one[i].shade >= 0.0f) {
            ++shown;
            EXPECT_EQ(one[i].point, two[i].point) << i;
            EXPECT_LE(one[i].shade, 1.0f);
        }
    }
    EXPECT_GT(shown, 100);
    EXPECT_LT(shown, int(one.size())) << "the background shows round the bulb";
    // ceil(61 / 2) = 31 by ceil(47 / 2) = 24 gives 744 rays, one for each block, including the
    // clipped blocks on the right and bottom edges.
    EXPECT_EQ(obj_->previewRays(), 31 * 24) << "2 x 2 blocks, the last ones clipped";
}

TEST_F(FractalObjectTest, BlockSizeFollowsTheResolutionAndIsClamped) {
    struct Case {
        int resolution, block;
    } cases[] = {{0, 1}, {-4, 5}, {-10, 11}, {5, 1}, {-1000, 11}};
    ViewExp vpt;
    lookAlongY(vpt, 40, 30);
    for (const Case& c : cases) {
        obj_->pblock->SetValue(fractal_previzResolution, 0, c.resolution);
        EXPECT_EQ(obj_->blockSize(0), c.block) << c.resolution;
        obj_->renderFullPreview(0, view(vpt));
        // One ray per block: for a block of 5, ceil(40 / 5) * ceil(30 / 5) = 8 * 6 = 48. For 11 it
        // is 4 * 3 = 12.
        EXPECT_EQ(obj_->previewRays(), ((40 + c.block - 1) / c.block) * ((30 + c.block - 1) / c.block));
    }
    // Every pixel of a block shares its shade.
    obj_->pblock->SetValue(fractal_previzResolution, 0, -4);
    obj_->renderFullPreview(0, view(vpt));
    const auto& px = obj_->previewPixels();
    // Each pixel must equal the top-left pixel of its 5 by 5 block. For example, (7, 12) is
    // compared with (5, 10).
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(px[size_t(y * 40 + x)].shade, px[size_t((y / 5 * 5) * 40 + x / 5 * 5)].shade);
}

TEST_F(FractalObjectTest, HitsLandOnTheSurfaceOfAScaledNode) {
    ViewExp vpt;
    // The camera is set 12 units back so that the node, scaled by 3, stays in view.
    lookAlongY(vpt, 50, 40, 12.0f);
    Matrix3 tm = ScaleMatrix(Point3(3.0f, 3.0f, 3.0f));
    tm.SetTrans(Point3(0.5f, 0.0f, 0.2f));
    node_->SetNodeTM(0, tm);
    // Resolution 0 traces one ray per pixel, so every hit is checked.
    obj_->pblock->SetValue(fractal_previzResolution, 0, 0);
    obj_->renderFullPreview(0, view(vpt));
    Interval valid = FOREVER;
    const VolumeFractalData d = obj_->fillVolumeData(0, valid);
    const Matrix3 toObject = Inverse(node_->GetObjectTM(0));
    int checked = 0;
    for (const FractalPreviewPixel& p : obj_->previewPixels()) {
        if (p.shade < 0.0f) continue;
        // Hit points are stored in world space. They are mapped back through the node's inverse
        // object transform and must lie within 0.02 of the surface there, in object units.
        const Point3 o = toObject.PointTransform(p.point);
        EXPECT_LT(std::fabs(d.distanceEstimate(Pos(o.x, o.y, o.z))), 0.02f);
        ++checked;
    }
    EXPECT_GT(checked, 50);
}

TEST_F(FractalObjectTest, ExtremeNodeScalesShowOnlyPointsTheWorldHolds) {
    ViewExp vpt;
    lookAlongY(vpt, 24, 18);
    obj_->pblock->SetValue(fractal_previzResolution, 0, 0);
    // Scales from 1e-30 to 1e30 push the world-to-object transform toward underflow and overflow.
    // Any hit that is shown must still be a finite world point; the test does not require any
    // hits.
    for (float s : {1e-30f, 1e-20f, 1e20f, 1e30f}) {
        node_->SetNodeTM(0, ScaleMatrix(Point3(s, s, s)));
        obj_->renderFullPreview(0, view(vpt));
        for (const FractalPreviewPixel& p : obj_->previewPixels())
            if (p.shade >= 0.0f) {
                EXPECT_TRUE(std::isfinite(p.point.x) && std::isfinite(p.point.y) && std::isfinite(p.point.z)) << s;
            }
    }
}

TEST_F(FractalObjectTest, DisplayDrawsTheChosenPreview) {
    ViewExp vpt;
    lookAlongY(vpt, 32, 24);
    GraphicsWindow* gw = vpt.getGW();
    node_->SetWireColor(0x000000FF);  // red
    // The default preview type draws the sphere as a single mesh shape.
    obj_->Display(0, node_, &vpt, 0);
    ASSERT_EQ(gw->Count(DrawRecord::MeshShape), 1);
    EXPECT_EQ(obj_->sphereMesh().getNumVerts(), 2 + 31 * 32);
    // The sphere mesh reaches x = 1 in object space.
    EXPECT_NEAR(obj_->sphereMesh().getBoundingBox().pmax.x, 1.0f, 1e-5f);

    // Picking sees the sphere it shows: the centre of the view, not a corner.
    IPoint2 centre{0, 0}, corner{15, 11};
    // The node sits at the origin, 4 units in front of the camera, so a pick at the centre hits
    // the sphere and one at the corner misses.
    EXPECT_TRUE(obj_->HitTest(0, node_, HITTYPE_POINT, 0, 0, &centre, &vpt));
    EXPECT_FALSE(obj_->HitTest(0, node_, HITTYPE_POINT, 0, 0, &corner, &vpt));

    gw->ClearRecords();
    obj_->pblock->SetValue(fractal_previzType, 0, FRACTAL_PREVIZ_POINT_CLOUD);
    obj_->Display(0, node_, &vpt, 0);
    // The point cloud preview draws one marker for each cloud vertex.
    EXPECT_EQ(gw->Count(DrawRecord::Marker), obj_->pointCloud(0).getNumVerts());

    gw->ClearRecords();
    obj_->pblock->SetValue(fractal_previzType, 0, FRACTAL_PREVIZ_FULL);
    obj_->pblock->SetValue(fractal_previzResolution, 0, 0);
    obj_->Display(0, node_, &vpt, 0);
    const int shown = hits();
    // The full preview draws one marker for each pixel that hit, as counted by hits().
    EXPECT_EQ(gw->Count(DrawRecord::Marker), shown);
    EXPECT_GT(shown, 0);
    for (const DrawRecord& r : gw->Records()) {
        if (r.kind != DrawRecord::Marker) continue;
        // With a pure red wire colour scaled by the shade, green and blue must stay 0.
        EXPECT_EQ(r.color.y, 0.0f) << "the wire colour times the shade";
        EXPECT_EQ(r.color.z, 0.0f);
    }

    // Display rejects a preview type outside the range by throwing Exception. Only afterLoad
    // repairs stored values.
    obj_->pblock->SetValue(fractal_previzType, 0, 5);
    EXPECT_THROW(obj_->Display(0, node_, &vpt, 0), Exception);
}

TEST_F(FractalObjectTest, NewerViewportPathHandsTheSphereAndLeavesPointsToDisplay) {
    auto* display = static_cast<IObjectDisplay2*>(obj_->GetInterface(IOBJECT_DISPLAY2_INTERFACE_ID));
    ASSERT_NE(display, nullptr);
    // The object asks for the legacy display mode, yet still hands render items to the newer path.
    EXPECT_EQ(display->GetObjectDisplayRequirement(), ObjectDisplayRequireLegacyDisplayMode);
    const UpdateDisplayContext context{0};
    UpdateNodeContext nodeContext{node_};
    // clang-format off
    const struct {
        int type;
        int items;
    } cases[] = {{FRACTAL_PREVIZ_SPHERE, 1}, {FRACTAL_PREVIZ_POINT_CLOUD, 0}, {FRACTAL_PREVIZ_FULL, 0}};
    // clang-format on
    for (const auto& c : cases) {
        // Only the sphere becomes a render item, in object space (inWorld false). Point cloud and
        // full previews give none and are left to Display.
        obj_->pblock->SetValue(fractal_previzType, 0, c.type);
        IRenderItemContainer items;
        ASSERT_TRUE(display->PrepareDisplay(context));
        ASSERT_TRUE(display->UpdatePerNodeItems(context, nodeContext, items));
        ASSERT_EQ(items.GetNumberOfRenderItems(), c.items) << "previzType " << c.type;
        if (c.items) {
            EXPECT_EQ(items.GetRenderItem(0).mesh, &obj_->sphereMesh());
            EXPECT_FALSE(items.GetRenderItem(0).inWorld);
        }
    }
    // The point cloud was cast while preparing, and the drawing reuses it.
    const int builds = obj_->pointCloudBuilds();
    EXPECT_EQ(builds, 1);
    ViewExp vpt;
    lookAlongY(vpt, 32, 24);
    obj_->pblock->SetValue(fractal_previzType, 0, FRACTAL_PREVIZ_POINT_CLOUD);
    obj_->Display(0, node_, &vpt, 0);
    EXPECT_EQ(obj_->pointCloudBuilds(), builds);
}

TEST_F(FractalObjectTest, CreationPlacesThenScalesByTheDrag) {
    ViewExp vpt;
    CreateMouseCallBack* cb = obj_->GetCreateMouseCallBack();
    Matrix3 mat;
    // The first click places the object at the clicked point with its y negated, (10, -20)
    // becoming (10, 20, 0), at a starting scale of 0.01.
    ASSERT_EQ(cb->proc(&vpt, MOUSE_POINT, 0, 0, IPoint2{10, -20}, mat), CREATE_CONTINUE);
    EXPECT_EQ(mat.GetTrans(), Point3(10.0f, 20.0f, 0.0f));
    EXPECT_NEAR(Length(mat.GetRow(0)), 0.01f, 1e-7f);
    // A drag of (3, -4) from the click gives a distance of 5, which becomes the uniform scale on X
    // and Z while the position stays put.
    EXPECT_EQ(cb->proc(&vpt, MOUSE_MOVE, 1, 0, IPoint2{13, -24}, mat), CREATE_CONTINUE);
    EXPECT_NEAR(Length(mat.GetRow(0)), 5.0f, 1e-5f);
    EXPECT_NEAR(Length(mat.GetRow(2)), 5.0f, 1e-5f);
    EXPECT_EQ(mat.GetTrans(), Point3(10.0f, 20.0f, 0.0f));
    // Dragging back to the click point would give scale 0. It is held at 0.0001 instead.
    cb->proc(&vpt, MOUSE_MOVE, 1, 0, IPoint2{10, -20}, mat);
    EXPECT_NEAR(Length(mat.GetRow(0)), 0.0001f, 1e-8f) << "never zero";
    // The second click ends creation.
    EXPECT_EQ(cb->proc(&vpt, MOUSE_POINT, 1, 0, IPoint2{13, -24}, mat), CREATE_STOP);
}

TEST_F(FractalObjectTest, DamagedTypesReturnToTheirDefaultsAfterLoad) {
    // Out-of-range preview and fractal types are put back to 0 by afterLoad.
    obj_->pblock->SetValue(fractal_previzType, 0, 9);
    obj_->pblock->SetValue(fractal_fractalType, 0, -3);
    obj_->pblock->SetValue(fractal_previzResolution, 0, 40);
    obj_->afterLoad();
    EXPECT_EQ(obj_->pblock->GetInt(fractal_previzType), 0);
    EXPECT_EQ(obj_->pblock->GetInt(fractal_fractalType), 0);
    // Valid choices stay.
    obj_->pblock->SetValue(fractal_previzType, 0, 2);
    obj_->pblock->SetValue(fractal_fractalType, 0, 2);
    obj_->afterLoad();
    EXPECT_EQ(obj_->pblock->GetInt(fractal_previzType), 2);
    EXPECT_EQ(obj_->pblock->GetInt(fractal_fractalType), 2);
}

}  // namespace
}  // namespace Nimbal
