/*
 * Defines the wire texture map's UI tables, descriptor and parameter block, together with its
 * shading. Update reads the block at a given time into cached state: three colours with their grey
 * averages, the base map if it is switched on, and the WireShader settings for width mode,
 * switches and the widths of the chosen mode. The Eval methods only read that cache, asking
 * result() whether the shading point is base, edge or vertex. Update therefore has to run before
 * evaluation, and the constructor runs it once at time 0.
 */
#include "WireTex/WireTex.h"

#include <limits>

#include "Resources.h"
#include "core-interface/MaxShadeContext.h"

namespace Nimbal {

namespace {
// String ids count up by one from 13010 in the order listed.
enum : int {
    IDS_WIRETEX_PB = 13000,
    IDS_WIRETEX_ROLLOUT_0 = 13001,
    IDS_BASE_COLOR = 13010,
    IDS_EDGE_COLOR,
    IDS_VERTEX_COLOR,
    IDS_WIDTH_MODE,
    IDS_ALL_EDGES,
    IDS_ALL_EDGES_TIP,
    IDS_EDGES_ON,
    IDS_VERTICES_ON,
    IDS_EDGE_WIDTH_PIXELS,
    IDS_EDGE_WIDTH_WORLD,
    IDS_VERTEX_WIDTH_PIXELS,
    IDS_VERTEX_WIDTH_WORLD,
    IDS_BASE_TEXMAP,
    IDS_BASE_MAP_ON,
    IDS_WIDTH_IN_PIXELS,
    IDS_WIDTH_IN_WORLD_UNITS,
};

// Control ids of dialog template 1506.
enum : int {
    // Control ids count up by one from 1001, and each spinner's edit control is followed by its
    // spin control.
    IDC_BASE_COLOR = 1001,
    IDC_EDGE_COLOR,
    IDC_VERTEX_COLOR,
    IDC_WIDTH_PIXELS,
    IDC_WIDTH_WORLD,
    IDC_ALL_EDGES,
    IDC_EDGES_ON,
    IDC_VERTICES_ON,
    IDC_EDGE_WIDTH_PIXELS,
    IDC_EDGE_WIDTH_PIXELS_SPIN,
    IDC_EDGE_WIDTH_WORLD,
    IDC_EDGE_WIDTH_WORLD_SPIN,
    IDC_VERTEX_WIDTH_PIXELS,
    IDC_VERTEX_WIDTH_PIXELS_SPIN,
    IDC_VERTEX_WIDTH_WORLD,
    IDC_VERTEX_WIDTH_WORLD_SPIN,
    IDC_BASE_MAP,
    IDC_BASE_MAP_ON,
};

// clang-format off
const StringTable strings{
    {IDS_WIRETEX_PB, "Wire tex paramblock"},
    {IDS_WIRETEX_ROLLOUT_0, "Nimbal Wire Texmap"},
    {IDS_BASE_COLOR, "baseColor"},
    {IDS_EDGE_COLOR, "edgeColor"},
    {IDS_VERTEX_COLOR, "vertexColor"},
    {IDS_WIDTH_MODE, "widthMode"},
    {IDS_ALL_EDGES, "allEdges"},
    {IDS_ALL_EDGES_TIP, "Shows all edges, including the hidden triangle edges"},
    {IDS_EDGES_ON, "edgesOn"},
    {IDS_VERTICES_ON, "verticesOn"},
    {IDS_EDGE_WIDTH_PIXELS, "edgesWidthPixels"},
    {IDS_EDGE_WIDTH_WORLD, "edgesWidthWorldUnits"},
    {IDS_VERTEX_WIDTH_PIXELS, "vertexWidthPixels"},
    {IDS_VERTEX_WIDTH_WORLD, "vertexWidthWorldUnits"},
    {IDS_BASE_TEXMAP, "baseTexmap"},
    {IDS_BASE_MAP_ON, "baseMapOn"},
    {IDS_WIDTH_IN_PIXELS, "Width in pixels"},
    {IDS_WIDTH_IN_WORLD_UNITS, "Width in world units"},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1506, "Nimbal Wire Texmap",
     {{IDC_BASE_COLOR, "color", "baseColor"},
      {IDC_BASE_MAP, "map", "baseTexmap"},
      {IDC_BASE_MAP_ON, "check", ""},
      {IDC_EDGES_ON, "check", "edgesOn"},
      {IDC_EDGE_COLOR, "color", "edgeColor"},
      {IDC_ALL_EDGES, "check", "allEdges"},
      {IDC_VERTICES_ON, "check", "verticesOn"},
      {IDC_VERTEX_COLOR, "color", "vertexColor"},
      {IDC_WIDTH_PIXELS, "radio", "Width in pixels"},
      {IDC_WIDTH_WORLD, "radio", "Width in world units"},
      {IDC_EDGE_WIDTH_PIXELS, "spinner", "edgesWidthPixels"},
      {IDC_EDGE_WIDTH_WORLD, "spinner", "edgesWidthWorldUnits"},
      {IDC_VERTEX_WIDTH_PIXELS, "spinner", "vertexWidthPixels"},
      {IDC_VERTEX_WIDTH_WORLD, "spinner", "vertexWidthWorldUnits"}}},
};
// clang-format on

class WireTexCd : public ClassDescCommon {
public:
    // Registered under the 3D map category with a fixed Class_ID that saved scenes use to find the
    // class.
    WireTexCd() : ClassDescCommon(TEXMAP_CAT_3D, "NimbalWire", TEXMAP_CLASS_ID, Class_ID(0x6520786F, 0x321045B4)) {}
    // nothrow new gives the host a null pointer rather than an exception when allocation fails.
    void* Create(BOOL) override { return new (std::nothrow) WireTex(); }
};

WireTexCd wireTexCd;

// Open upper bound of the world-unit widths.
constexpr double kNoUpperBound = std::numeric_limits<double>::infinity();

// clang-format off
ParamBlockDesc2 wireTexPbDesc(
    BlockDesc{0, "NimbalWirePb", IDS_WIRETEX_PB, &wireTexCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0,
             {
             RolloutDesc{0, 1506, IDS_WIRETEX_ROLLOUT_0, 0, nullptr}
             }},
    {
        {.id = 1, .name = "baseColor", .type = TYPE_RGBA, .def = Color(1.0f, 1.0f, 1.0f),
         .ui = {TYPE_COLORSWATCH, {IDC_BASE_COLOR}}, .localName = IDS_BASE_COLOR},
        {.id = 2, .name = "edgeColor", .type = TYPE_RGBA, .def = Color(0.5f, 0.5f, 0.5f),
         .ui = {TYPE_COLORSWATCH, {IDC_EDGE_COLOR}}, .localName = IDS_EDGE_COLOR},
        {.id = 3, .name = "vertexColor", .type = TYPE_RGBA, .def = Color(0.0f, 0.0f, 0.0f),
         .ui = {TYPE_COLORSWATCH, {IDC_VERTEX_COLOR}}, .localName = IDS_VERTEX_COLOR},
        {.id = 4, .name = "widthMode", .type = TYPE_INT, .def = 1, .range = ParamRange{0, 1},
         .ui = {TYPE_RADIO, {IDC_WIDTH_PIXELS, IDC_WIDTH_WORLD}, 0.0f,
                {{IDS_WIDTH_IN_PIXELS, 0}, {IDS_WIDTH_IN_WORLD_UNITS, 1}}},
         .localName = IDS_WIDTH_MODE},
        {.id = 5, .name = "allEdges", .type = TYPE_BOOL, .def = true, .ui = {TYPE_SINGLECHECKBOX, {IDC_ALL_EDGES}},
         .localName = IDS_ALL_EDGES, .tooltip = IDS_ALL_EDGES_TIP},
        {.id = 11, .name = "edgesOn", .type = TYPE_BOOL, .def = true, .ui = {TYPE_SINGLECHECKBOX, {IDC_EDGES_ON}},
         .localName = IDS_EDGES_ON},
        {.id = 6, .name = "verticesOn", .type = TYPE_BOOL, .def = false, .ui = {TYPE_SINGLECHECKBOX, {IDC_VERTICES_ON}},
         .localName = IDS_VERTICES_ON},
        {.id = 7, .name = "edgeWidthPixels", .type = TYPE_FLOAT, .def = 0.3f, .range = ParamRange{0, 99},
         .ui = {TYPE_SPINNER, {IDC_EDGE_WIDTH_PIXELS, IDC_EDGE_WIDTH_PIXELS_SPIN}, 0.01f},
         .localName = IDS_EDGE_WIDTH_PIXELS},
        {.id = 8, .name = "edgeWidthWorld", .type = TYPE_WORLD, .def = 1.0f, .range = ParamRange{0, kNoUpperBound},
         .ui = {TYPE_SPINNER, {IDC_EDGE_WIDTH_WORLD, IDC_EDGE_WIDTH_WORLD_SPIN}, 0.1f},
         .localName = IDS_EDGE_WIDTH_WORLD, .dim = DIM_WORLD},
        {.id = 9, .name = "vertexWidthPixels", .type = TYPE_FLOAT, .def = 0.3f, .range = ParamRange{0, 99},
         .ui = {TYPE_SPINNER, {IDC_VERTEX_WIDTH_PIXELS, IDC_VERTEX_WIDTH_PIXELS_SPIN}, 0.01f},
         .localName = IDS_VERTEX_WIDTH_PIXELS},
        {.id = 10, .name = "vertexWidthWorld", .type = TYPE_WORLD, .def = 1.0f, .range = ParamRange{0, kNoUpperBound},
         .ui = {TYPE_SPINNER, {IDC_VERTEX_WIDTH_WORLD, IDC_VERTEX_WIDTH_WORLD_SPIN}, 0.1f},
         .localName = IDS_VERTEX_WIDTH_WORLD, .dim = DIM_WORLD},
        {.id = 12, .name = "baseMap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_BASE_MAP}},
         .localName = IDS_BASE_TEXMAP, .subTexNo = 0},
        {.id = 13, .name = "baseMapOn", .type = TYPE_BOOL, .def = true, .ui = {TYPE_SINGLECHECKBOX, {IDC_BASE_MAP_ON}},
         .localName = IDS_BASE_MAP_ON},
    });
// clang-format on
}  // namespace

ClassDesc2* WireTexTraits::classDesc() { return &wireTexCd; }
ClassDescCommon* wireTexClassDesc() { return &wireTexCd; }

WireTex::WireTex() {
    // Slot 0 is the base map, parameter 12, gated by its check, parameter 13; this matches
    // subTexNo 0 in the block.
    addSubTexmapSlot("Base", wiretex_baseMap, wiretex_baseMapOn);
    Interval valid = FOREVER;
    // Fills the caches once, so a map evaluated before any host Update sees the block's values;
    // with no block yet, Update returns and monos_ stay zero.
    Update(0, valid);
}

void WireTex::Update(TimeValue t, Interval& valid) {
    IParamBlock2* pb = pblock;
    // Without a block, the caches keep what they already held.
    if (!pb) return;
    // The index order 0 base, 1 edge, 2 vertex is the same one result() returns, and result()
    // indexes colors_ and monos_.
    const ParamID colorIds[3] = {wiretex_baseColor, wiretex_edgeColor, wiretex_vertexColor};
    for (int k = 0; k < 3; ++k) {
        colors_[k] = pb->GetColor(colorIds[k], t);
        // Grey is the plain channel average: (1, 0.5, 0) gives 0.5.
        monos_[k] = (colors_[k].r + colors_[k].g + colors_[k].b) / 3.0f;
    }
    // With the check off, the map is dropped here, so every evaluation falls back to the base
    // colour.
    baseMap_ = pb->GetInt(wiretex_baseMapOn, t) != 0 ? pb->GetTexmap(wiretex_baseMap, t) : nullptr;
    // The sub-map shares valid, so its shorter validity narrows this map's.
    if (baseMap_) baseMap_->Update(t, valid);

    // widthMode 1 means world units and 0 means pixels; only the widths of the chosen mode reach
    // the shader.
    const bool world = pb->GetInt(wiretex_widthMode, t) == 1;
    shader_.setWorldUnits(world);
    shader_.setVerticesOn(pb->GetInt(wiretex_verticesOn, t) != 0);
    shader_.setEdgesOn(pb->GetInt(wiretex_edgesOn, t) != 0);
    shader_.setAllEdges(pb->GetInt(wiretex_allEdges, t) != 0);
    shader_.setEdgeWidth(pb->GetFloat(world ? wiretex_edgeWidthWorld : wiretex_edgeWidthPixels, t));
    shader_.setVertexWidth(pb->GetFloat(world ? wiretex_vertexWidthWorld : wiretex_vertexWidthPixels, t));
    // Last, the block narrows valid to the interval over which its values hold at t.
    pb->GetValidity(t, valid);
}

int WireTex::result(ShadeContext& sc) const {
    // Null when the context does not come from the renderer's core; then every point is base.
    IShadeContext* core = coreOfMaxShadeContext(sc);
    if (!core) return WireShader::BASE;
    const int r = shader_.eval(*core);
    // A result outside 0..2 would index past colors_ and monos_, so it goes to NIMBAL_STOP
    // instead.
    if (r < WireShader::BASE || r > WireShader::VERTEX) NIMBAL_STOP();
    return r;
}

AColor WireTex::EvalColor(ShadeContext& sc) {
    const int r = result(sc);
    // A base point with a map takes the map's colour; edge and vertex points use the flat cached
    // colour at full alpha.
    if (r == WireShader::BASE && baseMap_) return baseMap_->EvalColor(sc);
    return AColor(colors_[r], 1.0f);
}

float WireTex::EvalMono(ShadeContext& sc) {
    const int r = result(sc);
    // Same choice as in EvalColor, with the cached grey average in place of the colour.
    if (r == WireShader::BASE && baseMap_) return baseMap_->EvalMono(sc);
    return monos_[r];
}

Point3 WireTex::EvalNormalPerturb(ShadeContext& sc) {
    // The bump comes from the base map whatever result() says, so it continues under edges and
    // vertices; it is zero without a map.
    return baseMap_ ? baseMap_->EvalNormalPerturb(sc) : Point3(0.0f, 0.0f, 0.0f);
}

}  // namespace Nimbal
