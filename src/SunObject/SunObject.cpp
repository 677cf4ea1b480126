/*
 * Provides a sun light: its descriptor, strings, dialogs and a two-rollout parameter block, plus
 * the direction and colour used for rendering and the viewport. The direction comes either from
 * the standalone rotation and height or from the Z axis of the first node's object transform. The
 * colour is a direct colour, a normalised blackbody colour, or, in realistic mode, the average
 * disk colour of a temporary SkyShader built from a sky record and this sun. Load registers a
 * post-load callback that rewrites obsolete or damaged colour modes and converts old degree angles
 * to radians. Dialog procs keep the temperature swatch current, edit the exclusion list, install a
 * sky environment and enable the position controls. The viewport part sizes the bounding box and
 * draws the gizmo.
 */
#include "SunObject/SunObject.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ExclusionList.h"
#include "Resources.h"
#include "SkyTex/SkyTex.h"
#include "core-interface/Color.h"
#include "core-interface/Debug.h"
#include "core-interface/NimbalMax.h"
#include "core-interface/WinApi.h"

namespace Nimbal {

namespace {
// Gives displaySize an open upper bound and sunRotation no bound at either end.
constexpr double INF = std::numeric_limits<double>::infinity();

// Unvalued enumerators count up from the last explicit one, so IDS_ANGLE is 7026 and IDS_ADD_SKY
// is 7061.
enum : int {
    IDS_SUNOBJECT_PB = 7000,
    IDS_SUNOBJECT_ROLLOUT_0 = 7001,
    IDS_SUNOBJECT_ROLLOUT_1 = 7002,
    // Parameter labels.
    IDS_ON = 7010,
    IDS_VISIBLE_DIRECTLY,
    IDS_VISIBLE_REFL,
    IDS_VISIBLE_REFR,
    IDS_INTENSITY,
    IDS_COLOR_MODE,
    IDS_COLOR_DIRECT,
    IDS_BLACKBODY_TEMPERATURE,
    IDS_SIZE,
    IDS_DISPLAY_SIZE,
    IDS_IS_STANDALONE,
    IDS_SEPARATE_SAMPLING,
    IDS_TEXTURED,
    IDS_EXCLUDE_LIST,
    IDS_EXCLUDE_INCLUDE_MODE,
    IDS_ROTATION,
    IDS_ANGLE,
    // Radio items.
    IDS_MODE_DIRECT = 7050,
    IDS_MODE_KELVIN,
    IDS_MODE_REALISTIC,
    IDS_INCLUDE_EXCLUDE = 7060,
    IDS_ADD_SKY,
    // Tooltips.
    IDS_TIP_INTENSITY = 7100,
    IDS_TIP_SIZE,
    IDS_TIP_DISPLAY_SIZE,
    IDS_TIP_TEXTURED,
    IDS_TIP_ROTATION,
    IDS_TIP_HEIGHT,
    IDS_TIP_VISIBLE_DIRECTLY,
};

// Control ids of dialog template 1706 (main rollout).
enum : int {
    // These count up from 1001, giving IDC_TEMP_SWATCH 1013, IDC_EXCLUDE_BUTTON 1020 and
    // IDC_ADD_SKY 1021. The static_assert below ties those three to the header constants that
    // SunProc uses.
    IDC_ON = 1001,
    IDC_VISIBLE_DIRECTLY,
    IDC_VISIBLE_REFL,
    IDC_VISIBLE_REFR,
    IDC_INTENSITY,
    IDC_INTENSITY_SPIN,
    IDC_MODE_DIRECT,
    IDC_MODE_KELVIN,
    IDC_MODE_REALISTIC,
    IDC_COLOR_DIRECT,
    IDC_TEMP,
    IDC_TEMP_SPIN,
    IDC_TEMP_SWATCH,
    IDC_SIZE,
    IDC_SIZE_SPIN,
    IDC_DISPLAY_SIZE,
    IDC_DISPLAY_SIZE_SPIN,
    IDC_SEPARATE_SAMPLING,
    IDC_TEXTURED,
    IDC_EXCLUDE_BUTTON,
    IDC_ADD_SKY,
};

// Control ids of dialog template 1707 (position rollout).
enum : int {
    IDC_ROTATION = 1101,
    IDC_ROTATION_SPIN,
    IDC_ANGLE,
    IDC_ANGLE_SPIN,
};

// Reordering or inserting an enumerator above these shifts their values; this check then fails the
// build instead of letting the proc look up the wrong control.
static_assert(int(IDC_TEMP_SWATCH) == int(IDC_SUN_TEMP_SWATCH) &&
              int(IDC_EXCLUDE_BUTTON) == int(IDC_SUN_EXCLUDE_BUTTON) && int(IDC_ADD_SKY) == int(IDC_SUN_ADD_SKY));

// Equal to the header's map ids, so the parameters' .map values and the RolloutDesc entries agree.
constexpr MapID MAP_MAIN = SUN_MAP_MAIN;
constexpr MapID MAP_POSITION = SUN_MAP_POSITION;

// A new temperature changes the colour the main rollout shows.
class SunAccessor : public PBAccessor {
public:
    // Called when a parameter that names this accessor is set; only the temperature parameter
    // does.
    void Set(PB2Value&, ReferenceMaker* owner, ParamID id, int, TimeValue) override;
};

// One accessor and one instance of each proc serve every sun, through the parameter block
// description.
SunAccessor sunAccessor;
SunProc sunProc;
SunStandaloneProc sunStandaloneProc;

// clang-format off
const StringTable strings{
    {IDS_SUNOBJECT_PB, "Sun paramblock"},
    {IDS_SUNOBJECT_ROLLOUT_0, "Nimbal Sun"},
    {IDS_SUNOBJECT_ROLLOUT_1, "Sun position"},
    {IDS_ON, "On"},
    {IDS_VISIBLE_DIRECTLY, "Visible directly"},
    {IDS_VISIBLE_REFL, "Visible in reflections"},
    {IDS_VISIBLE_REFR, "Visible in refractions"},
    {IDS_INTENSITY, "Intensity:"},
    {IDS_COLOR_MODE, "colorMode"},
    {IDS_COLOR_DIRECT, "colorDirect"},
    {IDS_BLACKBODY_TEMPERATURE, "blackbodyTemperature"},
    {IDS_SIZE, "Size:"},
    {IDS_DISPLAY_SIZE, "Display size:"},
    {IDS_IS_STANDALONE, "isStandalone"},
    {IDS_SEPARATE_SAMPLING, "Separate sampling"},
    {IDS_TEXTURED, "Textured"},
    {IDS_EXCLUDE_LIST, "excludeList"},
    {IDS_EXCLUDE_INCLUDE_MODE, "excludeListIncludeMod"},
    {IDS_ROTATION, "Rotation [deg]:"},
    {IDS_ANGLE, "Angle [deg]:"},
    {IDS_MODE_DIRECT, "Direct input"},
    {IDS_MODE_KELVIN, "Kelvin temp"},
    {IDS_MODE_REALISTIC, "Realistic"},
    {IDS_INCLUDE_EXCLUDE, "Include/Exclude..."},
    {IDS_ADD_SKY, "Add NimbalSky environment"},
    {IDS_TIP_INTENSITY,
     "Relative intensity of the sun object. Value of 1 creates the physically correct sun illumination."},
    {IDS_TIP_SIZE,
     "Size of the emissive disk, relative to the real world Sun. The physically plausible Sun or Moon objects have "
     "value 1"},
    {IDS_TIP_DISPLAY_SIZE, "Size of the viewport gizmo for standalone sun object"},
    {IDS_TIP_TEXTURED,
     "When disabled, the sun disk has uniform color on its entire surface. When enabled, there are subtle color "
     "differences towards its borders/horizon. Enabling this option can slow down rendering and produces no visible "
     "difference except when the sun is viewed directly in detail, so there is usually no need to enable it."},
    {IDS_TIP_ROTATION,
     "Sets the world-space rotation of the sun, in degrees. Used only with the standalone Sun object, not when it is "
     "a part of the Daylight assembly."},
    {IDS_TIP_HEIGHT,
     "Sets the world-space elevation of the sun from zenith, in degrees. Used only with the standalone Sun object, "
     "not when it is a part of the Daylight assembly."},
    {IDS_TIP_VISIBLE_DIRECTLY, "Makes the light directly visible to the camera."},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1706, "Nimbal Sun",
     {{IDC_ON, "check", "On"},
      {IDC_INTENSITY, "spinner", "Intensity:"},
      {IDC_MODE_DIRECT, "radio", "Direct input"},
      {IDC_COLOR_DIRECT, "color", ""},
      {IDC_MODE_KELVIN, "radio", "Kelvin temp"},
      {IDC_TEMP, "spinner", ""},
      // Display only: shows the colour of the temperature.
      {IDC_TEMP_SWATCH, "color", ""},
      {IDC_MODE_REALISTIC, "radio", "Realistic"},
      {IDC_SIZE, "spinner", "Size:"},
      {IDC_DISPLAY_SIZE, "spinner", "Display size:"},
      {IDC_VISIBLE_DIRECTLY, "check", "Visible directly"},
      {IDC_VISIBLE_REFL, "check", "Visible in reflections"},
      {IDC_VISIBLE_REFR, "check", "Visible in refractions"},
      {IDC_SEPARATE_SAMPLING, "check", "Separate sampling"},
      {IDC_TEXTURED, "check", "Textured"},
      {IDC_EXCLUDE_BUTTON, "button", "Include/Exclude..."},
      {IDC_ADD_SKY, "button", "Add NimbalSky environment"}}},
    {1707, "Sun position",
     {{IDC_ROTATION, "spinner", "Rotation [deg]:"},
      {IDC_ANGLE, "spinner", "Angle [deg]:"}}},
};
// clang-format on

class SunObjectCd : public ClassDescCommon {
public:
    // Registers a light class in the "Nimbal" category. Create uses nothrow, so allocation failure
    // returns null instead of throwing.
    SunObjectCd() : ClassDescCommon("Nimbal", "NimbalSun", LIGHT_CLASS_ID, Class_ID(0x7C3A3C80, 0x09CF576F)) {}
    void* Create(BOOL) override { return new (std::nothrow) SunObject(); }
};

// The single descriptor that the block, the traits and sunObjectClassDesc all point at.
SunObjectCd sunObjectCd;

// Angles are stored in radians: defaults and ranges are given as stored.
// Blocks saved with another version hold degrees and are converted after
// loading, so the version number is part of the stored-data contract.
// clang-format off
ParamBlockDesc2 sunObjectPbDesc(
    BlockDesc{0, "NimbalSunPb", IDS_SUNOBJECT_PB, &sunObjectCd, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP | P_VERSION, 1000, 0,
             {
             RolloutDesc{MAP_MAIN, 1706, IDS_SUNOBJECT_ROLLOUT_0, 0, &sunProc},
             RolloutDesc{MAP_POSITION, 1707, IDS_SUNOBJECT_ROLLOUT_1, 0, &sunStandaloneProc}
             }},
    {
        {.id = 100, .name = "on", .type = TYPE_BOOL, .def = true, .ui = {TYPE_SINGLECHECKBOX, {IDC_ON}},
         .map = MAP_MAIN, .localName = IDS_ON},
        {.id = 105, .name = "visibleDirectly", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_VISIBLE_DIRECTLY}}, .map = MAP_MAIN, .localName = IDS_VISIBLE_DIRECTLY,
         .tooltip = IDS_TIP_VISIBLE_DIRECTLY},
        {.id = 115, .name = "visibleRefl", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_VISIBLE_REFL}}, .map = MAP_MAIN, .localName = IDS_VISIBLE_REFL},
        {.id = 116, .name = "visibleRefr", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_VISIBLE_REFR}}, .map = MAP_MAIN, .localName = IDS_VISIBLE_REFR},
        {.id = 101, .name = "intensity", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f,
         .range = ParamRange{0, 9999}, .ui = {TYPE_SPINNER, {IDC_INTENSITY, IDC_INTENSITY_SPIN}, 0.01f},
         .map = MAP_MAIN, .localName = IDS_INTENSITY, .tooltip = IDS_TIP_INTENSITY},
        // Scenes of older versions may hold 3 or 4 here; loading rewrites
        // them to 2, so the range stays 0-2.
        {.id = 107, .name = "colorMode", .type = TYPE_INT, .def = 2, .range = ParamRange{0, 2},
         .ui = {TYPE_RADIO, {IDC_MODE_DIRECT, IDC_MODE_KELVIN, IDC_MODE_REALISTIC}, 0.0f,
                {{IDS_MODE_DIRECT, 0}, {IDS_MODE_KELVIN, 1}, {IDS_MODE_REALISTIC, 2}}},
         .map = MAP_MAIN, .localName = IDS_COLOR_MODE},
        {.id = 108, .name = "colorDirect", .type = TYPE_RGBA, .flags = P_ANIMATABLE, .def = Color(1.0f, 0.95f, 0.9f),
         .ui = {TYPE_COLORSWATCH, {IDC_COLOR_DIRECT}}, .map = MAP_MAIN, .localName = IDS_COLOR_DIRECT},
        {.id = 109, .name = "blackbodyTemperature", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 6500.0f,
         .range = ParamRange{1000, 99999}, .ui = {TYPE_SPINNER, {IDC_TEMP, IDC_TEMP_SPIN}, 10.0f}, .map = MAP_MAIN,
         .localName = IDS_BLACKBODY_TEMPERATURE, .accessor = &sunAccessor},
        {.id = 104, .name = "sizeMultiplier", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f,
         .range = ParamRange{0.1, 64}, .ui = {TYPE_SPINNER, {IDC_SIZE, IDC_SIZE_SPIN}, 0.01f}, .map = MAP_MAIN,
         .localName = IDS_SIZE, .tooltip = IDS_TIP_SIZE},
        {.id = 106, .name = "displaySize", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 10.0f,
         .range = ParamRange{0.001, INF}, .ui = {TYPE_SPINNER, {IDC_DISPLAY_SIZE, IDC_DISPLAY_SIZE_SPIN}, 0.1f},
         .map = MAP_MAIN, .localName = IDS_DISPLAY_SIZE, .tooltip = IDS_TIP_DISPLAY_SIZE},
        {.id = 112, .name = "isStandalone", .type = TYPE_BOOL, .def = false, .map = MAP_MAIN,
         .localName = IDS_IS_STANDALONE},
        {.id = 113, .name = "separateSampling", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_SEPARATE_SAMPLING}}, .map = MAP_MAIN, .localName = IDS_SEPARATE_SAMPLING},
        {.id = 114, .name = "textured", .type = TYPE_BOOL, .def = false, .ui = {TYPE_SINGLECHECKBOX, {IDC_TEXTURED}},
         .map = MAP_MAIN, .localName = IDS_TEXTURED, .tooltip = IDS_TIP_TEXTURED},
        {.id = 117, .name = "excludeList", .type = TabOf(TYPE_INODE), .flags = P_VARIABLE_SIZE,
         .ui = {TYPE_NODELISTBOX, {IDC_EXCLUDE_BUTTON}}, .map = MAP_MAIN, .localName = IDS_EXCLUDE_LIST},
        // True turns the list into an include list.
        {.id = 118, .name = "excludeListIncludeMod", .type = TYPE_BOOL, .def = false, .map = MAP_MAIN,
         .localName = IDS_EXCLUDE_INCLUDE_MODE},
        {.id = 102, .name = "sunRotation", .type = TYPE_ANGLE, .flags = P_ANIMATABLE, .def = 0.0f,
         .range = ParamRange{-INF, INF}, .ui = {TYPE_SPINNER, {IDC_ROTATION, IDC_ROTATION_SPIN}, 0.5f},
         .map = MAP_POSITION, .localName = IDS_ROTATION, .tooltip = IDS_TIP_ROTATION, .dim = DIM_ANGLE},
        // Measured from the zenith.
        {.id = 103, .name = "height", .type = TYPE_ANGLE, .flags = P_ANIMATABLE, .def = PI / 4.0f,
         .range = ParamRange{0, PI / 2.0}, .ui = {TYPE_SPINNER, {IDC_ANGLE, IDC_ANGLE_SPIN}, 0.5f},
         .map = MAP_POSITION, .localName = IDS_ANGLE, .tooltip = IDS_TIP_HEIGHT, .dim = DIM_ANGLE},
    });
// clang-format on
}  // namespace

// Both accessors return the same static descriptor.
ClassDesc2* SunObjectTraits::classDesc() { return &sunObjectCd; }
ClassDescCommon* sunObjectClassDesc() { return &sunObjectCd; }

namespace {

constexpr float HALF_PI = PI / 2.0f;
constexpr float TWO_PI = PI * 2.0f;
// π/180, used to convert angles from blocks saved with older versions: 45 becomes about 0.785.
constexpr float DEGREES_TO_RADIANS = 0.017453292f;

bool finite(const Dir& d) { return std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z); }

// Converts the blackbody colour to linear RGB, then divides by the largest channel so that channel
// becomes 1. For example, (2, 1, 0.5) becomes (1, 0.5, 0.25). If no channel is positive, the
// result is black, which also avoids dividing by zero.
Rgb kelvinColor(float kelvin) {
    const Rgb c = XYZ2linRGBMatrix * blackbodyColor(kelvin);
    const float top = std::max({c.x, c.y, c.z});
    return top > 0.0f ? c / top : Rgb::BLACK;
}

Point3 toPoint3(const Dir& d) { return Point3(d.x, d.y, d.z); }

// The first scene node that shows this object.
INode* firstNodeOf(ReferenceTarget* target) {
    // Walks the dependents in the order the host returns them and takes the first node whose
    // object reference is this sun. It returns null while no node shows it.
    for (ReferenceMaker* m : target->GetDependents())
        if (auto* node = dynamic_cast<INode*>(m))
            if (node->GetObjectRef() == target) return node;
    return nullptr;
}

// The template's own controls, beside those of the parameters.
void addTemplateControls(HWND hWnd, int dialogId) {
    // Creates a child for each template control that has no window yet, such as the temperature
    // swatch and the add-sky button, which no parameter's ui names. It does nothing if the dialog
    // id has no resource.
    if (const DialogResource* dialog = findDialogResource(dialogId))
        for (const ControlResource& c : dialog->controls)
            if (!GetDlgItem(hWnd, c.id)) hWnd->AddChild(c.id, FromUtf8(c.text));
}

// Drag sizes the gizmo from the first point; release ends.
class SunCreateCallBack : public CreateMouseCallBack {
public:
    // Set by GetCreateMouseCallBack and cleared by the destructor, so proc aborts rather than
    // reach a deleted sun.
    SunObject* sun = nullptr;

    // The first click snaps a point, lifts it 0.001 in Z and places the node there. Dragging then
    // sets displaySize to the distance from that point, and the next click ends creation. For
    // example, a click at (0,0,0) and a drag to (3,4,0) give a display size of 5; the lift cancels
    // in the difference.
    int proc(ViewExp* vpt, int msg, int point, int, const IPoint2& m, Matrix3& mat) override {
        if (!vpt || !sun || !sun->pblock) return CREATE_ABORT;
        IPoint2 snapped;
        switch (msg) {
        case MOUSE_POINT:
            if (point == 0) {
                first_ = vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_3D) + Point3(0.0f, 0.0f, 0.001f);
                mat.IdentityMatrix();
                mat.SetTrans(first_);
                return CREATE_CONTINUE;
            }
            return CREATE_STOP;
        case MOUSE_MOVE:
            if (point >= 1) {
                const Point3 p = vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_3D) + Point3(0.0f, 0.0f, 0.001f);
                sun->pblock->SetValue(sun_displaySize, 0, Length(p - first_));
            }
            return CREATE_CONTINUE;
        case MOUSE_ABORT:
            return CREATE_ABORT;
        default:
            return CREATE_CONTINUE;
        }
    }

private:
    Point3 first_{0.0f, 0.0f, 0.0f};
};

// Shared by every sun; its sun field names the one being created.
SunCreateCallBack createCallBack;

// Reported through the natural-light interface, so the host treats this light as a sun and not a
// sky.
class SunNaturalLight : public NaturalLightClassBaseImp {
public:
    BOOL IsSun() const override { return TRUE; }
    BOOL IsSky() const override { return FALSE; }
};

SunNaturalLight naturalLight;

}  // namespace

void SunAccessor::Set(PB2Value&, ReferenceMaker* owner, ParamID id, int, TimeValue) {
    auto* sun = dynamic_cast<SunObject*>(owner);
    // Redrawing the rollout sends WM_PAINT, which recolours the temperature swatch from the new
    // value. The cast fails, and nothing happens, when the owner is not a sun.
    if (id == sun_blackbodyTemperature && sun && sun->pblock) sunObjectCd.InvalidateUI(sun->pblock->GetDesc());
}

SunObject::SunObject() {
    // Precomputes 32 unit-circle points at 11.25° steps; drawGizmo uses them for the disk and,
    // taking every other point, for the star.
    for (int k = 0; k < 32; ++k) {
        const float a = static_cast<float>(k) * TWO_PI / 32.0f;
        circle[k] = Point2(std::cos(a), std::sin(a));
    }
    // A new sun differs from the block defaults, which loading and reset use.
    pblock->SetValue(sun_isStandalone, 0, FALSE);
    pblock->SetValue(sun_displaySize, 0, 2.0f);
}

SunObject::~SunObject() {
    // Lets the pending post-load callback stop referring to this sun, so a load that finishes
    // later does not touch a deleted object.
    if (pendingPostLoad) pendingPostLoad->forget();
    // Clears the shared creation callback only when it points at this sun.
    if (createCallBack.sun == this) createCallBack.sun = nullptr;
}

// Height is clamped to [0, π/2] and a non-finite rotation becomes 0. For example, rotation 0 and
// height π/4 give (0.707, 0, 0.707). The float HALF_PI is slightly above π/2, so its cosine is
// about −4e-8; the max(0, …) turns that into 0, which keeps a horizon sun out of the below-horizon
// black case in sunColor.
Dir SunObject::standaloneDirection(float rotation, float height) {
    // NaN compares false both ways: it goes to the zenith.
    const float h = height > 0.0f ? std::min(height, HALF_PI) : 0.0f;
    const float r = std::isfinite(rotation) ? rotation : 0.0f;
    return Dir(std::cos(r) * std::sin(h), std::sin(r) * std::sin(h), std::max(0.0f, std::cos(h)));
}

// Builds an orthonormal frame whose Z is d, assuming d has unit length. The helper axis is world Z
// unless d is within about 2.6° of it, where the cross product would nearly vanish; then X is
// used.
Matrix3 SunObject::frameFor(const Dir& d) {
    const Point3 z = toPoint3(d);
    const Point3 aux = std::fabs(d.z) > 0.999f ? Point3::XAxis : Point3::ZAxis;
    const Point3 x = Normalize(CrossProd(z, aux));
    const Point3 y = CrossProd(z, x);
    return Matrix3(x, y, z, Point3::Origin);
}

// Takes the transform's Z axis without its translation and normalises it. A zero, NaN or infinite
// length, or a non-finite result, falls back to the zenith; !(len > 0) also catches NaN.
Dir SunObject::nodeDirection(const Matrix3& objectTm) {
    const Point3 v = objectTm.VectorTransform(Point3::ZAxis);
    const float len = Length(v);
    if (!(len > 0.0f) || !std::isfinite(len)) return Dir::UNIT_Z;
    const Dir d(v.x / len, v.y / len, v.z / len);
    return finite(d) ? d : Dir::UNIT_Z;
}

int SunObject::colorMode(TimeValue t) {
    const int mode = pblock->GetInt(sun_colorMode, t);
    if (mode < 0 || mode > 4) NIMBAL_STOP();
    // 3 and 4 are loaded as 2 (afterLoad); one set from code since is read
    // as 2 too, without writing from what may be a render thread.
    return mode > SUN_COLOR_REALISTIC ? SUN_COLOR_REALISTIC : mode;
}

// The mode is read first, so an out-of-range stored mode stops even for a sun below the horizon.
// Any direction with negative Z, or one that is not finite, gives black. Direct and Kelvin colours
// are scaled by SUN_RADIANCE_SCALE and narrow valid through GetValue.
Rgb SunObject::sunColor(TimeValue t, SkyTex* sky, const Dir& d, Interval& valid, int samples) {
    const int mode = colorMode(t);
    if (!finite(d) || d.z < 0.0f) return Rgb::BLACK;
    switch (mode) {
    case SUN_COLOR_DIRECT: {
        Color c;
        pblock->GetValue(sun_colorDirect, t, c, valid);
        return Rgb(c.r, c.g, c.b) * SUN_RADIANCE_SCALE;
    }
    case SUN_COLOR_KELVIN: {
        float kelvin = 6500.0f;
        pblock->GetValue(sun_blackbodyTemperature, t, kelvin, valid);
        return kelvinColor(kelvin) * SUN_RADIANCE_SCALE;
    }
    // Reached for mode 2, since colorMode folds 3 and 4 into it. A temporary shader is built from
    // the sky's record, or from a default record with a 0.25 grey ground when no sky is given,
    // with this sun and its size. Asking for 0 samples still averages 1.
    default: {
        SkyParams params;
        params.groundColor = Rgb(0.25f, 0.25f, 0.25f);
        if (sky) {
            // Updating the sky also narrows valid by the sky's own parameters and raises the sky's
            // dirty flag.
            sky->Update(t, valid);
            params = sky->skyParams();
        }
        params.affectGround = 0;
        Sun sun;
        sun.present = 1;
        sun.direction = d;
        sun.color = Rgb::BLACK;
        float size = 1.0f;
        pblock->GetValue(sun_sizeMultiplier, t, size, valid);
        sun.sizeMultiplier = size;
        SkyShader shader;
        shader.init(&params, &sun);
        return shader.avgSunColor(std::max(samples, 1));
    }
    }
}

// A sun that is off, or whose intensity is zero, negative or NaN, is black. Otherwise it is the
// colour with no sky texmap, averaged over 1000 samples, times the intensity; an intensity of 2
// doubles every channel.
Rgb SunObject::renderColor(TimeValue t, const Dir& d, Interval& valid) {
    int on = 1;
    pblock->GetValue(sun_on, t, on, valid);
    if (!on) return Rgb::BLACK;
    float intensity = 1.0f;
    pblock->GetValue(sun_intensity, t, intensity, valid);
    if (!(intensity > 0.0f)) return Rgb::BLACK;
    return sunColor(t, nullptr, d, valid, 1000) * intensity;
}

// Standalone suns use their rotation and height. Otherwise the first node's Z axis is used, and
// the zenith when no node shows the sun.
Dir SunObject::currentDirection(TimeValue t) {
    if (pblock->GetInt(sun_isStandalone, t))
        return standaloneDirection(pblock->GetFloat(sun_sunRotation, t), pblock->GetFloat(sun_height, t));
    INode* node = firstNodeOf(this);
    return node ? nodeDirection(node->GetObjectTM(t)) : Dir::UNIT_Z;
}

// Dividing out SUN_RADIANCE_SCALE makes a direct colour show as entered. Only realistic mode
// depends on the direction, so the other modes use the zenith, which keeps a sun below the horizon
// from drawing black; negative channels of the realistic colour become 0. On and intensity are not
// applied here.
Point3 SunObject::viewportColor(TimeValue t) {
    Interval valid = FOREVER;
    const int mode = colorMode(t);
    Rgb c;
    if (mode == SUN_COLOR_REALISTIC) {
        c = max(sunColor(t, nullptr, currentDirection(t), valid, 50) / SUN_RADIANCE_SCALE, Rgb::BLACK);
    } else {
        c = sunColor(t, nullptr, Dir::UNIT_Z, valid, 50) / SUN_RADIANCE_SCALE;
    }
    Point3 out(c.x, c.y, c.z);
    // With gamma on, each positive channel is raised to 1/gamma, so 0.5 at gamma 2.2 shows as
    // about 0.73. Zero and negative channels are left alone.
    if (gammaMgr.IsEnabled()) {
        const float inv = 1.0f / gammaMgr.GetDisplayGamma();
        for (int k = 0; k < 3; ++k) out[k] = out[k] > 0.0f ? std::pow(out[k], inv) : out[k];
    }
    return out;
}

// A standalone sun gets a frame whose Z is its direction, so nodeDirection recovers that direction
// below. A node sun uses the node's transform, and with neither the identity points the sun at the
// zenith. The validity interval is local and dropped.
void SunObject::getSun(TimeValue t, INode* node, Matrix3& transform, Rgb& color, float& size) {
    Interval valid = FOREVER;
    if (pblock->GetInt(sun_isStandalone, t)) {
        transform =
            frameFor(standaloneDirection(pblock->GetFloat(sun_sunRotation, t), pblock->GetFloat(sun_height, t)));
    } else if (node) {
        transform = node->GetObjectTM(t);
    } else {
        transform = Matrix3();
    }
    const Dir d = nodeDirection(transform);
    color = renderColor(t, d, valid);
    size = pblock->GetFloat(sun_sizeMultiplier, t);
}

// Answers the two interfaces this class implements and passes every other id to the template.
BaseInterface* SunObject::GetInterface(Interface_ID id) {
    if (id == TALMEX_SUN_INTERFACE_ID) return static_cast<ITalmexSunInterface*>(this);
    if (id == NATURAL_LIGHT_CLASS_INTERFACE_ID) return &naturalLight;
    return PluginTemplate<SunObjectTraits>::GetInterface(id);
}

// Describes a directional light with very wide hotspot and falloff and no attenuation. The colour
// is the gamma-corrected viewport colour, not the render colour, and the intensity is 0 while the
// sun is off.
RefResult SunObject::EvalLightState(TimeValue t, Interval& valid, LightState* ls) {
    if (!ls) return REF_FAIL;
    ls->type = DIRECT_LGT;
    const Point3 c = GetRGBColor(t, valid);
    ls->color = Color(c.x, c.y, c.z);
    ls->intens = GetIntensity(t, valid);
    ls->hotsize = ls->fallsize = 100000.0f;
    ls->useNearAtten = ls->useAtten = 0;
    ls->nearAttenStart = ls->nearAttenEnd = ls->attenEnd = 0.0f;
    ls->attenStart = 1.0f;
    ls->on = GetUseLight();
    ls->affectSpecular = GetAffectSpecular();
    return REF_SUCCEED;
}

// Reads the switch without a time argument, unlike GetIntensity, which reads it at t.
BOOL SunObject::GetUseLight() { return pblock->GetInt(sun_on) != 0; }
void SunObject::SetUseLight(int onOff) { pblock->SetValue(sun_on, 0, onOff ? 1 : 0); }
float SunObject::GetTDist(TimeValue t, Interval& valid) {
    float size = 0.0f;
    pblock->GetValue(sun_displaySize, t, size, valid);
    return size;
}
// The viewport colour; valid is left untouched.
Point3 SunObject::GetRGBColor(TimeValue t, Interval&) { return viewportColor(t); }
// Writes the direct colour, which is used only in direct mode.
void SunObject::SetRGBColor(TimeValue t, const Point3& rgb) { pblock->SetValue(sun_colorDirect, t, rgb); }
// When the sun is off it returns 0 without narrowing valid by the intensity track.
float SunObject::GetIntensity(TimeValue t, Interval& valid) {
    if (!pblock->GetInt(sun_on, t)) return 0.0f;
    float f = 0.0f;
    pblock->GetValue(sun_intensity, t, f, valid);
    return f;
}
void SunObject::SetIntensity(TimeValue t, float f) { pblock->SetValue(sun_intensity, t, f); }
// Specular follows the "Visible in reflections" switch.
BOOL SunObject::GetAffectSpecular() { return pblock->GetInt(sun_visibleRefl) != 0; }
// Hands back a shared empty list; the excludeList parameter is not returned through this call.
ExclList& SunObject::GetExclList() { return sharedEmptyExclusionList(); }
// Reads and writes the host's global shadow generator, not one owned by this sun.
ShadowType* SunObject::GetShadowGenerator() { return GetCOREInterface()->GetGlobalShadowGenerator(); }
void SunObject::SetShadowGenerator(ShadowType* s) { GetCOREInterface()->SetGlobalShadowGenerator(s); }
// Each setter from here down reaches NIMBAL_STOP instead of changing anything.
void SunObject::SetType(int) { NIMBAL_STOP(); }
void SunObject::SetHotspot(TimeValue, float) { NIMBAL_STOP(); }
void SunObject::SetFallsize(TimeValue, float) { NIMBAL_STOP(); }
void SunObject::SetAtten(TimeValue, int, float) { NIMBAL_STOP(); }
void SunObject::SetTDist(TimeValue, float) { NIMBAL_STOP(); }
void SunObject::SetShadow(int) { NIMBAL_STOP(); }
void SunObject::SetShadColor(TimeValue, const Point3&) { NIMBAL_STOP(); }
void SunObject::SetOvershoot(int) { NIMBAL_STOP(); }
void SunObject::SetAffectDiffuse(BOOL) { NIMBAL_STOP(); }
void SunObject::SetAffectSpecular(BOOL) { NIMBAL_STOP(); }
void SunObject::SetSpotShape(int) { NIMBAL_STOP(); }
void SunObject::SetAspect(TimeValue, float) { NIMBAL_STOP(); }

// Points the shared callback at this sun before each creation, so proc writes the display size to
// the right block.
CreateMouseCallBack* SunObject::GetCreateMouseCallBack() {
    createCallBack.sun = this;
    return &createCallBack;
}

// Registers one callback only after a successful load and only if none is pending, so a second
// Load does not register twice. The callback deletes itself in proc or Abandon.
IOResult SunObject::Load(ILoad* iload) {
    const IOResult res = PluginTemplate<SunObjectTraits>::Load(iload);
    if (res == IO_OK && !pendingPostLoad) {
        pendingPostLoad = new SunPostLoad(this);
        iload->RegisterPostLoadCallback(pendingPostLoad);
    }
    return res;
}

// Clears pendingPostLoad before afterLoad, so the destructor never calls forget on a callback that
// has already deleted itself. If sun_ is null, it only deletes itself.
void SunPostLoad::proc(ILoad*) {
    if (SunObject* sun = sun_) {
        sun->pendingPostLoad = nullptr;
        sun->afterLoad();
    }
    delete this;
}

// Called when the load is abandoned: the sun stops referring to the callback and afterLoad is
// skipped.
void SunPostLoad::Abandon() {
    if (sun_) sun_->pendingPostLoad = nullptr;
    delete this;
}

// Checks the current value and every key of the colour mode. For example, keys 1 and 3 mark it
// obsolete, so all its keys are deleted and it becomes 2 at time 0, which also drops the Kelvin
// key. The warning appears only for obsolete modes, not for ones that are only damaged, and never
// in quiet mode.
void SunObject::afterLoad() {
    IParamBlock2* pb = pblock;
    if (!pb) return;
    // The obsolete modes were physical ones; anything else a damaged file
    // holds would stop every evaluation with the internal assertion.
    if (const IParamBlock2::Slot* slot = pb->GetSlot(sun_colorMode)) {
        bool obsolete = false, damaged = false;
        for (const IParamBlock2::Entry& e : slot->entries) {
            auto check = [&](int v) {
                obsolete = obsolete || v == 3 || v == 4;
                damaged = damaged || v < 0 || v > 4;
            };
            check(e.value.i);
            for (const IParamBlock2::Key& k : e.keys) check(k.v.i);
        }
        if (obsolete || damaged) {
            pb->DeleteKeys(sun_colorMode);
            pb->SetValue(sun_colorMode, 0, static_cast<int>(SUN_COLOR_REALISTIC));
        }
        if (obsolete && !GetCOREInterface()->GetQuietMode())
            MessageBox(GetCOREInterface()->GetMAXHWnd(), u"Obsolete sun parameters detected. Please resave",
                       u"Nimbal warning", MB_OK | MB_ICONWARNING);
    }
    auto* info = static_cast<IParamBlock2PostLoadInfo*>(pb->GetInterface(IPARAMBLOCK2POSTLOADINFO_ID));
    // A newer block already holds radians.
    if (!info || static_cast<int>(info->GetVersion()) >= SUN_PB_VERSION) return;
    DEBUG_PRINT("Sun: doing post load correction");
    // Converts both angles from degrees to radians, values and keys alike: a stored 45 becomes
    // about 0.785.
    pb->ScaleValues(sun_height, DEGREES_TO_RADIANS);
    pb->ScaleValues(sun_sunRotation, DEGREES_TO_RADIANS);
}

// The renderer's switch chooses the target: its own environment slot or the host's environment
// map; without the renderer block it is the host's map. It returns true only when the new sky is
// installed.
bool SunObject::addSkyEnvironment(HWND owner) {
    Interface* ip = GetCOREInterface();
    IParamBlock2* renderer = nimbalMaxParamBlock(ip);
    const bool toRenderer = renderer && renderer->GetInt(NimbalMax::PARAM_SUN_SKY_TO_RENDERER) != 0;
    Texmap* old = toRenderer ? renderer->GetTexmap(NimbalMax::PARAM_ENVIRONMENT_TEXMAP) : ip->GetEnvironmentMap();

    auto* sky = static_cast<Texmap*>(static_cast<ReferenceTarget*>(
        static_cast<Animatable*>(ip->CreateInstance(TEXMAP_CLASS_ID, skyTexClassDesc()->ClassID()))));
    // If the instance cannot be created, nothing is replaced.
    if (!sky) return false;
    sky->SetName(u"Skylight environment");

    if (old) {
        MSTR className;
        old->GetClassName(className);
        const MSTR text = MSTR(u"Really replace map '") + old->GetName() + u"' (" + className + u") in " +
                          (toRenderer ? u"Nimbal Environment rollout" : u"3ds Max environment rollout") +
                          u" with new NimbalSky?";
        // Any answer other than Yes discards the unused new map and leaves the old one in place.
        if (MessageBox(owner, text.c_str(), u"Nimbal confirmation", MB_YESNO | MB_ICONQUESTION) != IDYES) {
            sky->MaybeAutoDelete();
            return false;
        }
    }
    if (toRenderer) {
        renderer->SetValue(NimbalMax::PARAM_ENVIRONMENT_TEXMAP, 0, static_cast<ReferenceTarget*>(sky));
        renderer->SetValue(NimbalMax::PARAM_USE_ENVIRONMENT_TEXMAP, 0, 1);
    } else {
        ip->SetEnvironmentMap(sky);
        ip->SetUseEnvironmentMap(TRUE);
    }
    return true;
}

// Returns TRUE only for the init message and the two button clicks it handles. Paints and other
// commands return FALSE so default handling continues.
INT_PTR SunProc::DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
    IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
    if (!pb) return FALSE;
    switch (msg) {
    case WM_INITDIALOG:
        addTemplateControls(hWnd, 1706);
        if (IColorSwatch* swatch = GetIColorSwatch(GetDlgItem(hWnd, IDC_SUN_TEMP_SWATCH))) {
            // The swatch only displays the temperature's colour, so it is made read-only.
            swatch->SetReadOnly(TRUE);
            ReleaseIColorSwatch(swatch);
        }
        // The separate-sampling switch is shown only in a development environment.
        map->Show(sun_separateSampling, WinApi::isDevelopmentEnviro() ? TRUE : FALSE);
        return TRUE;
    case WM_PAINT:
        if (IColorSwatch* swatch = GetIColorSwatch(GetDlgItem(hWnd, IDC_SUN_TEMP_SWATCH))) {
            const Rgb c = kelvinColor(pb->GetFloat(sun_blackbodyTemperature, t));
            // Channels are clamped to [0,1], then scaled and truncated, so 0.5 becomes 127.
            auto byte = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
            swatch->SetColor(RGB(byte(c.x), byte(c.y), byte(c.z)));
            ReleaseIColorSwatch(swatch);
        }
        return FALSE;
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED) return FALSE;
        switch (LOWORD(wParam)) {
        case IDC_SUN_EXCLUDE_BUTTON:
            // The map is redrawn only when the editor reports a change.
            if (editExclusionList(pb, sun_excludeList, sun_excludeListIncludeMod)) map->Invalidate();
            return TRUE;
        case IDC_SUN_ADD_SKY: {
            auto* sun = dynamic_cast<SunObject*>(pb->GetOwner());
            // After a successful install the button is disabled and relabelled, so this rollout
            // cannot add a second sky.
            if (sun && sun->addSkyEnvironment(hWnd)) {
                HWND button = GetDlgItem(hWnd, IDC_SUN_ADD_SKY);
                EnableWindow(button, FALSE);
                SetWindowText(button, u"Environment map added");
            }
            return TRUE;
        }
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// Repeated on every paint: rotation and height are editable only for a standalone sun, the only
// kind that reads them.
INT_PTR SunStandaloneProc::DlgProc(TimeValue t, IParamMap2* map, HWND, UINT msg, WPARAM, LPARAM) {
    IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
    if (msg != WM_PAINT || !pb) return FALSE;
    const BOOL standalone = pb->GetInt(sun_isStandalone, t) != 0;
    map->Enable(sun_sunRotation, standalone);
    map->Enable(sun_height, standalone);
    return FALSE;
}

// ---------------------------------------------------------------------------
// Viewport

void SunObject::GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box) {
    // A cube of half-size displaySize around the object. The tiny addition keeps it from
    // collapsing to a point.
    const float s = pblock->GetFloat(sun_displaySize, t) + 1e-6f;
    box = Box3(Point3(-s, -s, -s), Point3(s, s, s));
}

// A standalone sun keeps only the node's position, because its direction comes from its
// parameters. A selected node draws white; otherwise it uses the viewport colour. It always
// returns 0.
int SunObject::Display(TimeValue t, INode* inode, ViewExp* vpt, int) {
    if (!vpt) return 0;
    GraphicsWindow* gw = vpt->getGW();
    Matrix3 tm;
    if (inode) tm = inode->GetObjectTM(t);
    const bool standalone = pblock->GetInt(sun_isStandalone, t) != 0;
    if (standalone) {
        // At the node, without its rotation and scale.
        const Point3 at = tm.GetTrans();
        tm.IdentityMatrix();
        tm.SetTrans(at);
    }
    gw->setTransform(tm);
    const Point3 c = inode && inode->Selected() ? Point3(1.0f, 1.0f, 1.0f) : viewportColor(t);
    gw->setColor(LINE_COLOR, c);
    drawGizmo(t, gw, standalone);
    return 0;
}

void SunObject::drawGizmo(TimeValue t, GraphicsWindow* gw, bool standalone) {
    const float size = pblock->GetFloat(sun_displaySize, t) + 1e-6f;
    const float sizeMul = pblock->GetFloat(sun_sizeMultiplier, t);
    const float angular = SkyShader::SUN_ANGULAR_RADIUS * sizeMul;
    // Height is clamped to [0, π/2]. fmod keeps the rotation's sign, so a negative result is
    // shifted up: −π/2 becomes 3π/2. An infinite rotation makes fmod NaN, and a NaN height
    // survives the clamp; both are then replaced by 0.
    float height = std::clamp(pblock->GetFloat(sun_height, t), 0.0f, HALF_PI);
    float rotation = std::fmod(pblock->GetFloat(sun_sunRotation, t), TWO_PI);
    if (!std::isfinite(rotation)) rotation = 0.0f;
    if (rotation < 0.0f) rotation += TWO_PI;
    if (!std::isfinite(height)) height = 0.0f;

    // The frame: the sun's direction as +Z (identity for a node's gizmo).
    const Matrix3 frame = standalone ? frameFor(standaloneDirection(rotation, height)) : Matrix3();
    auto inFrame = [&](const Point3& p) { return frame.VectorTransform(p); };

    // The disk and its rays.
    Point3 disk[32];
    // The disk is a circle of angular radius angular around +Z at distance s: radius
    // s·sin(angular), height s·cos(angular). A node sun draws it at half the display size.
    const float s = standalone ? size : size * 0.5f;
    for (int k = 0; k < 32; ++k)
        disk[k] = inFrame(
            Point3(circle[k].x * s * std::sin(angular), circle[k].y * s * std::sin(angular), s * std::cos(angular)));
    gw->polyline(32, disk, TRUE);
    // Sixteen rays, from the point on the axis to every other point of the disk.
    for (int k = 0; k < 32; k += 2) {
        Point3 ray[2] = {inFrame(Point3(0.0f, 0.0f, s)), disk[k]};
        gw->polyline(2, ray, FALSE);
    }
    if (!standalone) {
        // A star: 16 points alternating full and 0.65 of 0.06 of the size.
        Point3 star[16];
        // Drawn in the node's XY plane and not through the frame.
        const float r = 0.06f * size;
        for (int k = 0; k < 16; ++k) {
            const float f = (k % 2 == 0) ? 1.0f : 0.65f;
            star[k] = Point3(circle[2 * k].x * r * f, circle[2 * k].y * r * f, 0.0f);
        }
        gw->polyline(16, star, TRUE);
        return;
    }
    // The arrow along the direction, in the frame's XZ plane.
    const float w = 0.1f * size, l = 0.5f * size;
    const Point3 arrow[8] = {inFrame(Point3(-w * 0.5f, 0, 0)),
                             inFrame(Point3(w * 0.5f, 0, 0)),
                             inFrame(Point3(w * 0.5f, 0, l * 0.7f)),
                             inFrame(Point3(w, 0, l * 0.7f)),
                             inFrame(Point3(0, 0, l)),
                             inFrame(Point3(-w, 0, l * 0.7f)),
                             inFrame(Point3(-w * 0.5f, 0, l * 0.7f)),
                             inFrame(Point3(-w * 0.5f, 0, 0))};
    gw->polyline(8, arrow, TRUE);
    // The marker: a box from (±1, ±1) at heights 2 and the sun-size term.
    const float m = 0.06f * size;
    const float top = 2.0f + sizeMul;
    // clang-format off
    const Point3 marker[12] = {
        inFrame(Point3(-m, -m, 2 * m)), inFrame(Point3(m, -m, 2 * m)),   inFrame(Point3(m, m, 2 * m)),
        inFrame(Point3(-m, m, 2 * m)),  inFrame(Point3(-m, -m, 2 * m)),  inFrame(Point3(-m, -m, top * m)),
        inFrame(Point3(m, -m, top * m)), inFrame(Point3(m, m, top * m)), inFrame(Point3(-m, m, top * m)),
        inFrame(Point3(-m, -m, top * m)), inFrame(Point3(m, -m, top * m)), inFrame(Point3(m, -m, 2 * m))};
    // clang-format on
    gw->polyline(12, marker, FALSE);
    // The azimuth arc in the ground plane, and the elevation arc.
    Point3 ground[32], elevation[32];
    // These arcs skip the frame, so they show the absolute azimuth and elevation around the
    // object's origin. Steps are i/30 of the angle, and the min holds points 30 and 31 at the end,
    // so both arcs end exactly at rotation and height. For example, rotation π puts point 15 at a
    // quarter turn.
    for (int i = 0; i < 32; ++i) {
        const float a = static_cast<float>(i) * rotation / 30.0f;
        const float ca = std::cos(std::min(a, rotation)), sa = std::sin(std::min(a, rotation));
        ground[i] = Point3(size * ca, size * sa, 0.0f);
        const float h = std::min(static_cast<float>(i) * height / 30.0f, height);
        elevation[i] = Point3(size * std::cos(rotation) * std::sin(h), size * std::sin(rotation) * std::sin(h),
                              size * std::cos(h));
    }
    gw->polyline(32, ground, FALSE);
    gw->polyline(32, elevation, FALSE);
}

}  // namespace Nimbal
