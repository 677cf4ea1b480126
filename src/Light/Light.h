#pragma once

#include <memory>

#include "AfterLoad.h"
#include "FixedLight.h"
#include "PluginTemplate.h"
#include "core-interface/DirectionDistribution.h"
#include "core-interface/LightInterface.h"
#include "core-interface/Values.h"

namespace Nimbal {

class Light;
class LightPostLoad;

namespace Abstract {
class LightType;
}

struct LightTraits {
    using Base = FixedLight;
    using Final = Light;
    static constexpr SClass_ID SUPER_CLASS_ID = LIGHT_CLASS_ID;
    static ClassDesc2* classDesc();
};

// Ids are what the renderer and stored scenes read.
enum LightParam : ParamID {
    light_visibleRefr = 119,
    light_on = 120,
    light_shape = 121,
    light_visibleDirectly = 122,
    light_iesOn = 124,
    light_iesFile = 125,
    light_gizmoDisplaySize = 126,
    light_iesSharpnessFake = 127,
    light_visibleRefl = 128,
    light_occludeOtherLights = 129,
    light_color = 130,
    light_intensity = 131,
    light_colorMode = 132,
    light_blackbodyTemp = 133,
    light_excludeList = 134,
    light_excludeIncludeMod = 135,
    light_intensityUnits = 136,
    light_targeted = 137,
    light_targetDistance = 138,
    light_texmap = 139,
    light_shadowcatcherIlluminator = 140,
    light_twosidedEmission = 141,
    light_viewportWireframe = 142,
    light_width = 160,
    light_height = 161,
    light_directionality = 162,
    light_segments = 163,
};

enum LightShape : int { LIGHT_SPHERE = 0, LIGHT_RECTANGLE = 1, LIGHT_DISK = 2, LIGHT_CYLINDER = 3 };
enum LightColorMode : int { LIGHT_COLOR_DIRECT = 0, LIGHT_COLOR_KELVIN = 1, LIGHT_COLOR_TEXMAP = 2 };
enum LightUnits : int { LIGHT_UNITS_RADIANCE = 0, LIGHT_UNITS_LUMEN = 1, LIGHT_UNITS_CANDELA = 2, LIGHT_UNITS_LUX = 3 };
// What loading the photometric file came to.
enum IesLoadResult : int { IES_NO_FILE = 0, IES_MISSING = 1, IES_INVALID = 2, IES_LOADED = 3 };

// Control ids the dialog procedures use.
enum : int {
    IDC_LIGHT_TEMP_SWATCH = 1016,
    IDC_LIGHT_EXCLUDE_BUTTON = 1017,
    IDC_LIGHT_IES_FILE = 1102,
    IDC_LIGHT_IES_STATUS = 1104,
};

// Luminous efficacy of 555 nm light, lm/W, and that times pi.
inline constexpr double CANDELA_PER_RADIANCE = 683.0;
inline constexpr double LUMEN_PER_RADIANCE = 2145.7078;

// The renderer's area light: a sphere, rectangle, disk or open cylinder of
// real size, in physical units, coloured directly, by temperature or by a
// map, with an optional photometric profile and target.
class Light final : public PluginTemplate<LightTraits>, public ITalmexLightInterface {
public:
    Light();
    ~Light() override;

    // Radiance in W/(sr m^2) of `value` given in `units` over `area` scene
    // units squared, at the host's master scale. Units outside 0-3 raise the
    // internal assertion.
    static float convertIntensity(int units, float area, float value);
    // Sum of the face areas of `mesh` placed by `tm`; 0 when it is not a
    // finite number.
    static float emittingArea(const Mesh& mesh, const Matrix3& tm);
    // The blackbody colour, largest channel 1, no channel below 0.
    static Rgb kelvinColor(float kelvin);

    // The area at t under tm from a mesh of its own: for render threads.
    float emittingAreaAt(TimeValue t, const Matrix3& tm) const;
    // Measures under tm and caches the area and the units in force (the
    // user-interface thread: display and the host's queries).
    float updateEmittingArea(TimeValue t, const Matrix3& tm);
    float cachedEmittingArea() const { return cachedArea_; }
    int cachedUnits() const { return cachedUnits_; }

    Abstract::LightType& shape() { return *shape_; }
    int shapeAt(TimeValue t);
    // Replaces the shape object with a new one for `shape` (0-3).
    void replaceShape(int shape);
    // Construction, reset and the start of loading.
    void resetState();

    // The colour the host's viewports and shading get, display gamma
    // applied when the host corrects.
    Point3 viewportColor(TimeValue t);

    // Photometric profile: loads it when due, and tells what came of it.
    int loadIes(TimeValue t);
    void loadIesIfDue(TimeValue t);
    void invalidateIes();
    Abstract::DirectionDistribution* iesProfile() const { return ies_.get(); }
    const MSTR& iesLabel() const { return iesLabel_; }
    const String& iesMessage() const { return iesMessage_; }
    bool iesDirty() const { return iesDirty_; }

    // The write of "intensityUnits" to `units`: keeps the output.
    void changeUnits(int units);
    // The write of "targeted": a target node ahead of the light, or back.
    void setTargeted(bool on);
    // The first node that shows this light, or null.
    INode* node();

    // ITalmexLightInterface.
    Mesh* getRenderMesh(TimeValue t, BOOL& needDelete) override;
    void getEmission(TimeValue t, const Matrix3& nodeTm, Rgb& color, float& intensity, Texmap*& texmap) override;
    BaseInterface* GetInterface(Interface_ID id) override;

    // The host's light queries.
    RefResult EvalLightState(TimeValue t, Interval& valid, LightState* ls) override;
    BOOL GetUseLight() override;
    void SetUseLight(int onOff) override;
    int Type() override;
    float GetHotspot(TimeValue, Interval&) override { return 0.5f; }
    float GetFallsize(TimeValue t, Interval& valid) override;
    float GetAtten(TimeValue, int, Interval&) override { return 0.0f; }
    float GetTDist(TimeValue, Interval&) override { return 100.0f; }
    Point3 GetRGBColor(TimeValue t, Interval& valid) override;
    void SetRGBColor(TimeValue t, const Point3& rgb) override;
    float GetIntensity(TimeValue t, Interval& valid) override;
    void SetIntensity(TimeValue t, float f) override;
    BOOL GetAffectSpecular() override;
    int GetSpotShape() override;
    Color GetShadColor(TimeValue, Interval&) override { return Color(1.0f, 1.0f, 1.0f); }

    // Object.
    const MCHAR* GetObjectName() override { return u"NimbalLight"; }
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    BOOL PolygonCount(TimeValue t, int& numFaces, int& numVerts) override;
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    void EnumAuxFiles(AssetEnumCallback& callback, DWORD flags) override;
    IOResult Load(ILoad* iload) override;
    void copyFrom(const Light& from) override;

    // After loading: out-of-range choices back to their defaults, the shape
    // rebuilt for what was loaded.
    void afterLoad();

    LightPostLoad* pendingPostLoad = nullptr;

private:
    int colorModeAt(TimeValue t);
    int unitsAt(TimeValue t);
    // The shape mesh, emission lines or web, target line; into gw.
    void draw(TimeValue t, INode* inode, GraphicsWindow* gw, bool forHit);
    void drawGonioweb(GraphicsWindow* gw, float scale);

    std::unique_ptr<Abstract::LightType> shape_;
    float cachedArea_ = 0.0f;
    int cachedUnits_ = -1;
    SharedRef<Abstract::DirectionDistribution> ies_;
    bool iesDirty_ = true;
    MSTR iesLabel_ = u"None";
    String iesMessage_;
};

class LightPostLoad : public AfterLoadCallback<Light> {
public:
    using AfterLoadCallback::AfterLoadCallback;
};

// "Nimbal Light": enable rules, the temperature's swatch, include/exclude.
class LightMainProc : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
};

// "IES": the file button's label and menu, the status line.
class LightIesProc : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* lightClassDesc();

}  // namespace Nimbal
