// The area light as the renderer, the host's lights and viewports, a user and
// a loader reach it: shapes, units, emission, colour, photometric files,
// targets, dialogs and saved scenes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "Light/Light.h"
#include "Light/LightTypes.h"
#include "core-interface/Exception.h"
#include "host/Max.h"

namespace Nimbal {
namespace {

namespace fs = std::filesystem;

// Fixture shared by every test. SetUp gives each test a fresh scene measured in metres, a reset
// gamma manager, cleared UI and exclusion-dialog scripts, and its own temporary directory. Tests
// build lights through newLight or rectangle and read emission through radiance.
class LightTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Together with the process id, this static counter gives each test its own directory
        // name. Tests in one process, or parallel test processes, then never share or delete each
        // other's files.
        static std::atomic<int> counter{0};
        dir_ = fs::temp_directory_path() /
               ("nimbal-light-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir_);
        // Each test starts from an empty scene, so node names such as "light" and "light.target"
        // are unique and GetINodeByName finds the node that test made.
        ip_->ResetScene();
        ip_->SetQuietMode(FALSE);
        // One scene unit is one metre.
        ip_->SetSystemUnitInfo(UNITS_METERS, 1.0f);
        // The gamma manager and the two UI services keep their state across tests. Clearing them
        // stops a gamma flag, a scripted answer or a recorded popup from leaking into the next
        // test.
        gammaMgr.Reset();
        UiService::Get().Clear();
        ExclusionDialogService::Get().Clear();
    }
    void TearDown() override {
        // Closes any rollouts a test opened with BeginEditParams before the scene they point into
        // is reset.
        lightClassDesc()->EndEditParams(ip_, nullptr, 0, nullptr);
        ip_->ResetScene();
        // Puts the system units back to inches, so the metres set in SetUp hold only for the
        // test's own run.
        ip_->SetSystemUnitInfo(UNITS_INCHES, 1.0f);
        UiService::Get().Clear();
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown and failing
        // an otherwise passing test.
        fs::remove_all(dir_, ec);
    }

    // Creates a light through the host's class registry and wraps it in a named scene node. Many
    // tests need that node for Display, targets or transforms. The result is cast down through
    // Animatable and ReferenceTarget because CreateInstance returns the base type.
    Light* newLight(const char16_t* name = u"light", INode** nodeOut = nullptr) {
        auto* light = static_cast<Light*>(static_cast<ReferenceTarget*>(
            static_cast<Animatable*>(ip_->CreateInstance(LIGHT_CLASS_ID, lightClassDesc()->ClassID()))));
        INode* node = ip_->CreateObjectNode(light, name);
        if (nodeOut) *nodeOut = node;
        return light;
    }

    // The shape is set before width and height, so the sizes are written to a light that is
    // already a rectangle.
    Light* rectangle(float w, float h, INode** nodeOut = nullptr) {
        Light* light = newLight(u"light", nodeOut);
        light->pblock->SetValue(light_shape, 0, LIGHT_RECTANGLE);
        light->pblock->SetValue(light_width, 0, w);
        light->pblock->SetValue(light_height, 0, h);
        return light;
    }

    // Returns only the scalar intensity handed to the renderer under the given object transform.
    // It starts at -1 so that a call which never writes it stands out in any test expecting 0 or a
    // positive value.
    float radiance(Light* light, const Matrix3& tm = Matrix3()) {
        Rgb c;
        float intensity = -1.0f;
        Texmap* map = nullptr;
        light->getEmission(0, tm, c, intensity, map);
        return intensity;
    }

    // Builds an absolute path inside this test's temporary directory, for scene and IES files that
    // TearDown removes.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    Interface* ip_ = GetCOREInterface();
    fs::path dir_;
};

// ---------------------------------------------------------------------------
// Shapes

TEST_F(LightTest, ShapesBuildTheTabledMeshesAndAreas) {
    // 2π, used below for the area of regular polygons and, doubled, for the sphere's 4πr² with r =
    // 1.
    const float twoPi = 6.28318530718f;
    // clang-format off
    const struct {
        int shape;
        float width, height;
        int segments;
        int verts, faces;
        float area;  // under the identity
        // Expected local bounds. Width acts as the radius for sphere, disk and cylinder, and as
        // the full side for the rectangle: a 2 × 1 rectangle spans x −1..1 and y −0.5..0.5. The
        // cylinder rises from z = 0 to its height.
        Box3 box;
    } cases[] = {
        {LIGHT_SPHERE, 1, 1, 16, 514, 1024, -1, Box3(Point3(-1, -1, -1), Point3(1, 1, 1))},
        {LIGHT_RECTANGLE, 2, 1, 16, 4, 2, 2.0f, Box3(Point3(-1, -0.5f, 0), Point3(1, 0.5f, 0))},
        {LIGHT_DISK, 1, 1, 16, 17, 16, 0.5f * 16 * std::sin(twoPi / 16), Box3(Point3(-1, -1, 0), Point3(1, 1, 0))},
        {LIGHT_DISK, 1, 1, 3, 4, 3, 0.5f * 3 * std::sin(twoPi / 3), Box3(Point3(-1, -1, 0), Point3(1, 1, 0))},
        {LIGHT_CYLINDER, 1, 2, 8, 16, 16, 8 * 2 * 2 * std::sin(twoPi / 16), Box3(Point3(-1, -1, 0), Point3(1, 1, 2))},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Because the loop keeps running after a failed case, the trace names the shape and
        // segment count behind each failure.
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " segments " << c.segments);
        Light* light = newLight();
        IParamBlock2* pb = light->pblock;
        pb->SetValue(light_shape, 0, c.shape);
        pb->SetValue(light_width, 0, c.width);
        pb->SetValue(light_height, 0, c.height);
        pb->SetValue(light_segments, 0, c.segments);
        BOOL needDelete = 1;
        // needDelete starts at 1 so the test can see the light clear it. The mesh is kept by the
        // light, and the caller must not delete it.
        Mesh* mesh = light->getRenderMesh(0, needDelete);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(needDelete, 0);
        EXPECT_EQ(mesh->getNumVerts(), c.verts);
        EXPECT_EQ(mesh->getNumFaces(), c.faces);
        EXPECT_EQ(mesh->getNumTVFaces(), c.faces);
        int faces = 0, verts = 0;
        EXPECT_TRUE(light->PolygonCount(0, faces, verts));
        EXPECT_EQ(faces, c.faces);
        EXPECT_EQ(verts, c.verts);
        // An area of −1 marks the sphere, whose exact faceted area is not tabled. Disk: n
        // triangles of area ½·sin(2π/n), so 16 segments give about 3.06. Cylinder: 8 sides, each
        // 2·sin(π/8) wide and 2 high, with no caps.
        const float area = Light::emittingArea(*mesh, Matrix3());
        if (c.area > 0) {
            EXPECT_NEAR(area, c.area, 1e-4f * c.area);
        }
        // Every face faces away from the inside: -Z for flat shapes.
        for (int f = 0; f < mesh->getNumFaces(); ++f) {
            const Point3 n = mesh->getFaceNormal(f);
            const Face& face = mesh->faces[f];
            const Point3 centre = (mesh->verts[face.v[0]] + mesh->verts[face.v[1]] + mesh->verts[face.v[2]]) / 3.0f;
            if (c.shape == LIGHT_RECTANGLE || c.shape == LIGHT_DISK) {
                EXPECT_NEAR(n.z, -1.0f, 1e-5f);
            } else {
                // For the sphere the centroid itself points outward. For the cylinder only its x
                // and y count, since a side normal has no z part.
                EXPECT_GT(DotProd(n, Point3(centre.x, centre.y, c.shape == LIGHT_SPHERE ? centre.z : 0.0f)), 0.0f);
            }
        }
        Box3 box;
        light->GetLocalBoundBox(0, nullptr, nullptr, box);
        EXPECT_EQ(box.pmin, c.box.pmin);
        EXPECT_EQ(box.pmax, c.box.pmax);
    }
    // The sphere's area approaches 4 pi r^2 from below.
    Light* sphere = newLight();
    sphere->pblock->SetValue(light_width, 0, 1.0f);
    sphere->pblock->SetValue(light_segments, 0, 64);
    BOOL d = 0;
    const float area = Light::emittingArea(*sphere->getRenderMesh(0, d), Matrix3());
    // A faceted sphere lies inside the true one, so at 64 segments its area must fall between 99%
    // of 4π and 4π.
    EXPECT_LT(area, 2 * twoPi);
    EXPECT_GT(area, 0.99f * 2 * twoPi);
}

TEST_F(LightTest, RectangleEdgesAndTextureFollowTheTable) {
    Light* light = rectangle(2, 1);
    BOOL d = 0;
    const Mesh& m = *light->getRenderMesh(0, d);
    // The first triangle runs 0, 2, 1. That winding is what gives the −Z normal the shapes test
    // checks.
    EXPECT_EQ(m.faces[0].v[0], 0u);
    EXPECT_EQ(m.faces[0].v[1], 2u);
    EXPECT_EQ(m.faces[0].v[2], 1u);
    for (const Face& f : m.faces) {
        // Edge 0 joins vertices 0 and 2, the diagonal shared by both triangles. It is hidden so
        // the viewport draws a plain quad.
        EXPECT_FALSE(f.getEdgeVis(0));  // the diagonal
        EXPECT_TRUE(f.getEdgeVis(1));
        EXPECT_TRUE(f.getEdgeVis(2));
        EXPECT_EQ(f.getSmGroup(), 0u);
    }
    // Vertex 2 is the corner mapped to UV (1, 1).
    EXPECT_EQ(m.getTVert(2), UVVert(1, 1, 0));
}

TEST_F(LightTest, DamagedSizesNeverGiveNaNGeometry) {
    // Walks every shape by counting from LIGHT_SPHERE to LIGHT_CYLINDER, so the shape constants
    // must be consecutive.
    for (int shape = LIGHT_SPHERE; shape <= LIGHT_CYLINDER; ++shape) {
        for (float size : {0.0f, -5.0f, NAN, INFINITY}) {
            // Covers zero, negative, too few and very many segments, each crossed with zero,
            // negative, NaN and infinite sizes. Every mesh must still have at least one face,
            // finite vertices and a finite radiance.
            for (int segments : {0, -3, 2, 100000}) {
                SCOPED_TRACE(testing::Message() << shape << " " << size << " " << segments);
                Light* light = newLight();
                IParamBlock2* pb = light->pblock;
                pb->SetValue(light_shape, 0, shape);
                pb->SetValue(light_width, 0, size);
                pb->SetValue(light_height, 0, size);
                pb->SetValue(light_segments, 0, segments);
                BOOL d = 0;
                const Mesh& m = *light->getRenderMesh(0, d);
                EXPECT_GT(m.getNumFaces(), 0);
                for (const Point3& v : m.verts) EXPECT_TRUE(std::isfinite(v.x + v.y + v.z));
                const float r = radiance(light);
                EXPECT_TRUE(std::isfinite(r));
            }
        }
    }
}

TEST_F(LightTest, ThinCylinderKeepsItsMesh) {
    Light* light = newLight();
    IParamBlock2* pb = light->pblock;
    pb->SetValue(light_shape, 0, LIGHT_CYLINDER);
    pb->SetValue(light_width, 0, 1.0f);
    pb->SetValue(light_height, 0, 2.0f);
    BOOL d = 0;
    // A 2 m high cylinder is measured first. Setting its height to 0 must leave the emitting area
    // unchanged, so the earlier mesh stays in use rather than being replaced by a zero-height one.
    const float before = Light::emittingArea(*light->getRenderMesh(0, d), Matrix3());
    pb->SetValue(light_height, 0, 0.0f);
    EXPECT_FLOAT_EQ(Light::emittingArea(*light->getRenderMesh(0, d), Matrix3()), before);
    // The renderer's area follows the mesh it gets.
    EXPECT_FLOAT_EQ(light->emittingAreaAt(0, Matrix3()), before);
}

// A size equal to a first cache would have left the tiny first mesh in place.
TEST_F(LightTest, SizesEqualToTheInitialCacheStillBuild) {
    // clang-format off
    const struct {
        // Shape is written last in the loop below. Each case's sizes are stored while the light is
        // still the default sphere, and the shape switch alone then has to trigger a rebuild.
        int shape;
        float width, height;
        int segments;
    } cases[] = {{LIGHT_SPHERE, 100, 100, 3}, {LIGHT_DISK, 100, 100, 16}, {LIGHT_CYLINDER, 1, 1, 16}};
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        Light* light = newLight();
        light->pblock->SetValue(light_width, 0, c.width);
        light->pblock->SetValue(light_height, 0, c.height);
        light->pblock->SetValue(light_segments, 0, c.segments);
        light->pblock->SetValue(light_shape, 0, c.shape);
        BOOL d = 0;
        // Each case must end with more than one square unit of area. A mesh left at its first tiny
        // size would fail here.
        EXPECT_GT(Light::emittingArea(*light->getRenderMesh(0, d), Matrix3()), 1.0f);
    }
}

// ---------------------------------------------------------------------------
// Units and emission

TEST_F(LightTest, UnitsConvertToRadiance) {
    // clang-format off
    const struct {
        // area is the emitting area in scene units squared, and want is the radiance expected
        // back.
        int units;
        float area, value, want;
    } cases[] = {
        {LIGHT_UNITS_RADIANCE, 1, 50, 50},
        {LIGHT_UNITS_CANDELA, 1, 683, 1},
        {LIGHT_UNITS_LUMEN, 1, 2145.7078f, 1},
        {LIGHT_UNITS_LUX, 1, 2145.7078f, 1},
        {LIGHT_UNITS_LUX, 2000, 2145.7078f, 1},  // lux has no area
        {LIGHT_UNITS_CANDELA, 2000, 683 * 2000, 1},
        {LIGHT_UNITS_LUMEN, 2000, 2145.7078f * 2000, 1},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.units << " " << c.area);
        // Candela divides by 683 × area and lumen divides by 2145.7078 × area, so both cases at
        // area 2000 still give 1. Lux divides by 2145.7078 alone, whatever the area.
        EXPECT_NEAR(Light::convertIntensity(c.units, c.area, c.value), c.want, 1e-5f * c.want);
    }
    // In centimetres an area of 10 000 units is one square metre.
    ip_->SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
    // Areas are turned into square metres before dividing: 10 000 cm² is 1 m², so 683 candela
    // again gives 1.
    EXPECT_NEAR(Light::convertIntensity(LIGHT_UNITS_CANDELA, 10000, 683), 1.0f, 1e-5f);
    // Any unit code outside the four known ones is rejected with an Exception rather than
    // converted.
    EXPECT_THROW(Light::convertIntensity(4, 1, 1), Exception);
}

TEST_F(LightTest, EmissionFollowsTheNodeScale) {
    INode* node = nullptr;
    Light* light = rectangle(1, 1, &node);
    light->pblock->SetValue(light_intensityUnits, 0, LIGHT_UNITS_CANDELA);
    light->pblock->SetValue(light_intensity, 0, 683.0f);
    // A 1 × 1 m rectangle under the identity has area 1, so 683 candela gives radiance 1.
    EXPECT_NEAR(radiance(light), 1.0f, 1e-5f);

    light->pblock->SetValue(light_intensityUnits, 0, LIGHT_UNITS_LUMEN);
    light->pblock->SetValue(light_intensity, 0, 2145.7078f);
    EXPECT_NEAR(radiance(light), 1.0f, 1e-5f);
    // A uniform scale of 2 makes the area 4 m², so the same lumen value spreads to radiance 0.25.
    // Emission follows the transform passed in, not a stored area.
    EXPECT_NEAR(radiance(light, ScaleMatrix(Point3(2, 2, 2))), 0.25f, 1e-5f);
    // Scaled to nothing: no radiance, not infinity.
    for (const Matrix3& tm : {ScaleMatrix(Point3(0, 0, 0)), ScaleMatrix(Point3(NAN, 1, 1))})
        EXPECT_EQ(radiance(light, tm), 0.0f);
    light->pblock->SetValue(light_intensityUnits, 0, LIGHT_UNITS_RADIANCE);
    // Radiance units skip the area division, yet a collapsed transform still gives 0. The
    // zero-area check therefore holds for every unit.
    EXPECT_EQ(radiance(light, ScaleMatrix(Point3(0, 0, 0))), 0.0f);

    // Off: black and nothing.
    light->pblock->SetValue(light_on, 0, 0);
    // light_on set to 0 gives zero intensity whatever the units and area.
    EXPECT_EQ(radiance(light), 0.0f);
    (void)node;
}

TEST_F(LightTest, EmissionDoesNotTouchTheCache) {
    Light* light = rectangle(3, 3);
    // Evaluates emission under a scaled transform, after which the measured-area cache must still
    // read 0 and the cached units −1, which is the unset state. Only measuring, as in Display,
    // fills that cache.
    radiance(light, ScaleMatrix(Point3(2, 2, 2)));
    EXPECT_EQ(light->cachedEmittingArea(), 0.0f);
    EXPECT_EQ(light->cachedUnits(), -1);
}

TEST_F(LightTest, ChangingUnitsKeepsTheOutputAndSwitchingBackRestoresIt) {
    for (float side : {1.0f, std::sqrt(2000.0f)}) {
        SCOPED_TRACE(side);
        INode* node = nullptr;
        Light* light = rectangle(side, side, &node);
        IParamBlock2* pb = light->pblock;
        pb->SetValue(light_intensity, 0, 3.0f);
        ViewExp& vpt = ip_->GetActiveViewExp();
        // Display is the step that stores the emitting area. The unit switches below need that
        // stored area to rescale the intensity value.
        light->Display(0, node, &vpt, 0);  // measures the area
        EXPECT_NEAR(light->cachedEmittingArea(), side * side, 1e-3f * side * side);
        const float output = radiance(light);
        for (int units : {LIGHT_UNITS_LUMEN, LIGHT_UNITS_CANDELA, LIGHT_UNITS_LUX, LIGHT_UNITS_RADIANCE}) {
            pb->SetValue(light_intensityUnits, 0, units);
            // Each unit change rewrites light_intensity so the renderer's radiance is unchanged.
            // That needs the cached area: at side √2000 the area is 2000.
            EXPECT_NEAR(radiance(light), output, 1e-5f * output) << "units " << units;
        }
        EXPECT_NEAR(pb->GetFloat(light_intensity), 3.0f, 1e-5f);
        pb->SetValue(light_intensityUnits, 0, LIGHT_UNITS_LUMEN);
        // Back in lumen the value is radiance × area × 2145.7078. With radiance 3 and area 1 that
        // is about 6437.1.
        EXPECT_NEAR(pb->GetFloat(light_intensity), 3.0f * side * side * 2145.7078f, 1e-3f * side * side * 2145.7f);
    }
}

TEST_F(LightTest, UnitsChangeBeforeAnyMeasureLeavesTheValue) {
    Light* light = rectangle(2, 2);
    light->pblock->SetValue(light_intensityUnits, 0, LIGHT_UNITS_LUMEN);
    // No Display has run yet, so there is no area to convert with. The default 50 is kept as it
    // is, not rescaled.
    EXPECT_FLOAT_EQ(light->pblock->GetFloat(light_intensity), 50.0f);
}

TEST_F(LightTest, ColourModes) {
    Light* light = rectangle(1, 1);
    IParamBlock2* pb = light->pblock;
    pb->SetValue(light_color, 0, Color(0.2f, 0.4f, 0.6f));
    Rgb c;
    float intensity = 0;
    // map starts as a non-null dummy pointer so the test can see getEmission write nullptr in
    // direct-colour mode. The pointer is never followed.
    Texmap* map = reinterpret_cast<Texmap*>(1);
    light->getEmission(0, Matrix3(), c, intensity, map);
    EXPECT_EQ(c, Rgb(0.2f, 0.4f, 0.6f));
    EXPECT_EQ(map, nullptr);
    EXPECT_FLOAT_EQ(intensity, 50.0f);

    pb->SetValue(light_colorMode, 0, LIGHT_COLOR_KELVIN);
    for (float kelvin : {1000.0f, 1500.0f, 6500.0f, 20000.0f}) {
        SCOPED_TRACE(kelvin);
        pb->SetValue(light_blackbodyTemp, 0, kelvin);
        light->getEmission(0, Matrix3(), c, intensity, map);
        // Blackbody colours are scaled so their largest channel is exactly 1 and none is negative,
        // from 1000 K up to 20000 K.
        EXPECT_FLOAT_EQ(std::max({c.x, c.y, c.z}), 1.0f);
        EXPECT_GE(std::min({c.x, c.y, c.z}), 0.0f);
        // Gamma never sees a negative channel.
        gammaMgr.Enable(TRUE);
        Interval valid = FOREVER;
        const Point3 v = light->GetRGBColor(0, valid);
        EXPECT_TRUE(std::isfinite(v.x + v.y + v.z));
        EXPECT_GE(std::min({v.x, v.y, v.z}), 0.0f);
        gammaMgr.Enable(FALSE);
    }

    BitmapTex* tex = new BitmapTex();
    // The texmap is stored before the mode switch. The pblock holds it as a ReferenceTarget, which
    // is why the two casts are needed.
    pb->SetValue(light_texmap, 0, static_cast<ReferenceTarget*>(static_cast<Texmap*>(tex)));
    pb->SetValue(light_colorMode, 0, LIGHT_COLOR_TEXMAP);
    light->getEmission(0, Matrix3(), c, intensity, map);
    EXPECT_EQ(map, static_cast<Texmap*>(tex));
    // In texmap mode the map pointer goes to the renderer, and the colour channel still holds the
    // stored direct colour.
    EXPECT_EQ(c, Rgb(0.2f, 0.4f, 0.6f));

    // A colour that is no number reaches the renderer as 0 in that channel.
    pb->SetValue(light_colorMode, 0, LIGHT_COLOR_DIRECT);
    pb->SetValue(light_color, 0, Color(NAN, INFINITY, 0.5f));
    light->getEmission(0, Matrix3(), c, intensity, map);
    // NaN and +∞ each become 0, and the finite channel passes through.
    EXPECT_EQ(c, Rgb(0.0f, 0.0f, 0.5f));
    // So does the viewport, with and without display gamma.
    for (BOOL gamma : {FALSE, TRUE}) {
        gammaMgr.Enable(gamma);
        Interval valid = FOREVER;
        const Point3 v = light->GetRGBColor(0, valid);
        EXPECT_EQ(v.x, 0.0f) << gamma;
        EXPECT_EQ(v.y, 0.0f) << gamma;
        // The blue channel must stay positive and finite whether or not display gamma is applied.
        EXPECT_GT(v.z, 0.0f) << gamma;
        EXPECT_TRUE(std::isfinite(v.z)) << gamma;
    }
    gammaMgr.Enable(FALSE);
}

// ---------------------------------------------------------------------------
// Host queries

TEST_F(LightTest, HostQueriesAnswerAsASpotOrOmni) {
    INode* node = nullptr;
    Light* light = rectangle(1, 1, &node);
    IParamBlock2* pb = light->pblock;
    Interval valid = FOREVER;
    // A rectangle reports itself to the host as a rectangular free spot. A cylinder, further down,
    // reports as an omni.
    EXPECT_EQ(light->Type(), FSPOT_LIGHT);
    EXPECT_EQ(light->GetSpotShape(), RECT_LIGHT);
    // At the default directionality the falloff is 162, and at directionality 1 it narrows to 18,
    // with a hotspot of 0.5.
    EXPECT_FLOAT_EQ(light->GetFallsize(0, valid), 162.0f);
    pb->SetValue(light_directionality, 0, 1.0f);
    EXPECT_FLOAT_EQ(light->GetFallsize(0, valid), 18.0f);
    EXPECT_FLOAT_EQ(light->GetHotspot(0, valid), 0.5f);

    // Unmeasured: the host is told to ask again.
    Interval v2 = FOREVER;
    light->GetIntensity(0, v2);
    // Until Display has measured the area, GetIntensity empties the validity interval so the host
    // asks again instead of keeping a value built without an area.
    EXPECT_TRUE(v2.Empty());
    ViewExp& vpt = ip_->GetActiveViewExp();
    light->Display(0, node, &vpt, 0);
    Interval v3 = FOREVER;
    // 50 x 68300 x (1 x 99 + 1) x 1 x area 1.
    EXPECT_NEAR(light->GetIntensity(0, v3), 50.0f * 68300.0f * 100.0f, 1.0f);

    LightState ls;
    ls.extra = 256;
    // EvalLightState must keep bits already set in extra (256 here) and add its own 32, rather
    // than overwriting the field.
    EXPECT_EQ(light->EvalLightState(0, valid, &ls), REF_SUCCEED);
    EXPECT_EQ(ls.type, SPOT_LGT);
    EXPECT_EQ(ls.extra, 256u | 32u);
    EXPECT_FLOAT_EQ(ls.nearAttenEnd, 100.0f);
    EXPECT_FLOAT_EQ(ls.attenEnd, 200.0f);

    pb->SetValue(light_shape, 0, LIGHT_CYLINDER);
    EXPECT_EQ(light->Type(), OMNI_LIGHT);
    EXPECT_EQ(light->GetSpotShape(), CIRCLE_LIGHT);
    // A cylinder is an omni and has no hotspot, so setting one is refused with an Exception.
    EXPECT_THROW(light->SetHotspot(0, 1.0f), Exception);
    // The light serves the named light interface itself, with no separate helper object.
    EXPECT_EQ(light->GetInterface(TALMEX_LIGHT_INTERFACE_ID), static_cast<ITalmexLightInterface*>(light));
}

TEST_F(LightTest, DefaultLightIsAWhiteSphereOfRadiusTen) {
    Light* light = newLight();
    EXPECT_EQ(light->pblock->GetInt(light_shape), LIGHT_SPHERE);
    Box3 box;
    light->GetLocalBoundBox(0, nullptr, nullptr, box);
    // A fresh light is a sphere of radius 10, so its bounds reach 10 on every axis, and its
    // radiance is the default 50.
    EXPECT_EQ(box.pmax, Point3(10, 10, 10));
    EXPECT_FLOAT_EQ(radiance(light), 50.0f);
}

// ---------------------------------------------------------------------------
// Viewport

TEST_F(LightTest, ViewportDrawsMeshAndEmissionLines) {
    // clang-format off
    const struct {
        int shape;
        // Polylines expected per shape on top of the one mesh. The rectangle's 16 here are also
        // the fallback count in the profile test.
        int lines;
    } cases[] = {{LIGHT_SPHERE, 50}, {LIGHT_RECTANGLE, 16}, {LIGHT_DISK, 27}, {LIGHT_CYLINDER, 45}};
    // clang-format on
    ViewExp& vpt = ip_->GetActiveViewExp();
    GraphicsWindow* gw = vpt.getGW();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        INode* node = nullptr;
        Light* light = newLight(u"l", &node);
        light->pblock->SetValue(light_shape, 0, c.shape);
        gw->ClearRecords();
        light->Display(0, node, &vpt, 0);
        EXPECT_EQ(gw->Count(DrawRecord::MeshShape), 1);
        EXPECT_EQ(gw->Count(DrawRecord::Polyline), c.lines);
        // Zero intensity: lines of length 0; zero width: nothing at all.
        light->pblock->SetValue(light_intensity, 0, 0.0f);
        gw->ClearRecords();
        light->Display(0, node, &vpt, 0);
        for (const DrawRecord& r : gw->Records())
            if (r.kind == DrawRecord::Polyline) {
                // With zero intensity each emission line still exists but starts and ends at the
                // same point.
                EXPECT_EQ(r.points[0], r.points[1]);
            }
        light->pblock->SetValue(light_width, 0, 0.0f);
        gw->ClearRecords();
        light->Display(0, node, &vpt, 0);
        // Zero width draws no mesh and no lines at all.
        EXPECT_TRUE(gw->Records().empty());
    }
}

// ---------------------------------------------------------------------------
// Photometric files

TEST_F(LightTest, PhotometricStatusForEachOutcome) {
    // The shared-data directory is fixed at build time. Without the sample file the whole table is
    // skipped rather than failed.
    const std::string shared = NIMBAL_SHARED_DATA;
    if (!fs::exists(shared + "/ies/bollard.ies")) GTEST_SKIP() << "no shared data at " << shared;
    const std::string empty = path("empty.ies"), bad = path("bad.ies");
    std::ofstream(empty).close();
    // Writes a short, malformed file that the parser must reject. Its message must add a reason
    // after the fixed prefix.
    std::ofstream(bad) << "IESNA:LM-63-2002\nTILT=NONE\n1 -1 1 2 2 1 2 0 0 0\n";
    const std::string missing = path("nowhere.ies");
    // clang-format off
    const struct {
        std::string file;
        int code;
        std::u16string label;
        std::string messageStart;
    } cases[] = {
        {"", IES_NO_FILE, u"None", "No IES file selected."},
        {missing, IES_MISSING, u"[MISSING FILE]", "File \"" + missing + "\" was not found."},
        {empty, IES_INVALID, u"[INVALID FILE]", "File \"" + empty + "\" is invalid: "},
        {bad, IES_INVALID, u"[INVALID FILE]", "File \"" + bad + "\" is invalid: "},
        {shared + "/ies/bollard.ies", IES_LOADED, u"bollard.ies", ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Light* light = newLight();
        light->pblock->SetValue(light_iesFile, 0, FromUtf8(c.file).c_str());
        EXPECT_TRUE(light->iesDirty());
        // Each case starts from a new light, so iesDirty is true before loading and the status
        // comes from that one load.
        EXPECT_EQ(light->loadIes(0), c.code);
        EXPECT_EQ(std::u16string(light->iesLabel().c_str()), c.label);
        const std::string message = light->iesMessage().toUtf8();
        EXPECT_EQ(message.substr(0, c.messageStart.size()), c.messageStart);
        if (c.code == IES_INVALID) {
            EXPECT_GT(message.size(), c.messageStart.size());  // the reason
        }
        // Only a loaded file leaves a profile object behind.
        EXPECT_EQ(light->iesProfile() != nullptr, c.code == IES_LOADED);
        // Only a missing file is retried.
        EXPECT_EQ(light->iesDirty(), c.code == IES_MISSING);
    }
}

TEST_F(LightTest, ProfileDrawsTheWebUnlessSwitchedOff) {
    const std::string file = std::string(NIMBAL_SHARED_DATA) + "/ies/comet.ies";
    if (!fs::exists(file)) GTEST_SKIP() << "no shared data at " << NIMBAL_SHARED_DATA;
    INode* node = nullptr;
    Light* light = rectangle(1, 1, &node);
    light->pblock->SetValue(light_iesFile, 0, FromUtf8(file).c_str());
    ViewExp& vpt = ip_->GetActiveViewExp();
    GraphicsWindow* gw = vpt.getGW();
    gw->ClearRecords();
    light->Display(0, node, &vpt, 0);
    ASSERT_NE(light->iesProfile(), nullptr);
    const int vertical = static_cast<int>(light->iesProfile()->verticalAngles().size());
    // A loaded profile replaces the plain lines with a web of 12 meridians, each under 32 points,
    // plus one ring per vertical angle in the profile.
    EXPECT_EQ(gw->Count(DrawRecord::Polyline), 12 + vertical);  // meridians (< 32 points) and rings
    // The profile points down: nothing above the light.
    for (const DrawRecord& r : gw->Records())
        if (r.kind == DrawRecord::Polyline) {
            // All web points must lie at or below the light's plane, within 1e-5.
            for (const Point3& p : r.points) EXPECT_LE(p.z, 1e-5f);
        }

    light->pblock->SetValue(light_iesOn, 0, 0);
    gw->ClearRecords();
    light->Display(0, node, &vpt, 0);
    // With light_iesOn at 0 the light draws the rectangle's plain 16 lines even though a profile
    // is loaded.
    EXPECT_EQ(gw->Count(DrawRecord::Polyline), 16);

    // A profile of zeros has no shape (the parser refuses it): the plain
    // lines again.
    const std::string dark = path("dark.ies");
    std::ofstream(dark) << "IESNA:LM-63-2002\nTILT=NONE\n1 -1 1 3 1 1 2 0 0 0\n1 1 0\n0 45 90\n0\n0 0 0\n";
    light->pblock->SetValue(light_iesOn, 0, 1);
    light->pblock->SetValue(light_iesFile, 0, FromUtf8(dark).c_str());
    gw->ClearRecords();
    // Displaying the light with a new file name loads it, and a refused file both sets the invalid
    // label and falls back to the plain lines.
    light->Display(0, node, &vpt, 0);
    EXPECT_EQ(std::u16string(light->iesLabel().c_str()), u"[INVALID FILE]");
    EXPECT_EQ(gw->Count(DrawRecord::Polyline), 16);
}

TEST_F(LightTest, ProfileIsAnAssetTheHostCanRetarget) {
    // Records each file name the light reports. When offered an accessor it also retargets the
    // asset to another path, as a host relocating files would.
    struct Recorder : IEnumAuxAssetsCallback {
        std::vector<MSTR> recorded;
        IAssetAccessor* accessor = nullptr;
        void RecordAsset(const AssetUser& a) override { recorded.push_back(a.GetFileName()); }
        void DeclareAsset(IAssetAccessor& a) override {
            recorded.push_back(a.GetAsset().GetFileName());
            a.SetAsset(AssetUser(u"/elsewhere/x.ies", 3));
        }
    };
    Light* light = newLight();
    Recorder none;
    light->EnumAuxFiles(none, 0);
    // An empty file name reports no asset.
    EXPECT_TRUE(none.recorded.empty());
    light->pblock->SetValue(light_iesFile, 0, u"/missing/a.ies");
    Recorder plain;
    // The file does not exist, so asking for missing files only must report exactly it.
    light->EnumAuxFiles(plain, FILE_ENUM_MISSING_ONLY);
    ASSERT_EQ(plain.recorded.size(), 1u);
    Recorder accessor;
    light->EnumAuxFiles(accessor, FILE_ENUM_ACCESSOR_INTERFACE);
    ASSERT_EQ(accessor.recorded.size(), 1u);
    // The accessor route writes the path it is given back into light_iesFile.
    EXPECT_EQ(std::u16string(light->pblock->GetStr(light_iesFile)), u"/elsewhere/x.ies");
}

// ---------------------------------------------------------------------------
// Targets

TEST_F(LightTest, TargetingAddsALookAtTargetAndRemovesIt) {
    INode* node = nullptr;
    Light* light = rectangle(1, 1, &node);
    // The light sits 10 m above the ground. The target is placed along the light's local −Z at
    // light_targetDistance, which here lands at z = 0.
    node->SetNodeTM(0, TransMatrix(Point3(5, 0, 10)));
    node->SetWireColor(0x00123456);
    light->pblock->SetValue(light_targetDistance, 0, 10.0f);
    light->pblock->SetValue(light_targeted, 0, 1);
    INode* target = node->GetTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(ip_->GetINodeByName(u"light.target"), target);
    EXPECT_TRUE(target->IsTarget());
    // The new target node takes its name from the light's node with ".target" added, is flagged as
    // a target, and copies the light's wire colour.
    EXPECT_EQ(target->GetWireColor(), 0x00123456u);
    EXPECT_EQ(target->GetNodeTM(0).GetTrans(), Point3(5, 0, 0));

    // The light turns its -Z to where the target goes.
    target->SetNodeTM(0, TransMatrix(Point3(15, 0, 10)));
    const Point3 z = node->GetNodeTM(0).GetRow(2);
    // With the target 10 m to the +X side at the same height, the light's −Z points along +X, so
    // its Z axis is (−1, 0, 0).
    EXPECT_NEAR(z.x, -1.0f, 1e-5f);
    Box3 box;
    light->GetLocalBoundBox(0, node, nullptr, box);
    // Given its node, the local bounds reach 10 units along −Z, which is the distance to the
    // target.
    EXPECT_NEAR(box.pmin.z, -10.0f, 1e-4f);

    light->pblock->SetValue(light_targeted, 0, 0);
    EXPECT_EQ(node->GetTarget(), nullptr);
    EXPECT_EQ(ip_->GetINodeByName(u"light.target"), nullptr);
    // Turning targeting off deletes the target node and stores the last distance to it, here 10,
    // back into light_targetDistance.
    EXPECT_NEAR(light->pblock->GetFloat(light_targetDistance), 10.0f, 1e-4f);
    // The light keeps the direction it had.
    EXPECT_NEAR(node->GetNodeTM(0).GetRow(2).x, -1.0f, 1e-5f);
}

// A damaged scene may aim a light at another light: turning targeting off
// unhooks it and deletes nothing but a target object's node.
TEST_F(LightTest, TargetingOffDeletesOnlyATargetObject) {
    INode* node = nullptr;
    INode* other = nullptr;
    Light* light = rectangle(1, 1, &node);
    newLight(u"other", &other);
    other->SetIsTarget(TRUE);
    // The other light is flagged as a target and hooked to this light's node directly. The light
    // then treats it as its target even though it is a light, not a target object.
    ASSERT_TRUE(node->SetTarget(other));
    light->pblock->SetValue(light_targeted, 0, 1);
    light->pblock->SetValue(light_targeted, 0, 0);
    EXPECT_EQ(node->GetTarget(), nullptr);
    // Turning targeting off clears the link, but the other light's node is still in the scene.
    EXPECT_EQ(ip_->GetINodeByName(u"other"), other);
}

TEST_F(LightTest, HostTargetsRefuseCyclesAndOutliveNothing) {
    INode* a = ip_->CreateObjectNode(new TargetObject(), u"a");
    INode* b = ip_->CreateObjectNode(new TargetObject(), u"b");
    a->SetNodeTM(0, TransMatrix(Point3(0, 0, 5)));
    EXPECT_TRUE(a->SetTarget(b));
    // The host refuses a link that would close a loop, and a node aiming at itself.
    EXPECT_FALSE(b->SetTarget(a));
    EXPECT_FALSE(a->SetTarget(a));
    // Deleting the target leaves the looker as it was placed.
    ip_->DeleteNode(b);
    EXPECT_EQ(a->GetTarget(), nullptr);
    EXPECT_EQ(a->GetNodeTM(0).GetTrans(), Point3(0, 0, 5));
    // After the target is deleted the looker keeps its position and its current orientation, with
    // Z still (0, 0, 1).
    EXPECT_EQ(a->GetNodeTM(0).GetRow(2), Point3(0, 0, 1));
}

// ---------------------------------------------------------------------------
// Saved scenes

TEST_F(LightTest, SceneRoundTripKeepsShapeProfileTargetAndColour) {
    // The IES file may be absent. The round trip still stores the path, and loading the profile is
    // checked only when the file exists.
    const std::string file = std::string(NIMBAL_SHARED_DATA) + "/ies/comet.ies";
    INode* node = nullptr;
    Light* light = rectangle(2, 1, &node);
    IParamBlock2* pb = light->pblock;
    pb->SetValue(light_colorMode, 0, LIGHT_COLOR_KELVIN);
    pb->SetValue(light_blackbodyTemp, 0, 3000.0f);
    pb->SetValue(light_iesFile, 0, FromUtf8(file).c_str());
    pb->SetValue(light_targeted, 0, 1);
    Rgb before;
    float intensityBefore = 0;
    Texmap* map = nullptr;
    // Emission is taken under the node's object transform, so the saved and loaded lights are
    // compared with the same area.
    light->getEmission(0, node->GetObjectTM(0), before, intensityBefore, map);

    const std::string scene = path("scene.nsc");
    std::string error;
    ASSERT_TRUE(ip_->SaveToFile(FromUtf8(scene), error)) << error;
    ASSERT_TRUE(ip_->LoadFromFile(FromUtf8(scene), error)) << error;
    INode* loadedNode = ip_->GetINodeByName(u"light");
    ASSERT_NE(loadedNode, nullptr);
    auto* loaded = dynamic_cast<Light*>(loadedNode->GetObjectRef());
    ASSERT_NE(loaded, nullptr);
    BOOL d = 0;
    // A reloaded rectangle still builds its 4-vertex mesh.
    EXPECT_EQ(loaded->getRenderMesh(0, d)->getNumVerts(), 4);
    ASSERT_NE(loadedNode->GetTarget(), nullptr);
    // The target is relinked by name after loading.
    EXPECT_EQ(loadedNode->GetTarget(), ip_->GetINodeByName(u"light.target"));
    Rgb after;
    float intensityAfter = 0;
    loaded->getEmission(0, loadedNode->GetObjectTM(0), after, intensityAfter, map);
    EXPECT_EQ(after, before);
    EXPECT_FLOAT_EQ(intensityAfter, intensityBefore);
    if (fs::exists(file)) {
        EXPECT_EQ(loaded->loadIes(0), IES_LOADED);
    }
}

TEST_F(LightTest, ACloneHasItsOwnShapeAndState) {
    Light* light = rectangle(2, 1);
    light->pblock->SetValue(light_iesFile, 0, u"/lamps/a.ies");
    light->loadIes(0);
    RemapDir remap;
    // RemapDir clones the light alone, without a node.
    auto* copy = dynamic_cast<Light*>(remap.CloneRef(light));
    ASSERT_NE(copy, nullptr);
    // The clone must hold a shape object of its own, not share the original's.
    EXPECT_NE(&copy->shape(), &light->shape());
    BOOL d = 0;
    EXPECT_EQ(copy->getRenderMesh(0, d)->getNumVerts(), 4);
    EXPECT_EQ(std::u16string(copy->pblock->GetStr(light_iesFile)), u"/lamps/a.ies");
    // Its profile state starts afresh.
    EXPECT_TRUE(copy->iesDirty());
    EXPECT_EQ(std::u16string(copy->iesLabel().c_str()), u"None");
    EXPECT_EQ(copy->cachedUnits(), -1);
    // No node owns the clone, so the test must free it itself.
    copy->DeleteThis();
}

TEST_F(LightTest, ChoicesLoadedOutOfRangeGoBackToDefaults) {
    Light* light = rectangle(2, 1);
    // Stored as given from code: what a damaged file would hold.
    light->pblock->SetValue(light_colorMode, 0, 7);
    light->pblock->SetValue(light_intensityUnits, 0, -2);
    const std::string scene = path("scene.nsc");
    std::string error;
    ASSERT_TRUE(ip_->SaveToFile(FromUtf8(scene), error)) << error;
    ASSERT_TRUE(ip_->LoadFromFile(FromUtf8(scene), error)) << error;
    auto* loaded = dynamic_cast<Light*>(ip_->GetINodeByName(u"light")->GetObjectRef());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->pblock->GetInt(light_colorMode), LIGHT_COLOR_DIRECT);
    EXPECT_EQ(loaded->pblock->GetInt(light_intensityUnits), LIGHT_UNITS_RADIANCE);
    EXPECT_EQ(loaded->pblock->GetInt(light_shape), LIGHT_RECTANGLE);
    // After loading, the out-of-range colour mode and units fall back to direct colour and
    // radiance. The shape stays valid, and the radiance is the stored 50 used as is.
    EXPECT_FLOAT_EQ(radiance(loaded), 50.0f);
}

// ---------------------------------------------------------------------------
// Dialogs

TEST_F(LightTest, RolloutsEnableByShapeAndMenuClearsOrOpensTheFolder) {
    INode* node = nullptr;
    Light* light = rectangle(1, 1, &node);
    light->BeginEditParams(ip_, 0, nullptr);
    // Rollout 0 is the main parameter map and rollout 1 is the photometric-file map.
    IParamMap2* main = lightClassDesc()->GetParamMap(light->pblock->GetDesc(), 0);
    IParamMap2* ies = lightClassDesc()->GetParamMap(light->pblock->GetDesc(), 1);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(ies, nullptr);
    // clang-format off
    const struct {
        int shape;
        bool segments, directionality, height;
    } cases[] = {{LIGHT_SPHERE, true, false, false},
                 {LIGHT_RECTANGLE, false, true, true},
                 {LIGHT_DISK, true, true, false},
                 {LIGHT_CYLINDER, true, false, true}};
    // clang-format on
    for (const auto& c : cases) {
        light->pblock->SetValue(light_shape, 0, c.shape);
        // Enable states refresh on a paint message, so each shape change is followed by WM_PAINT
        // before the controls are read.
        main->Send(WM_PAINT);
        EXPECT_EQ(main->IsEnabled(light_segments) != FALSE, c.segments) << c.shape;
        EXPECT_EQ(main->IsEnabled(light_directionality) != FALSE, c.directionality) << c.shape;
        // Two-sided emission is enabled exactly when directionality is, which is only for
        // rectangle and disk.
        EXPECT_EQ(main->IsEnabled(light_twosidedEmission) != FALSE, c.directionality) << c.shape;
        EXPECT_EQ(main->IsEnabled(light_height) != FALSE, c.height) << c.shape;
    }
    EXPECT_TRUE(main->IsEnabled(light_targeted));
    // The temperature swatch only shows the blackbody colour and cannot be edited.
    EXPECT_TRUE(GetDlgItem(main->GetHWnd(), IDC_LIGHT_TEMP_SWATCH)->readOnly);

    // Include/exclude through the shared editor.
    INode* wall = ip_->CreateObjectNode(CreateNewTriObject(), u"wall");
    // Scripts the shared exclusion editor to answer OK with the wall node and the include flag
    // set. Pressing the button then stores one node and include mode 1.
    ExclusionDialogService::Get().ScriptOk({wall}, true);
    main->Send(WM_COMMAND, MAKEWPARAM(IDC_LIGHT_EXCLUDE_BUTTON, BN_CLICKED));
    ASSERT_EQ(light->pblock->Count(light_excludeList), 1);
    EXPECT_EQ(light->pblock->GetInt(light_excludeIncludeMod), 1);

    // No file: no menu.
    HWND button = GetDlgItem(ies->GetHWnd(), IDC_LIGHT_IES_FILE);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->rightClickNotify);
    // With no file set, a right-click opens no menu and records nothing.
    ies->Send(WM_COMMAND, MAKEWPARAM(IDC_LIGHT_IES_FILE, BN_RIGHTCLICK));
    EXPECT_TRUE(UiService::Get().Records().empty());
    ies->Send(WM_PAINT);
    EXPECT_EQ(GetWindowText(button), u"None");

    // "Open in folder...": the program and its arguments, nothing joined.
    light->pblock->SetValue(light_iesFile, 0, u"/lamps/a \"b\".ies");
    // Scripts the menu's answer: 2 picks the second item, "Open in folder...", and 1 picks
    // "Clear".
    UiService::Get().ScriptAnswer(2);
    ies->Send(WM_COMMAND, MAKEWPARAM(IDC_LIGHT_IES_FILE, BN_RIGHTCLICK));
    const auto& records = UiService::Get().Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, UiRecord::PopupMenu);
    EXPECT_EQ(records[0].items, (std::vector<MSTR>{u"Clear", u"Open in folder..."}));
    EXPECT_EQ(records[1].kind, UiRecord::ShellExecute);
    EXPECT_EQ(records[1].text, u"open");
    // The program and its argument stay separate items. The path's slashes become backslashes, and
    // the quotes in the file name are kept as they are inside the quoted /select argument.
    EXPECT_EQ(records[1].items, (std::vector<MSTR>{u"explorer.exe", u"/select,\"\\lamps\\a \"b\".ies\""}));

    UiService::Get().ScriptAnswer(1);
    ies->Send(WM_COMMAND, MAKEWPARAM(IDC_LIGHT_IES_FILE, BN_RIGHTCLICK));
    EXPECT_EQ(std::u16string(light->pblock->GetStr(light_iesFile)), u"");

    light->pblock->SetValue(light_iesOn, 0, 0);
    ies->Send(WM_PAINT);
    // Turning the profile off disables the sharpness control on the next paint.
    EXPECT_FALSE(ies->IsEnabled(light_iesSharpnessFake));
}

TEST_F(LightTest, CreationDragsTheSizes) {
    ViewExp& vpt = ip_->GetActiveViewExp();
    // One unit per pixel and no grid snap make each pixel move equal one metre exactly.
    vpt.SetUnitsPerPixel(1.0f);
    vpt.SetGridSnap(0.0f);
    Light* light = rectangle(1, 1);
    CreateMouseCallBack* cb = light->GetCreateMouseCallBack();
    Matrix3 mat;
    EXPECT_EQ(cb->proc(&vpt, MOUSE_POINT, 0, 0, IPoint2{0, 0}, mat), CREATE_CONTINUE);
    EXPECT_EQ(cb->proc(&vpt, MOUSE_MOVE, 1, 0, IPoint2{4, -2}, mat), CREATE_CONTINUE);
    EXPECT_FLOAT_EQ(light->pblock->GetFloat(light_width), 4.0f);
    EXPECT_FLOAT_EQ(light->pblock->GetFloat(light_height), 2.0f);
    // Dragging from (0, 0) to (4, −2) gives a 4 × 2 rectangle centred half way. Screen y grows
    // downward, so the centre lands at y = +1.
    EXPECT_EQ(mat.GetTrans(), Point3(2, 1, 0));
    EXPECT_EQ(cb->proc(&vpt, MOUSE_POINT, 1, 0, IPoint2{4, -2}, mat), CREATE_STOP);

    light->pblock->SetValue(light_shape, 0, LIGHT_SPHERE);
    cb = light->GetCreateMouseCallBack();
    EXPECT_EQ(cb->proc(&vpt, MOUSE_POINT, 0, 0, IPoint2{0, 0}, mat), CREATE_CONTINUE);
    EXPECT_EQ(cb->proc(&vpt, MOUSE_MOVE, 1, 0, IPoint2{3, -4}, mat), CREATE_CONTINUE);
    // A sphere takes its radius from the drag length: (3, −4) is 5 pixels from the start.
    EXPECT_FLOAT_EQ(light->pblock->GetFloat(light_width), 5.0f);
    // An abort during the drag ends creation with CREATE_ABORT.
    EXPECT_EQ(cb->proc(&vpt, MOUSE_ABORT, 1, 0, IPoint2{3, -4}, mat), CREATE_ABORT);

    // Cylinder: radius by the drag, then the height by a vertical drag.
    light->pblock->SetValue(light_shape, 0, LIGHT_CYLINDER);
    cb = light->GetCreateMouseCallBack();
    EXPECT_EQ(cb->proc(&vpt, MOUSE_POINT, 0, 0, IPoint2{0, 0}, mat), CREATE_CONTINUE);
    EXPECT_EQ(cb->proc(&vpt, MOUSE_MOVE, 1, 0, IPoint2{6, -8}, mat), CREATE_CONTINUE);
    EXPECT_FLOAT_EQ(light->pblock->GetFloat(light_width), 10.0f);
    // The first drag gives radius 10 from (6, −8). The height starts at 0.01, not 0.
    EXPECT_FLOAT_EQ(light->pblock->GetFloat(light_height), 0.01f);
    EXPECT_EQ(cb->proc(&vpt, MOUSE_POINT, 1, 0, IPoint2{6, -8}, mat), CREATE_CONTINUE);
    EXPECT_EQ(cb->proc(&vpt, MOUSE_MOVE, 2, 0, IPoint2{6, -20}, mat), CREATE_CONTINUE);
    // In the second stage only vertical movement counts: going from y −8 to −20 gives a height of
    // 12.
    EXPECT_FLOAT_EQ(light->pblock->GetFloat(light_height), 12.0f);
    EXPECT_EQ(cb->proc(&vpt, MOUSE_POINT, 2, 0, IPoint2{6, -20}, mat), CREATE_STOP);
}

}  // namespace
}  // namespace Nimbal
