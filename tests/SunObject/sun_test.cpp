// The sun as the renderer, the host's lights and viewports, a user and a
// loader reach it: direction and frame, the colour modes, the renderer's
// interface, the light queries, saved scenes of older versions, the add-sky
// button, the rollouts, creation and the gizmo.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "SkyTex/SkyTex.h"
#include "SunObject/SunObject.h"
#include "core-interface/Color.h"
#include "core-interface/Debug.h"
#include "core-interface/Exception.h"
#include "core-interface/NimbalMax.h"
#include "core-interface/WinApi.h"
#include "host/Max.h"
#include "renderer/RendererPlugin.h"

namespace Nimbal {
namespace {

namespace fs = std::filesystem;

// π/180. The block stores both sun angles in radians, so tests write degrees times DEG.
constexpr float DEG = 0.017453292f;

void expectDir(const Dir& d, const Dir& want, float eps = 1e-5f) {
    EXPECT_NEAR(d.x, want.x, eps);
    EXPECT_NEAR(d.y, want.y, eps);
    EXPECT_NEAR(d.z, want.z, eps);
}

// Transforms +Z as a vector, which ignores translation. The result is the sun's direction in every
// frame these tests inspect.
Dir zOf(const Matrix3& m) {
    const Point3 z = m.VectorTransform(Point3::ZAxis);
    return Dir(z.x, z.y, z.z);
}

class SunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id plus a static counter gives each test its own directory, so parallel runs
        // never share a saved scene.
        static std::atomic<int> counter{0};
        dir_ =
            fs::temp_directory_path() / ("nimbal-sun-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir_);
        // The scene, quiet mode, gamma and both recording UI services are reset, so messages or
        // state from an earlier test cannot leak in.
        ip_->ResetScene();
        ip_->SetQuietMode(FALSE);
        gammaMgr.Reset();
        UiService::Get().Clear();
        ExclusionDialogService::Get().Clear();
    }
    void TearDown() override {
        // Closes any rollouts a test opened with BeginEditParams before the scene is reset.
        sunObjectClassDesc()->EndEditParams(ip_, nullptr, 0, nullptr);
        ip_->ResetScene();
        ip_->SetQuietMode(FALSE);
        gammaMgr.Reset();
        UiService::Get().Clear();
        ExclusionDialogService::Get().Clear();
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    SunObject* newSun(const char16_t* name = u"sun", INode** nodeOut = nullptr) {
        // The sun is created through the host as a light of the sun's class, then given a named
        // node, as a scene would hold it.
        auto* sun = static_cast<SunObject*>(static_cast<ReferenceTarget*>(
            static_cast<Animatable*>(ip_->CreateInstance(LIGHT_CLASS_ID, sunObjectClassDesc()->ClassID()))));
        INode* node = ip_->CreateObjectNode(sun, name);
        if (nodeOut) *nodeOut = node;
        return sun;
    }

    SunObject* standaloneSun(float rotationDeg, float heightDeg) {
        SunObject* sun = newSun();
        // A standalone sun takes its direction from the two angles instead of its node, so they
        // are set together here in radians.
        sun->pblock->SetValue(sun_isStandalone, 0, 1);
        sun->pblock->SetValue(sun_sunRotation, 0, rotationDeg * DEG);
        sun->pblock->SetValue(sun_height, 0, heightDeg * DEG);
        return sun;
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::string saveScene() {
        const std::string p = path("scene.nsc");
        std::string error;
        // Uses EXPECT, not ASSERT, because a fatal gtest assertion cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(ip_->SaveToFile(FromUtf8(p), error)) << error;
        return p;
    }

    void loadScene(const std::string& p) {
        std::string error;
        // A failed ASSERT here returns only from this helper, so callers check the loaded sun
        // themselves.
        ASSERT_TRUE(ip_->LoadFromFile(FromUtf8(p), error)) << error;
    }

    SunObject* sunIn(const char16_t* name) {
        INode* node = ip_->GetINodeByName(name);
        // Gives null when no node has that name or its object is not a sun.
        return node ? dynamic_cast<SunObject*>(node->GetObjectRef()) : nullptr;
    }

    Interface* ip_ = GetCOREInterface();
    fs::path dir_;
};

// Height is measured from the zenith, so 0° points straight up and 90° lies on the horizon.
// Rotation turns about Z starting from +X.
TEST(SunDirection, StandaloneAnglesMeasureHeightFromTheZenith) {
    const float s45 = std::sqrt(0.5f);
    // clang-format off
    const struct {
        float rotationDeg, heightDeg;
        Dir want;
    } cases[] = {
        {0, 0, Dir(0, 0, 1)},
        {0, 90, Dir(1, 0, 0)},
        {90, 90, Dir(0, 1, 0)},
        {30, 45, Dir(std::cos(30 * DEG) * s45, std::sin(30 * DEG) * s45, s45)},
        // Beyond the range: clamped, never below the horizon.
        {0, 120, Dir(1, 0, 0)},
        {0, -20, Dir(0, 0, 1)},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rotationDeg << ", " << c.heightDeg);
        expectDir(SunObject::standaloneDirection(c.rotationDeg * DEG, c.heightDeg * DEG), c.want);
    }
    // NaN angles fall back to straight up rather than spreading NaN into the direction.
    expectDir(SunObject::standaloneDirection(NAN, NAN), Dir(0, 0, 1));
}

TEST(SunDirection, FrameIsRightHandedAroundTheDirection) {
    for (const Dir& d : {Dir(0, 0, 1), Dir(1, 0, 0), Dir(0.6f, 0, 0.8f), Dir(0.48f, 0.6f, 0.64f)}) {
        // The frame's z row must equal d, its x row must be unit and perpendicular to z, x × y
        // must give z, and there must be no translation.
        const Matrix3 f = SunObject::frameFor(d);
        const Point3 x = f.GetRow(0), y = f.GetRow(1), z = f.GetRow(2);
        expectDir(zOf(f), d);
        EXPECT_NEAR(Length(x), 1.0f, 1e-5f);
        EXPECT_NEAR(DotProd(x, z), 0.0f, 1e-5f);
        EXPECT_NEAR(Length(CrossProd(x, y) - z), 0.0f, 1e-5f);
        EXPECT_EQ(f.GetTrans(), Point3(0, 0, 0));
    }
}

TEST(SunDirection, NodeTransformsGiveAUnitDirectionEvenScaledOrFlat) {
    // Uniform scale 3, then 90° about Y, sends the z axis to +X with length 3. The result must be
    // normalised to (1, 0, 0).
    Matrix3 scaled = ScaleMatrix(Point3(3, 3, 3));
    scaled.RotateY(PI / 2);
    expectDir(SunObject::nodeDirection(scaled), Dir(1, 0, 0));
    // A flattened z, an all-zero matrix and a NaN scale all give no usable axis, and each falls
    // back to +Z.
    expectDir(SunObject::nodeDirection(ScaleMatrix(Point3(1, 1, 0))), Dir(0, 0, 1));
    Matrix3 zero;
    zero.Zero();
    expectDir(SunObject::nodeDirection(zero), Dir(0, 0, 1));
    expectDir(SunObject::nodeDirection(ScaleMatrix(Point3(1, 1, NAN))), Dir(0, 0, 1));
}

TEST_F(SunTest, ColourModesAsTheRendererGetsThem) {
    SunObject* sun = standaloneSun(0, 30);
    IParamBlock2* pb = sun->pblock;
    // The renderer reaches the sun through this interface ID, which the interface also reports
    // back as its own.
    ITalmexSunInterface* iface = static_cast<ITalmexSunInterface*>(sun->GetInterface(TALMEX_SUN_INTERFACE_ID));
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->GetID(), TALMEX_SUN_INTERFACE_ID);
    Matrix3 tm;
    Rgb color;
    float size = 0;

    // Direct input: white is the real sun's 2,000,000.
    pb->SetValue(sun_colorMode, 0, SUN_COLOR_DIRECT);
    pb->SetValue(sun_colorDirect, 0, Color(1, 1, 1));
    pb->SetValue(sun_sizeMultiplier, 0, 2.5f);
    iface->getSun(0, nullptr, tm, color, size);
    // Direct white maps to 2e6 per channel, and the size multiplier passes straight through to
    // size.
    EXPECT_EQ(color, Rgb(2e6f, 2e6f, 2e6f));
    EXPECT_FLOAT_EQ(size, 2.5f);
    // For a standalone sun the returned frame's z axis is the direction from its angles.
    expectDir(zOf(tm), SunObject::standaloneDirection(0, 30 * DEG));

    // Temperature: the blackbody colour with its largest channel at 2,000,000.
    pb->SetValue(sun_colorMode, 0, SUN_COLOR_KELVIN);
    pb->SetValue(sun_blackbodyTemperature, 0, 3000.0f);
    iface->getSun(0, nullptr, tm, color, size);
    // The Kelvin colour is scaled so its largest channel is exactly 2e6. At 3000 K red exceeds
    // blue.
    EXPECT_FLOAT_EQ(std::max({color.x, color.y, color.z}), 2e6f);
    EXPECT_GT(color.x, color.z);  // warm

    // Realistic: the core's disk average for this direction, defaults as
    // the sun's own (ground 0.25, ground unaffected).
    pb->SetValue(sun_colorMode, 0, SUN_COLOR_REALISTIC);
    iface->getSun(0, nullptr, tm, color, size);
    SkyParams params;
    params.groundColor = Rgb(0.25f, 0.25f, 0.25f);
    params.affectGround = 0;
    Sun s;
    s.present = 1;
    s.direction = zOf(tm);
    s.sizeMultiplier = 2.5f;
    SkyShader reference;
    reference.init(&params, &s);
    const Rgb want = reference.avgSunColor(1000);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(color[k], want[k], 1e-3f * want[k]);
    // Requiring more than 1e5 keeps a near-zero result from passing by matching a near-zero
    // reference.
    EXPECT_GT(want.x, 1e5f);

    // A sky map's own record replaces the defaults.
    SkyTex* sky = new SkyTex();
    sky->pblock->SetValue(skytex_turbidity, 0, 8.0f);
    Interval valid = FOREVER;
    // Passing a sky map with turbidity 8 makes sunColor use that map's record. The result has less
    // blue than with the defaults.
    const Rgb hazy = sun->sunColor(0, sky, s.direction, valid, 1000);
    EXPECT_LT(hazy.z, want.z);
    sky->DeleteThis();
}

TEST_F(SunTest, OffOrDimmedSunsDoNotLightARenderAndLowSunsAreBlack) {
    INode* node = nullptr;
    SunObject* sun = newSun(u"sun", &node);
    IParamBlock2* pb = sun->pblock;
    pb->SetValue(sun_colorMode, 0, SUN_COLOR_DIRECT);
    pb->SetValue(sun_colorDirect, 0, Color(1, 1, 1));
    Matrix3 tm;
    Rgb color;
    float size;
    // Not standalone: the node's frame; tilted 60 degrees.
    Matrix3 tilt;
    // 60° from the zenith is still above the horizon, so the node-driven sun gives the full direct
    // colour.
    tilt.RotateY(PI / 3);
    node->SetNodeTM(0, tilt);
    sun->getSun(0, node, tm, color, size);
    EXPECT_EQ(color, Rgb(2e6f, 2e6f, 2e6f));
    pb->SetValue(sun_intensity, 0, 0.5f);
    sun->getSun(0, node, tm, color, size);
    // Intensity 0.5 halves each channel, from 2e6 to 1e6.
    EXPECT_EQ(color, Rgb(1e6f, 1e6f, 1e6f));
    pb->SetValue(sun_on, 0, 0);
    sun->getSun(0, node, tm, color, size);
    EXPECT_EQ(color, Rgb::BLACK);
    Interval valid = FOREVER;
    // While the sun is off, GetIntensity reports 0. Switched on again, it reports the stored 0.5.
    EXPECT_EQ(sun->GetIntensity(0, valid), 0.0f);
    pb->SetValue(sun_on, 0, 1);
    EXPECT_EQ(sun->GetIntensity(0, valid), 0.5f);

    // Below the horizon, in every mode.
    Matrix3 under;
    // 135° from the zenith puts the sun 45° below the horizon, and every colour mode then gives
    // black.
    under.RotateY(PI * 0.75f);
    node->SetNodeTM(0, under);
    for (int mode : {0, 1, 2}) {
        pb->SetValue(sun_colorMode, 0, mode);
        sun->getSun(0, node, tm, color, size);
        EXPECT_EQ(color, Rgb::BLACK) << mode;
    }
    // A node scaled to nothing still gives a frame that points up.
    node->SetNodeTM(0, ScaleMatrix(Point3(0, 0, 0)));
    pb->SetValue(sun_colorMode, 0, SUN_COLOR_DIRECT);
    Interval v2 = FOREVER;
    // A node scaled to zero still yields +Z from nodeDirection, so the direct colour comes out as
    // full white, not black.
    EXPECT_EQ(sun->sunColor(0, nullptr, SunObject::nodeDirection(node->GetObjectTM(0)), v2, 10), Rgb(2e6f, 2e6f, 2e6f));
}

TEST_F(SunTest, HostLightAnswers) {
    SunObject* sun = standaloneSun(0, 45);
    IParamBlock2* pb = sun->pblock;
    pb->SetValue(sun_colorMode, 0, SUN_COLOR_DIRECT);
    pb->SetValue(sun_colorDirect, 0, Color(1, 1, 1));
    pb->SetValue(sun_intensity, 0, 2.0f);
    pb->SetValue(sun_visibleRefl, 0, 0);
    Interval valid = FOREVER;
    EXPECT_EQ(sun->Type(), DIR_LIGHT);
    EXPECT_EQ(sun->GetHotspot(0, valid), 100000.0f);
    EXPECT_EQ(sun->GetFallsize(0, valid), 100000.0f);
    // Equals the display size of a new sun, which is 2.
    EXPECT_EQ(sun->GetTDist(0, valid), 2.0f);  // a new sun's display size
    EXPECT_EQ(sun->GetShadow(), 1);
    EXPECT_EQ(sun->GetOvershoot(), 1);
    EXPECT_EQ(sun->GetSpotShape(), 1);
    EXPECT_EQ(sun->GetShadColor(0, valid), Color(1, 1, 1));
    EXPECT_EQ(sun->GetExclList().Count(), 0);
    // Two different suns return the same list object, so this list is not per-sun state.
    EXPECT_EQ(&sun->GetExclList(), &newSun(u"other")->GetExclList());
    EXPECT_EQ(MSTR(sun->GetObjectName()), u"NimbalSun");

    LightState ls;
    ASSERT_EQ(sun->EvalLightState(0, valid, &ls), REF_SUCCEED);
    EXPECT_EQ(ls.type, DIRECT_LGT);
    // The viewport colour is gamma corrected, and 1 raised to 1/2.2 stays 1.
    EXPECT_EQ(ls.color, Color(1, 1, 1));  // viewport colour, gamma 1/2.2 of 1
    EXPECT_EQ(ls.intens, 2.0f);
    EXPECT_EQ(ls.hotsize, 100000.0f);
    EXPECT_EQ(ls.attenStart, 1.0f);
    EXPECT_EQ(ls.attenEnd, 0.0f);
    // With visibleRefl set to 0 above, the light state reports no specular contribution.
    EXPECT_FALSE(ls.affectSpecular);
    EXPECT_TRUE(ls.on);

    // The host's light setters write through to the sun's block entries, which the next reads
    // confirm.
    sun->SetUseLight(FALSE);
    EXPECT_EQ(pb->GetInt(sun_on), 0);
    sun->SetRGBColor(0, Point3(0.5f, 0.25f, 0.125f));
    EXPECT_EQ(pb->GetColor(sun_colorDirect), Color(0.5f, 0.25f, 0.125f));
    sun->SetIntensity(0, 3.0f);
    EXPECT_EQ(pb->GetFloat(sun_intensity), 3.0f);

    // Setters for properties the sun does not take throw instead of being ignored.
    EXPECT_THROW(sun->SetHotspot(0, 1.0f), Exception);
    EXPECT_THROW(sun->SetAtten(0, 0, 1.0f), Exception);
    EXPECT_THROW(sun->SetShadow(0), Exception);
    EXPECT_THROW(sun->SetAspect(0, 1.0f), Exception);

    // The shadow generator is the host's global one.
    ShadowType* shadow = reinterpret_cast<ShadowType*>(0x1000);
    // The sun has no generator of its own. It writes the host's global one, and the getter reads
    // it back.
    sun->SetShadowGenerator(shadow);
    EXPECT_EQ(ip_->GetGlobalShadowGenerator(), shadow);
    EXPECT_EQ(sun->GetShadowGenerator(), shadow);
    // Cleared so that later tests start without a global shadow generator.
    ip_->SetGlobalShadowGenerator(nullptr);

    // The daylight machinery's question.
    auto* natural = static_cast<INaturalLightClass*>(sun->GetInterface(NATURAL_LIGHT_CLASS_INTERFACE_ID));
    ASSERT_NE(natural, nullptr);
    EXPECT_STREQ(natural->GetDesc()->InternalName(), "NaturalLightClass");
    FPValue r;
    // isSun returns a TYPE_BOOL of 1, and isSky returns 0.
    ASSERT_EQ(natural->Invoke("isSun", r, {}), FPS_OK);
    EXPECT_EQ(r.type, TYPE_BOOL);
    EXPECT_EQ(r.i, 1);
    ASSERT_EQ(natural->Invoke("isSky", r, {}), FPS_OK);
    EXPECT_EQ(r.i, 0);
    // An ID the sun does not serve gives null.
    EXPECT_EQ(sun->GetInterface(Interface_ID(1, 2)), nullptr);
}

TEST_F(SunTest, ViewportColourBeforeAndAfterGamma) {
    SunObject* sun = standaloneSun(0, 30);
    IParamBlock2* pb = sun->pblock;
    pb->SetValue(sun_colorMode, 0, SUN_COLOR_DIRECT);
    pb->SetValue(sun_colorDirect, 0, Color(1, 1, 1));
    // With gamma off, direct white shows as 1 in the viewport.
    gammaMgr.Enable(FALSE);
    EXPECT_EQ(sun->viewportColor(0), Point3(1, 1, 1));
    pb->SetValue(sun_colorDirect, 0, Color(0.25f, 0.5f, 1.0f));
    gammaMgr.Enable(TRUE);
    const Point3 c = sun->viewportColor(0);
    // With gamma on, each channel is raised to 1/2.2: 0.25 becomes about 0.533 and 0.5 about
    // 0.730.
    EXPECT_NEAR(c.x, std::pow(0.25f, 1 / 2.2f), 1e-5f);
    EXPECT_NEAR(c.y, std::pow(0.5f, 1 / 2.2f), 1e-5f);

    // Realistic: the colour sent to the renderer over 2,000,000.
    gammaMgr.Enable(FALSE);
    pb->SetValue(sun_colorMode, 0, SUN_COLOR_REALISTIC);
    Interval valid = FOREVER;
    const Rgb radiance = sun->sunColor(0, nullptr, SunObject::standaloneDirection(0, 30 * DEG), valid, 50);
    const Point3 v = sun->viewportColor(0);
    // In realistic mode the viewport shows the radiance sent to the renderer divided by 2e6. Gamma
    // is off here, so there is no further curve.
    EXPECT_NEAR(v.x, radiance.x / 2e6f, 1e-6f);
    EXPECT_GT(v.x, 0.1f);
}

// The sun block as an older build declared it: the version the file gets.
class OlderBlockVersion {
public:
    // Keeps the descriptor's current version and overwrites it. The destructor restores it when
    // the scope ends.
    OlderBlockVersion(ParamBlockDesc2* desc, int version) : desc_(desc), was_(desc->Version()) {
        desc_->SetVersion(version);
    }
    ~OlderBlockVersion() { desc_->SetVersion(was_); }

private:
    ParamBlockDesc2* desc_;
    int was_;
};

TEST_F(SunTest, OlderScenesHaveTheirDegreesConvertedAtEveryKeyAndNewerOnesAreLeftAlone) {
    // clang-format off
    const struct {
        int version;
        bool converted;
    } cases[] = {{0, true}, {999, true}, {1000, false}, {1001, false}};
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        ip_->ResetScene();
        SunObject* sun = newSun(u"kept");
        IParamBlock2* pb = sun->pblock;
        // Degrees, as the old block held them, animated over one second.
        pb->SetValue(sun_height, 0, 45.0f);
        pb->SetValue(sun_sunRotation, 0, 30.0f);
        AnimateOn();
        pb->SetValue(sun_height, 4800, 60.0f);
        pb->SetValue(sun_sunRotation, 4800, 90.0f);
        AnimateOff();
        std::string scene;
        {
            // Only the save sees the older version. The load below runs with the current one
            // restored.
            OlderBlockVersion older(pb->GetDesc(), c.version);
            scene = saveScene();
        }
        ip_->ResetScene();
        // The debug log is captured around the load so the correction message can be looked for.
        DebugLog::startCapture();
        loadScene(scene);
        const auto lines = DebugLog::lines();
        DebugLog::stopCapture();
        SunObject* loaded = sunIn(u"kept");
        ASSERT_NE(loaded, nullptr);
        // The pending post-load step is cleared once loading finishes.
        EXPECT_EQ(loaded->pendingPostLoad, nullptr);
        IParamBlock2* lb = loaded->pblock;
        // A converted value is the degrees times π/180, so 45 becomes about 0.7854. An unconverted
        // value stays as saved.
        const float f = c.converted ? 0.017453292f : 1.0f;
        // Two keys remain, so the conversion rewrites each key rather than collapsing the track to
        // one value.
        EXPECT_EQ(lb->NumKeys(sun_height), 2);
        EXPECT_FLOAT_EQ(lb->GetFloat(sun_height, 0), 45.0f * f);
        EXPECT_FLOAT_EQ(lb->GetFloat(sun_sunRotation, 0), 30.0f * f);
        EXPECT_FLOAT_EQ(lb->GetFloat(sun_height, 4800), 60.0f * f);
        EXPECT_FLOAT_EQ(lb->GetFloat(sun_sunRotation, 4800), 90.0f * f);
        const bool logged = std::find(lines.begin(), lines.end(), "Sun: doing post load correction") != lines.end();
        EXPECT_EQ(logged, c.converted);
    }
    // 45 and 30 degrees as the documented radians.
    EXPECT_NEAR(45.0f * 0.017453292f, 0.785398f, 1e-6f);
    EXPECT_NEAR(30.0f * 0.017453292f, 0.523599f, 1e-6f);
}

TEST_F(SunTest, ObsoleteColourModesBecomeRealisticWhenLoadedNeverWhileRendering) {
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        ip_->ResetScene();
        UiService::Get().Clear();
        SunObject* sun = newSun(u"old");
        // Mode 3 is no longer current. At render time it is read as Realistic.
        sun->pblock->SetValue(sun_colorMode, 0, 3);
        // Read as Realistic, and nothing is written or shown meanwhile.
        Matrix3 tm;
        Rgb color, realistic;
        float size;
        sun->getSun(0, nullptr, tm, color, size);
        sun->pblock->SetValue(sun_colorMode, 0, 2);
        sun->getSun(0, nullptr, tm, realistic, size);
        // Mode 3 gives exactly the colour mode 2 gives.
        EXPECT_EQ(color, realistic);
        sun->pblock->SetValue(sun_colorMode, 0, 4);
        // Evaluation does not rewrite the stored mode, and no message is shown.
        EXPECT_EQ(sun->pblock->GetInt(sun_colorMode), 4);
        EXPECT_TRUE(UiService::Get().Records().empty());

        const std::string scene = saveScene();
        ip_->ResetScene();
        ip_->SetQuietMode(quiet ? TRUE : FALSE);
        loadScene(scene);
        ip_->SetQuietMode(FALSE);
        // Loading rewrites an obsolete mode to Realistic. The warning appears once, unless the
        // host is quiet.
        EXPECT_EQ(sunIn(u"old")->pblock->GetInt(sun_colorMode), SUN_COLOR_REALISTIC);
        const auto& shown = UiService::Get().Records();
        ASSERT_EQ(shown.size(), quiet ? 0u : 1u);
        if (!quiet) {
            EXPECT_EQ(shown[0].text, u"Obsolete sun parameters detected. Please resave");
            EXPECT_EQ(shown[0].caption, u"Nimbal warning");
        }
    }
    // A value no version wrote is a programming error when evaluated.
    SunObject* sun = newSun(u"bad");
    sun->pblock->SetValue(sun_colorMode, 0, 7);
    Interval valid = FOREVER;
    // Mode 7 throws when its colour is evaluated.
    EXPECT_THROW(sun->sunColor(0, nullptr, Dir::UNIT_Z, valid, 10), Exception);
}

// ---------------------------------------------------------------------------
// The add-sky button

class SunAddSky : public SunTest {
protected:
    IParamMap2* mainRollout(SunObject* sun) {
        // Opening the sun's rollouts is what lets the class descriptor hand back the main
        // parameter map.
        sun->BeginEditParams(ip_, 0, nullptr);
        IParamMap2* m = sunObjectClassDesc()->GetParamMap(sun->pblock->GetDesc(), SUN_MAP_MAIN);
        EXPECT_NE(m, nullptr);
        return m;
    }
    // Sends the same command a click on the add-sky button would send.
    void press(IParamMap2* map) { map->Send(WM_COMMAND, MAKEWPARAM(IDC_SUN_ADD_SKY, BN_CLICKED)); }
    HWND button(IParamMap2* map) { return GetDlgItem(map->GetHWnd(), IDC_SUN_ADD_SKY); }

    Texmap* namedMap(const char16_t* name) {
        auto* map = new SkyTex();
        // The name shows up in the confirmation text when this map is about to be replaced.
        map->SetName(name);
        return map;
    }
};

TEST_F(SunAddSky, AnEmptyHostEnvironmentGetsTheSkyWithoutAQuestion) {
    SunObject* sun = newSun();
    IParamMap2* map = mainRollout(sun);
    ASSERT_NE(button(map), nullptr);
    // The host has no environment map and its use flag is off.
    ip_->SetUseEnvironmentMap(FALSE);
    press(map);
    Texmap* env = ip_->GetEnvironmentMap();
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->ClassID(), Class_ID(0x59577962, 0x4CAB7AC1));
    EXPECT_EQ(env->GetName(), u"Skylight environment");
    // The new map is installed and switched on without any question being recorded.
    EXPECT_TRUE(ip_->GetUseEnvironmentMap());
    EXPECT_TRUE(UiService::Get().Records().empty());
    // Once added, the button is disabled and relabelled.
    EXPECT_FALSE(IsWindowEnabled(button(map)));
    EXPECT_EQ(GetWindowText(button(map)), u"Environment map added");
}

TEST_F(SunAddSky, ReplacingAMapAsksAndNoOrAQuietHostKeepsIt) {
    // clang-format off
    const struct {
        bool quiet;
        // With nothing scripted, the recording service answers on its own.
        int answer;  // 0: nothing scripted
        bool replaced;
    } cases[] = {{false, IDYES, true}, {false, IDNO, false}, {true, 0, false}};
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.quiet << " " << c.answer);
        ip_->ResetScene();
        UiService::Get().Clear();
        Texmap* old = namedMap(u"Old sky");
        ip_->SetEnvironmentMap(old);
        SunObject* sun = newSun();
        IParamMap2* map = mainRollout(sun);
        ip_->SetQuietMode(c.quiet ? TRUE : FALSE);
        if (c.answer) UiService::Get().ScriptAnswer(c.answer);
        press(map);
        ip_->SetQuietMode(FALSE);
        const auto& shown = UiService::Get().Records();
        // A question is recorded in every case, even in quiet mode. With nothing scripted, the old
        // map stays.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, u"Nimbal confirmation");
        EXPECT_EQ(shown[0].text,
                  u"Really replace map 'Old sky' (NimbalSky) in 3ds Max environment rollout with new "
                  u"NimbalSky?");
        // The low four bits of the flags hold the button set, which must be Yes/No.
        EXPECT_EQ(shown[0].flags & 0x0F, MB_YESNO);
        EXPECT_EQ(ip_->GetEnvironmentMap() != old, c.replaced);
        // The button ends up disabled exactly when the map was replaced.
        EXPECT_EQ(IsWindowEnabled(button(map)) == FALSE, c.replaced);
        // The rollouts are closed so the next case's mainRollout opens them fresh.
        sunObjectClassDesc()->EndEditParams(ip_, nullptr, 0, nullptr);
    }
}

TEST_F(SunAddSky, TheRenderersSlotWhenItAsksForTheSunsSky) {
    std::string error;
    std::unique_ptr<PluginLibrary> plugin = loadRendererPlugin(error);
    ASSERT_NE(plugin, nullptr) << error;
    NimbalMax* renderer = makeProductionRenderer(ip_);
    ASSERT_NE(renderer, nullptr);
    IParamBlock2* rpb = renderer->pblock;
    SunObject* sun = newSun();
    // Switch off: the host's environment, as without the renderer.
    EXPECT_TRUE(sun->addSkyEnvironment(nullptr));
    EXPECT_NE(ip_->GetEnvironmentMap(), nullptr);
    EXPECT_EQ(rpb->GetTexmap(NimbalMax::PARAM_ENVIRONMENT_TEXMAP), nullptr);

    // Switched on, a new map goes to the renderer's slot and its use flag. This map is distinct
    // from the host's, and the empty slot needs no question.
    rpb->SetValue(NimbalMax::PARAM_SUN_SKY_TO_RENDERER, 0, 1);
    EXPECT_TRUE(sun->addSkyEnvironment(nullptr));
    Texmap* slot = rpb->GetTexmap(NimbalMax::PARAM_ENVIRONMENT_TEXMAP);
    ASSERT_NE(slot, nullptr);
    EXPECT_NE(slot, ip_->GetEnvironmentMap());
    EXPECT_EQ(rpb->GetInt(NimbalMax::PARAM_USE_ENVIRONMENT_TEXMAP), 1);
    EXPECT_TRUE(UiService::Get().Records().empty());

    // Now taken: the question names the renderer's rollout.
    UiService::Get().ScriptAnswer(IDNO);
    // With the slot taken and the answer no, addSkyEnvironment returns false and leaves the slot
    // unchanged. The question names the renderer's rollout.
    EXPECT_FALSE(sun->addSkyEnvironment(nullptr));
    ASSERT_EQ(UiService::Get().Records().size(), 1u);
    EXPECT_EQ(UiService::Get().Records()[0].text,
              u"Really replace map 'Skylight environment' (NimbalSky) in Nimbal Environment rollout with new "
              u"NimbalSky?");
    EXPECT_EQ(rpb->GetTexmap(NimbalMax::PARAM_ENVIRONMENT_TEXMAP), slot);
    // The scene is reset while the plugin library is still loaded, since the library is only
    // released when it goes out of scope at the end of the test.
    ip_->ResetScene();
}

// ---------------------------------------------------------------------------
// Rollouts, creation, gizmo

TEST_F(SunAddSky, RolloutRules) {
    SunObject* sun = newSun();
    IParamMap2* main = mainRollout(sun);
    IParamMap2* position = sunObjectClassDesc()->GetParamMap(sun->pblock->GetDesc(), SUN_MAP_POSITION);
    ASSERT_NE(position, nullptr);
    // Developers only.
    EXPECT_EQ(main->IsShown(sun_separateSampling) != FALSE, WinApi::isDevelopmentEnviro());

    // The angles count for a standalone sun only.
    position->Send(WM_PAINT);
    EXPECT_FALSE(position->IsEnabled(sun_height));
    EXPECT_FALSE(position->IsEnabled(sun_sunRotation));
    sun->pblock->SetValue(sun_isStandalone, 0, 1);
    position->Send(WM_PAINT);
    EXPECT_TRUE(position->IsEnabled(sun_height));
    EXPECT_TRUE(position->IsEnabled(sun_sunRotation));

    // The swatch shows the temperature's colour and takes no input.
    HWND swatch = GetDlgItem(main->GetHWnd(), IDC_SUN_TEMP_SWATCH);
    ASSERT_NE(swatch, nullptr);
    EXPECT_TRUE(swatch->readOnly);
    const int before = main->InvalidationCount();
    sun->pblock->SetValue(sun_blackbodyTemperature, 0, 1500.0f);
    // Changing the temperature invalidates the main map, so the next paint refreshes the swatch.
    EXPECT_GT(main->InvalidationCount(), before);
    main->Send(WM_PAINT);
    const DWORD rgb = swatch->color;
    // The swatch colour keeps red in the low byte and blue in bits 16 to 23. At 1500 K red is full
    // and blue stays below 64.
    EXPECT_EQ(rgb & 0xFF, 255u);         // red is the largest
    EXPECT_LT((rgb >> 16) & 0xFF, 64u);  // hardly any blue at 1500 K

    // Include/exclude: the editor's answer goes into 117 and 118.
    INode* wall = ip_->CreateObjectNode(CreateNewTriObject(), u"wall");
    // Scripts the exclusion dialog to answer OK with the wall and include set to true.
    ExclusionDialogService::Get().ScriptOk({wall}, true);
    main->Send(WM_COMMAND, MAKEWPARAM(IDC_SUN_EXCLUDE_BUTTON, BN_CLICKED));
    ASSERT_EQ(sun->pblock->Count(sun_excludeList), 1);
    EXPECT_EQ(sun->pblock->GetINode(sun_excludeList, 0, 0), wall);
    // The include flag is stored as 1 beside the list.
    EXPECT_EQ(sun->pblock->GetInt(sun_excludeListIncludeMod), 1);
}

TEST_F(SunTest, CreationPlacesTheSunAndDragsItsDisplaySize) {
    SunObject* sun = newSun();
    CreateMouseCallBack* cb = sun->GetCreateMouseCallBack();
    ViewExp& vpt = ip_->GetActiveViewExp();
    // One unit per pixel and no snap make screen offsets equal world distances.
    vpt.SetUnitsPerPixel(1.0f);
    vpt.SetGridSnap(0.0f);
    Matrix3 mat;
    // The first click at (10, 0) places the sun at x = 10, raised to z = 0.001, unrotated.
    EXPECT_EQ(cb->proc(&vpt, MOUSE_POINT, 0, 0, IPoint2{10, 0}, mat), CREATE_CONTINUE);
    EXPECT_NEAR(mat.GetTrans().x, 10.0f, 1e-5f);
    EXPECT_NEAR(mat.GetTrans().z, 0.001f, 1e-6f);
    EXPECT_EQ(mat.GetRow(0), Point3(1, 0, 0));
    EXPECT_EQ(cb->proc(&vpt, MOUSE_MOVE, 1, 0, IPoint2{13, -4}, mat), CREATE_CONTINUE);
    // Dragging to (13, -4) is an offset of (3, -4) from the click, and its length of 5 becomes the
    // display size.
    EXPECT_NEAR(sun->pblock->GetFloat(sun_displaySize), 5.0f, 1e-4f);
    // The second click ends creation.
    EXPECT_EQ(cb->proc(&vpt, MOUSE_POINT, 1, 0, IPoint2{13, -4}, mat), CREATE_STOP);
}

TEST_F(SunTest, GizmosDrawTheDiskRaysAndArcs) {
    INode* node = nullptr;
    SunObject* sun = newSun(u"sun", &node);
    ViewExp& vpt = ip_->GetActiveViewExp();
    GraphicsWindow* gw = vpt.getGW();
    gw->ClearRecords();
    sun->Display(0, node, &vpt, 0);
    const int simple = gw->Count(DrawRecord::Polyline);
    // A default sun draws 18 polylines.
    EXPECT_EQ(simple, 1 + 16 + 1);  // disk, rays, star

    sun->pblock->SetValue(sun_isStandalone, 0, 1);
    sun->pblock->SetValue(sun_displaySize, 0, 10.0f);
    sun->pblock->SetValue(sun_height, 0, 60 * DEG);
    gw->ClearRecords();
    sun->Display(0, node, &vpt, 0);
    // A standalone sun at 60° draws 21 polylines.
    EXPECT_EQ(gw->Count(DrawRecord::Polyline), 1 + 16 + 4);  // disk, rays, arrow, marker, two arcs
    // The disk lies S·cos a along the sun's direction.
    const Dir d = SunObject::standaloneDirection(0, 60 * DEG);
    const auto& first = gw->Records().front();
    ASSERT_EQ(first.points.size(), 32u);
    Point3 centre(0, 0, 0);
    // The first record is the disk, and averaging its 32 points gives its centre.
    for (const Point3& p : first.points) centre += p / 32.0f;
    // d = (sin 60°, 0, cos 60°), so with S = 10 the centre is at about (8.66, 0, 5) times the
    // cosine of the sun's angular radius.
    const float along = 10.0f * std::cos(SkyShader::SUN_ANGULAR_RADIUS);
    EXPECT_NEAR(centre.x, d.x * along, 1e-3f);
    EXPECT_NEAR(centre.z, d.z * along, 1e-3f);
}

}  // namespace
}  // namespace Nimbal
