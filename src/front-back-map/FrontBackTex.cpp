/*
 * Registers the front/back texmap with the host: its string and dialog tables, a class descriptor
 * that creates instances, and a parameter block with a colour, a map and an on switch per side,
 * bound to the controls of dialog 1480. Update caches each side's colour, its mean grey and its
 * active map. The Eval methods then pick one side per shading call through backSide and either
 * forward to that side's map or return the cached values. Update has to run before evaluation, so
 * the constructor calls it once.
 */
#include "front-back-map/FrontBackTex.h"

#include "Resources.h"
#include "core-interface/MaxShadeContext.h"

namespace Nimbal {

namespace {
// From IDS_FRONT_COLOR on, each id is one more than the one before it.
enum : int {
    IDS_FRONTBACKTEX_PB = 19000,
    IDS_FRONTBACKTEX_ROLLOUT_0 = 19001,
    IDS_FRONT_COLOR = 19010,
    IDS_BACK_COLOR,
    IDS_FRONT_TEXMAP_ON,
    IDS_BACK_TEXMAP_ON,
    IDS_FRONT_TEXMAP,
    IDS_BACK_TEXMAP,
    IDS_FRONT_FACE_SIDE,
    IDS_BACK_FACE_SIDE,
};

// Control ids of dialog template 1480.
enum : int {
    // The dialog table and the parameter descriptors' ui fields both refer to these ids, so the
    // two must agree.
    IDC_FRONT_GROUP = 1001,
    IDC_FRONT_COLOR,
    IDC_FRONT_MAP,
    IDC_FRONT_MAP_ON,
    IDC_BACK_GROUP,
    IDC_BACK_COLOR,
    IDC_BACK_MAP,
    IDC_BACK_MAP_ON,
};

// clang-format off
const StringTable strings{
    {IDS_FRONTBACKTEX_PB, "FrontBackMapCD"},
    {IDS_FRONTBACKTEX_ROLLOUT_0, "Nimbal Front/Back Texmap"},
    {IDS_FRONT_COLOR, "frontFaceSideColor"},
    {IDS_BACK_COLOR, "backFaceSideColor"},
    {IDS_FRONT_TEXMAP_ON, "frontFaceSideTexmapOn"},
    // Spelled so in the rollout that users know.
    {IDS_BACK_TEXMAP_ON, "backFacdeSideTexmapOn"},
    {IDS_FRONT_TEXMAP, "frontFaceSideTexmap"},
    {IDS_BACK_TEXMAP, "backFaceSideTexmap"},
    {IDS_FRONT_FACE_SIDE, "Front face side"},
    {IDS_BACK_FACE_SIDE, "Back face side"},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1480, "Nimbal Front/Back Texmap",
     {{IDC_FRONT_GROUP, "group", "Front face side"},
      {IDC_FRONT_COLOR, "color", ""},
      {IDC_FRONT_MAP, "map", ""},
      {IDC_FRONT_MAP_ON, "check", ""},
      {IDC_BACK_GROUP, "group", "Back face side"},
      {IDC_BACK_COLOR, "color", ""},
      {IDC_BACK_MAP, "map", ""},
      {IDC_BACK_MAP_ON, "check", ""}}},
};
// clang-format on

class FrontBackTexCd : public ClassDescCommon {
public:
    FrontBackTexCd()
        : ClassDescCommon(TEXMAP_CAT_COMP, "NimbalFrontBack", TEXMAP_CLASS_ID, Class_ID(0xABCD2067, 0x8723545D)) {}
    // The nothrow form returns null on allocation failure instead of throwing into the host.
    void* Create(BOOL) override { return new (std::nothrow) FrontBackTex(); }
};

// Static instance whose address the block descriptor and both accessors hand out.
FrontBackTexCd frontBackTexCd;

// clang-format off
ParamBlockDesc2 frontBackTexPbDesc(
    BlockDesc{0, "NimbalFrontBackPb", IDS_FRONTBACKTEX_PB, &frontBackTexCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0,
             {
             RolloutDesc{0, 1480, IDS_FRONTBACKTEX_ROLLOUT_0, 0, nullptr}
             }},
    {
        {.id = 104, .name = "frontColor", .type = TYPE_RGBA, .flags = P_ANIMATABLE, .def = Color(0.7f, 0.3f, 0.3f),
         .ui = {TYPE_COLORSWATCH, {IDC_FRONT_COLOR}}, .localName = IDS_FRONT_COLOR},
        {.id = 105, .name = "backColor", .type = TYPE_RGBA, .flags = P_ANIMATABLE, .def = Color(0.3f, 0.7f, 0.3f),
         .ui = {TYPE_COLORSWATCH, {IDC_BACK_COLOR}}, .localName = IDS_BACK_COLOR},
        {.id = 100, .name = "frontTexmapOn", .type = TYPE_BOOL, .flags = P_ANIMATABLE, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_FRONT_MAP_ON}}, .localName = IDS_FRONT_TEXMAP_ON},
        {.id = 101, .name = "backTexmapOn", .type = TYPE_BOOL, .flags = P_ANIMATABLE, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_BACK_MAP_ON}}, .localName = IDS_BACK_TEXMAP_ON},
        {.id = 102, .name = "frontTexmap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_FRONT_MAP}},
         .localName = IDS_FRONT_TEXMAP, .subTexNo = 0},
        {.id = 103, .name = "backTexmap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_BACK_MAP}},
         .localName = IDS_BACK_TEXMAP, .subTexNo = 1},
    });
// clang-format on
}  // namespace

// Both accessors return the same descriptor.
ClassDesc2* FrontBackTexTraits::classDesc() { return &frontBackTexCd; }
ClassDescCommon* frontBackTexClassDesc() { return &frontBackTexCd; }

FrontBackTex::FrontBackTex() {
    // Each slot pairs a map parameter with its on switch; the order makes the front sub-texmap 0
    // and the back 1, matching the descriptor's subTexNo.
    addSubTexmapSlot("Front face side", frontback_frontTexmap, frontback_frontTexmapOn);
    addSubTexmapSlot("Back face side", frontback_backTexmap, frontback_backTexmapOn);
    // Fills sides_ from the block's current values at time 0; the narrowed validity is discarded.
    Interval valid = FOREVER;
    Update(0, valid);
}

void FrontBackTex::Update(TimeValue t, Interval& valid) {
    IParamBlock2* pb = pblock;
    // Without a block, the previous cached sides stay as they are.
    if (!pb) return;
    // Row 0 is the front and row 1 the back, the same indexing side() uses.
    const ParamID ids[2][3] = {{frontback_frontColor, frontback_frontTexmap, frontback_frontTexmapOn},
                               {frontback_backColor, frontback_backTexmap, frontback_backTexmapOn}};
    for (int k = 0; k < 2; ++k) {
        Side& s = sides_[k];
        s.color = pb->GetColor(ids[k][0], t);
        // An unweighted mean: the default front colour (0.7,0.3,0.3) gives about 0.433.
        s.mono = (s.color.r + s.color.g + s.color.b) / 3.0f;
        // With the switch off, the map is cached as null even when one is assigned, so evaluation
        // falls back to the colour.
        s.map = pb->GetInt(ids[k][2], t) != 0 ? pb->GetTexmap(ids[k][1], t) : nullptr;
        // Each active sub-map narrows valid to its own validity before the block adds its own.
        if (s.map) s.map->Update(t, valid);
    }
    pb->GetValidity(t, valid);
}

bool FrontBackTex::backSide(ShadeContext& sc) {
    // Outside the core, u below 0.5 is the front; u of exactly 0.5, or a NaN u, fails the
    // comparison and counts as the back.
    if (IShadeContext* core = coreOfMaxShadeContext(sc)) return core->isBackSide();
    return !(sc.UVW(0).x < 0.5f);
}

AColor FrontBackTex::EvalColor(ShadeContext& sc) {
    // With maps off the result is opaque black whatever the side; EvalMono and EvalNormalPerturb
    // likewise return zero.
    if (!sc.doMaps) return AColor(0.0f, 0.0f, 0.0f, 1.0f);
    const Side& s = side(sc);
    // The cached colour is returned fully opaque.
    return s.map ? s.map->EvalColor(sc) : AColor(s.color, 1.0f);
}

float FrontBackTex::EvalMono(ShadeContext& sc) {
    if (!sc.doMaps) return 0.0f;
    const Side& s = side(sc);
    return s.map ? s.map->EvalMono(sc) : s.mono;
}

Point3 FrontBackTex::EvalNormalPerturb(ShadeContext& sc) {
    if (!sc.doMaps) return Point3(0.0f, 0.0f, 0.0f);
    const Side& s = side(sc);
    // A side without a map leaves the normal unperturbed.
    return s.map ? s.map->EvalNormalPerturb(sc) : Point3(0.0f, 0.0f, 0.0f);
}

}  // namespace Nimbal
