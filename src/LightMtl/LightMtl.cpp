/*
 * Defines the light-emitting material together with its strings, dialog controls, class
 * descriptor, parameter block and rollout handler. The descriptor creates LightMtl objects, whose
 * block the description below builds. Its rollout uses the dialog template from the dialog table,
 * whose control ids bind each parameter to a control, and lightMtlDlgProc handles its messages.
 * The material gives the viewport a self-illumination color from its block and forwards updates to
 * its two sub-texmaps. The handler keeps a custom button handle on the material for the
 * include/exclude editor, taken when the dialog opens and released when it closes or the material
 * is destroyed.
 */
#include "LightMtl/LightMtl.h"

#include <algorithm>

#include "ExclusionList.h"
#include "Resources.h"

namespace Nimbal {

namespace {
// String ids are numbered in blocks: block name and rollout title from 12000, group titles from
// 12010, labels from 12020 and tooltips from 12050. Within a block each id follows the one before,
// so inserting a name shifts every later id of that block. The string table and parameter
// descriptions refer to them only by name.
enum : int {
    IDS_LIGHTMTL_PB = 12000,
    IDS_LIGHTMTL_ROLLOUT_0 = 12001,
    IDS_GROUP_OPACITY = 12010,
    IDS_GROUP_EMISSION,
    IDS_GROUP_VISIBILITY,
    IDS_INTENSITY = 12020,
    IDS_COLOR,
    IDS_TEXMAP,
    IDS_OPACITY_TEXMAP,
    IDS_EMIT_LIGHT,
    IDS_OCCLUDE_OTHER,
    IDS_TWOSIDED_EMISSION,
    IDS_SHADOWCATCHER_ILLUMINATOR,
    IDS_DIRECTIONALITY,
    IDS_EXCLUDE_LIST,
    IDS_VISIBLE_DIRECT,
    IDS_VISIBLE_REFL,
    IDS_VISIBLE_REFRACT,
    IDS_AFFECT_ALPHA,
    IDS_VISIBLE_IN_MASKS,
    IDS_TIP_AFFECT_ALPHA = 12050,
    IDS_TIP_OCCLUDE_OTHER,
    IDS_TIP_EMIT_LIGHT,
    IDS_TIP_VISIBLE_DIRECT,
    IDS_TIP_DIRECTIONALITY,
    IDS_TIP_VISIBLE_IN_MASKS,
    IDS_TIP_SHADOWCATCHER_ILLUMINATOR,
    IDS_TIP_TWOSIDED_EMISSION,
};

// Control ids of the rollout's dialog template.
enum : int {
    // Consecutive from 1001. The dialog table creates each control under these names and the
    // parameter descriptions bind to the same names, so both stay consistent when ids are inserted
    // or reordered.
    IDC_INTENSITY = 1001,
    IDC_INTENSITY_SPIN,
    IDC_COLOR,
    IDC_TEXMAP,
    IDC_TEXMAP_ON,
    IDC_OPACITY_GROUP,
    IDC_OPACITY_TEXMAP,
    IDC_OPACITY_TEXMAP_ON,
    IDC_EMISSION_GROUP,
    IDC_EMIT_LIGHT,
    IDC_OCCLUDE_OTHER,
    IDC_TWOSIDED_EMISSION,
    IDC_SHADOWCATCHER_ILLUMINATOR,
    IDC_DIRECTIONALITY,
    IDC_DIRECTIONALITY_SPIN,
    IDC_EXCLUDE_BUTTON,
    IDC_VISIBILITY_GROUP,
    IDC_VISIBLE_DIRECT,
    IDC_VISIBLE_REFL,
    IDC_VISIBLE_REFRACT,
    IDC_AFFECT_ALPHA,
    IDC_VISIBLE_IN_MASKS,
};

// clang-format off
const StringTable strings{
    {IDS_LIGHTMTL_PB, "LightMtl paramblock"},
    {IDS_LIGHTMTL_ROLLOUT_0, "Nimbal Light Material"},
    {IDS_GROUP_OPACITY, "Opacity"},
    {IDS_GROUP_EMISSION, "Light emission"},
    {IDS_GROUP_VISIBILITY, "Visibility"},
    {IDS_INTENSITY, "Intensity:"},
    {IDS_COLOR, "Color:"},
    {IDS_TEXMAP, "Texmap:"},
    {IDS_OPACITY_TEXMAP, "Opacity"},
    {IDS_EMIT_LIGHT, "Emit Light"},
    {IDS_OCCLUDE_OTHER, "Occlude other lights"},
    {IDS_TWOSIDED_EMISSION, "Emit on both sides"},
    {IDS_SHADOWCATCHER_ILLUMINATOR, "Shadowcatcher illuminator"},
    {IDS_DIRECTIONALITY, "Directionality:"},
    {IDS_EXCLUDE_LIST, "Include/Exclude..."},
    {IDS_VISIBLE_DIRECT, "Visible directly"},
    {IDS_VISIBLE_REFL, "Visible in reflections"},
    {IDS_VISIBLE_REFRACT, "Visible in refractions"},
    {IDS_AFFECT_ALPHA, "Visible to alpha channel"},
    {IDS_VISIBLE_IN_MASKS, "Visible in masking elements"},
    {IDS_TIP_AFFECT_ALPHA, "When enabled, then the light will be displayed opaque (white) in the alpha channel."},
    {IDS_TIP_OCCLUDE_OTHER, "When enabled, this light blocks shadow rays from other lights in the scene. That is to "
                            "say, its geometry casts shadows when other lights shine at it."},
    {IDS_TIP_EMIT_LIGHT, "When on, then this light is a proper emitter, casting illumination into the scene. Disable "
                         "to create a camera back-plate that does not alter the scene lighting"},
    {IDS_TIP_VISIBLE_DIRECT, "Makes the light directly visible to the camera."},
    {IDS_TIP_DIRECTIONALITY, "How concentrated should the light emission be around the normal. Higher values create a "
                             "spotlight effect. Note that higher values can make the emitter appear black to camera. "
                             "Although surprising, this is the correct, unbiased behavior"},
    {IDS_TIP_VISIBLE_IN_MASKS, "When disabled, the material will not show in any masking render element (ID, mask, "
                               "source color, ...). It will still show in the beauty and NESSENTIAL render elements."},
    {IDS_TIP_SHADOWCATCHER_ILLUMINATOR,
     "Used in combination with shadow catcher materials. If enabled, this light illuminates the shadow catcher instead "
     "of casting shadows on it. Enable for CG lights that are being added to the footage and are not present in the 2D "
     "backplate/footage."},
    {IDS_TIP_TWOSIDED_EMISSION, "When enabled, the light emits also on the back side. When disabled, it is black on the "
                                "back side."},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1713, "Nimbal Light Material",
     {{IDC_INTENSITY, "spinner", "Intensity:"},
      {IDC_INTENSITY_SPIN, "spin", ""},
      {IDC_COLOR, "color", "Color:"},
      {IDC_TEXMAP, "map", "Texmap:"},
      {IDC_TEXMAP_ON, "check", ""},
      {IDC_OPACITY_GROUP, "group", "Opacity"},
      {IDC_OPACITY_TEXMAP, "map", ""},
      {IDC_OPACITY_TEXMAP_ON, "check", ""},
      {IDC_EMISSION_GROUP, "group", "Light emission"},
      {IDC_EMIT_LIGHT, "check", "Emit Light"},
      {IDC_OCCLUDE_OTHER, "check", "Occlude other lights"},
      {IDC_TWOSIDED_EMISSION, "check", "Emit on both sides"},
      {IDC_SHADOWCATCHER_ILLUMINATOR, "check", "Shadowcatcher illuminator"},
      {IDC_DIRECTIONALITY, "spinner", "Directionality:"},
      {IDC_DIRECTIONALITY_SPIN, "spin", ""},
      {IDC_EXCLUDE_BUTTON, "button", "Include/Exclude..."},
      {IDC_VISIBILITY_GROUP, "group", "Visibility"},
      {IDC_VISIBLE_DIRECT, "check", "Visible directly"},
      {IDC_VISIBLE_REFL, "check", "Visible in reflections"},
      {IDC_VISIBLE_REFRACT, "check", "Visible in refractions"},
      {IDC_AFFECT_ALPHA, "check", "Visible to alpha channel"},
      {IDC_VISIBLE_IN_MASKS, "check", "Visible in masking elements"}}},
};
// clang-format on

class LightMtlCd : public ClassDescCommon {
public:
    // Registers the class as a material under the Nimbal category, with the Class_ID pair
    // identifying it to the host.
    LightMtlCd() : ClassDescCommon("Nimbal", "NimbalLightMtl", MATERIAL_CLASS_ID, Class_ID(0x53B7717A, 0x500D5093)) {}
    // The nothrow form returns null instead of throwing when allocation fails. The BOOL argument
    // is unused.
    void* Create(BOOL) override { return new (std::nothrow) LightMtl(); }
};

LightMtlCd lightMtlCd;
// The block's rollout description refers to this one handler, which reaches the material through
// the parameter block's owner on each message.
LightMtlDlgProc lightMtlDlgProc;

// clang-format off
ParamBlockDesc2 lightMtlPbDesc(
    BlockDesc{0, "LightMtlPb", IDS_LIGHTMTL_PB, &lightMtlCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0,
             {
             RolloutDesc{0, 1713, IDS_LIGHTMTL_ROLLOUT_0, 0, &lightMtlDlgProc}
             }},
    {
        // The block keeps negative intensities: the renderer gets them as set.
        {.id = 110, .name = "intensity", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f,
         .range = ParamRange{-10000, 10000}, .ui = {TYPE_SPINNER, {IDC_INTENSITY, IDC_INTENSITY_SPIN}, 0.1f},
         .localName = IDS_INTENSITY},
        {.id = 113, .name = "color", .type = TYPE_RGBA, .flags = P_ANIMATABLE, .def = Color(1.0f, 1.0f, 1.0f),
         .ui = {TYPE_COLORSWATCH, {IDC_COLOR}}, .localName = IDS_COLOR},
        {.id = 111, .name = "texmap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_TEXMAP}},
         .localName = IDS_TEXMAP, .subTexNo = 0},
        {.id = 112, .name = "texmapOn", .type = TYPE_BOOL, .def = true, .ui = {TYPE_SINGLECHECKBOX, {IDC_TEXMAP_ON}}},
        {.id = 150, .name = "opacityTexmap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_OPACITY_TEXMAP}},
         .localName = IDS_OPACITY_TEXMAP, .subTexNo = 1},
        {.id = 151, .name = "opacityTexmapOn", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_OPACITY_TEXMAP_ON}}},
        {.id = 162, .name = "emitLight", .type = TYPE_BOOL, .def = true, .ui = {TYPE_SINGLECHECKBOX, {IDC_EMIT_LIGHT}},
         .localName = IDS_EMIT_LIGHT, .tooltip = IDS_TIP_EMIT_LIGHT},
        {.id = 161, .name = "occludeOther", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_OCCLUDE_OTHER}}, .localName = IDS_OCCLUDE_OTHER,
         .tooltip = IDS_TIP_OCCLUDE_OTHER},
        {.id = 168, .name = "twosidedEmission", .type = TYPE_BOOL, .def = false,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_TWOSIDED_EMISSION}}, .localName = IDS_TWOSIDED_EMISSION,
         .tooltip = IDS_TIP_TWOSIDED_EMISSION},
        {.id = 167, .name = "shadowcatcherIlluminator", .type = TYPE_BOOL, .def = false,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_SHADOWCATCHER_ILLUMINATOR}}, .localName = IDS_SHADOWCATCHER_ILLUMINATOR,
         .tooltip = IDS_TIP_SHADOWCATCHER_ILLUMINATOR},
        {.id = 163, .name = "directionality", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 0.0f,
         .range = ParamRange{0, 1}, .ui = {TYPE_SPINNER, {IDC_DIRECTIONALITY, IDC_DIRECTIONALITY_SPIN}, 0.01f},
         .localName = IDS_DIRECTIONALITY, .tooltip = IDS_TIP_DIRECTIONALITY},
        // Both edited through the shared include/exclude editor behind the
        // dialog's button, not through generated controls.
        {.id = 164, .name = "excludeList", .type = TabOf(TYPE_INODE), .flags = P_VARIABLE_SIZE,
         .localName = IDS_EXCLUDE_LIST},
        {.id = 165, .name = "excludeListIncludeMod", .type = TYPE_BOOL, .def = false},
        {.id = 123, .name = "visibleDirect", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_VISIBLE_DIRECT}}, .localName = IDS_VISIBLE_DIRECT,
         .tooltip = IDS_TIP_VISIBLE_DIRECT},
        {.id = 122, .name = "visibleRefl", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_VISIBLE_REFL}}, .localName = IDS_VISIBLE_REFL},
        {.id = 124, .name = "visibleRefract", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_VISIBLE_REFRACT}}, .localName = IDS_VISIBLE_REFRACT},
        {.id = 100, .name = "affectAlpha", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_AFFECT_ALPHA}}, .localName = IDS_AFFECT_ALPHA,
         .tooltip = IDS_TIP_AFFECT_ALPHA},
        {.id = 166, .name = "visibleInMasks", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_VISIBLE_IN_MASKS}}, .localName = IDS_VISIBLE_IN_MASKS,
         .tooltip = IDS_TIP_VISIBLE_IN_MASKS},
    });
// clang-format on
}  // namespace

// Both accessors hand out the same descriptor object.
ClassDesc2* LightMtlTraits::classDesc() { return &lightMtlCd; }
ClassDescCommon* lightMtlClassDesc() { return &lightMtlCd; }

// Each slot pairs its texmap parameter id with the id of its on/off flag. The order gives them
// sub-texmap numbers 0 and 1, matching the subTexNo values of texmap and opacityTexmap in the
// block.
LightMtl::LightMtl() {
    addSubTexmapSlot("Texmap", 111, 112);
    addSubTexmapSlot("Opacity", 150, 151);
}

// Releases a button handle still held when the material goes away before its dialog closes.
LightMtl::~LightMtl() {
    ReleaseICustButton(excludeButton);
    excludeButton = nullptr;
}

// An enabled emission texmap that is present gives black. Otherwise the result is color times
// intensity, with a negative intensity counted as 0: color (1,0.5,0) at intensity 2 gives (2,1,0),
// and at -3 gives black. Both arguments are unused and the block is read at time 0.
Color LightMtl::GetSelfIllumColor(int, BOOL) {
    if (pblock->GetInt(lightmtl_texmapOn, 0) && pblock->GetTexmap(lightmtl_texmap, 0)) return Color(0.0f, 0.0f, 0.0f);
    // The renderer still gets a negative intensity from the block.
    return pblock->GetColor(lightmtl_color, 0) * std::max(0.0f, pblock->GetFloat(lightmtl_intensity, 0));
}

// The mean of the three channels: (2,1,0) gives 1.
float LightMtl::GetSelfIllum(int mtlNum, BOOL backFace) {
    const Color c = GetSelfIllumColor(mtlNum, backFace);
    return (c.r + c.g + c.b) / 3.0f;
}

// Narrows valid to the interval over which every present sub-texmap and the block stay unchanged
// around t; empty slots are skipped.
void LightMtl::Update(TimeValue t, Interval& valid) {
    for (int i = 0; i < NumSubTexmaps(); ++i)
        if (Texmap* map = GetSubTexmap(i)) map->Update(t, valid);
    pblock->GetValidity(t, valid);
}

// Only blocks owned by a LightMtl are handled. A missing or other owner makes every message return
// FALSE and leaves it to default handling.
INT_PTR LightMtlDlgProc::DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
    IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
    auto* mtl = pb ? dynamic_cast<LightMtl*>(pb->GetOwner()) : nullptr;
    if (!mtl) return FALSE;
    switch (msg) {
    case WM_INITDIALOG:
        // Adds the exclude button when the template lacks it, then swaps any handle kept from an
        // earlier opening for one on this dialog, so a reopened rollout never holds two.
        if (!GetDlgItem(hWnd, IDC_EXCLUDE_BUTTON)) hWnd->AddChild(IDC_EXCLUDE_BUTTON, u"Include/Exclude...");
        ReleaseICustButton(mtl->excludeButton);
        mtl->excludeButton = GetICustButton(GetDlgItem(hWnd, IDC_EXCLUDE_BUTTON));
        return TRUE;
    case WM_PAINT: {
        // Emission settings keep their values while emission is off.
        const BOOL emits = pb->GetInt(lightmtl_emitLight, t) != 0;
        map->Enable(lightmtl_occludeOther, emits);
        map->Enable(lightmtl_twosidedEmission, emits);
        map->Enable(lightmtl_shadowcatcherIlluminator, emits);
        map->Enable(lightmtl_directionality, emits);
        // The button has no parameter of its own, so map->Enable cannot reach it; it is enabled
        // through the kept handle instead.
        if (mtl->excludeButton) mtl->excludeButton->Enable(emits);
        return FALSE;
    }
    case WM_COMMAND:
        // Only a click on the exclude button is handled; every other command returns FALSE.
        if (LOWORD(wParam) != IDC_EXCLUDE_BUTTON || HIWORD(wParam) != BN_CLICKED) return FALSE;
        // Hands the list and its include-mode flag to the shared editor. Invalidate afterwards
        // refreshes the rollout to show the result.
        editExclusionList(pb, lightmtl_excludeList, lightmtl_excludeListIncludeMod);
        map->Invalidate();
        return TRUE;
    case WM_DESTROY:
        // The handle belongs to this dialog's button, so it is released and nulled here. The
        // destructor and the next WM_INITDIALOG then find nothing left to release.
        ReleaseICustButton(mtl->excludeButton);
        mtl->excludeButton = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace Nimbal
