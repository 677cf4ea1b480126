/*
 * Defines the shadow catcher material: its strings, dialog template, class descriptor, a block
 * with one rollout, and six texmap slots. The Get* shading methods turn block values at time 0
 * into approximate standard-material terms. Load registers a post-load callback that, once the
 * scene is in, clamps the alpha and projection choices, clears the material's pointer to it and
 * deletes itself. The destructor calls forget on a callback still pending. The dialog procedure
 * re-enables the off-screen controls on each paint.
 */
#include "ShadowCatcherMtl/ShadowCatcherMtl.h"

#include <algorithm>

#include "Resources.h"

namespace Nimbal {

namespace {
// Ids without a value follow the one before, so IDS_ENVIRO_BACKPLATE_TEXMAP is 23011 and
// IDS_FOR_COMPOSITING is 23051.
enum : int {
    IDS_SHADOWCATCHERMTL_PB = 23000,
    IDS_SHADOWCATCHERMTL_ROLLOUT_0 = 23001,
    IDS_ENVIRO_BACKPLATE_COLOR = 23010,
    IDS_ENVIRO_BACKPLATE_TEXMAP,
    IDS_REFLECTION_COLOR,
    IDS_SHADOW_AMOUNT,
    IDS_REFLECTION_LEVEL,
    IDS_REFLECTION_FRESNEL_IOR,
    IDS_REFLECTION_GLOSSINESS,
    IDS_ALPHA_MODE,
    IDS_OFFSCREEN_TEXMAP,
    IDS_PROJECTION_MODE,
    IDS_PRESERVE_ASPECT_RATIO,
    IDS_USE_ENVIRO_FOR_OFFSCREEN_RAYS,
    IDS_OFFSCREEN_COLOR,
    IDS_REFLECTION_FRESNEL_IOR_TEXMAP,
    IDS_REFLECTION_GLOSSINESS_TEXMAP,
    IDS_BUMP_TEXMAP,
    IDS_REFLECTION_COLOR_TEXMAP,
    IDS_BUMP_AMOUNT,
    IDS_USE_MATTE_PROJECTION_MODE,
    IDS_BACKPLATE_TOOLTIP = 23040,
    IDS_OFFSCREEN_MAP_TOOLTIP,
    IDS_USE_ENVIRO_OFFSCREEN_TOOLTIP,
    IDS_OFFSCREEN_COLOR_TOOLTIP,
    IDS_ALWAYS_SOLID = 23050,
    IDS_FOR_COMPOSITING,
    IDS_ALWAYS_TRANSPARENT,
    IDS_SCREEN_PROJECTION,
    IDS_ENVIRO_PROJECTION,
    IDS_KEEP_PROJECTION,
};

// Control ids of dialog template 1507.
enum : int {
    // Ids count up from 1001 in order, so IDC_SHADOW_AMOUNT_SPIN is 1005.
    IDC_BACKPLATE_COLOR = 1001,
    IDC_BACKPLATE_MAP,
    IDC_REFLECT_COLOR,
    IDC_SHADOW_AMOUNT,
    IDC_SHADOW_AMOUNT_SPIN,
    IDC_REFLECT_LEVEL,
    IDC_REFLECT_LEVEL_SPIN,
    IDC_REFLECT_IOR,
    IDC_REFLECT_IOR_SPIN,
    IDC_REFLECT_GLOSSINESS,
    IDC_REFLECT_GLOSSINESS_SPIN,
    IDC_ALPHA_MODE,
    IDC_OFFSCREEN_MAP,
    IDC_PROJECTION_MODE,
    IDC_PRESERVE_ASPECT_RATIO,
    IDC_USE_ENVIRO_OFFSCREEN,
    IDC_OFFSCREEN_COLOR,
    IDC_IOR_MAP,
    IDC_GLOSSINESS_MAP,
    IDC_BUMP_MAP,
    IDC_REFLECT_COLOR_MAP,
    IDC_BUMP_AMOUNT,
    IDC_BUMP_AMOUNT_SPIN,
    IDC_PROJECT_REFLECTION_MAPS,
};

// clang-format off
const StringTable strings{
    {IDS_SHADOWCATCHERMTL_PB, "Shadow catcher mtl paramblock"},
    {IDS_SHADOWCATCHERMTL_ROLLOUT_0, "Nimbal Shadow Catcher Material"},
    {IDS_ENVIRO_BACKPLATE_COLOR, "enviroBackplateColor"},
    {IDS_ENVIRO_BACKPLATE_TEXMAP, "enviroBackplateTexmap"},
    {IDS_REFLECTION_COLOR, "reflectionColor"},
    {IDS_SHADOW_AMOUNT, "shadowAmount"},
    {IDS_REFLECTION_LEVEL, "reflectionLevel"},
    {IDS_REFLECTION_FRESNEL_IOR, "reflectionFresnelIor"},
    {IDS_REFLECTION_GLOSSINESS, "reflectionGlossiness"},
    {IDS_ALPHA_MODE, "alphaMode"},
    {IDS_OFFSCREEN_TEXMAP, "offscreenTexmap"},
    {IDS_PROJECTION_MODE, "projectionMode"},
    {IDS_PRESERVE_ASPECT_RATIO, "preserveAspectRatio"},
    {IDS_USE_ENVIRO_FOR_OFFSCREEN_RAYS, "useEnviroForOffScreenRays"},
    {IDS_OFFSCREEN_COLOR, "offScreenColor"},
    {IDS_REFLECTION_FRESNEL_IOR_TEXMAP, "reflectionFresnelIorTexmap"},
    {IDS_REFLECTION_GLOSSINESS_TEXMAP, "reflectionGlossinessTexmap"},
    {IDS_BUMP_TEXMAP, "bumpTexmap"},
    {IDS_REFLECTION_COLOR_TEXMAP, "reflectionColorTexmap"},
    {IDS_BUMP_AMOUNT, "bumpAmount"},
    {IDS_USE_MATTE_PROJECTION_MODE, "useMatteProjectionMode"},
    {IDS_BACKPLATE_TOOLTIP, "The back plate for compositing - a real world photo."},
    {IDS_OFFSCREEN_MAP_TOOLTIP, "Use this map for off-view rays when using simple backplate."},
    {IDS_USE_ENVIRO_OFFSCREEN_TOOLTIP, "Use scene environment for off-view rays when using simple backplate."},
    {IDS_OFFSCREEN_COLOR_TOOLTIP, "Use this color for off-view rays when using simple backplate."},
    {IDS_ALWAYS_SOLID, "Always solid"},
    {IDS_FOR_COMPOSITING, "For compositing"},
    {IDS_ALWAYS_TRANSPARENT, "Always transparent"},
    {IDS_SCREEN_PROJECTION, "Screen projection onto geometry"},
    {IDS_ENVIRO_PROJECTION, "Enviro projection onto geometry"},
    {IDS_KEEP_PROJECTION, "Do not alter projection"},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1507, "Nimbal Shadow Catcher Material",
     {{IDC_BACKPLATE_COLOR, "color", "Backplate:"},
      {IDC_BACKPLATE_MAP, "map", ""},
      {IDC_PROJECTION_MODE, "combo", "Projection:"},
      {IDC_PRESERVE_ASPECT_RATIO, "check", "Preserve aspect ratio"},
      {IDC_USE_ENVIRO_OFFSCREEN, "check", "Use environment for off-screen rays"},
      {IDC_OFFSCREEN_COLOR, "color", "Off-screen:"},
      {IDC_OFFSCREEN_MAP, "map", ""},
      {IDC_SHADOW_AMOUNT, "spinner", "Shadow amount:"},
      {IDC_ALPHA_MODE, "combo", "Alpha:"},
      {IDC_REFLECT_COLOR, "color", "Reflection:"},
      {IDC_REFLECT_COLOR_MAP, "map", ""},
      {IDC_REFLECT_LEVEL, "spinner", "Reflection level:"},
      {IDC_REFLECT_IOR, "spinner", "Fresnel IOR:"},
      {IDC_IOR_MAP, "map", ""},
      {IDC_REFLECT_GLOSSINESS, "spinner", "Glossiness:"},
      {IDC_GLOSSINESS_MAP, "map", ""},
      {IDC_PROJECT_REFLECTION_MAPS, "check", "Project reflection maps"},
      {IDC_BUMP_MAP, "map", "Bump:"},
      {IDC_BUMP_AMOUNT, "spinner", ""}}},
};
// clang-format on

class ShadowCatcherMtlCd : public ClassDescCommon {
public:
    // The class id is fixed; saved scenes identify the material by it.
    ShadowCatcherMtlCd()
        : ClassDescCommon("Nimbal", "NimbalShadowCatcherMtl", MATERIAL_CLASS_ID, Class_ID(0x398ACEAD, 0xACDC3625)) {}
    // nothrow new hands the host null on allocation failure instead of throwing.
    void* Create(BOOL) override { return new (std::nothrow) ShadowCatcherMtl(); }
};

// Single shared instances, referenced by the block description below.
ShadowCatcherMtlCd shadowCatcherMtlCd;
ShadowCatcherMtlDlgProc shadowCatcherMtlDlgProc;

// clang-format off
ParamBlockDesc2 shadowCatcherMtlPbDesc(
    BlockDesc{0, "ShadowCatcherPb", IDS_SHADOWCATCHERMTL_PB, &shadowCatcherMtlCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0,
             {
             RolloutDesc{0, 1507, IDS_SHADOWCATCHERMTL_ROLLOUT_0, 0, &shadowCatcherMtlDlgProc}
             }},
    {
        {.id = 301, .name = "backplateColor", .type = TYPE_RGBA, .flags = P_ANIMATABLE, .def = Color(0.5f, 0.5f, 0.5f),
         .ui = {TYPE_COLORSWATCH, {IDC_BACKPLATE_COLOR}}, .localName = IDS_ENVIRO_BACKPLATE_COLOR,
         .tooltip = IDS_BACKPLATE_TOOLTIP},
        {.id = 302, .name = "backplateTexmap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_BACKPLATE_MAP}},
         .localName = IDS_ENVIRO_BACKPLATE_TEXMAP, .subTexNo = 0},
        {.id = 307, .name = "colorReflect", .type = TYPE_RGBA, .flags = P_ANIMATABLE, .def = Color(1.0f, 1.0f, 1.0f),
         .ui = {TYPE_COLORSWATCH, {IDC_REFLECT_COLOR}}, .localName = IDS_REFLECTION_COLOR},
        {.id = 304, .name = "shadowAmount", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f,
         .range = ParamRange{0.1, 10}, .ui = {TYPE_SPINNER, {IDC_SHADOW_AMOUNT, IDC_SHADOW_AMOUNT_SPIN}, 0.01f},
         .localName = IDS_SHADOW_AMOUNT},
        {.id = 306, .name = "reflectLevel", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 0.0f,
         .range = ParamRange{0, 1}, .ui = {TYPE_SPINNER, {IDC_REFLECT_LEVEL, IDC_REFLECT_LEVEL_SPIN}, 0.01f},
         .localName = IDS_REFLECTION_LEVEL},
        {.id = 308, .name = "reflectIor", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.52f,
         .range = ParamRange{1, 999}, .ui = {TYPE_SPINNER, {IDC_REFLECT_IOR, IDC_REFLECT_IOR_SPIN}, 0.01f},
         .localName = IDS_REFLECTION_FRESNEL_IOR},
        {.id = 309, .name = "reflectGlossiness", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 0.5f,
         .range = ParamRange{0, 1}, .ui = {TYPE_SPINNER, {IDC_REFLECT_GLOSSINESS, IDC_REFLECT_GLOSSINESS_SPIN}, 0.01f},
         .localName = IDS_REFLECTION_GLOSSINESS},
        // The declared range stops at 2 although "Always transparent" writes 3;
        // the drop-down's values are accepted all the same.
        {.id = 303, .name = "alphaMode", .type = TYPE_INT, .def = 1, .range = ParamRange{1, 2},
         .ui = {TYPE_INT_COMBOBOX, {IDC_ALPHA_MODE}, 0.0f,
                {{IDS_ALWAYS_SOLID, 1}, {IDS_FOR_COMPOSITING, 2}, {IDS_ALWAYS_TRANSPARENT, 3}}},
         .localName = IDS_ALPHA_MODE},
        // Spelt with one f in stored scenes.
        {.id = 350, .name = "ofscreenMap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_OFFSCREEN_MAP}},
         .localName = IDS_OFFSCREEN_TEXMAP, .tooltip = IDS_OFFSCREEN_MAP_TOOLTIP, .subTexNo = 1},
        {.id = 310, .name = "projectionMode", .type = TYPE_INT, .def = 0,
         .ui = {TYPE_INT_COMBOBOX, {IDC_PROJECTION_MODE}, 0.0f,
                {{IDS_SCREEN_PROJECTION, 0}, {IDS_ENVIRO_PROJECTION, 1}, {IDS_KEEP_PROJECTION, 2}}},
         .localName = IDS_PROJECTION_MODE},
        {.id = 311, .name = "preserveAspectRatio", .type = TYPE_BOOL, .def = false,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_PRESERVE_ASPECT_RATIO}}, .localName = IDS_PRESERVE_ASPECT_RATIO},
        {.id = 312, .name = "useEnviroOffscreen", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_USE_ENVIRO_OFFSCREEN}}, .localName = IDS_USE_ENVIRO_FOR_OFFSCREEN_RAYS,
         .tooltip = IDS_USE_ENVIRO_OFFSCREEN_TOOLTIP},
        {.id = 313, .name = "offscreenColor", .type = TYPE_RGBA, .flags = P_ANIMATABLE, .def = Color(1.0f, 1.0f, 1.0f),
         .ui = {TYPE_COLORSWATCH, {IDC_OFFSCREEN_COLOR}}, .localName = IDS_OFFSCREEN_COLOR,
         .tooltip = IDS_OFFSCREEN_COLOR_TOOLTIP},
        {.id = 351, .name = "fresnelIorTexmap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_IOR_MAP}},
         .localName = IDS_REFLECTION_FRESNEL_IOR_TEXMAP, .subTexNo = 2},
        {.id = 352, .name = "reflectGlossinessTexmap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_GLOSSINESS_MAP}},
         .localName = IDS_REFLECTION_GLOSSINESS_TEXMAP, .subTexNo = 3},
        {.id = 353, .name = "bump", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_BUMP_MAP}},
         .localName = IDS_BUMP_TEXMAP, .subTexNo = 4},
        {.id = 354, .name = "reflectColorTexmap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_REFLECT_COLOR_MAP}},
         .localName = IDS_REFLECTION_COLOR_TEXMAP, .subTexNo = 5},
        {.id = 355, .name = "bumpAmount", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f,
         .range = ParamRange{0, 999}, .ui = {TYPE_SPINNER, {IDC_BUMP_AMOUNT, IDC_BUMP_AMOUNT_SPIN}, 0.01f},
         .localName = IDS_BUMP_AMOUNT},
        {.id = 356, .name = "projectReflectionMaps", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_PROJECT_REFLECTION_MAPS}}, .localName = IDS_USE_MATTE_PROJECTION_MODE},
    });
// clang-format on
}  // namespace

ClassDesc2* ShadowCatcherMtlTraits::classDesc() { return &shadowCatcherMtlCd; }
// Both accessors return the same descriptor.
ClassDescCommon* shadowCatcherMtlClassDesc() { return &shadowCatcherMtlCd; }

// Slots in sub-map order, named by their labels; none has an enable switch.
ShadowCatcherMtl::ShadowCatcherMtl() {
    // Each label is paired with the block's texmap id; the order gives sub-map numbers 0 to 5,
    // matching the .subTexNo values in the block.
    addSubTexmapSlot("enviroBackplateTexmap", 302, 0);
    addSubTexmapSlot("offscreenTexmap", 350, 0);
    addSubTexmapSlot("reflectionFresnelIorTexmap", 351, 0);
    addSubTexmapSlot("reflectionGlossinessTexmap", 352, 0);
    addSubTexmapSlot("bumpTexmap", 353, 0);
    addSubTexmapSlot("reflectionColorTexmap", 354, 0);
}

}  // namespace Nimbal

namespace Nimbal {

namespace {
// Plain channel mean, so (1, 0.5, 0) gives 0.5.
float average(const Color& c) { return (c.r + c.g + c.b) / 3.0f; }

// Checks every entry value and every key. One value outside low..high deletes all keys and sets
// the fallback at time 0. For example, alphaMode keyed at 1 and 4 with range 1..3 ends as plain 1.
void keepChoice(IParamBlock2* pb, ParamID id, int low, int high, int fallback) {
    const IParamBlock2::Slot* slot = pb->GetSlot(id);
    if (!slot) return;
    bool damaged = false;
    for (const IParamBlock2::Entry& e : slot->entries) {
        damaged = damaged || e.value.i < low || e.value.i > high;
        for (const IParamBlock2::Key& k : e.keys) damaged = damaged || k.v.i < low || k.v.i > high;
    }
    if (!damaged) return;
    pb->DeleteKeys(id);
    pb->SetValue(id, 0, fallback);
}
}  // namespace

ShadowCatcherMtl::~ShadowCatcherMtl() {
    // Any callback still pending holds this material, so it is told to forget it before the
    // material is destroyed.
    if (pendingPostLoad) pendingPostLoad->forget();
}

Color ShadowCatcherMtl::GetDiffuse(int, BOOL) {
    // Shadow amount over 3 as a grey diffuse: the default 1 gives 0.333, and the maximum 10 gives
    // 3.33.
    const float s = pblock->GetFloat(shadowcatcher_shadowAmount, 0) / 3.0f;
    return Color(s, s, s);
}

Color ShadowCatcherMtl::GetSpecular(int, BOOL) {
    // Reflection colour scaled by level, so the default level 0 gives black.
    return pblock->GetColor(shadowcatcher_colorReflect, 0) * pblock->GetFloat(shadowcatcher_reflectLevel, 0);
}

float ShadowCatcherMtl::GetShininess(int, BOOL) {
    // Glossiness at time 0, floored at 0.01 so a glossiness of 0 still yields a positive
    // shininess.
    return std::max(pblock->GetFloat(shadowcatcher_reflectGlossiness, 0), 0.01f);
}

float ShadowCatcherMtl::GetShinStr(int, BOOL) {
    // IOR over 16, capped at 1, times 10 and glossiness floored at 0.05. The defaults give 1.52 *
    // 0.0625 = 0.095, then 0.95, then 0.475.
    const float fresnel = std::min(pblock->GetFloat(shadowcatcher_reflectIor, 0) * 0.0625f, 1.0f);
    return fresnel * 10.0f * std::max(0.05f, pblock->GetFloat(shadowcatcher_reflectGlossiness, 0));
}

Color ShadowCatcherMtl::GetSelfIllumColor(int, BOOL) { return pblock->GetColor(shadowcatcher_backplateColor, 0); }

// The backplate colour's mean; the default grey gives 0.5.
float ShadowCatcherMtl::GetSelfIllum(int mtlNum, BOOL backFace) { return average(GetSelfIllumColor(mtlNum, backFace)); }

IOResult ShadowCatcherMtl::Load(ILoad* iload) {
    const IOResult res = TexmapTemplate<ShadowCatcherMtlTraits>::Load(iload);
    // Registered only after a successful load, and not again while one is still pending.
    if (res == IO_OK && !pendingPostLoad) {
        pendingPostLoad = new ShadowCatcherMtlPostLoad(this);
        iload->RegisterPostLoadCallback(pendingPostLoad);
    }
    return res;
}

void ShadowCatcherMtl::keepChoicesInRange() {
    if (!pblock) return;
    // alphaMode keeps 1 to 3, every drop-down value, and projectionMode keeps 0 to 2.
    keepChoice(pblock, shadowcatcher_alphaMode, 1, 3, 1);
    keepChoice(pblock, shadowcatcher_projectionMode, 0, 2, 0);
}

void ShadowCatcherMtlPostLoad::proc(ILoad*) {
    if (ShadowCatcherMtl* mtl = mtl_) {
        // The pointer is cleared before delete this, so the destructor won't call forget on a
        // freed callback.
        mtl->pendingPostLoad = nullptr;
        mtl->keepChoicesInRange();
    }
    delete this;
}

void ShadowCatcherMtlPostLoad::Abandon() {
    // An abandoned load leaves the choices unchecked, but the pointer is still cleared before
    // deletion.
    if (mtl_) mtl_->pendingPostLoad = nullptr;
    delete this;
}

INT_PTR ShadowCatcherMtlDlgProc::DlgProc(TimeValue t, IParamMap2* map, HWND, UINT msg, WPARAM, LPARAM) {
    IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
    // Only WM_PAINT does work; WM_INITDIALOG answers TRUE and anything else FALSE, also without a
    // block.
    if (!pb || msg != WM_PAINT) return msg == WM_INITDIALOG ? TRUE : FALSE;
    // Off-screen rays only exist for the screen projection; the scene's
    // environment, when used, replaces the map and the colour.
    const bool screen = pb->GetInt(shadowcatcher_projectionMode, t) == 0;
    const bool ownOffscreen = screen && !pb->GetInt(shadowcatcher_useEnviroOffscreen, t);
    // With projectionMode 1 or 2, screen is false, so the map, colour and environment switch are
    // all disabled.
    map->Enable(shadowcatcher_ofscreenMap, ownOffscreen);
    map->Enable(shadowcatcher_offscreenColor, ownOffscreen);
    map->Enable(shadowcatcher_useEnviroOffscreen, screen);
    // Preserve aspect ratio stays disabled in every mode.
    map->Enable(shadowcatcher_preserveAspectRatio, FALSE);
    return FALSE;
}

}  // namespace Nimbal
