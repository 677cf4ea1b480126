/*
 * Implements a photometric area light. A multi-rollout parameter block holds its settings, and an
 * accessor reacts to writes of shape, units, temperature, targeting and the IES file. A shape
 * object owned by the light (sphere, rectangle, disk or cylinder) builds the mesh that is drawn,
 * hit-tested and handed to the renderer. Intensity entered in one of four units becomes the
 * renderer's radiance through the world-space emitting area of that mesh; the viewport caches the
 * area and units so a unit change can rescale the stored value while keeping the output. An
 * optional IES profile loads on redraw, and a post-load callback repairs loaded choices and
 * rebuilds the shape.
 */
#include "Light/Light.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ExclusionList.h"
#include "Light/LightTypes.h"
#include "Resources.h"
#include "core-interface/Color.h"
#include "core-interface/Exception.h"
#include "core-interface/FileReader.h"
#include "core-interface/Ies.h"

namespace Nimbal {

namespace {
// The open upper bound for the distance and size ranges.
constexpr double INF = std::numeric_limits<double>::infinity();

// Unnamed entries count up by one within their block; for example, IDS_SHAPE is 2011 and
// IDS_UNITS_LUX is 2057.
enum : int {
    IDS_LIGHT_PB = 2000,
    IDS_LIGHT_ROLLOUT_0 = 2001,
    IDS_LIGHT_ROLLOUT_1 = 2002,
    // Parameter labels.
    IDS_ON = 2010,
    IDS_SHAPE,
    IDS_VISIBLE_DIRECTLY,
    IDS_VISIBLE_REFL,
    IDS_VISIBLE_REFR,
    IDS_OCCLUDE_OTHER_LIGHTS,
    IDS_DIRECT_INPUT,
    IDS_INTENSITY,
    IDS_COLOR_MODE,
    IDS_INTENSITY_UNITS,
    IDS_KELVIN_TEMP,
    IDS_EXCLUDE_LIST,
    IDS_EXCLUDE_INCLUDE_MODE,
    IDS_TARGETED,
    IDS_TARGET_DISTANCE,
    IDS_HEIGHT,
    IDS_WIDTH_RADIUS,
    IDS_DIRECTIONALITY,
    IDS_SEGMENTS,
    IDS_IES_FILE,
    IDS_KEEP_SHARP_PATTERNS,
    IDS_GIZMO_SIZE,
    IDS_TEXMAP,
    IDS_SHADOWCATCHER_ILLUMINATOR,
    IDS_EMIT_BOTH_SIDES,
    IDS_WIREFRAME,
    // List items.
    IDS_SHAPE_SPHERE = 2050,
    IDS_SHAPE_RECTANGLE,
    IDS_SHAPE_DISK,
    IDS_SHAPE_CYLINDER,
    IDS_UNITS_DEFAULT,
    IDS_UNITS_CANDELA,
    IDS_UNITS_LUMEN,
    IDS_UNITS_LUX,
    // Groups of the main rollout.
    IDS_GROUP_INTENSITY = 2070,
    IDS_GROUP_COLOR,
    IDS_GROUP_SHAPE,
    IDS_GROUP_VISIBILITY,
    IDS_GROUP_VIEWPORT,
    IDS_IES_FILTER = 2080,
    IDS_INCLUDE_EXCLUDE,
    // Tooltips.
    IDS_TIP_VISIBLE_DIRECTLY = 2100,
    IDS_TIP_OCCLUDE_OTHER_LIGHTS,
    IDS_TIP_INTENSITY_UNITS,
    IDS_TIP_DIRECTIONALITY,
    IDS_TIP_SEGMENTS,
    IDS_TIP_IES_SHARPNESS,
    IDS_TIP_GIZMO_SIZE,
    IDS_TIP_SHADOWCATCHER_ILLUMINATOR,
    IDS_TIP_TWOSIDED_EMISSION,
    IDS_TIP_VIEWPORT_WIREFRAME,
};

// Control ids of dialog template 1700 (main rollout).
enum : int {
    IDC_ON = 1001,
    IDC_SHAPE,
    IDC_VISIBLE_DIRECTLY,
    IDC_VISIBLE_REFL,
    IDC_VISIBLE_REFR,
    IDC_OCCLUDE_OTHER_LIGHTS,
    IDC_COLOR,
    IDC_INTENSITY,
    IDC_INTENSITY_SPIN,
    IDC_MODE_DIRECT,
    IDC_MODE_KELVIN,
    IDC_MODE_TEXMAP,
    IDC_UNITS,
    IDC_TEMP,
    IDC_TEMP_SPIN,
    IDC_TEMP_SWATCH,
    IDC_EXCLUDE_BUTTON,
    IDC_TARGETED,
    IDC_HEIGHT,
    IDC_HEIGHT_SPIN,
    IDC_WIDTH,
    IDC_WIDTH_SPIN,
    IDC_DIRECTIONALITY,
    IDC_DIRECTIONALITY_SPIN,
    IDC_SEGMENTS,
    IDC_SEGMENTS_SPIN,
    IDC_GIZMO_SIZE,
    IDC_GIZMO_SIZE_SPIN,
    IDC_TEXMAP,
    IDC_SHADOWCATCHER,
    IDC_TWOSIDED,
    IDC_WIREFRAME,
    IDC_GROUP_INTENSITY,
    IDC_GROUP_COLOR,
    IDC_GROUP_SHAPE,
    IDC_GROUP_VISIBILITY,
    IDC_GROUP_VIEWPORT,
};

// Control ids of dialog template 1701 (IES rollout).
enum : int {
    IDC_IES_ON = 1101,
    IDC_IES_FILE,
    IDC_IES_SHARP,
    IDC_IES_STATUS,
};

// Rollout indices. P_MULTIMAP in the descriptor lets each parameter pick its rollout through .map.
enum : MapID { MAP_MAIN = 0, MAP_IES = 1 };

// The dialog procedures reach these four controls by their IDC_LIGHT_ names, and this check keeps
// both numberings equal at compile time.
static_assert(int(IDC_TEMP_SWATCH) == int(IDC_LIGHT_TEMP_SWATCH) &&
              int(IDC_EXCLUDE_BUTTON) == int(IDC_LIGHT_EXCLUDE_BUTTON) &&
              int(IDC_IES_FILE) == int(IDC_LIGHT_IES_FILE) && int(IDC_IES_STATUS) == int(IDC_LIGHT_IES_STATUS));

// Writes that change more than the value itself.
class LightAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
};

// Single static instances shared by every light through the descriptor below.
LightAccessor lightAccessor;
LightMainProc lightMainProc;
LightIesProc lightIesProc;

// clang-format off
const StringTable strings{
    {IDS_LIGHT_PB, "Light base paramblock"},
    {IDS_LIGHT_ROLLOUT_0, "Nimbal Light"},
    {IDS_LIGHT_ROLLOUT_1, "IES"},
    {IDS_ON, "On"},
    {IDS_SHAPE, "shape"},
    {IDS_VISIBLE_DIRECTLY, "Visible directly"},
    {IDS_VISIBLE_REFL, "Visible in reflections"},
    {IDS_VISIBLE_REFR, "Visible in refractions"},
    {IDS_OCCLUDE_OTHER_LIGHTS, "Occlude other lights"},
    {IDS_DIRECT_INPUT, "Direct input:"},
    {IDS_INTENSITY, "intensity"},
    {IDS_COLOR_MODE, "colorMode"},
    {IDS_INTENSITY_UNITS, "intensityUnits"},
    {IDS_KELVIN_TEMP, "Kelvin temp:"},
    {IDS_EXCLUDE_LIST, "excludeList"},
    {IDS_EXCLUDE_INCLUDE_MODE, "excludeIncludeMode"},
    {IDS_TARGETED, "Targeted"},
    {IDS_TARGET_DISTANCE, "targetDistance"},
    {IDS_HEIGHT, "Height:"},
    {IDS_WIDTH_RADIUS, "Width/radius:"},
    {IDS_DIRECTIONALITY, "Directionality:"},
    {IDS_SEGMENTS, "Segments:"},
    {IDS_IES_FILE, "iesFile"},
    {IDS_KEEP_SHARP_PATTERNS, "Keep sharp patterns"},
    {IDS_GIZMO_SIZE, "Gizmo size:"},
    {IDS_TEXMAP, "Texmap:"},
    {IDS_SHADOWCATCHER_ILLUMINATOR, "Shadowcatcher illuminator"},
    {IDS_EMIT_BOTH_SIDES, "Emit on both sides"},
    {IDS_WIREFRAME, "Wireframe"},
    {IDS_SHAPE_SPHERE, "Sphere"},
    {IDS_SHAPE_RECTANGLE, "Rectangle"},
    {IDS_SHAPE_DISK, "Disk"},
    {IDS_SHAPE_CYLINDER, "Cylinder"},
    {IDS_UNITS_DEFAULT, "Default: W/(sr.m^2)"},
    {IDS_UNITS_CANDELA, "Candela (cd)"},
    {IDS_UNITS_LUMEN, "Lumen (lm)"},
    {IDS_UNITS_LUX, "Lux (lx)"},
    {IDS_GROUP_INTENSITY, "Intensity"},
    {IDS_GROUP_COLOR, "Color"},
    {IDS_GROUP_SHAPE, "Shape"},
    {IDS_GROUP_VISIBILITY, "Visibility"},
    {IDS_GROUP_VIEWPORT, "Viewport"},
    {IDS_IES_FILTER, "IES files (*.ies)|*.ies|"},
    {IDS_INCLUDE_EXCLUDE, "Include/Exclude..."},
    {IDS_TIP_VISIBLE_DIRECTLY, "Makes the light directly visible to the camera."},
    {IDS_TIP_OCCLUDE_OTHER_LIGHTS,
     "When enabled, this light blocks shadow rays from other lights in the scene. That is to say, its geometry casts "
     "shadows when other lights shine at it."},
    {IDS_TIP_INTENSITY_UNITS,
     "Physical units for the light emission. The default option (W/(sr.m^2)) is in Nimbal equal to the \"image "
     "units\""},
    {IDS_TIP_DIRECTIONALITY,
     "How concentrated should the light emission be around the normal. Higher values create a spotlight effect. Note "
     "that higher values can make the emitter appear black to camera. Although surprising, this is the correct, "
     "unbiased behavior"},
    {IDS_TIP_SEGMENTS,
     "How many segments will the geometry of the light have. NOTE: when possible, spheres are represented as ideal "
     "spheres during rendering, ignoring this value."},
    {IDS_TIP_IES_SHARPNESS,
     "A fake that modifies the light emission to preserve sharp illumination patterns even with large area lights. "
     "These patterns would otherwise get more blurred with increasing the light size."},
    {IDS_TIP_GIZMO_SIZE,
     "Size of the viewport lines/gonioweb indicating direction of light emission. Set to 0 to disable them."},
    {IDS_TIP_SHADOWCATCHER_ILLUMINATOR,
     "Used in combination with shadow catcher materials. If enabled, this light illuminates the shadow catcher instead "
     "of casting shadows on it. Enable for CG lights that are being added to the footage and are not present in the "
     "2D backplate/footage."},
    {IDS_TIP_TWOSIDED_EMISSION,
     "When enabled, the light emits also on the back side, when disabled, it is black on the back side."},
    {IDS_TIP_VIEWPORT_WIREFRAME,
     "When enabled, the light is drawn in the viewport in wireframe. Has no effect on the rendering."},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1700, "Nimbal Light",
     {{IDC_GROUP_INTENSITY, "group", "Intensity"},
      {IDC_ON, "check", "On"},
      {IDC_INTENSITY, "spinner", ""},
      {IDC_UNITS, "combo", ""},
      {IDC_GROUP_COLOR, "group", "Color"},
      {IDC_MODE_DIRECT, "radio", "Direct input:"},
      {IDC_COLOR, "color", ""},
      {IDC_MODE_KELVIN, "radio", "Kelvin temp:"},
      {IDC_TEMP, "spinner", ""},
      // Display only: shows the colour of the temperature.
      {IDC_TEMP_SWATCH, "color", ""},
      {IDC_MODE_TEXMAP, "radio", "Texmap:"},
      {IDC_TEXMAP, "map", ""},
      {IDC_GROUP_SHAPE, "group", "Shape"},
      {IDC_SHAPE, "combo", ""},
      {IDC_WIDTH, "spinner", "Width/radius:"},
      {IDC_HEIGHT, "spinner", "Height:"},
      {IDC_SEGMENTS, "spinner", "Segments:"},
      {IDC_DIRECTIONALITY, "spinner", "Directionality:"},
      {IDC_TWOSIDED, "check", "Emit on both sides"},
      {IDC_TARGETED, "check", "Targeted"},
      {IDC_GROUP_VISIBILITY, "group", "Visibility"},
      {IDC_VISIBLE_DIRECTLY, "check", "Visible directly"},
      {IDC_VISIBLE_REFL, "check", "Visible in reflections"},
      {IDC_VISIBLE_REFR, "check", "Visible in refractions"},
      {IDC_OCCLUDE_OTHER_LIGHTS, "check", "Occlude other lights"},
      {IDC_SHADOWCATCHER, "check", "Shadowcatcher illuminator"},
      {IDC_EXCLUDE_BUTTON, "button", "Include/Exclude..."},
      {IDC_GROUP_VIEWPORT, "group", "Viewport"},
      {IDC_GIZMO_SIZE, "spinner", "Gizmo size:"},
      {IDC_WIREFRAME, "check", "Wireframe"}}},
    {1701, "IES",
     {{IDC_IES_ON, "check", "On"},
      {IDC_IES_FILE, "button", "None"},
      {IDC_IES_SHARP, "check", "Keep sharp patterns"},
      {IDC_IES_STATUS, "label", "[no file loaded]"}}},
};
// clang-format on

class LightCd : public ClassDescCommon {
public:
    // Registers the light under its class id. Create allocates with nothrow, so a failed
    // allocation gives the host null.
    LightCd() : ClassDescCommon("Nimbal", "NimbalLight", LIGHT_CLASS_ID, Class_ID(0x423045E5, 0x294C5879)) {}
    void* Create(BOOL) override { return new (std::nothrow) Light(); }
};

LightCd lightCd;

// Ids are what the renderer and stored scenes read, gaps and order included.
// clang-format off
ParamBlockDesc2 lightPbDesc(
    BlockDesc{0, "NimbalLightPb", IDS_LIGHT_PB, &lightCd, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP, 0, 0,
             {
             RolloutDesc{MAP_MAIN, 1700, IDS_LIGHT_ROLLOUT_0, 0, &lightMainProc},
             RolloutDesc{MAP_IES, 1701, IDS_LIGHT_ROLLOUT_1, 0, &lightIesProc}
             }},
    {
        {.id = 120, .name = "on", .type = TYPE_BOOL, .def = true, .ui = {TYPE_SINGLECHECKBOX, {IDC_ON}},
         .map = MAP_MAIN, .localName = IDS_ON},
        {.id = 121, .name = "shape", .type = TYPE_INT, .def = 0, .range = ParamRange{0, 3},
         .ui = {TYPE_INT_COMBOBOX, {IDC_SHAPE}, 0.0f,
                {{IDS_SHAPE_SPHERE, 0}, {IDS_SHAPE_RECTANGLE, 1}, {IDS_SHAPE_DISK, 2}, {IDS_SHAPE_CYLINDER, 3}}},
         .map = MAP_MAIN, .localName = IDS_SHAPE, .accessor = &lightAccessor},
        {.id = 122, .name = "visibleDirectly", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_VISIBLE_DIRECTLY}}, .map = MAP_MAIN, .localName = IDS_VISIBLE_DIRECTLY,
         .tooltip = IDS_TIP_VISIBLE_DIRECTLY},
        {.id = 128, .name = "visibleRefl", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_VISIBLE_REFL}}, .map = MAP_MAIN, .localName = IDS_VISIBLE_REFL},
        {.id = 119, .name = "visibleRefr", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_VISIBLE_REFR}}, .map = MAP_MAIN, .localName = IDS_VISIBLE_REFR},
        {.id = 129, .name = "occludeOtherLights", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_OCCLUDE_OTHER_LIGHTS}}, .map = MAP_MAIN,
         .localName = IDS_OCCLUDE_OTHER_LIGHTS, .tooltip = IDS_TIP_OCCLUDE_OTHER_LIGHTS},
        {.id = 130, .name = "color", .type = TYPE_RGBA, .flags = P_ANIMATABLE, .def = Color(1.0f, 1.0f, 1.0f),
         .ui = {TYPE_COLORSWATCH, {IDC_COLOR}}, .map = MAP_MAIN, .localName = IDS_DIRECT_INPUT},
        {.id = 131, .name = "intensity", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 50.0f,
         .range = ParamRange{0, 999999}, .ui = {TYPE_SPINNER, {IDC_INTENSITY, IDC_INTENSITY_SPIN}, 0.1f},
         .map = MAP_MAIN, .localName = IDS_INTENSITY},
        {.id = 132, .name = "colorMode", .type = TYPE_INT, .def = 0, .range = ParamRange{0, 2},
         .ui = {TYPE_RADIO, {IDC_MODE_DIRECT, IDC_MODE_KELVIN, IDC_MODE_TEXMAP}, 0.0f,
                {{IDS_DIRECT_INPUT, 0}, {IDS_KELVIN_TEMP, 1}, {IDS_TEXMAP, 2}}},
         .map = MAP_MAIN, .localName = IDS_COLOR_MODE},
        // The stored value, not the list position, selects the conversion.
        {.id = 136, .name = "intensityUnits", .type = TYPE_INT, .def = 0, .range = ParamRange{0, 3},
         .ui = {TYPE_INT_COMBOBOX, {IDC_UNITS}, 0.0f,
                {{IDS_UNITS_DEFAULT, 0}, {IDS_UNITS_CANDELA, 2}, {IDS_UNITS_LUMEN, 1}, {IDS_UNITS_LUX, 3}}},
         .map = MAP_MAIN, .localName = IDS_INTENSITY_UNITS, .tooltip = IDS_TIP_INTENSITY_UNITS,
         .accessor = &lightAccessor},
        {.id = 133, .name = "blackbodyTemp", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 6500.0f,
         .range = ParamRange{1000, 99999}, .ui = {TYPE_SPINNER, {IDC_TEMP, IDC_TEMP_SPIN}, 10.0f},
         .map = MAP_MAIN, .localName = IDS_KELVIN_TEMP, .accessor = &lightAccessor},
        {.id = 134, .name = "excludeList", .type = TabOf(TYPE_INODE), .flags = P_VARIABLE_SIZE,
         .ui = {TYPE_NODELISTBOX, {IDC_EXCLUDE_BUTTON}}, .map = MAP_MAIN, .localName = IDS_EXCLUDE_LIST},
        // True turns the list into an include list.
        {.id = 135, .name = "excludeIncludeMod", .type = TYPE_BOOL, .def = false, .map = MAP_MAIN,
         .localName = IDS_EXCLUDE_INCLUDE_MODE},
        {.id = 137, .name = "targeted", .type = TYPE_BOOL, .def = false, .ui = {TYPE_SINGLECHECKBOX, {IDC_TARGETED}},
         .map = MAP_MAIN, .localName = IDS_TARGETED, .accessor = &lightAccessor},
        {.id = 138, .name = "targetDistance", .type = TYPE_FLOAT, .def = 100.0f, .range = ParamRange{0, INF},
         .map = MAP_MAIN, .localName = IDS_TARGET_DISTANCE},
        {.id = 161, .name = "height", .type = TYPE_WORLD, .flags = P_ANIMATABLE, .def = 10.0f,
         .range = ParamRange{0, INF}, .ui = {TYPE_SPINNER, {IDC_HEIGHT, IDC_HEIGHT_SPIN}, 0.1f}, .map = MAP_MAIN,
         .localName = IDS_HEIGHT, .dim = DIM_WORLD},
        {.id = 160, .name = "width", .type = TYPE_WORLD, .flags = P_ANIMATABLE, .def = 10.0f,
         .range = ParamRange{0, INF}, .ui = {TYPE_SPINNER, {IDC_WIDTH, IDC_WIDTH_SPIN}, 0.1f}, .map = MAP_MAIN,
         .localName = IDS_WIDTH_RADIUS, .dim = DIM_WORLD},
        {.id = 162, .name = "directionality", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 0.0f,
         .range = ParamRange{0, 1}, .ui = {TYPE_SPINNER, {IDC_DIRECTIONALITY, IDC_DIRECTIONALITY_SPIN}, 0.01f},
         .map = MAP_MAIN, .localName = IDS_DIRECTIONALITY, .tooltip = IDS_TIP_DIRECTIONALITY},
        {.id = 163, .name = "segments", .type = TYPE_INT, .flags = P_ANIMATABLE, .def = 16, .range = ParamRange{3, 128},
         .ui = {TYPE_SPINNER, {IDC_SEGMENTS, IDC_SEGMENTS_SPIN}, 1.0f}, .map = MAP_MAIN, .localName = IDS_SEGMENTS,
         .tooltip = IDS_TIP_SEGMENTS},
        {.id = 124, .name = "iesOn", .type = TYPE_BOOL, .def = true, .ui = {TYPE_SINGLECHECKBOX, {IDC_IES_ON}},
         .map = MAP_IES, .localName = IDS_ON, .accessor = &lightAccessor},
        {.id = 125, .name = "iesFile", .type = TYPE_FILENAME, .def = "", .ui = {TYPE_FILEOPENBUTTON, {IDC_IES_FILE}},
         .map = MAP_IES, .localName = IDS_IES_FILE, .fileTypes = IDS_IES_FILTER, .assetType = 3,
         .accessor = &lightAccessor},
        {.id = 127, .name = "iesSharpnessFake", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_IES_SHARP}}, .map = MAP_IES, .localName = IDS_KEEP_SHARP_PATTERNS,
         .tooltip = IDS_TIP_IES_SHARPNESS},
        {.id = 126, .name = "gizmoDisplaySize", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f,
         .range = ParamRange{0, 99}, .ui = {TYPE_SPINNER, {IDC_GIZMO_SIZE, IDC_GIZMO_SIZE_SPIN}, 0.01f},
         .map = MAP_MAIN, .localName = IDS_GIZMO_SIZE, .tooltip = IDS_TIP_GIZMO_SIZE},
        {.id = 139, .name = "texmap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_TEXMAP}}, .map = MAP_MAIN,
         .localName = IDS_TEXMAP},
        {.id = 140, .name = "shadowcatcherIlluminator", .type = TYPE_BOOL, .def = false,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_SHADOWCATCHER}}, .map = MAP_MAIN, .localName = IDS_SHADOWCATCHER_ILLUMINATOR,
         .tooltip = IDS_TIP_SHADOWCATCHER_ILLUMINATOR},
        {.id = 141, .name = "twosidedEmission", .type = TYPE_BOOL, .def = false,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_TWOSIDED}}, .map = MAP_MAIN, .localName = IDS_EMIT_BOTH_SIDES,
         .tooltip = IDS_TIP_TWOSIDED_EMISSION},
        {.id = 142, .name = "viewportWireframe", .type = TYPE_BOOL, .def = false,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_WIREFRAME}}, .map = MAP_MAIN, .localName = IDS_WIREFRAME,
         .tooltip = IDS_TIP_VIEWPORT_WIREFRAME},
    });
// clang-format on
}  // namespace

// Both functions return the same static descriptor, one typed for the template traits and one for
// the registry.
ClassDesc2* LightTraits::classDesc() { return &lightCd; }
ClassDescCommon* lightClassDesc() { return &lightCd; }

namespace {

// Below this width or height nothing is drawn, and because HitTest draws, nothing can be hit
// either.
constexpr float MIN_DRAW_SIZE = 1e-6f;

// Scene units to metres, from the host's master scale.
double metresPerUnit() { return GetMasterScale(UNITS_MILLIMETERS) / 1000.0; }

// The first scene node that shows this object.
INode* firstNodeOf(ReferenceTarget* target) {
    // Walks the dependents and returns the first node whose object reference is this target. A
    // node that depends on it any other way is skipped. Returns null when no node shows it.
    for (ReferenceMaker* m : target->GetDependents())
        if (auto* node = dynamic_cast<INode*>(m))
            if (node->GetObjectRef() == target) return node;
    return nullptr;
}

// Adds each control of the given template that the window does not already have, so every id the
// procedures use exists. An unknown template id adds nothing.
void addTemplateControls(HWND hWnd, int dialogId) {
    if (const DialogResource* dialog = findDialogResource(dialogId))
        for (const ControlResource& c : dialog->controls)
            if (!GetDlgItem(hWnd, c.id)) hWnd->AddChild(c.id, FromUtf8(c.text));
}

// Builds one shape object per shape code, each holding the light; any other code stops.
std::unique_ptr<Abstract::LightType> makeShape(Light* light, int shape) {
    switch (shape) {
    case LIGHT_SPHERE:
        return std::make_unique<SphereLightType>(light);
    case LIGHT_RECTANGLE:
        return std::make_unique<RectangleLightType>(light);
    case LIGHT_DISK:
        return std::make_unique<DiskLightType>(light);
    case LIGHT_CYLINDER:
        return std::make_unique<CylinderLightType>(light);
    default:
        NIMBAL_STOP();
    }
}

// Rectangle and disk are the flat shapes: they report as spot lights, enable directionality and
// two-sided emission, and get full rather than half weighting in GetIntensity.
bool flat(int shape) { return shape == LIGHT_RECTANGLE || shape == LIGHT_DISK; }

// Keeps a choice a damaged file holds outside its values from reaching the
// internal assertion: back to the default, keys and all.
void keepToChoice(IParamBlock2* pb, ParamID id, int low, int high, int fallback) {
    const IParamBlock2::Slot* slot = pb->GetSlot(id);
    if (!slot) return;
    bool bad = false;
    // Both the constant value of each entry and every animation key are checked, since a single
    // bad key would reach the assertion at its own time.
    for (const IParamBlock2::Entry& e : slot->entries) {
        bad = bad || e.value.i < low || e.value.i > high;
        for (const IParamBlock2::Key& k : e.keys) bad = bad || k.v.i < low || k.v.i > high;
    }
    if (!bad) return;
    // The keys are deleted first, so the fallback set at time 0 is not overridden by old keys.
    pb->DeleteKeys(id);
    pb->SetValue(id, 0, fallback);
}

// Exposes the IES file slot as an asset of type 3, the same type the path lookups below use. Reads
// give an empty name when the string is null, and writes go to time 0.
class LightAssetAccessor : public IAssetAccessor {
public:
    explicit LightAssetAccessor(Light* light) : light_(light) {}
    int GetAssetType() const override { return 3; }
    AssetUser GetAsset() const override {
        const MCHAR* name = light_->pblock->GetStr(light_iesFile);
        return AssetUser(name ? name : u"", 3);
    }
    bool SetAsset(const AssetUser& asset) override {
        // Reports success only when the block accepts the write.
        return light_->pblock->SetValue(light_iesFile, 0, asset.GetFileName().c_str()) != FALSE;
    }

private:
    Light* light_;
};

}  // namespace

// Dispatches on the parameter that was written. A new shape rebuilds the shape object; IES changes
// drop the profile and refresh the rollouts; a temperature change refreshes the swatch; a units
// change rescales the intensity; the targeted flag creates or removes target nodes.
void LightAccessor::Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue) {
    auto* light = dynamic_cast<Light*>(owner);
    if (!light || !light->pblock) return;
    switch (id) {
    case light_shape:
        light->replaceShape(v.i);
        break;
    case light_iesOn:
    case light_iesFile:
        light->invalidateIes();
        lightCd.InvalidateUI(light->pblock->GetDesc());
        break;
    case light_blackbodyTemp:
        lightCd.InvalidateUI(light->pblock->GetDesc());
        break;
    case light_intensityUnits:
        light->changeUnits(v.i);
        break;
    case light_targeted:
        light->setTargeted(v.i != 0);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Life

Light::Light() { resetState(); }

// The pending post-load callback is told to forget this light, because its proc and Abandon
// otherwise reach back into it.
Light::~Light() {
    if (pendingPostLoad) pendingPostLoad->forget();
    forgetCreationProcs(this);
}

// Returns transient state to that of a new light. The shape is rebuilt from the block (sphere when
// there is no block), the IES label and message are cleared, both caches are emptied, and the
// profile is marked to load again.
void Light::resetState() {
    // The accessor would act on nodes; a reset only clears the flag.
    if (pblock && pblock->GetInt(light_targeted, 0)) {
        pblock->SetValue(light_targeted, 0, 0);
    }
    replaceShape(pblock ? pblock->GetInt(light_shape, 0) : 0);
    iesLabel_ = u"None";
    iesMessage_ = String();
    cachedArea_ = 0.0f;
    // A value of -1 makes the next changeUnits only record the units and skip rescaling.
    cachedUnits_ = -1;
    iesDirty_ = true;
    ies_.reset();
}

void Light::replaceShape(int shape) {
    // A shape a script set outside 0-3 is the internal assertion's; a loaded
    // one is put right after load, so until then the sphere stands in.
    if (shape < LIGHT_SPHERE || shape > LIGHT_CYLINDER) {
        if (!shape_) shape_ = makeShape(this, LIGHT_SPHERE);
        NIMBAL_STOP();
    }
    // The new object builds its mesh at the current time before it replaces the old one.
    std::unique_ptr<Abstract::LightType> next = makeShape(this, shape);
    next->mesh(GetCOREInterface()->GetTime());
    shape_ = std::move(next);
}

// Copies only the IES file and the targeted flag, after a reset. Both writes are ones the accessor
// reacts to, so the profile is invalidated and this light's nodes are targeted or untargeted to
// match.
void Light::copyFrom(const Light& from) {
    resetState();
    pblock->SetValue(light_iesFile, 0, from.pblock->GetStr(light_iesFile));
    pblock->SetValue(light_targeted, 0, from.pblock->GetInt(light_targeted, 0));
}

// These readers stop on values outside their choice range; afterLoad's repair keeps loaded scenes
// from bringing such values here.
int Light::shapeAt(TimeValue t) {
    const int shape = pblock->GetInt(light_shape, t);
    if (shape < LIGHT_SPHERE || shape > LIGHT_CYLINDER) NIMBAL_STOP();
    return shape;
}

int Light::colorModeAt(TimeValue t) {
    const int mode = pblock->GetInt(light_colorMode, t);
    if (mode < LIGHT_COLOR_DIRECT || mode > LIGHT_COLOR_TEXMAP) NIMBAL_STOP();
    return mode;
}

int Light::unitsAt(TimeValue t) {
    const int units = pblock->GetInt(light_intensityUnits, t);
    if (units < LIGHT_UNITS_RADIANCE || units > LIGHT_UNITS_LUX) NIMBAL_STOP();
    return units;
}

INode* Light::node() { return firstNodeOf(this); }

// For each node that shows this light, turning on creates a target node placed targetDistance
// along the node's local -Z and aims the light at it. Turning off stores the current
// light-to-target distance in targetDistance, unhooks the target and deletes it. For example, a
// distance of 100 puts the target at local (0, 0, -100).
void Light::setTargeted(bool on) {
    Interface* ip = GetCOREInterface();
    const TimeValue t = ip->GetTime();
    // A copy: creating and deleting nodes changes the dependents.
    const std::vector<ReferenceMaker*> makers = GetDependents();
    for (ReferenceMaker* m : makers) {
        auto* lightNode = dynamic_cast<INode*>(m);
        if (!lightNode || lightNode->GetObjectRef() != this) continue;
        // The first node already in the wanted state ends the whole call.
        if ((lightNode->GetTarget() != nullptr) == on) return;
        if (on) {
            const Matrix3 tm = lightNode->GetNodeTM(t);
            Matrix3 targetTm = tm;
            targetTm.SetTrans(tm.PointTransform(Point3(0.0f, 0.0f, -pblock->GetFloat(light_targetDistance, 0))));
            // The target is named after the light with ".target" appended, and takes the light's
            // wire colour.
            INode* target = ip->CreateObjectNode(new TargetObject(), (MSTR(lightNode->GetName()) + u".target").c_str());
            target->SetNodeTM(t, targetTm);
            target->SetWireColor(lightNode->GetWireColor());
            target->SetIsTarget(TRUE);
            lightNode->SetTarget(target);
        } else {
            INode* target = lightNode->GetTarget();
            const Matrix3 tm = lightNode->GetNodeTM(t);
            const float distance = Length(tm.GetTrans() - target->GetNodeTM(t).GetTrans());
            lightNode->SetTarget(nullptr);
            // Only a target made for this purpose goes; a damaged scene may
            // aim the light at a node that is something else.
            if (target->IsTarget() && dynamic_cast<TargetObject*>(target->GetObjectRef())) ip->DeleteNode(target);
            // The light's transform is written back after unhooking, so it keeps its pose at t
            // once nothing aims it.
            lightNode->SetNodeTM(t, tm);
            // Stored at time 0, so turning targeting on again places the new target at the same
            // distance.
            pblock->SetValue(light_targetDistance, 0, distance);
        }
    }
}

// ---------------------------------------------------------------------------
// Units, area, colour

float Light::convertIntensity(int units, float area, float value) {
    // Converts a value in the given units to radiance per area. The area goes to square metres
    // through the square of the master scale. Lumen and candela divide by that area and their
    // constant, lux divides by the lumen constant alone, and radiance passes through unchanged.
    // For example, 100 square units at 0.01 m per unit is 0.01 m², so 1 lumen gives 1 / (0.01 ·
    // LUMEN_PER_RADIANCE). A zero area gives a non-finite result, which callers check for.
    const double s = metresPerUnit();
    const double a = static_cast<double>(area) * s * s;
    switch (units) {
    case LIGHT_UNITS_RADIANCE:
        return value;
    case LIGHT_UNITS_LUMEN:
        return static_cast<float>(value / (a * LUMEN_PER_RADIANCE));
    case LIGHT_UNITS_CANDELA:
        return static_cast<float>(value / (a * CANDELA_PER_RADIANCE));
    case LIGHT_UNITS_LUX:
        return static_cast<float>(value / LUMEN_PER_RADIANCE);
    default:
        NIMBAL_STOP();
    }
}

// Sums half the cross-product length of each triangle after transforming it to world space, so
// node scale counts: a 10 × 10 rectangle of two triangles at scale 2 gives 400. Faces with a
// vertex index past the vertex count are skipped, and a non-finite total becomes 0.
float Light::emittingArea(const Mesh& mesh, const Matrix3& tm) {
    double sum = 0.0;
    const int n = mesh.getNumVerts();
    for (const Face& f : mesh.faces) {
        if (f.v[0] >= static_cast<DWORD>(n) || f.v[1] >= static_cast<DWORD>(n) || f.v[2] >= static_cast<DWORD>(n))
            continue;
        const Point3 a = tm.PointTransform(mesh.verts[f.v[0]]);
        const Point3 b = tm.PointTransform(mesh.verts[f.v[1]]);
        const Point3 c = tm.PointTransform(mesh.verts[f.v[2]]);
        // In double: a large light's corners cancel badly in float.
        const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
        const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
        const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
        sum += 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
    }
    const float area = static_cast<float>(sum);
    return std::isfinite(area) ? area : 0.0f;
}

Rgb Light::kelvinColor(float kelvin) {
    // The blackbody XYZ colour is taken to linear RGB, negatives are clipped, and the result is
    // normalised so its largest channel is 1. A colour with no positive finite channel comes out
    // black.
    Rgb c = XYZ2linRGBMatrix * blackbodyColor(kelvin);
    // A low temperature has a negative linear blue: no light is negative.
    c = max(c, Rgb::BLACK);
    const float top = std::max({c.x, c.y, c.z});
    return top > 0.0f && std::isfinite(top) ? c / top : Rgb::BLACK;
}

float Light::emittingAreaAt(TimeValue t, const Matrix3& tm) const {
    // One scratch mesh per thread: its arrays are reused from call to call.
    thread_local Mesh scratch;
    // Builds into this thread's own mesh rather than reading shape_->mesh, which the viewport path
    // fills.
    shape_->buildAt(t, scratch);
    return emittingArea(scratch, tm);
}

// Viewport side: caches the area together with the units it was measured under, the pair that
// changeUnits rescales by and GetIntensity reads.
float Light::updateEmittingArea(TimeValue t, const Matrix3& tm) {
    cachedArea_ = emittingArea(shape_->mesh(t), tm);
    cachedUnits_ = pblock->GetInt(light_intensityUnits, t);
    return cachedArea_;
}

// Rescales the stored intensity so the emitted radiance stays the same, using ratio = convert(old,
// 1) / convert(new, 1). Going from lumen to radiance on a 1 m² light gives ratio 1 /
// LUMEN_PER_RADIANCE. Going from lumen to lux on that light gives ratio 1, so the value is kept.
void Light::changeUnits(int units) {
    const int old = cachedUnits_;
    cachedUnits_ = units;
    // Nothing is done for the same units, for the first units seen (-1), or when no positive area
    // has been measured; the new units are recorded in every case.
    if (units == old || old == -1 || !(cachedArea_ > 0.0f)) return;
    if (old < LIGHT_UNITS_RADIANCE || old > LIGHT_UNITS_LUX || units < LIGHT_UNITS_RADIANCE || units > LIGHT_UNITS_LUX)
        return;
    const double from = convertIntensity(old, cachedArea_, 1.0f);
    const double to = convertIntensity(units, cachedArea_, 1.0f);
    // Only a finite, positive ratio keeps the output; a clamp would bend
    // large lights, whose per-unit radiance is tiny.
    const double ratio = from / to;
    if (!(from > 0.0) || !(to > 0.0) || !std::isfinite(ratio) || !(ratio > 0.0)) return;
    const double value = static_cast<double>(pblock->GetFloat(light_intensity, 0)) * ratio;
    // The product is checked after narrowing to float, where an overflow becomes infinite.
    if (!std::isfinite(static_cast<float>(value))) return;
    pblock->SetValue(light_intensity, 0, static_cast<float>(value));
}

// The colour shown in the viewport and reported to the host. Kelvin mode uses the temperature
// colour; the other modes, texmap included, use the swatch. When gamma is enabled, each channel is
// raised to 1 / display gamma, so 0.5 at gamma 2.2 shows as about 0.73.
Point3 Light::viewportColor(TimeValue t) {
    Point3 out;
    if (colorModeAt(t) == LIGHT_COLOR_KELVIN) {
        const Rgb c = kelvinColor(pblock->GetFloat(light_blackbodyTemp, t));
        out = Point3(c.x, c.y, c.z);
    } else {
        const Color c = pblock->GetColor(light_color, t);
        out = Point3(c.r, c.g, c.b);
    }
    // A damaged scene's channel that is no number, endless or below 0 shows as 0.
    for (int k = 0; k < 3; ++k) out[k] = out[k] > 0.0f && std::isfinite(out[k]) ? out[k] : 0.0f;
    if (gammaMgr.IsEnabled()) {
        const float inv = 1.0f / gammaMgr.GetDisplayGamma();
        for (int k = 0; k < 3; ++k) out[k] = std::pow(out[k], inv);
    }
    return out;
}

// ---------------------------------------------------------------------------
// The renderer's interface

Mesh* Light::getRenderMesh(TimeValue t, BOOL& needDelete) {
    // The mesh belongs to the shape, so the caller is told not to delete it.
    needDelete = 0;
    return &shape_->mesh(t);
}

namespace {
// A damaged scene may hold a colour that is no number: the renderer gets 0
// for such a channel.
Rgb finiteRgb(const Color& c) {
    auto f = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    return Rgb(f(c.r), f(c.g), f(c.b));
}
}  // namespace

void Light::getEmission(TimeValue t, const Matrix3& nodeTm, Rgb& color, float& intensity, Texmap*& texmap) {
    // Render threads call this: the area is measured here, not cached.
    const float area = emittingAreaAt(t, nodeTm);
    // The outputs start as black, zero and null, and that is what an off light or a light with
    // zero area returns.
    color = Rgb::BLACK;
    intensity = 0.0f;
    texmap = nullptr;
    if (!pblock->GetInt(light_on, t)) return;
    // A node scaled to nothing has no surface to emit from.
    if (!(area > 0.0f)) return;
    // The area is measured fresh at nodeTm, so scale affects the result in area-based units:
    // doubling the scale of a 1 m² lumen light quarters its radiance.
    const float value = convertIntensity(unitsAt(t), area, pblock->GetFloat(light_intensity, t));
    intensity = std::isfinite(value) ? value : 0.0f;
    switch (colorModeAt(t)) {
    case LIGHT_COLOR_DIRECT:
        color = finiteRgb(pblock->GetColor(light_color, t));
        break;
    case LIGHT_COLOR_KELVIN:
        color = kelvinColor(pblock->GetFloat(light_blackbodyTemp, t));
        break;
    // Texmap mode hands over the map, which may be null, and still fills in the swatch colour.
    default: {
        texmap = pblock->GetTexmap(light_texmap, t);
        color = finiteRgb(pblock->GetColor(light_color, t));
        break;
    }
    }
}

// Answers the renderer's light interface id with this object; any other id goes to the template.
BaseInterface* Light::GetInterface(Interface_ID id) {
    if (id == TALMEX_LIGHT_INTERFACE_ID) return static_cast<ITalmexLightInterface*>(this);
    return PluginTemplate<LightTraits>::GetInterface(id);
}

// ---------------------------------------------------------------------------
// The host's light queries

RefResult Light::EvalLightState(TimeValue t, Interval& valid, LightState* ls) {
    // Fills the host's generic light state. Flat shapes report as spot lights and others as omni;
    // colour, intensity and cone sizes come from the getters below, and attenuation is off with
    // fixed ranges.
    if (!ls) return REF_FAIL;
    ls->type = flat(shapeAt(t)) ? SPOT_LGT : OMNI_LGT;
    const Point3 c = GetRGBColor(t, valid);
    ls->color = Color(c.x, c.y, c.z);
    ls->intens = GetIntensity(t, valid);
    ls->hotsize = GetHotspot(t, valid);
    ls->fallsize = GetFallsize(t, valid);
    ls->useNearAtten = ls->useAtten = 0;
    ls->nearAttenStart = 0.0f;
    ls->nearAttenEnd = 100.0f;
    ls->attenStart = 100.0f;
    ls->attenEnd = 200.0f;
    ls->on = GetUseLight();
    ls->affectSpecular = GetAffectSpecular();
    if (ls->extra == 256) ls->extra |= 32;
    return REF_SUCCEED;
}

BOOL Light::GetUseLight() { return pblock->GetInt(light_on) != 0; }
void Light::SetUseLight(int onOff) { pblock->SetValue(light_on, 0, onOff ? 1 : 0); }
// Both queries use the current time rather than a passed one.
int Light::Type() { return flat(shapeAt(GetCOREInterface()->GetTime())) ? FSPOT_LIGHT : OMNI_LIGHT; }
int Light::GetSpotShape() {
    return shapeAt(GetCOREInterface()->GetTime()) == LIGHT_RECTANGLE ? RECT_LIGHT : CIRCLE_LIGHT;
}

// The read narrows valid. Directionality 0 gives 162 and directionality 1 gives 18.
float Light::GetFallsize(TimeValue t, Interval& valid) {
    float d = 0.0f;
    pblock->GetValue(light_directionality, t, d, valid);
    return (1.0f - d) * 144.0f + 18.0f;
}

// Leaves valid untouched.
Point3 Light::GetRGBColor(TimeValue t, Interval&) { return viewportColor(t); }
// Writes the swatch at t; in Kelvin mode the new colour does not show until the mode changes.
void Light::SetRGBColor(TimeValue t, const Point3& rgb) { pblock->SetValue(light_color, t, rgb); }

// An intensity figure for the host, built from the stored value and the cached area. Flat shapes
// weight by 1 + 99·d³ with half = 1, and others by 1 with half = 0.5. The unit factor is the area
// for radiance, the area over the lumen constant for lux, and the inverse squared master scale
// over the constant for lumen and candela. For example, a sphere in radiance units with area 2 and
// value 50 gives 50 · 68300 · 0.5 · 2.
float Light::GetIntensity(TimeValue t, Interval& valid) {
    if (!pblock->GetInt(light_on, t)) return 0.0f;
    const float value = pblock->GetFloat(light_intensity, t);
    const double u = 1.0 / metresPerUnit();
    const double area = cachedArea_;
    // Not measured yet: the host asks again.
    if (area == 0.0) valid.SetEmpty();
    const int shape = shapeAt(t);
    double directional = 1.0, half = 0.5;
    if (flat(shape)) {
        const double d = pblock->GetFloat(light_directionality, t);
        // For example, d = 0.5 gives 0.125 · 99 + 1 = 13.375.
        directional = d * d * d * 99.0 + 1.0;
        half = 1.0;
    }
    double factor = 0.0;
    switch (unitsAt(t)) {
    case LIGHT_UNITS_RADIANCE:
        factor = area;
        break;
    case LIGHT_UNITS_LUMEN:
        factor = u * u / LUMEN_PER_RADIANCE;
        break;
    case LIGHT_UNITS_CANDELA:
        factor = u * u / CANDELA_PER_RADIANCE;
        break;
    default:
        factor = area / LUMEN_PER_RADIANCE;
        break;
    }
    const float result = static_cast<float>(value * 68300.0 * directional * half * factor);
    // A non-finite result is reported as 0.
    return std::isfinite(result) ? result : 0.0f;
}

void Light::SetIntensity(TimeValue t, float f) { pblock->SetValue(light_intensity, t, f); }
// Visibility in reflections also serves as the specular flag.
BOOL Light::GetAffectSpecular() { return pblock->GetInt(light_visibleRefl) != 0; }

// Every light reports the same shared empty list.
ExclList& Light::GetExclList() { return sharedEmptyExclusionList(); }

// The shadow generator is the global one, so setting it through one light sets it for all lights.
ShadowType* Light::GetShadowGenerator() { return GetCOREInterface()->GetGlobalShadowGenerator(); }
void Light::SetShadowGenerator(ShadowType* s) { GetCOREInterface()->SetGlobalShadowGenerator(s); }
// Setters for values this light derives from its own parameters all stop.
void Light::SetType(int) { NIMBAL_STOP(); }
void Light::SetHotspot(TimeValue, float) { NIMBAL_STOP(); }
void Light::SetFallsize(TimeValue, float) { NIMBAL_STOP(); }
void Light::SetAtten(TimeValue, int, float) { NIMBAL_STOP(); }
void Light::SetTDist(TimeValue, float) { NIMBAL_STOP(); }
void Light::SetShadow(int) { NIMBAL_STOP(); }
void Light::SetShadColor(TimeValue, const Point3&) { NIMBAL_STOP(); }
void Light::SetOvershoot(int) { NIMBAL_STOP(); }
void Light::SetAffectDiffuse(BOOL) { NIMBAL_STOP(); }
void Light::SetAffectSpecular(BOOL) { NIMBAL_STOP(); }
void Light::SetSpotShape(int) { NIMBAL_STOP(); }
void Light::SetAspect(TimeValue, float) { NIMBAL_STOP(); }

// Creation by mouse is handled by the current shape.
CreateMouseCallBack* Light::GetCreateMouseCallBack() { return shape_->creationProc(); }

// Counts come from the shape's mesh at t, built on demand.
BOOL Light::PolygonCount(TimeValue t, int& numFaces, int& numVerts) {
    const Mesh& mesh = shape_->mesh(t);
    numFaces = mesh.getNumFaces();
    numVerts = mesh.getNumVerts();
    return TRUE;
}

// ---------------------------------------------------------------------------
// Photometric profile

void Light::invalidateIes() {
    iesDirty_ = true;
    ies_.reset();
}

// Resolves the name through the host's path lookup and parses the file, then sets the button label
// and status message for the outcome: no file, missing, invalid (with the parser's reason) or
// loaded. The dirty flag is cleared first, so only a missing file is retried. A loaded
// "lights/a.ies" is labelled "a.ies".
int Light::loadIes(TimeValue t) {
    iesDirty_ = false;
    ies_.reset();
    const MCHAR* name = pblock->GetStr(light_iesFile, t);
    MSTR path = name ? name : u"";
    int code = IES_NO_FILE;
    String reason;
    if (!path.empty()) {
        if (!GetCOREInterface()->GetFullFilePath(path, 3)) {
            code = IES_MISSING;
        } else {
            try {
                FileReader reader{String(path.c_str())};
                IesLight record = IesParser::parseIesLight(reader);
                ies_ = std::move(record.distribution);
                code = IES_LOADED;
            } catch (const Exception& e) {
                // A not-found error from the reader counts as missing and so is retried; any other
                // failure marks the file invalid, and it stays that way until invalidated.
                code = e.getCode() == IES_FILE_NOT_FOUND ? IES_MISSING : IES_INVALID;
                reason = e.getMessage();
            }
        }
    }
    const String quoted = String("File \"") + String(path.c_str()) + String("\"");
    switch (code) {
    case IES_NO_FILE:
        iesLabel_ = u"None";
        iesMessage_ = String("No IES file selected.");
        break;
    case IES_MISSING:
        iesLabel_ = u"[MISSING FILE]";
        iesMessage_ = quoted + String(" was not found.");
        // Retried at the next redraw: the file may appear.
        iesDirty_ = true;
        break;
    case IES_INVALID:
        iesLabel_ = u"[INVALID FILE]";
        iesMessage_ = quoted + String(" is invalid: ") + reason;
        break;
    case IES_LOADED: {
        const std::u16string full(path.c_str());
        const std::size_t slash = full.find_last_of(u"/\\");
        iesLabel_ = slash == std::u16string::npos ? full : full.substr(slash + 1);
        iesMessage_ = String();
        break;
    }
    default:
        NIMBAL_STOP();
    }
    return code;
}

void Light::loadIesIfDue(TimeValue t) {
    // Loads only when no profile is held and a load is due, so a loaded profile stays until
    // invalidateIes.
    if (!ies_ && iesDirty_) loadIes(t);
}

// Reports the IES file to asset enumeration, and does nothing for a hidden node when hidden ones
// are to be skipped. When the accessor flag is set and the callback takes declarations, the file
// is declared through an accessor so it can be repathed; otherwise it is recorded, or, when only
// missing files are wanted, recorded only if not found. Then the template's own enumeration runs.
void Light::EnumAuxFiles(AssetEnumCallback& callback, DWORD flags) {
    if (!pblock) return;
    INode* n = node();
    if ((flags & FILE_ENUM_SKIP_HIDDEN) && n && n->IsHidden()) return;
    LightAssetAccessor accessor(this);
    const AssetUser asset = accessor.GetAsset();
    auto* declare = dynamic_cast<IEnumAuxAssetsCallback*>(&callback);
    if ((flags & FILE_ENUM_ACCESSOR_INTERFACE) && declare) {
        if (!asset.GetFileName().empty()) declare->DeclareAsset(accessor);
    } else if (!asset.GetFileName().empty()) {
        MSTR path = asset.GetFileName();
        const bool found = GetCOREInterface()->GetFullFilePath(path, 3);
        if (!(flags & FILE_ENUM_MISSING_ONLY) || !found) callback.RecordAsset(asset);
    }
    PluginTemplate<LightTraits>::EnumAuxFiles(callback, flags);
}

// ---------------------------------------------------------------------------
// Loading

IOResult Light::Load(ILoad* iload) {
    // State is reset before reading. One post-load callback is registered per light, and only
    // after a successful load.
    resetState();
    const IOResult res = PluginTemplate<LightTraits>::Load(iload);
    if (res == IO_OK && !pendingPostLoad) {
        pendingPostLoad = new LightPostLoad(this);
        iload->RegisterPostLoadCallback(pendingPostLoad);
    }
    return res;
}

// If the light is still held, its pointer to this callback is cleared before the repair runs; with
// no light held, only the delete happens.
void LightPostLoad::proc(ILoad*) {
    if (Light* light = light_) {
        light->pendingPostLoad = nullptr;
        light->afterLoad();
    }
    delete this;
}

void LightPostLoad::Abandon() {
    if (light_) light_->pendingPostLoad = nullptr;
    delete this;
}

// Puts out-of-range shape, colour mode and units back to their defaults, keys included. It then
// rebuilds the shape and drops any profile, so the file is read again on the next draw.
void Light::afterLoad() {
    IParamBlock2* pb = pblock;
    if (!pb) return;
    keepToChoice(pb, light_shape, LIGHT_SPHERE, LIGHT_CYLINDER, LIGHT_SPHERE);
    keepToChoice(pb, light_colorMode, LIGHT_COLOR_DIRECT, LIGHT_COLOR_TEXMAP, LIGHT_COLOR_DIRECT);
    keepToChoice(pb, light_intensityUnits, LIGHT_UNITS_RADIANCE, LIGHT_UNITS_LUX, LIGHT_UNITS_RADIANCE);
    // Loading stores values without the accessor: the shape made at the
    // start of loading is the default one.
    replaceShape(pb->GetInt(light_shape, 0));
    invalidateIes();
}

// ---------------------------------------------------------------------------
// Viewport

void Light::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp*, Box3& box) {
    // The mesh is built first because the bound box comes from it. A target stretches the box down
    // local -Z by the light-to-target distance, so the aiming line lies inside.
    shape_->mesh(t);
    box = shape_->localBoundBox();
    if (INode* target = inode ? inode->GetTarget() : nullptr) {
        const float distance = Length(inode->GetNodeTM(t).GetTrans() - target->GetNodeTM(t).GetTrans());
        box += Point3(0.0f, 0.0f, -distance);
    }
}

// Draws the profile as 12 meridians plus one closed 12-point ring for each vertical angle. Each
// point lies along its direction at a length of value / maximum × scale. Gamma is measured from
// straight down: gamma 0 gives theta = 180°, pointing along -Z.
void Light::drawGonioweb(GraphicsWindow* gw, float scale) {
    // Callers must hold a profile; draw checks ies_ and a positive maximum before calling.
    const Abstract::DirectionDistribution& profile = *ies_;
    const float top = profile.maximum();
    const Stack<float>& vertical = profile.verticalAngles();
    const int count = static_cast<int>(vertical.size());
    if (!(top > 0.0f) || count == 0) return;
    const float deg = PI / 180.0f;
    auto point = [&](float azimuth, float gamma) {
        const float theta = (180.0f - gamma) * deg;
        const Dir d(std::sin(theta) * std::cos(azimuth), std::sin(theta) * std::sin(azimuth), std::cos(theta));
        const float f = profile.value(d) / top * scale;
        return Point3(d.x * f, d.y * f, d.z * f);
    };
    std::vector<Point3> meridian;
    Point3 piece[32];
    for (int k = 0; k < 12; ++k) {
        const float azimuth = 2.0f * PI * static_cast<float>(k) / 12.0f;
        // In pieces of at most 32 points, each starting where the last ended.
        int start = 0;
        // Consecutive pieces share one point, so each meridian is continuous. With 40 angles, the
        // first piece covers 0–31 and the second 31–39. A single angle draws one one-point piece
        // and stops.
        while (start < count - 1 || (count == 1 && start == 0)) {
            const int n = std::min(32, count - start);
            for (int i = 0; i < n; ++i) piece[i] = point(azimuth, vertical[static_cast<std::size_t>(start + i)]);
            gw->polyline(n, piece, FALSE);
            if (n < 2) break;
            start += n - 1;
        }
    }
    Point3 ring[12];
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < 12; ++k)
            ring[k] = point(2.0f * PI * static_cast<float>(k) / 12.0f, vertical[static_cast<std::size_t>(i)]);
        gw->polyline(12, ring, TRUE);
    }
    (void)meridian;
}

// Shared by Display and HitTest. It caches the area at the node's object transform and skips
// degenerate sizes. It then draws the mesh in the viewport colour (black when the light is off,
// with selection or freeze colour except when hit testing), then either the gonioweb or the
// shape's gizmo, and finally the line to the target.
void Light::draw(TimeValue t, INode* inode, GraphicsWindow* gw, bool forHit) {
    const Matrix3 tm = inode ? inode->GetObjectTM(t) : Matrix3();
    // Each draw refreshes the cached area and units that changeUnits and GetIntensity depend on.
    updateEmittingArea(t, tm);
    const int shape = shapeAt(t);
    const float width = pblock->GetFloat(light_width, t), height = pblock->GetFloat(light_height, t);
    // Every shape needs a width; only rectangle and cylinder need a height as well.
    if (!(width > MIN_DRAW_SIZE)) return;
    if ((shape == LIGHT_RECTANGLE || shape == LIGHT_CYLINDER) && !(height > MIN_DRAW_SIZE)) return;
    gw->setTransform(tm);
    Point3 color = pblock->GetInt(light_on, t) ? viewportColor(t) : Point3(0.0f, 0.0f, 0.0f);
    if (!forHit && inode && inode->Selected()) color = GetUIColor(COLOR_SELECTION);
    else if (!forHit && inode && inode->IsFrozen()) color = GetUIColor(COLOR_FREEZE);
    gw->setColor(FILL_COLOR, color);
    gw->setColor(LINE_COLOR, color);
    // The render limits are saved and restored, so wireframe applies to this mesh only.
    const DWORD limits = gw->getRndLimits();
    if (pblock->GetInt(light_viewportWireframe, t)) gw->setRndLimits(limits | GW_WIREFRAME);
    gw->mesh(shape_->mesh(t));
    gw->setRndLimits(limits);

    const float gizmo = pblock->GetFloat(light_gizmoDisplaySize, t);
    loadIesIfDue(t);
    // A profile of nothing but zeros has no shape to draw.
    if (pblock->GetInt(light_iesOn, t) && ies_ && ies_->maximum() > 0.0f) {
        const Box3 box = shape_->localBoundBox();
        // The scale is half the bound-box diagonal times the gizmo size; a 10 × 10 × 0 box at
        // gizmo 1 gives about 7.07.
        drawGonioweb(gw, Length(box.pmax - box.pmin) * gizmo * 0.5f);
    } else {
        Box3 box;
        shape_->drawGizmo(gw, t, box, gizmo);
    }
    if (INode* target = inode ? inode->GetTarget() : nullptr) {
        const float distance = Length(tm.GetTrans() - target->GetNodeTM(t).GetTrans());
        // The target line is drawn in a fixed blue, from the origin down local -Z to the target's
        // distance.
        gw->setColor(LINE_COLOR, 0.2f, 0.2f, 0.8f);
        const Point3 pts[2] = {Point3(0.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, -distance)};
        gw->polyline(2, pts, FALSE);
    }
}

int Light::Display(TimeValue t, INode* inode, ViewExp* vpt, int) {
    if (!vpt) return 0;
    draw(t, inode, vpt->getGW(), false);
    return 0;
}

// Draws through the same path with a pick region of 4 around p, and reports whether anything drawn
// fell inside it.
int Light::HitTest(TimeValue t, INode* inode, int type, int crossing, int, IPoint2* p, ViewExp* vpt) {
    if (!vpt || !p) return 0;
    GraphicsWindow* gw = vpt->getGW();
    HitRegion region;
    MakeHitRegion(region, type, crossing, 4, p);
    gw->setHitRegion(&region);
    gw->clearHitCode();
    draw(t, inode, gw, true);
    return gw->checkHitCode();
}

// ---------------------------------------------------------------------------
// Dialogs

namespace {
enum : int { MENU_CLEAR = 1, MENU_OPEN_IN_FOLDER = 2 };
}

// Main rollout. On init it adds any missing template controls and makes the temperature swatch
// read-only. On each paint it enables only the controls the current shape uses, enables Targeted
// only when a node shows the light, and repaints the swatch from the temperature. The exclude
// button opens the editor for the node list and its include flag.
INT_PTR LightMainProc::DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
    IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
    if (!pb) return FALSE;
    auto* light = dynamic_cast<Light*>(pb->GetOwner());
    switch (msg) {
    case WM_INITDIALOG:
        addTemplateControls(hWnd, 1700);
        if (IColorSwatch* swatch = GetIColorSwatch(GetDlgItem(hWnd, IDC_LIGHT_TEMP_SWATCH))) {
            swatch->SetReadOnly(TRUE);
            ReleaseIColorSwatch(swatch);
        }
        return TRUE;
    case WM_PAINT: {
        const int shape = pb->GetInt(light_shape, t);
        map->Enable(light_segments, shape != LIGHT_RECTANGLE);
        map->Enable(light_directionality, flat(shape));
        map->Enable(light_twosidedEmission, flat(shape));
        map->Enable(light_height, shape == LIGHT_RECTANGLE || shape == LIGHT_CYLINDER);
        map->Enable(light_targeted, light && light->node() ? TRUE : FALSE);
        if (IColorSwatch* swatch = GetIColorSwatch(GetDlgItem(hWnd, IDC_LIGHT_TEMP_SWATCH))) {
            const Rgb c = Light::kelvinColor(pb->GetFloat(light_blackbodyTemp, t));
            // Channels are clamped to [0, 1] and scaled to 0–255 with truncation, so 0.5 gives
            // 127.
            auto byte = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
            swatch->SetColor(RGB(byte(c.x), byte(c.y), byte(c.z)));
            ReleaseIColorSwatch(swatch);
        }
        return FALSE;
    }
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_LIGHT_EXCLUDE_BUTTON) {
            editExclusionList(pb, light_excludeList, light_excludeIncludeMod);
            map->Invalidate();
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// IES rollout. On init the file button is set to report right clicks. Each paint copies the
// light's label and status into the controls and enables the sharpness option only when IES is on.
// A right click on a set file offers Clear or Open in folder.
INT_PTR LightIesProc::DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
    IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
    if (!pb) return FALSE;
    auto* light = dynamic_cast<Light*>(pb->GetOwner());
    switch (msg) {
    case WM_INITDIALOG:
        addTemplateControls(hWnd, 1701);
        if (HWND button = GetDlgItem(hWnd, IDC_LIGHT_IES_FILE)) button->rightClickNotify = true;
        return TRUE;
    case WM_PAINT:
        if (light) {
            SetDlgItemText(hWnd, IDC_LIGHT_IES_FILE, light->iesLabel().c_str());
            SetDlgItemText(hWnd, IDC_LIGHT_IES_STATUS, light->iesMessage().c_wstr());
        }
        map->Enable(light_iesSharpnessFake, pb->GetInt(light_iesOn, t) != 0);
        return FALSE;
    case WM_COMMAND: {
        if (LOWORD(wParam) != IDC_LIGHT_IES_FILE || HIWORD(wParam) != BN_RIGHTCLICK) return FALSE;
        const MCHAR* file = pb->GetStr(light_iesFile, t);
        // When no file is set, no menu is shown.
        if (!file || !*file) return TRUE;
        const int choice =
            UiService::Get().PopupMenu(hWnd, {{MENU_CLEAR, u"Clear"}, {MENU_OPEN_IN_FOLDER, u"Open in folder..."}});
        if (choice == MENU_CLEAR) {
            // Clearing writes through the block, so the accessor drops the profile.
            pb->SetValue(light_iesFile, 0, u"");
        } else if (choice == MENU_OPEN_IN_FOLDER) {
            MSTR path = file;
            GetCOREInterface()->GetFullFilePath(path, 3);
            // Slashes become backslashes for the shell.
            std::replace(path.begin(), path.end(), u'/', u'\\');
            // The path is one argument of its own, quoted as the program wants it.
            const MSTR arguments = MSTR(u"/select,\"") + path + u"\"";
            UiService::Get().ShellExecute(hWnd, u"open", u"explorer.exe", arguments.c_str());
        }
        map->Invalidate();
        return TRUE;
    }
    default:
        return FALSE;
    }
}

}  // namespace Nimbal
