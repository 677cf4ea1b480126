// Rendering saved-scene content through the renderer's engine and holding
// the pixels against closed forms: a white furnace, a Lambertian plane under
// the sun, an area light seen from both sides, thread-count independence and
// a large scatter under a memory bound.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "ColorTex/ColorTex.h"
#include "LibEntry.h"
#include "Light/Light.h"
#include "LightMtl/LightMtl.h"
#include "Mtl/Mtl.h"
#include "Scatter/Distribution.h"
#include "Scatter/Scatter.h"
#include "SunObject/SunObject.h"
#include "core-interface/LightInterface.h"
#include "core-interface/Sky.h"
#include "core-interface/SunInterface.h"
#include "host/Camera.h"
#include "host/Max.h"
#include "renderer/Render.h"
#include "support/MeshNodes.h"

namespace Nimbal {
namespace {

// The parameter is looked up by name in block 0 and set at time 0. An ASSERT failure returns only
// from this helper, so the test records the failure and carries on.
void setParam(ReferenceTarget* target, const char* name, const PB2Value& value) {
    IParamBlock2* pb = target->GetParamBlock(0);
    ASSERT_NE(pb, nullptr);
    const ParamDef* def = pb->GetDesc()->FindByName(name);
    ASSERT_NE(def, nullptr) << name;
    ASSERT_TRUE(pb->SetValue(def->id, 0, value)) << name;
}

template <typename T>
T* create(ClassDescCommon* cd) {
    // Create gives an Animatable-based pointer, which is cast down through ReferenceTarget to the
    // requested type.
    return static_cast<T*>(static_cast<ReferenceTarget*>(static_cast<Animatable*>(cd->Create(FALSE))));
}

// A UV sphere with one smoothing group, faces wound outwards.
INode* sphereNode(float radius, const Point3& centre, const char16_t* name = u"sphere") {
    // The sphere has 25 rings of 48 points, 1200 in all. The first and last rings each collapse
    // onto a pole. There are 24 × 48 × 2 = 2304 triangles, the count the scatter test expects for
    // the pebble.
    constexpr int rings = 24, segments = 48;
    std::vector<Point3> v;
    std::vector<nimbaltest::Triangle> f;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // th runs from 0 at +Z to pi at -Z, and ph goes once round the Z axis.
            const double th = std::numbers::pi * r / rings, ph = 2 * std::numbers::pi * s / segments;
            v.push_back(Point3(float(radius * std::sin(th) * std::cos(ph)), float(radius * std::sin(th) * std::sin(ph)),
                               float(radius * std::cos(th))));
        }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // (s + 1) % segments wraps the last segment back to the first, closing the seam. c and
            // d are the same two points on the next ring.
            const DWORD a = DWORD(r * segments + s), b = DWORD(r * segments + (s + 1) % segments);
            const DWORD c = a + segments, d = b + segments;
            // At the poles one triangle of each pair has two coincident corners and so has no
            // area.
            f.push_back({a, c, d});
            f.push_back({a, d, b});
        }
    Matrix3 tm;
    tm.SetTrans(centre);
    INode* node = nimbaltest::MeshNode(v, f, tm, name);
    Mesh& mesh = static_cast<TriObject*>(node->GetObjectRef())->GetMesh();
    // Every face is given smoothing group 1, so the whole sphere shades as one smooth surface.
    for (int i = 0; i < mesh.getNumFaces(); ++i) mesh.getFace(i).setSmGroup(1);
    return node;
}

// The square of side 2 * half about the origin at z = 0, facing +Z.
INode* planeNode(float half) {
    // The corners run counter-clockwise seen from +Z, which makes both triangles face +Z.
    return nimbaltest::MeshNode({{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}},
                                {{0, 1, 2}, {0, 2, 3}}, Matrix3(), u"plane");
}

// A free camera at `eye` looking along `forward` (+Z up unless looking
// straight up or down).
INode* cameraNode(const Point3& eye, const Point3& forward, float fov = 0.5f, const char16_t* name = u"cam") {
    auto* cam = new SimpleCamera();
    cam->SetFOV(0, fov);
    INode* node = GetCOREInterface()->CreateObjectNode(cam, name);
    // The camera looks along its local -Z, so the third row is the negated viewing direction.
    const Point3 z = -Normalize(forward);
    // When the view is within about 8 degrees of vertical, +Z would be nearly parallel to z and
    // the cross product would vanish, so +Y serves as up instead.
    const Point3 up = std::fabs(z.z) > 0.99f ? Point3(0, 1, 0) : Point3(0, 0, 1);
    // up × z and then z × x give a right-handed orthonormal frame. For forward (0, 1, 0): z = (0,
    // -1, 0), x = (1, 0, 0) and y = (0, 0, 1), so screen right is +X and screen up is +Z.
    const Point3 x = Normalize(CrossProd(up, z));
    const Point3 y = CrossProd(z, x);
    Matrix3 tm;
    tm.SetRow(0, x);
    tm.SetRow(1, y);
    tm.SetRow(2, z);
    tm.SetRow(3, eye);
    node->SetNodeTM(0, tm);
    return node;
}

class RenderTest : public ::testing::Test {
protected:
    // The renderer finds classes (the scatter's published interface) in the
    // host's class directory, where loading the library puts them.
    static void SetUpTestSuite() {
        std::string error;
        // release() hands ownership to the static pointer, which TearDownTestSuite deletes once
        // the whole suite has run.
        library_ = PluginLibrary::FromEntryPoints(nimbalEntryPoints(), error).release();
        ASSERT_NE(library_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete library_;
        library_ = nullptr;
    }
    static inline PluginLibrary* library_ = nullptr;

    void SetUp() override {
        ip_->ResetScene();
        // Tests run in metres with an empty but enabled environment. TearDown puts back inches and
        // clears the map.
        ip_->SetSystemUnitInfo(UNITS_METERS, 1.0f);
        ip_->SetEnvironmentMap(nullptr);
        ip_->SetUseEnvironmentMap(TRUE);
    }
    void TearDown() override {
        ip_->SetEnvironmentMap(nullptr);
        ip_->ResetScene();
        ip_->SetSystemUnitInfo(UNITS_INCHES, 1.0f);
    }

    Mtl* diffuse(float albedo) {
        Mtl* m = create<Mtl>(mtlClassDesc());
        setParam(m, "colorDiffuse", PB2Value(Color(albedo, albedo, albedo)));
        return m;
    }

    // A white colour times the multiplier gives an environment of that radiance in every direction
    // and channel.
    void uniformEnvironment(float value) {
        Texmap* map = create<Texmap>(colorTexClassDesc());
        setParam(map, "color", PB2Value(Color(1.f, 1.f, 1.f)));
        setParam(map, "multiplier", PB2Value(value));
        ip_->SetEnvironmentMap(map);
    }

    RenderImage render(int w, int h, int spp, int threads = 1, uint64_t seed = 1, const std::string& camera = "") {
        RenderOptions o;
        o.width = w;
        o.height = h;
        o.samplesPerPixel = spp;
        o.threads = threads;
        o.seed = seed;
        o.camera = camera;
        return renderScene(ip_, 0, o);
    }

    // rgb holds three floats per pixel, row by row, and channel 1 is the default. For example,
    // pixel (4, 4) of an 8-wide image is at (4 × 8 + 4) × 3 + 1 = 109.
    static float pixel(const RenderImage& img, int x, int y, int c = 1) {
        return img.rgb[(size_t(y) * size_t(img.width) + size_t(x)) * 3 + size_t(c)];
    }

    Interface* ip_ = GetCOREInterface();
};

TEST_F(RenderTest, DiffuseSphereInAUniformEnvironmentReflectsItsAlbedoOfIt) {
    // Inside a white furnace a convex diffuse object sends back albedo x the
    // environment at every point, whatever the bounce: the whole picture is
    // flat, the background being the environment itself.
    for (float albedo : {1.0f, 0.6f}) {
        SCOPED_TRACE(albedo);
        ip_->ResetScene();
        uniformEnvironment(2.0f);
        sphereNode(1.0f, Point3(0, 0, 0))->SetMtl(diffuse(albedo));
        cameraNode(Point3(0, -6, 0), Point3(0, 1, 0), 0.5f);
        // The test relies on the centre block of pixels 9 to 14 all landing on the sphere and on
        // corner (0, 0) missing it.
        const RenderImage img = render(24, 24, 8);
        EXPECT_NEAR(pixel(img, 0, 0), 2.0f, 1e-4f);  // background
        for (int y = 9; y < 15; ++y)
            for (int x = 9; x < 15; ++x) EXPECT_NEAR(pixel(img, x, y), 2.0f * albedo, 2e-3f) << x << "," << y;
    }
}

TEST_F(RenderTest, LambertianPlaneUnderTheSunIsCosineTimesIrradianceTimesAlbedoOverPi) {
    ip_->SetUseEnvironmentMap(FALSE);
    planeNode(50.f)->SetMtl(diffuse(0.5f));
    cameraNode(Point3(0, 0, 5), Point3(0, 0, -1), 0.3f);
    auto* sun = create<ReferenceTarget>(sunObjectClassDesc());
    INode* sunNode = ip_->CreateObjectNode(static_cast<::Object*>(static_cast<Animatable*>(sun)), u"sun");
    setParam(sun, "isStandalone", PB2Value(1));
    for (float zenithDeg : {0.f, 40.f, 75.f}) {
        SCOPED_TRACE(zenithDeg);
        // The angle goes to the parameter in radians: 40 degrees becomes about 0.698.
        setParam(sun, "height", PB2Value(zenithDeg * float(std::numbers::pi) / 180.f));
        auto* sunIf = static_cast<ITalmexSunInterface*>(sun->GetInterface(TALMEX_SUN_INTERFACE_ID));
        ASSERT_NE(sunIf, nullptr);
        Matrix3 frame;
        Rgb color;
        float size = 0.f;
        sunIf->getSun(0, sunNode, frame, color, size);
        // Row 2 of the sun's frame is taken as the direction towards the sun. Its z component is
        // the cosine at the plane, which faces +Z.
        const Point3 toSun = Normalize(frame.GetRow(2));
        // This keeps the sun well above the plane, so the expected value stays clearly positive
        // even at 75 degrees.
        ASSERT_GT(toSun.z, 0.2f);
        const double r = SkyShader::SUN_ANGULAR_RADIUS * size;
        const double solidAngle = 2 * std::numbers::pi * (1 - std::cos(r));
        // The sun disc covers a solid angle of 2π(1 − cos r), so the irradiance is cos × radiance
        // × solid angle. A Lambertian albedo of 0.5 reflects 0.5 / π of that.
        const double expected = toSun.z * color.y * solidAngle * 0.5 / std::numbers::pi;
        ASSERT_GT(expected, 0.0);
        const RenderImage img = render(8, 8, 4);
        EXPECT_NEAR(pixel(img, 4, 4) / expected, 1.0, 0.01);
    }
}

TEST_F(RenderTest, AreaLightSeenDirectlyShowsItsRadianceOnItsEmittingSideOnly) {
    ip_->SetUseEnvironmentMap(FALSE);
    auto* light = create<Light>(lightClassDesc());
    INode* node = ip_->CreateObjectNode(light, u"light");
    (void)node;
    setParam(light, "shape", PB2Value(int(LIGHT_RECTANGLE)));
    setParam(light, "width", PB2Value(4.f));
    setParam(light, "height", PB2Value(4.f));
    setParam(light, "intensity", PB2Value(7.f));
    setParam(light, "color", PB2Value(Color(1.f, 0.5f, 0.25f)));
    Rgb color;
    float intensity = 0.f;
    Texmap* map = nullptr;
    // The emission is read from the light itself at time 0, so the expected pixel follows its
    // parameters rather than a hand-set value.
    light->getEmission(0, node->GetObjectTM(0), color, intensity, map);
    ASSERT_GT(intensity, 0.f);
    // Flat emitters face their local -Z: seen from below they glow, from
    // above they are black (one-sided by default).
    struct Case {
        const char16_t* camera;
        Point3 eye, forward;
        float scale;
    } cases[] = {
        {u"below", Point3(0, 0, -5), Point3(0, 0, 1), 1.f},
        {u"above", Point3(0, 0, 5), Point3(0, 0, -1), 0.f},
    };
    // Both cameras exist before either render, and each render picks its camera by name.
    for (const Case& c : cases) cameraNode(c.eye, c.forward, 0.3f, c.camera);
    for (const Case& c : cases) {
        // The char16_t name is matched by pointer to choose the matching plain string for
        // RenderOptions.
        const std::string name = c.camera == cases[0].camera ? "below" : "above";
        SCOPED_TRACE(name);
        const RenderImage img = render(8, 8, 2, 1, 1, name);
        // The image reports the camera that was actually used.
        EXPECT_EQ(img.camera, name);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(pixel(img, 4, 4, ch), c.scale * color[ch] * intensity, 1e-3f * intensity);
    }
}

TEST_F(RenderTest, APhotometricProfileShapesTheLightsEmissionByDirection) {
    // Candela 100 straight down, 60 at 45 degrees, 20 at the horizon: seen
    // from 45 degrees off the axis the emitter shows 0.6 of its radiance.
    const std::string ies =
        (std::filesystem::temp_directory_path() / ("nimbal-render-" + std::to_string(::getpid()) + ".ies")).string();
    {
        // The stream lives in its own scope, so the file is closed and complete before the light
        // reads it.
        std::ofstream out(ies);
        out << "IESNA:LM-63-2002\nTILT=NONE\n1 -1 1 3 1 1 2 0.5 0.5 0\n1 1 0\n0 45 90\n0\n100 60 20\n";
    }
    ip_->SetUseEnvironmentMap(FALSE);
    auto* light = create<Light>(lightClassDesc());
    INode* node = ip_->CreateObjectNode(light, u"light");
    setParam(light, "shape", PB2Value(int(LIGHT_RECTANGLE)));
    setParam(light, "width", PB2Value(1.f));
    setParam(light, "height", PB2Value(1.f));
    setParam(light, "iesOn", PB2Value(1));
    setParam(light, "iesFile", PB2Value(ies.c_str()));
    Rgb color;
    float intensity = 0.f;
    Texmap* map = nullptr;
    light->getEmission(0, node->GetObjectTM(0), color, intensity, map);
    ASSERT_GT(intensity, 0.f);
    struct Case {
        const char* camera;
        Point3 eye;
        float factor;
    } cases[] = {{"axis", Point3(0, 0, -5), 1.f}, {"oblique", Point3(5, 0, -5), 0.6f}};
    // Each camera looks at the origin with a very narrow view, so the centre pixel falls on the 1
    // × 1 emitter. From (5, 0, -5) the view is 45 degrees off the emitter's axis.
    for (const Case& c : cases) cameraNode(c.eye, -c.eye, 0.05f, FromUtf8(c.camera).c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera);
        const RenderImage img = render(4, 4, 1, 1, 1, c.camera);
        // Dividing by the emission's green radiance leaves just the profile's factor for that
        // direction.
        EXPECT_NEAR(pixel(img, 2, 2) / (color.y * intensity), c.factor, 0.01f);
    }
    std::filesystem::remove(ies);
}

// Reflected radiance over emitted radiance for a white Lambertian point under
// the centre of a parallel emitting square of half-side a at height h: the
// form factor, four corner rectangles of a x a.
double squareFormFactor(double a, double h) {
    const double x = a / h, sx = std::sqrt(1 + x * x);
    // For a = 2 and h = 1: x = 2 and sx = √5, so 2x / sx ≈ 1.789 and atan(0.894) ≈ 0.730. Their
    // product over 2π is about 0.208, and four corners give about 0.831.
    return 4 * (2 * x / sx * std::atan(x / sx)) / (2 * std::numbers::pi);
}

TEST_F(RenderTest, APointUnderAnEmittingSquareReceivesTheFormFactorOfItsRadiance) {
    // The light reaches the plane only through next-event estimation, from
    // an area light and from a surface with an emitting light material.
    struct Case {
        const char* name;
        bool areaLight;
    } cases[] = {{"area light", true}, {"light material", false}};
    constexpr float HALF = 2.f, HEIGHT = 1.f, ALBEDO = 0.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ip_->ResetScene();
        ip_->SetUseEnvironmentMap(FALSE);
        planeNode(20.f)->SetMtl(diffuse(ALBEDO));
        float radiance = 0.f;
        Matrix3 tm;
        tm.SetTrans(Point3(0, 0, HEIGHT));
        if (c.areaLight) {
            auto* light = create<Light>(lightClassDesc());
            INode* node = ip_->CreateObjectNode(light, u"light");
            node->SetNodeTM(0, tm);
            setParam(light, "shape", PB2Value(int(LIGHT_RECTANGLE)));
            setParam(light, "width", PB2Value(2 * HALF));
            setParam(light, "height", PB2Value(2 * HALF));
            Rgb color;
            Texmap* map = nullptr;
            light->getEmission(0, node->GetObjectTM(0), color, radiance, map);
            // Pixels are compared in channel 1, so the radiance is scaled by the emission colour's
            // y component.
            radiance *= color.y;
        } else {
            // Wound to face -Z, like the light's flat shapes.
            INode* node = nimbaltest::MeshNode({{-HALF, -HALF, 0}, {HALF, -HALF, 0}, {HALF, HALF, 0}, {-HALF, HALF, 0}},
                                               {{0, 2, 1}, {0, 3, 2}}, tm, u"emitter");
            Mtl* m = create<Mtl>(lightMtlClassDesc());
            setParam(m, "intensity", PB2Value(3.f));
            node->SetMtl(m);
            radiance = 3.f;
        }
        ASSERT_GT(radiance, 0.f);
        // The camera sits just under the emitter and looks down with a narrow view, so every pixel
        // sees the plane near the point under the square's centre.
        cameraNode(Point3(0, 0, 0.9f), Point3(0, 0, -1), 0.05f);
        const RenderImage img = render(8, 8, 64);
        double mean = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) mean += pixel(img, x, y) / 64.0;
        // The pixels are averaged over 64 pixels of 64 samples each before the 3% tolerance is
        // applied.
        EXPECT_NEAR(mean / (ALBEDO * radiance * squareFormFactor(HALF, HEIGHT)), 1.0, 0.03);
    }
}

TEST_F(RenderTest, ThePictureDependsOnTheSeedButNotOnTheThreadCount) {
    uniformEnvironment(0.5f);
    planeNode(5.f)->SetMtl(diffuse(0.7f));
    sphereNode(1.f, Point3(0, 0, 1))->SetMtl(diffuse(0.4f));
    auto* sun = create<ReferenceTarget>(sunObjectClassDesc());
    ip_->CreateObjectNode(static_cast<::Object*>(static_cast<Animatable*>(sun)), u"sun");
    setParam(sun, "isStandalone", PB2Value(1));
    cameraNode(Point3(4, -6, 3), Point3(-4, 6, -2.5f), 0.8f);
    const RenderImage one = render(40, 30, 3, 1, 7);
    // The same seed on one and on two threads must give identical floats, while a different seed
    // must change the picture.
    const RenderImage two = render(40, 30, 3, 2, 7);
    const RenderImage other = render(40, 30, 3, 2, 8);
    EXPECT_EQ(one.rgb, two.rgb);
    EXPECT_NE(one.rgb, other.rgb);
    // 40 × 30 × 3 = 3600 camera rays; exceeding that shows that secondary rays were traced.
    EXPECT_GT(one.stats.rays, uint64_t(40 * 30 * 3));
}

TEST_F(RenderTest, ScatterInstancesShareOneMeshAndStayWithinAMemoryBound) {
    constexpr int COUNT = 20000;
    auto* scatter = create<Scatter>(scatterClassDesc());
    ip_->CreateObjectNode(scatter, u"scatter");
    scatter->pblock->SetValue(scatter_count, 0, COUNT);
    PB2Value ground(static_cast<ReferenceTarget*>(planeNode(20.f)));
    PB2Value pebble(static_cast<ReferenceTarget*>(sphereNode(0.05f, Point3(0, 0, 0), u"pebble")));
    // The ground node goes into the distribution list and the pebble node into the list of
    // scattered objects, one entry each.
    scatter->pblock->Append(scatter_distributionObjects, 1, &ground);
    scatter->pblock->Append(scatter_scatteredObjects, 1, &pebble);
    const RenderImage img = render(16, 12, 1);
    // The ground, the pebble in place, and the scattered pebbles.
    EXPECT_EQ(img.stats.meshes, 2u);
    // The plane node, the pebble node and the 20000 scattered copies give COUNT + 2 instances over
    // just two meshes.
    EXPECT_EQ(img.stats.instances, uint64_t(COUNT + 2));
    // Triangles are counted once per mesh: 2 for the plane plus 2304 for the pebble, 2306 in all.
    EXPECT_EQ(img.stats.triangles, 2u + 24u * 48u * 2u);
    // An instance costs a transform and Embree's record, not a copy of the
    // pebble's 2304 triangles (some 100 kB each).
    EXPECT_LT(img.stats.sceneBytes, uint64_t(COUNT) * 1024u);
}

TEST_F(RenderTest, RefusesWhatItCannotRender) {
    planeNode(1.f);
    RenderOptions bad;
    bad.width = 0;
    // A zero width, zero samples per pixel and a camera name matching no node each throw before
    // any rendering.
    EXPECT_THROW(renderScene(ip_, 0, bad), RenderError);
    RenderOptions noSamples;
    noSamples.samplesPerPixel = 0;
    EXPECT_THROW(renderScene(ip_, 0, noSamples), RenderError);
    RenderOptions missing;
    missing.width = missing.height = 4;
    missing.camera = "nowhere";
    EXPECT_THROW(renderScene(ip_, 0, missing), RenderError);
    // Without a camera: a default view of the whole scene.
    RenderOptions plain;
    plain.width = plain.height = 4;
    // With no camera named, the image's camera field stays empty.
    EXPECT_EQ(renderScene(ip_, 0, plain).camera, "");
}

}  // namespace
}  // namespace Nimbal
