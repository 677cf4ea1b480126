/*
 * Registers the ray switcher texmap: its string and dialog tables, a class descriptor, and a
 * parameter block with four colours and four maps in the order global illumination, reflect,
 * refract, direct. Update caches each slot's colour, mean grey and map. The Eval methods choose
 * one slot per call through slot(), which asks the core's shade context for its ray kind or,
 * elsewhere, cuts the texture's u axis into bands. A slot holding a map forwards to it; one
 * without returns its cached colour.
 */
#include "ray-switch-map/RaySwitchTex.h"

#include <cmath>

#include "Resources.h"
#include "core-interface/MaxShadeContext.h"

namespace Nimbal {

namespace {
// From IDS_INTRO on, each id is one more than the one before it.
enum : int {
    IDS_RAYSWITCHTEX_PB = 21000,
    IDS_RAYSWITCHTEX_ROLLOUT_0 = 21001,
    IDS_INTRO = 21010,
    IDS_GI,
    IDS_REFLECT,
    IDS_REFRACT,
    IDS_DIRECT,
};

// Control ids of dialog template 1494.
enum : int {
    // Shared by the dialog table and the parameter descriptors, so the two must agree.
    IDC_INTRO = 1001,
    IDC_GI_COLOR,
    IDC_GI_MAP,
    IDC_REFLECT_COLOR,
    IDC_REFLECT_MAP,
    IDC_REFRACT_COLOR,
    IDC_REFRACT_MAP,
    IDC_DIRECT_COLOR,
    IDC_DIRECT_MAP,
};

// clang-format off
const StringTable strings{
    {IDS_RAYSWITCHTEX_PB, "RayswitchPb"},
    {IDS_RAYSWITCHTEX_ROLLOUT_0, "Nimbal Ray Switcher Texmap"},
    {IDS_INTRO, "Different colors/textures will be used for different ray types:"},
    {IDS_GI, "Global illumination:"},
    {IDS_REFLECT, "Reflect:"},
    {IDS_REFRACT, "Refract:"},
    {IDS_DIRECT, "Direct visibility:"},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1494, "Nimbal Ray Switcher Texmap",
     {{IDC_INTRO, "label", "Different colors/textures will be used for different ray types:"},
      {IDC_GI_COLOR, "color", "Global illumination:"},
      {IDC_GI_MAP, "map", ""},
      {IDC_REFLECT_COLOR, "color", "Reflect:"},
      {IDC_REFLECT_MAP, "map", ""},
      {IDC_REFRACT_COLOR, "color", "Refract:"},
      {IDC_REFRACT_MAP, "map", ""},
      {IDC_DIRECT_COLOR, "color", "Direct visibility:"},
      {IDC_DIRECT_MAP, "map", ""}}},
};
// clang-format on

class RaySwitchTexCd : public ClassDescCommon {
public:
    RaySwitchTexCd()
        : ClassDescCommon(TEXMAP_CAT_COMP, "NimbalRaySwitch", TEXMAP_CLASS_ID, Class_ID(0x26581A55, 0x5E138D35)) {}
    // The nothrow form returns null on allocation failure rather than throwing into the host.
    void* Create(BOOL) override { return new (std::nothrow) RaySwitchTex(); }
};

// Static instance whose address the block descriptor and both accessors use.
RaySwitchTexCd raySwitchTexCd;

// clang-format off
ParamBlockDesc2 raySwitchTexPbDesc(
    BlockDesc{0, "RaySwitchTexPb", IDS_RAYSWITCHTEX_PB, &raySwitchTexCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0,
             {
             RolloutDesc{0, 1494, IDS_RAYSWITCHTEX_ROLLOUT_0, 0, nullptr}
             }},
    {
        {.id = 100, .name = "giColor", .type = TYPE_RGBA, .flags = P_ANIMATABLE, .def = Color(0.0f, 0.0f, 0.0f),
         .ui = {TYPE_COLORSWATCH, {IDC_GI_COLOR}}, .localName = IDS_GI},
        {.id = 101, .name = "reflectColor", .type = TYPE_RGBA, .flags = P_ANIMATABLE, .def = Color(0.0f, 0.0f, 0.0f),
         .ui = {TYPE_COLORSWATCH, {IDC_REFLECT_COLOR}}, .localName = IDS_REFLECT},
        {.id = 102, .name = "refractColor", .type = TYPE_RGBA, .flags = P_ANIMATABLE, .def = Color(0.0f, 0.0f, 0.0f),
         .ui = {TYPE_COLORSWATCH, {IDC_REFRACT_COLOR}}, .localName = IDS_REFRACT},
        {.id = 103, .name = "directColor", .type = TYPE_RGBA, .flags = P_ANIMATABLE, .def = Color(0.0f, 0.0f, 0.0f),
         .ui = {TYPE_COLORSWATCH, {IDC_DIRECT_COLOR}}, .localName = IDS_DIRECT},
        {.id = 110, .name = "giTexmap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_GI_MAP}},
         .localName = IDS_GI, .subTexNo = 0},
        {.id = 111, .name = "reflectTexmap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_REFLECT_MAP}},
         .localName = IDS_REFLECT, .subTexNo = 1},
        {.id = 112, .name = "refractTexmap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_REFRACT_MAP}},
         .localName = IDS_REFRACT, .subTexNo = 2},
        {.id = 113, .name = "directTexmap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_DIRECT_MAP}},
         .localName = IDS_DIRECT, .subTexNo = 3},
    });
// clang-format on
}  // namespace

ClassDesc2* RaySwitchTexTraits::classDesc() { return &raySwitchTexCd; }
ClassDescCommon* raySwitchTexClassDesc() { return &raySwitchTexCd; }

// The slots have no enable switch: a slot without a map uses its colour.
RaySwitchTex::RaySwitchTex() {
    // The order makes these sub-texmaps 0 to 3, matching the descriptor's subTexNo values.
    addSubTexmapSlot("Global illumination", rayswitch_giTexmap, 0);
    addSubTexmapSlot("Reflect override", rayswitch_reflectTexmap, 0);
    addSubTexmapSlot("Refract override", rayswitch_refractTexmap, 0);
    addSubTexmapSlot("Direct override", rayswitch_directTexmap, 0);
    // Fills the caches from the block at time 0; the narrowed validity is discarded.
    Interval valid = FOREVER;
    Update(0, valid);
}

void RaySwitchTex::Update(TimeValue t, Interval& valid) {
    IParamBlock2* pb = pblock;
    // Without a block, the previous caches stay as they are.
    if (!pb) return;
    for (int k = 0; k < SLOTS; ++k) {
        // Adding k to the first id assumes the colour ids and the map ids are each consecutive in
        // slot order, as in the descriptor; inserting a parameter between them would shift the
        // slots.
        colors_[k] = pb->GetColor(static_cast<ParamID>(rayswitch_giColor + k), t);
        // Unweighted mean of the three channels, returned by EvalMono when the slot has no map.
        monos_[k] = (colors_[k].r + colors_[k].g + colors_[k].b) / 3.0f;
        // With no on switch, an assigned map is always used.
        maps_[k] = pb->GetTexmap(static_cast<ParamID>(rayswitch_giTexmap + k), t);
        if (maps_[k]) maps_[k]->Update(t, valid);
    }
    pb->GetValidity(t, valid);
}

int RaySwitchTex::slot(ShadeContext& sc) {
    // Indices beyond the four kinds (and negative bands left of the texture)
    // wrap round rather than reading past the slots.
    if (IShadeContext* core = coreOfMaxShadeContext(sc)) return ((core->rayKindIndex() % SLOTS) + SLOTS) % SLOTS;
    // Each quarter of u is one band: u = 0.3 gives trunc(1.2) = 1, the reflect slot; u = -0.3
    // gives trunc(-1.2) = -1, which the wrap below turns into the last slot.
    const float band = std::trunc(4.0f * sc.UVW(0).x);
    // An infinite or NaN u goes to slot 0, since fmod would give NaN and converting that to int is
    // undefined.
    if (!std::isfinite(band)) return 0;
    // fmod keeps the sign of the band, hence the correction for negatives on the next line.
    const int k = static_cast<int>(std::fmod(band, static_cast<float>(SLOTS)));
    return k < 0 ? k + SLOTS : k;
}

AColor RaySwitchTex::EvalColor(ShadeContext& sc) {
    // Unlike slot 0's fallback, nothing here checks the map switch; the cached map alone decides.
    const int k = slot(sc);
    return maps_[k] ? maps_[k]->EvalColor(sc) : AColor(colors_[k], 1.0f);
}

float RaySwitchTex::EvalMono(ShadeContext& sc) {
    const int k = slot(sc);
    return maps_[k] ? maps_[k]->EvalMono(sc) : monos_[k];
}

Point3 RaySwitchTex::EvalNormalPerturb(ShadeContext& sc) {
    const int k = slot(sc);
    return maps_[k] ? maps_[k]->EvalNormalPerturb(sc) : Point3(0.0f, 0.0f, 0.0f);
}

BITMAPINFO* RaySwitchTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono, int forceW,
                                          int forceH) {
    // The viewport shows the first map found in the order global illumination, direct, reflect,
    // refract, which differs from the slot order.
    for (ParamID id : {rayswitch_giTexmap, rayswitch_directTexmap, rayswitch_reflectTexmap, rayswitch_refractTexmap})
        if (Texmap* map = pblock->GetTexmap(id, t))
            return map->GetVPDisplayDIB(t, thmaker, valid, mono, forceW, forceH);
    // Without maps the viewport shows the four bands of colours rather than
    // nothing.
    return Texmap::GetVPDisplayDIB(t, thmaker, valid, mono, forceW, forceH);
}

}  // namespace Nimbal
