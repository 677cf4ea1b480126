/*
 * Registers an ambient-occlusion texmap with the host and implements its shading. The
 * parameter-block descriptor ties each stored parameter id to its dialog control and display
 * string. Update reads the block at a given time into cached colours, enabled sub-maps and the
 * settings of the core occlusion shader. EvalColor then blends the occluded and unoccluded colours
 * by the amount that occlusion returns. occlusion uses the core shader only when the shade context
 * is the renderer's own; any other context gets a UV vignette, and both depend on Update having
 * run first.
 */
#include "AoTex/AoTex.h"

#include <algorithm>
#include <cmath>

#include "Resources.h"
#include "core-interface/MaxShadeContext.h"
#include "shading/RendererNodes.h"

namespace Nimbal {

namespace {
// String ids for the block, the rollout, the parameter names and the radio labels. From 6010 on
// they are consecutive, in the same order as the strings table below.
enum : int {
    IDS_AOTEX_PB = 6000,
    IDS_AOTEX_ROLLOUT_0 = 6001,
    IDS_COLOR_OCCLUDED = 6010,
    IDS_COLOR_UNOCCLUDED,
    IDS_MAX_SAMPLES,
    IDS_MAX_DISTANCE,
    IDS_RAY_DIRECTIONALITY,
    IDS_COLOR_SPREAD,
    IDS_INVERT,
    IDS_DIRECTION_OFFSETS,
    IDS_TEXMAP_OCCLUDED,
    IDS_TEXMAP_UNOCCLUDED,
    IDS_TEXMAP_MAX_DISTANCE,
    IDS_EXCLUDES_MODE,
    IDS_EXCLUDE_LIST,
    IDS_EXCLUDE_INCLUDE_MODE,
    IDS_NO_EXCLUDES,
    IDS_USE_EXCLUDE_LIST,
    IDS_ONLY_SAME_OBJECT,
    IDS_ONLY_OTHER_OBJECTS,
};

// Control ids of dialog template 1476.
enum : int {
    // Consecutive from 1001. Each spinner's edit id is followed directly by its spin id, and the
    // descriptor lists them in those pairs.
    IDC_COLOR_OCCLUDED = 1001,
    IDC_COLOR_UNOCCLUDED,
    IDC_SAMPLES,
    IDC_SAMPLES_SPIN,
    IDC_DISTANCE,
    IDC_DISTANCE_SPIN,
    IDC_DIRECTIONALITY,
    IDC_DIRECTIONALITY_SPIN,
    IDC_SPREAD,
    IDC_SPREAD_SPIN,
    IDC_INVERT,
    IDC_OFFSET_X,
    IDC_OFFSET_X_SPIN,
    IDC_OFFSET_Y,
    IDC_OFFSET_Y_SPIN,
    IDC_OFFSET_Z,
    IDC_OFFSET_Z_SPIN,
    IDC_MAP_OCCLUDED,
    IDC_MAP_UNOCCLUDED,
    IDC_MAP_DISTANCE,
    IDC_MAP_OCCLUDED_ON,
    IDC_MAP_UNOCCLUDED_ON,
    IDC_MAP_DISTANCE_ON,
    IDC_EXCLUDE_NONE,
    IDC_EXCLUDE_LIST,
    IDC_EXCLUDE_SAME,
    IDC_EXCLUDE_OTHER,
    IDC_EXCLUDE_BUTTON,
};

// clang-format off
const StringTable strings{
    {IDS_AOTEX_PB, "AO paramblock"},
    {IDS_AOTEX_ROLLOUT_0, "Nimbal Ambient Occlusion Texmap"},
    {IDS_COLOR_OCCLUDED, "colorOccluded"},
    {IDS_COLOR_UNOCCLUDED, "colorUnoccluded"},
    {IDS_MAX_SAMPLES, "maxSamples"},
    {IDS_MAX_DISTANCE, "maxDistance"},
    {IDS_RAY_DIRECTIONALITY, "rayDirectionality"},
    {IDS_COLOR_SPREAD, "colorSpread"},
    {IDS_INVERT, "invert"},
    {IDS_DIRECTION_OFFSETS, "directionOffsets"},
    {IDS_TEXMAP_OCCLUDED, "texmapOccluded"},
    {IDS_TEXMAP_UNOCCLUDED, "texmapUnoccluded"},
    {IDS_TEXMAP_MAX_DISTANCE, "texmapMaxDistance"},
    {IDS_EXCLUDES_MODE, "excludesMode"},
    {IDS_EXCLUDE_LIST, "excludeList"},
    {IDS_EXCLUDE_INCLUDE_MODE, "excludeIncludeMode"},
    {IDS_NO_EXCLUDES, "No excludes"},
    {IDS_USE_EXCLUDE_LIST, "Use exclude list:"},
    {IDS_ONLY_SAME_OBJECT, "Only the same object occludes"},
    {IDS_ONLY_OTHER_OBJECTS, "Only other objects occlude"},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1476, "Nimbal Ambient Occlusion Texmap",
     {{IDC_COLOR_OCCLUDED, "color", "Occluded color:"},
      {IDC_COLOR_UNOCCLUDED, "color", "Unoccluded color:"},
      {IDC_SAMPLES, "spinner", "Max samples:"},
      {IDC_DISTANCE, "spinner", "Max distance:"},
      {IDC_DIRECTIONALITY, "spinner", "Ray directionality:"},
      {IDC_SPREAD, "spinner", "Color spread:"},
      {IDC_INVERT, "check", "Invert normals"},
      {IDC_OFFSET_X, "spinner", "Direction offsets:"},
      {IDC_OFFSET_Y, "spinner", ""},
      {IDC_OFFSET_Z, "spinner", ""},
      {IDC_MAP_OCCLUDED, "map", ""},
      {IDC_MAP_UNOCCLUDED, "map", ""},
      {IDC_MAP_DISTANCE, "map", ""},
      {IDC_MAP_OCCLUDED_ON, "check", ""},
      {IDC_MAP_UNOCCLUDED_ON, "check", ""},
      {IDC_MAP_DISTANCE_ON, "check", ""},
      {IDC_EXCLUDE_NONE, "radio", "No excludes"},
      {IDC_EXCLUDE_LIST, "radio", "Use exclude list:"},
      {IDC_EXCLUDE_SAME, "radio", "Only the same object occludes"},
      {IDC_EXCLUDE_OTHER, "radio", "Only other objects occlude"},
      {IDC_EXCLUDE_BUTTON, "button", "[Include/exclude...]"}}},
};
// clang-format on

class AoTexCd : public ClassDescCommon {
public:
    AoTexCd() : ClassDescCommon(TEXMAP_CAT_3D, "NimbalAO", TEXMAP_CLASS_ID, Class_ID(0x26EA4249, 0x404B4B59)) {}
    // The nothrow form hands the host null on allocation failure instead of throwing.
    void* Create(BOOL) override { return new (std::nothrow) AoTex(); }
};

// The only descriptor instance. classDesc, aoTexClassDesc and the parameter-block descriptor below
// all refer to its address.
AoTexCd aoTexCd;

// clang-format off
ParamBlockDesc2 aoTexPbDesc(
    BlockDesc{0, "NimbalAoPb", IDS_AOTEX_PB, &aoTexCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0,
             {
             RolloutDesc{0, 1476, IDS_AOTEX_ROLLOUT_0, 0, nullptr}
             }},
    {
        {.id = 0, .name = "colorOccluded", .type = TYPE_RGBA, .def = Color(0.0f, 0.0f, 0.0f),
         .ui = {TYPE_COLORSWATCH, {IDC_COLOR_OCCLUDED}}, .localName = IDS_COLOR_OCCLUDED},
        {.id = 1, .name = "colorUnoccluded", .type = TYPE_RGBA, .def = Color(1.0f, 1.0f, 1.0f),
         .ui = {TYPE_COLORSWATCH, {IDC_COLOR_UNOCCLUDED}}, .localName = IDS_COLOR_UNOCCLUDED},
        {.id = 2, .name = "samplesCount", .type = TYPE_INT, .def = 16, .range = ParamRange{AO_MIN_SAMPLES, AO_MAX_SAMPLES},
         .ui = {TYPE_SPINNER, {IDC_SAMPLES, IDC_SAMPLES_SPIN}, 1.0f}, .localName = IDS_MAX_SAMPLES},
        {.id = 3, .name = "maxDistance", .type = TYPE_WORLD, .def = 100.0f,
         .range = ParamRange{0.0001, 10000000}, .ui = {TYPE_SPINNER, {IDC_DISTANCE, IDC_DISTANCE_SPIN}, 0.1f},
         .localName = IDS_MAX_DISTANCE, .dim = DIM_WORLD},
        {.id = 5, .name = "rayDirectionality", .type = TYPE_FLOAT, .def = 0.0f,
         .range = ParamRange{0, 1}, .ui = {TYPE_SPINNER, {IDC_DIRECTIONALITY, IDC_DIRECTIONALITY_SPIN}, 0.01f},
         .localName = IDS_RAY_DIRECTIONALITY},
        {.id = 4, .name = "colorSpread", .type = TYPE_FLOAT, .def = 0.0f,
         .range = ParamRange{-1, 1}, .ui = {TYPE_SPINNER, {IDC_SPREAD, IDC_SPREAD_SPIN}, 0.01f},
         .localName = IDS_COLOR_SPREAD},
        {.id = 6, .name = "invert", .type = TYPE_BOOL, .def = false, .ui = {TYPE_SINGLECHECKBOX, {IDC_INVERT}},
         .localName = IDS_INVERT},
        {.id = 19, .name = "directionOffsets", .type = TYPE_POINT3, .def = Point3(0.0f, 0.0f, 0.0f),
         .range = ParamRange{-10, 10},
         .ui = {TYPE_SPINNER, {IDC_OFFSET_X, IDC_OFFSET_X_SPIN, IDC_OFFSET_Y, IDC_OFFSET_Y_SPIN, IDC_OFFSET_Z, IDC_OFFSET_Z_SPIN}, 0.01f},
         .localName = IDS_DIRECTION_OFFSETS},
        {.id = 10, .name = "texmapOccluded", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_MAP_OCCLUDED}},
         .localName = IDS_TEXMAP_OCCLUDED, .subTexNo = 0},
        {.id = 11, .name = "texmapUnoccluded", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_MAP_UNOCCLUDED}},
         .localName = IDS_TEXMAP_UNOCCLUDED, .subTexNo = 1},
        {.id = 12, .name = "texmapDistance", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_MAP_DISTANCE}},
         .localName = IDS_TEXMAP_MAX_DISTANCE, .subTexNo = 2},
        {.id = 16, .name = "texmapOccludedOn", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_MAP_OCCLUDED_ON}}},
        {.id = 17, .name = "texmapUnoccludedOn", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_MAP_UNOCCLUDED_ON}}},
        {.id = 18, .name = "texmapDistanceOn", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_MAP_DISTANCE_ON}}},
        {.id = 13, .name = "excludeMode", .type = TYPE_INT, .def = 0, .range = ParamRange{0, 3},
         .ui = {TYPE_RADIO, {IDC_EXCLUDE_NONE, IDC_EXCLUDE_LIST, IDC_EXCLUDE_SAME, IDC_EXCLUDE_OTHER}, 0.0f,
                {{IDS_NO_EXCLUDES, 0}, {IDS_USE_EXCLUDE_LIST, 1}, {IDS_ONLY_SAME_OBJECT, 2}, {IDS_ONLY_OTHER_OBJECTS, 3}}},
         .localName = IDS_EXCLUDES_MODE},
        // Edited through the shared include/exclude editor that the button
        // opens, not through a generated list control.
        {.id = 14, .name = "excludeList", .type = TabOf(TYPE_INODE), .flags = P_VARIABLE_SIZE,
         .localName = IDS_EXCLUDE_LIST},
        {.id = 15, .name = "includeMod", .type = TYPE_BOOL, .def = false, .localName = IDS_EXCLUDE_INCLUDE_MODE},
    });
// clang-format on
}  // namespace

// Two accessors to the same descriptor: one serves the template traits, the other the registry
// table.
ClassDesc2* AoTexTraits::classDesc() { return &aoTexCd; }
ClassDescCommon* aoTexClassDesc() { return &aoTexCd; }

// The three slots are added in the order of the descriptor's subTexNo values 0, 1 and 2, each
// paired with its on/off checkbox. The closing Update at time 0 fills the cached colours, maps and
// shader settings from the block's defaults, so the map can be evaluated before the host first
// updates it. Update returns early if there is no block.
AoTex::AoTex() {
    addSubTexmapSlot("Occluded color", aotex_texmapOccluded, aotex_texmapOccludedOn);
    addSubTexmapSlot("Unoccluded color", aotex_texmapUnoccluded, aotex_texmapUnoccludedOn);
    addSubTexmapSlot("AO Distance", aotex_texmapDistance, aotex_texmapDistanceOn);
    Interval valid = FOREVER;
    Update(0, valid);
}

// Maps a spread in [-1, 1] to the exponent the occlusion is raised to. Negative spreads give
// exponents from 1 up to 21 (s = -0.5 gives 20 * 0.03125 + 1 = 1.625), which pulls mid occlusion
// towards 0. Positive spreads give 1 / (20s² + 1), down to 1/21 at s = 1 (s = 0.5 gives 1/6),
// which pulls it towards 1. Both branches give 1 at s = 0, and the result is always positive.
float AoTex::spreadExponent(float s) {
    if (s < 0.0f) return 20.0f * std::pow(std::fabs(s), 5.0f) + 1.0f;
    return 1.0f / (20.0f * s * s + 1.0f);
}

namespace {

// The map of a slot when it is assigned and switched on, updated at t.
Texmap* enabledMap(IParamBlock2* pb, ParamID mapId, ParamID onId, TimeValue t, Interval& valid) {
    // An unassigned slot and a switched-off slot both give null. EvalColor then uses the plain
    // colour, and occlusion uses a distance scale of 1. Updating an enabled map narrows valid by
    // that map's own validity.
    Texmap* map = pb->GetTexmap(mapId, t);
    if (!map || pb->GetInt(onId, t) == 0) return nullptr;
    map->Update(t, valid);
    return map;
}

}  // namespace

// Every call re-reads all values at t. valid is only ever narrowed: first by the enabled sub-maps,
// then by the block itself.
void AoTex::Update(TimeValue t, Interval& valid) {
    IParamBlock2* pb = pblock;
    if (!pb) return;
    // Alpha is forced to 1, so the blend stays opaque when no maps are enabled.
    occludedColor_ = AColor(pb->GetColor(aotex_colorOccluded, t), 1.0f);
    unoccludedColor_ = AColor(pb->GetColor(aotex_colorUnoccluded, t), 1.0f);
    occludedMap_ = enabledMap(pb, aotex_texmapOccluded, aotex_texmapOccludedOn, t, valid);
    unoccludedMap_ = enabledMap(pb, aotex_texmapUnoccluded, aotex_texmapUnoccludedOn, t, valid);
    distanceMap_ = enabledMap(pb, aotex_texmapDistance, aotex_texmapDistanceOn, t, valid);
    maxDistance_ = pb->GetFloat(aotex_maxDistance, t);

    const float directionality = pb->GetFloat(aotex_rayDirectionality, t);
    spread_ = spreadExponent(pb->GetFloat(aotex_colorSpread, t));
    const Point3 offsets = pb->GetPoint3(aotex_directionOffsets, t);
    // A damaged scene or a script may store any count; billions of rays per
    // shading point would stall the render thread.
    shader_.setSampleCount(std::clamp(pb->GetInt(aotex_samplesCount, t), AO_MIN_SAMPLES, AO_MAX_SAMPLES));
    // A directionality d in [0, 1] becomes 999 * d^10. So 0 gives 0, 0.5 gives about 0.98 and 1
    // gives 999; most of the spinner's travel stays at small exponents.
    shader_.setDirectionalityExponent(std::pow(directionality, 10.0f) * 999.0f);
    shader_.setSpreadExponent(spread_);
    shader_.setInvert(pb->GetInt(aotex_invert, t) != 0);
    shader_.setDirectionOffsets(Dir(offsets.x, offsets.y, offsets.z));

    // mode is the radio index 0 to 3, in the order none, list, same object, other objects. The
    // listed scene nodes are handed over as renderer node ids together with the include flag.
    ExcludedNodes excluded;
    excluded.mode = pb->GetInt(aotex_excludeMode, t);
    excluded.includeList = pb->GetInt(aotex_includeMod, t) != 0;
    // A deleted node leaves an empty entry behind; the core never sees it.
    for (int i = 0, n = pb->Count(aotex_excludeList); i < n; ++i)
        if (INode* node = pb->GetINode(aotex_excludeList, t, i)) excluded.nodes.push(rendererNodeId(node));
    shader_.setExcludeList(excluded);
    // This comes last, so the block's validity at t narrows whatever the sub-map updates left in
    // valid.
    pb->GetValidity(t, valid);
}

float AoTex::occlusion(ShadeContext& sc) {
    // Only a shade context that is exactly the renderer's own yields the core context the kernel
    // traces with. Every other context falls through to the vignette below.
    if (IShadeContext* core = coreOfExactMaxShadeContext(sc)) {
        // A negative distance map would turn the search around: it finds nothing instead.
        const float scale = distanceMap_ ? std::max(distanceMap_->EvalMono(sc), 0.0f) : 1.0f;
        // The distance map scales maxDistance_. A map value of 0.5 with a distance of 100 searches
        // 50 units; with no enabled map the full distance is used.
        return shader_.eval(*core, maxDistance_ * scale);
    }
    const Point3 uvw = sc.UVW(0);
    // q is the distance of (u, v) from the centre of the unit square, measured by the larger of
    // the two axes: 0 at (0.5, 0.5) and 1 on the border. For example, u = 0.75, v = 0.5 gives q =
    // 0.5, which with spread 0 (exponent 1) gives o = 0.5.
    const float q = std::max(std::fabs(2.0f * uvw.x - 1.0f), std::fabs(2.0f * uvw.y - 1.0f));
    // pow(0, e) is 0 for the positive exponents spreadExponent returns, so the centre stays fully
    // unoccluded.
    const float o = std::pow(q, spread_);
    // NaN coordinates count as open.
    return o > 0.0f ? std::min(o, 1.0f) : 0.0f;
}

// The result is cached on the shade context under this map, so a second lookup at the same shading
// point, such as the one from EvalMono, reuses it. The blend is linear in o: o = 0.25 gives a
// quarter of the occluded colour plus three quarters of the unoccluded one, with alpha blended the
// same way.
AColor AoTex::EvalColor(ShadeContext& sc) {
    AColor cached;
    if (sc.GetCache(this, cached)) return cached;
    const float o = occlusion(sc);
    // An enabled map replaces the plain colour entirely and is evaluated at the same shading
    // point.
    const AColor occluded = occludedMap_ ? occludedMap_->EvalColor(sc) : occludedColor_;
    const AColor unoccluded = unoccludedMap_ ? unoccludedMap_->EvalColor(sc) : unoccludedColor_;
    const AColor result = occluded * o + unoccluded * (1.0f - o);
    sc.PutCache(this, result);
    return result;
}

// The plain average of the three colour channels; alpha does not count.
float AoTex::EvalMono(ShadeContext& sc) {
    const AColor c = EvalColor(sc);
    return (c.r + c.g + c.b) / 3.0f;
}

}  // namespace Nimbal
