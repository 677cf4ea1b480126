#pragma once

#include "AfterLoad.h"
#include "FixedLight.h"
#include "PluginTemplate.h"
#include "core-interface/SunInterface.h"

namespace Nimbal {

class SunObject;
class SkyTex;
class SunPostLoad;

struct SunObjectTraits {
    using Base = FixedLight;
    using Final = SunObject;
    static constexpr SClass_ID SUPER_CLASS_ID = LIGHT_CLASS_ID;
    static ClassDesc2* classDesc();
};

enum SunParam : ParamID {
    sun_on = 100,
    sun_intensity = 101,
    sun_sunRotation = 102,
    sun_height = 103,
    sun_sizeMultiplier = 104,
    sun_visibleDirectly = 105,
    sun_displaySize = 106,
    sun_colorMode = 107,
    sun_colorDirect = 108,
    sun_blackbodyTemperature = 109,
    sun_isStandalone = 112,
    sun_separateSampling = 113,
    sun_textured = 114,
    sun_visibleRefl = 115,
    sun_visibleRefr = 116,
    sun_excludeList = 117,
    sun_excludeListIncludeMod = 118,
};

enum SunColorMode : int { SUN_COLOR_DIRECT = 0, SUN_COLOR_KELVIN = 1, SUN_COLOR_REALISTIC = 2 };

enum : MapID { SUN_MAP_MAIN = 0, SUN_MAP_POSITION = 1 };

// Control ids of the main rollout's own buttons and swatch.
enum : int {
    IDC_SUN_TEMP_SWATCH = 1013,
    IDC_SUN_EXCLUDE_BUTTON = 1020,
    IDC_SUN_ADD_SKY = 1021,
};

// The sun's radiance scale: colour 1 is about the real sun's disk.
inline constexpr float SUN_RADIANCE_SCALE = 2000000.0f;
// The block version this build writes; older ones stored angles in degrees.
inline constexpr int SUN_PB_VERSION = 1000;

// The renderer's sun: a directional light whose direction comes from its
// node or, standalone, from two angles of its own, and whose colour is given,
// comes from a temperature, or from the core's sky model.
class SunObject final : public PluginTemplate<SunObjectTraits>, public ITalmexSunInterface {
public:
    SunObject();
    ~SunObject() override;

    // The standalone direction: "height" is measured from the zenith and
    // clamped to [0, 90°]; never below the horizon.
    static Dir standaloneDirection(float rotation, float height);
    // A frame whose +Z is `d`, translation 0.
    static Matrix3 frameFor(const Dir& d);
    // The unit direction a node's object transform points +Z to; +Z when the
    // transform has no usable direction (zero scale, NaN).
    static Dir nodeDirection(const Matrix3& objectTm);

    // Radiance of the sun seen along `d` (units of the sky, ×2,000,000 for
    // colour 1), before "on" and "intensity". Black below the horizon. With
    // a sky map, its own record (updated at t) replaces the defaults.
    Rgb sunColor(TimeValue t, SkyTex* sky, const Dir& d, Interval& valid, int samples);
    // What the renderer gets: the colour times "intensity", black when off.
    Rgb renderColor(TimeValue t, const Dir& d, Interval& valid);
    // The sun's direction at t: standalone angles, or the first node that
    // shows the sun; +Z when there is none.
    Dir currentDirection(TimeValue t);
    // The viewport's colour, display gamma applied when the host corrects.
    Point3 viewportColor(TimeValue t);

    // ITalmexSunInterface.
    void getSun(TimeValue t, INode* node, Matrix3& transform, Rgb& color, float& size) override;
    BaseInterface* GetInterface(Interface_ID id) override;

    // The host's light queries.
    RefResult EvalLightState(TimeValue t, Interval& valid, LightState* ls) override;
    BOOL GetUseLight() override;
    void SetUseLight(int onOff) override;
    int Type() override { return DIR_LIGHT; }
    float GetHotspot(TimeValue, Interval&) override { return 100000.0f; }
    float GetFallsize(TimeValue, Interval&) override { return 100000.0f; }
    float GetAtten(TimeValue, int, Interval&) override { return 0.0f; }
    float GetTDist(TimeValue t, Interval& valid) override;
    Point3 GetRGBColor(TimeValue t, Interval& valid) override;
    void SetRGBColor(TimeValue t, const Point3& rgb) override;
    float GetIntensity(TimeValue t, Interval& valid) override;
    void SetIntensity(TimeValue t, float f) override;
    int GetShadow() override { return 1; }
    int GetOvershoot() override { return 1; }
    BOOL GetAffectDiffuse() override { return TRUE; }
    BOOL GetAffectSpecular() override;
    int GetSpotShape() override { return 1; }
    Color GetShadColor(TimeValue, Interval&) override { return Color(1.0f, 1.0f, 1.0f); }

    // Object.
    const MCHAR* GetObjectName() override { return u"NimbalSun"; }
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    IOResult Load(ILoad* iload) override;

    // After loading: obsolete colour modes become Realistic, and a block of
    // an older version has its angles converted from degrees, every key.
    void afterLoad();

    // The "Add NimbalSky environment" button: a new sky map in the
    // renderer's slot or the host's environment. False when the user
    // declined to replace the map there.
    bool addSkyEnvironment(HWND owner);

    // The gizmo's unit circle, k × 2π/32.
    Point2 circle[32];
    SunPostLoad* pendingPostLoad = nullptr;

private:
    int colorMode(TimeValue t);
    void drawGizmo(TimeValue t, GraphicsWindow* gw, bool standalone);
};

// Converts a loaded block once the whole scene is in, then deletes itself.
class SunPostLoad : public AfterLoadCallback<SunObject> {
public:
    using AfterLoadCallback::AfterLoadCallback;
};

// "Nimbal Sun": the temperature's colour, "Separate sampling" for
// developers, the include/exclude editor and the add-sky button.
class SunProc : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
};

// "Sun position": the angles count only for a standalone sun.
class SunStandaloneProc : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* sunObjectClassDesc();

}  // namespace Nimbal
