/*
 * Defines the camera modifier's UI tables, descriptor and parameter block, plus a dialog procedure
 * that enables controls by the state of others and a viewport drawing of the override focus
 * distance. focusRectangle builds the rectangle where the camera's frustum meets the focus plane,
 * in the camera's object space, and drawFocusPlane draws it under the node's object transform.
 * Display, HitTest and GetWorldBoundBox all go through these two, so what is drawn, what is picked
 * and what is bounded agree. BeginEditParams and EndEditParams send begin-edit and end-edit
 * messages to dependents before handing over to the template. The dialog procedure also reads the
 * renderer's own block to choose between ISO and exposure value.
 */
#include "camera-modifier/CameraMod.h"

#include <limits>

#include <cmath>

#include "Resources.h"
#include "ViewportDraw.h"
#include "core-interface/NimbalMax.h"

namespace Nimbal {

namespace {
// Open upper bound of the ISO and focus distance ranges.
constexpr double INF = std::numeric_limits<double>::infinity();

// Ids count up by one from each base: names from 16010, radio labels from 16050 and tooltips from
// 16100.
enum : int {
    IDS_CAMERAMOD_PB = 16000,
    IDS_CAMERAMOD_ROLLOUT_0 = 16001,
    // Parameter names, in declaration order.
    IDS_OVERRIDE_TYPE = 16010,
    IDS_USE_OVERRIDE_TYPE,
    IDS_FSTOP,
    IDS_SENSOR_WIDTH,
    IDS_ISO,
    // Shared by both retired parameters.
    IDS_REMOVED_PARAM,
    IDS_USE_OVERRIDE_FOCUS,
    IDS_OVERRIDE_FOCUS_DISTANCE,
    IDS_SHUTTER_SPEED,
    IDS_CYLINDER_HEIGHT,
    IDS_HIGHLIGHT_COMPRESSION,
    IDS_CONTRAST,
    IDS_WHITE_BALANCE,
    IDS_EXPOSURE_EV,
    IDS_COLOR_TINT,
    IDS_TONE_MAPPING_OVERRIDE,
    IDS_FORCE_DOF_OFF,
    // Radio items.
    IDS_SPHERICAL = 16050,
    IDS_CYLINDRICAL,
    // Tooltips.
    IDS_TIP_USE_OVERRIDE_TYPE = 16100,
    IDS_TIP_OVERRIDE_TONE_MAPPING,
};

// Control ids of dialog template 1714.
enum : int {
    // Control ids count up by one from 1001, and each spinner's edit control is followed by its
    // spin control.
    IDC_USE_TYPE_OVERRIDE = 1001,
    IDC_TYPE_SPHERICAL,
    IDC_TYPE_CYLINDRICAL,
    IDC_CYLINDER_HEIGHT,
    IDC_CYLINDER_HEIGHT_SPIN,
    IDC_FSTOP,
    IDC_FSTOP_SPIN,
    IDC_SENSOR_WIDTH,
    IDC_SENSOR_WIDTH_SPIN,
    IDC_ISO,
    IDC_ISO_SPIN,
    IDC_SHUTTER_SPEED,
    IDC_SHUTTER_SPEED_SPIN,
    IDC_USE_OVERRIDE_FOCUS,
    IDC_FOCUS_DISTANCE,
    IDC_FOCUS_DISTANCE_SPIN,
    IDC_DOF_OFF,
    IDC_OVERRIDE_TONE_MAPPING,
    IDC_HIGHLIGHT_COMPRESSION,
    IDC_HIGHLIGHT_COMPRESSION_SPIN,
    IDC_CONTRAST,
    IDC_CONTRAST_SPIN,
    IDC_WHITE_BALANCE,
    IDC_WHITE_BALANCE_SPIN,
    IDC_COLOR_TINT,
    IDC_SIMPLE_EXPOSURE,
    IDC_SIMPLE_EXPOSURE_SPIN,
};

// clang-format off
const StringTable strings{
    {IDS_CAMERAMOD_PB, "Camera modifier paramblock"},
    {IDS_CAMERAMOD_ROLLOUT_0, "Nimbal Camera Modifier"},
    {IDS_OVERRIDE_TYPE, "overrideType"},
    {IDS_USE_OVERRIDE_TYPE, "useOverrideType"},
    {IDS_FSTOP, "fStop"},
    {IDS_SENSOR_WIDTH, "sensorWidth"},
    {IDS_ISO, "iso"},
    {IDS_REMOVED_PARAM, "removedParam"},
    {IDS_USE_OVERRIDE_FOCUS, "useOverrideFocus"},
    {IDS_OVERRIDE_FOCUS_DISTANCE, "overrideFocusDistance"},
    {IDS_SHUTTER_SPEED, "shutterSpeed"},
    {IDS_CYLINDER_HEIGHT, "cylindricalCameraHeight"},
    {IDS_HIGHLIGHT_COMPRESSION, "highlightCompression"},
    {IDS_CONTRAST, "contrast"},
    {IDS_WHITE_BALANCE, "whiteBalance"},
    {IDS_EXPOSURE_EV, "exposureEv"},
    {IDS_COLOR_TINT, "colorTint"},
    {IDS_TONE_MAPPING_OVERRIDE, "toneMapping_enableOverride"},
    {IDS_FORCE_DOF_OFF, "forceDofOffInThisView"},
    {IDS_SPHERICAL, "Spherical"},
    {IDS_CYLINDRICAL, "Cylindrical"},
    {IDS_TIP_USE_OVERRIDE_TYPE, "Overrides the camera type with a special projection type"},
    {IDS_TIP_OVERRIDE_TONE_MAPPING,
     "When enabled, the tone mapping values below will be used. When disabled, the global settings will be used "
     "instead."},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1714, "Nimbal Camera Modifier",
     {{IDC_USE_TYPE_OVERRIDE, "check", "Override camera type"},
      {IDC_TYPE_SPHERICAL, "radio", "Spherical"},
      {IDC_TYPE_CYLINDRICAL, "radio", "Cylindrical"},
      {IDC_CYLINDER_HEIGHT, "spinner", "Cylinder height:"},
      {IDC_FSTOP, "spinner", "F-stop:"},
      {IDC_SENSOR_WIDTH, "spinner", "Sensor width:"},
      {IDC_ISO, "spinner", "ISO:"},
      {IDC_SHUTTER_SPEED, "spinner", "Shutter speed:"},
      {IDC_USE_OVERRIDE_FOCUS, "check", "Override focus distance"},
      {IDC_FOCUS_DISTANCE, "spinner", "Focus distance:"},
      {IDC_DOF_OFF, "check", "Disable DOF in this view"},
      {IDC_OVERRIDE_TONE_MAPPING, "check", "Override tone mapping"},
      {IDC_HIGHLIGHT_COMPRESSION, "spinner", "Highlight compression:"},
      {IDC_CONTRAST, "spinner", "Contrast:"},
      {IDC_WHITE_BALANCE, "spinner", "White balance [K]:"},
      {IDC_COLOR_TINT, "color", "Color tint:"},
      {IDC_SIMPLE_EXPOSURE, "spinner", "Simple exposure [EV]:"}}},
};
// clang-format on

class CameraModCd : public ClassDescCommon {
public:
    // Listed under the camera modifier category; the fixed Class_ID is what saved scenes use to
    // find this class.
    CameraModCd()
        : ClassDescCommon("Camera Modifiers", "NimbalCameraMod", OSM_CLASS_ID, Class_ID(0xA387449C, 0x1DEDED8F)) {}
    // nothrow new gives the host a null pointer rather than an exception when allocation fails.
    void* Create(BOOL) override { return new (std::nothrow) CameraMod(); }
};

// The one descriptor, used by the block description and by both accessors.
CameraModCd cameraModCd;
// A single dialog procedure instance, reached through the rollout description, serves the rollouts
// of this class.
CameraModDlgProc cameraModDlgProc;

// Stored scenes know this block as id 6; it is still reference 0.
// clang-format off
ParamBlockDesc2 cameraModPbDesc(
    BlockDesc{6, "CameraModPb", IDS_CAMERAMOD_PB, &cameraModCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0,
             {
             RolloutDesc{0, 1714, IDS_CAMERAMOD_ROLLOUT_0, 0, &cameraModDlgProc}
             }},
    {
        {.id = 200, .name = "typeOverride", .type = TYPE_INT, .flags = P_ANIMATABLE, .def = 2, .range = ParamRange{2, 3},
         .ui = {TYPE_RADIO, {IDC_TYPE_SPHERICAL, IDC_TYPE_CYLINDRICAL}, 0.0f, {{IDS_SPHERICAL, 2}, {IDS_CYLINDRICAL, 3}}},
         .localName = IDS_OVERRIDE_TYPE},
        {.id = 201, .name = "useTypeOverride", .type = TYPE_BOOL, .flags = P_ANIMATABLE, .def = false,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_USE_TYPE_OVERRIDE}}, .localName = IDS_USE_OVERRIDE_TYPE,
         .tooltip = IDS_TIP_USE_OVERRIDE_TYPE},
        {.id = 203, .name = "fStop", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 16.0f, .range = ParamRange{0.01, 50},
         .ui = {TYPE_SPINNER, {IDC_FSTOP, IDC_FSTOP_SPIN}, 0.1f}, .localName = IDS_FSTOP},
        {.id = 204, .name = "sensorWidth", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 35.0f,
         .range = ParamRange{0.001, 999999}, .ui = {TYPE_SPINNER, {IDC_SENSOR_WIDTH, IDC_SENSOR_WIDTH_SPIN}, 0.1f},
         .localName = IDS_SENSOR_WIDTH},
        {.id = 202, .name = "iso", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 100.0f,
         .range = ParamRange{0.00001, INF}, .ui = {TYPE_SPINNER, {IDC_ISO, IDC_ISO_SPIN}, 1.0f}, .localName = IDS_ISO},
        // Retired; kept so that older scenes load.
        {.id = 100, .name = "removedParam", .type = TYPE_BOOL, .flags = P_OBSOLETE, .localName = IDS_REMOVED_PARAM},
        {.id = 101, .name = "useOverrideFocus", .type = TYPE_BOOL, .flags = P_ANIMATABLE, .def = false,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_USE_OVERRIDE_FOCUS}}, .localName = IDS_USE_OVERRIDE_FOCUS},
        {.id = 102, .name = "overrideFocusDistance", .type = TYPE_WORLD, .flags = P_ANIMATABLE, .def = 100.0f,
         .range = ParamRange{0.001, INF}, .ui = {TYPE_SPINNER, {IDC_FOCUS_DISTANCE, IDC_FOCUS_DISTANCE_SPIN}, 0.1f},
         .localName = IDS_OVERRIDE_FOCUS_DISTANCE, .dim = DIM_WORLD},
        {.id = 206, .name = "shutterSpeed", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 50.0f,
         .range = ParamRange{0.001, 99999}, .ui = {TYPE_SPINNER, {IDC_SHUTTER_SPEED, IDC_SHUTTER_SPEED_SPIN}, 1.0f},
         .localName = IDS_SHUTTER_SPEED},
        {.id = 207, .name = "cylinderHeight", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 2.0f,
         .range = ParamRange{0.001, 99999}, .ui = {TYPE_SPINNER, {IDC_CYLINDER_HEIGHT, IDC_CYLINDER_HEIGHT_SPIN}, 0.01f},
         .localName = IDS_CYLINDER_HEIGHT},
        {.id = 208, .name = "removedParam", .type = TYPE_BOOL, .flags = P_OBSOLETE, .localName = IDS_REMOVED_PARAM},
        {.id = 211, .name = "highlightCompression", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f,
         .range = ParamRange{0.01, 999},
         .ui = {TYPE_SPINNER, {IDC_HIGHLIGHT_COMPRESSION, IDC_HIGHLIGHT_COMPRESSION_SPIN}, 0.01f},
         .localName = IDS_HIGHLIGHT_COMPRESSION},
        {.id = 213, .name = "contrast", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f, .range = ParamRange{1, 99},
         .ui = {TYPE_SPINNER, {IDC_CONTRAST, IDC_CONTRAST_SPIN}, 0.01f}, .localName = IDS_CONTRAST},
        {.id = 214, .name = "whiteBalance", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 6500.0f,
         .range = ParamRange{1000, 99999}, .ui = {TYPE_SPINNER, {IDC_WHITE_BALANCE, IDC_WHITE_BALANCE_SPIN}, 10.0f},
         .localName = IDS_WHITE_BALANCE},
        {.id = 215, .name = "simpleExposure", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 0.0f,
         .range = ParamRange{-20, 20}, .ui = {TYPE_SPINNER, {IDC_SIMPLE_EXPOSURE, IDC_SIMPLE_EXPOSURE_SPIN}, 0.1f},
         .localName = IDS_EXPOSURE_EV},
        {.id = 212, .name = "colorTint", .type = TYPE_RGBA, .flags = P_ANIMATABLE, .def = Color(1.0f, 1.0f, 1.0f),
         .ui = {TYPE_COLORSWATCH, {IDC_COLOR_TINT}}, .localName = IDS_COLOR_TINT},
        {.id = 216, .name = "overrideToneMapping", .type = TYPE_BOOL, .flags = P_ANIMATABLE, .def = false,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_OVERRIDE_TONE_MAPPING}}, .localName = IDS_TONE_MAPPING_OVERRIDE,
         .tooltip = IDS_TIP_OVERRIDE_TONE_MAPPING},
        {.id = 217, .name = "overrideDofOff", .type = TYPE_BOOL, .flags = P_ANIMATABLE, .def = false,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_DOF_OFF}}, .localName = IDS_FORCE_DOF_OFF},
    });
// clang-format on
}  // namespace

// Same descriptor, typed once for the template and once for the registry.
ClassDesc2* CameraModTraits::classDesc() { return &cameraModCd; }
ClassDescCommon* cameraModClassDesc() { return &cameraModCd; }

CameraMod::CameraMod() = default;

void CameraMod::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    const TimeValue now = GetCOREInterface()->GetTime();
    // Dependents hear of the edit start through an instant interval at the current time, before
    // the template's own handling runs.
    NotifyDependents(Interval(now, now), ALL_CHANNELS, REFMSG_BEGIN_EDIT);
    PluginTemplate<CameraModTraits>::BeginEditParams(ip, flags, prev);
}

void CameraMod::EndEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    const TimeValue now = GetCOREInterface()->GetTime();
    // The end message likewise goes out before the template's own handling.
    NotifyDependents(Interval(now, now), ALL_CHANNELS, REFMSG_END_EDIT);
    PluginTemplate<CameraModTraits>::EndEditParams(ip, flags, prev);
}

Point2 CameraMod::frustumHalfExtents(float fov, float d, int renderWidth, int renderHeight) {
    // Half the width at distance d comes from the horizontal field of view, and the height follows
    // from the render aspect. With fov π/2, d 100 and 1920×1080, the half width is 100, the aspect
    // 1.778 and the half height 56.25.
    const float halfWidth = std::tan(fov / 2.0f) * d;
    // A zero or negative render size falls back to a square aspect instead of dividing by zero.
    const float aspect =
        renderHeight > 0 && renderWidth > 0 ? static_cast<float>(renderWidth) / static_cast<float>(renderHeight) : 1.0f;
    return Point2(halfWidth, halfWidth / aspect);
}

bool CameraMod::focusRectangle(TimeValue t, INode* node, Point3 corners[4]) {
    // Nothing is drawn without a block or while the focus override is off.
    if (!node || !pblock || pblock->GetInt(cameramod_useOverrideFocus, t) == 0) return false;
    auto* camera = dynamic_cast<GenCamera*>(node->GetObjectRef());
    // Only a GenCamera is handled, and only while its cone is shown or its node is selected.
    if (!camera || !(camera->GetConeState() || node->Selected())) return false;
    Interval valid = FOREVER;
    // d is the override focus distance, which its range keeps at 0.001 or more.
    const float d = pblock->GetFloat(cameramod_overrideFocusDistance, t);
    Interface* ip = GetCOREInterface();
    // Render width and height come from the host's current output size.
    const Point2 h = frustumHalfExtents(camera->GetFOV(t, valid), d, ip->GetRendWidth(), ip->GetRendHeight());
    // The camera looks along its -Z.
    corners[0] = Point3(h.x, h.y, -d);
    // The corners go round the rectangle in order, from (+x, +y) through (+x, −y) and (−x, −y) to
    // (−x, +y), so consecutive corners share an edge.
    corners[1] = Point3(h.x, -h.y, -d);
    corners[2] = Point3(-h.x, -h.y, -d);
    corners[3] = Point3(-h.x, h.y, -d);
    // An infinite distance, which the range allows, or a field of view near π makes tan or the
    // product overflow. Non-finite corners refuse the rectangle rather than reach drawing or
    // bounds.
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(corners[i].x) || !std::isfinite(corners[i].y) || !std::isfinite(corners[i].z)) return false;
    return true;
}

bool CameraMod::drawFocusPlane(TimeValue t, INode* node, GraphicsWindow* gw) {
    Point3 corners[4];
    if (!gw || !focusRectangle(t, node, corners)) return false;
    // The corners are in camera object space, so the node's object transform carries them to world
    // space.
    gw->setTransform(node->GetObjectTM(t));
    gw->setColor(LINE_COLOR, 0.0f, 0.0f, 1.0f);
    gw->polyline(4, corners, 1);
    return true;
}

int CameraMod::Display(TimeValue t, INode* node, ViewExp* vpt, int, ModContext*) {
    // Display returns 0 whether or not the rectangle was drawn.
    if (vpt) drawFocusPlane(t, node, vpt->getGW());
    return 0;
}

int CameraMod::HitTest(TimeValue t, INode* node, int type, int crossing, int, IPoint2* p, ViewExp* vpt, ModContext*) {
    // Picking reruns the very draw routine Display uses. The lambda runs inside this call, so
    // capturing t and node by reference is enough.
    return hitTestDrawing(vpt, type, crossing, p, [&](GraphicsWindow* gw) { drawFocusPlane(t, node, gw); });
}

void CameraMod::GetWorldBoundBox(TimeValue t, INode* node, ViewExp*, Box3& box, ModContext*) {
    // The box starts empty and stays empty when there is no rectangle, so the modifier adds
    // nothing to the bounds.
    box.Init();
    Point3 corners[4];
    if (!focusRectangle(t, node, corners)) return;
    const Matrix3 tm = node->GetObjectTM(t);
    // Uses the same transform as drawing, so the box covers exactly the drawn corners.
    for (const Point3& c : corners) box += tm.PointTransform(c);
}

INT_PTR CameraModDlgProc::DlgProc(TimeValue t, IParamMap2* map, HWND, UINT msg, WPARAM, LPARAM) {
    // Enabled states are recomputed on every repaint, so they follow changes made anywhere, and
    // other messages are ignored. The procedure returns FALSE in every case.
    if (msg != WM_PAINT || !map || !map->GetParamBlock()) return FALSE;
    IParamBlock2* pb = map->GetParamBlock();
    const bool typeOverride = pb->GetInt(cameramod_useTypeOverride, t) != 0;
    // Cylinder height only matters when the type override is on and the cylindrical type is
    // chosen.
    map->Enable(cameramod_cylinderHeight,
                typeOverride && pb->GetInt(cameramod_typeOverride, t) == CAMERAMOD_CYLINDRICAL);
    map->Enable(cameramod_typeOverride, typeOverride);
    const bool toneMapping = pb->GetInt(cameramod_overrideToneMapping, t) != 0;
    // The four tone-mapping values can be edited only while the override check is on.
    for (ParamID id : {cameramod_highlightCompression, cameramod_contrast, cameramod_whiteBalance, cameramod_colorTint})
        map->Enable(id, toneMapping);
    const bool dofOff = pb->GetInt(cameramod_overrideDofOff, t) != 0;
    // Forcing DOF off disables both focus controls, and the distance also needs its own override
    // check.
    map->Enable(cameramod_useOverrideFocus, !dofOff);
    map->Enable(cameramod_overrideFocusDistance, !dofOff && pb->GetInt(cameramod_useOverrideFocus, t) != 0);
    // When the renderer's block is found, ISO applies under physical exposure and the EV spinner
    // applies otherwise; without that block, both stay editable.
    if (IParamBlock2* renderer = nimbalMaxParamBlock(GetCOREInterface())) {
        const bool physical = renderer->GetInt(NimbalMax::PARAM_PHYSICAL_EXPOSURE, t) != 0;
        map->Enable(cameramod_iso, physical);
        map->Enable(cameramod_simpleExposure, !physical);
    } else {
        map->Enable(cameramod_iso, TRUE);
        map->Enable(cameramod_simpleExposure, TRUE);
    }
    return FALSE;
}

}  // namespace Nimbal
