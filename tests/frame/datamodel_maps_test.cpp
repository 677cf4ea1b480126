// The maps' parameter blocks and slot tables are what scenes store and the
// renderer reads by id: a wrong id, type, default or range breaks both.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ClassDescs.h"
#include "ColorMapperTex/ColorMapperTex.h"
#include "MultiMapTex/MultiMapTex.h"
#include "Resources.h"
#include "host/Max.h"

namespace Nimbal {
namespace {

// Positions of the maps in the class descriptor list, as passed to classDescAt. Each value also
// fixes the map's resource string range through (index + 1) * 1000. For example, AO = 5 gives ids
// 6000 to 6999.
enum : unsigned {
    AO = 5,
    DATA = 7,
    WIRE = 12,
    MIX = 13,
    COLOR = 14,
    OUTPUT = 16,
    FRONT_BACK = 18,
    NORMAL = 19,
    RAY_SWITCH = 20,
    MULTI_MAP = 23,
    COLOR_MAPPER = 25,
};

// Every map named above. The completeness checks loop over this list, so a map left out here is
// never checked for undeclared parameters or missing resources.
const unsigned kMaps[] = {AO, DATA, WIRE, MIX, COLOR, OUTPUT, FRONT_BACK, NORMAL, RAY_SWITCH, MULTI_MAP, COLOR_MAPPER};

// Builds a fresh instance through the map's class descriptor, casting through Animatable before
// ReferenceTarget. Callers keep the result in a RefHolder, except sub-maps that are handed
// straight to SetSubTexmap.
ReferenceTarget* Create(unsigned index) {
    return static_cast<ReferenceTarget*>(static_cast<Animatable*>(classDescAt(index)->Create(FALSE)));
}

// Block 0 is the only parameter block these tests read. BlockHeaders also checks that its ID is 0.
ParamBlockDesc2* Desc(unsigned index) { return classDescAt(index)->GetParamBlockDesc(0); }

// A string id with no resource yields "<missing>" rather than a std::string built from a null
// pointer. A comparison against the expected text then fails with a readable value.
std::string Text(int id) {
    const char* s = findResourceString(id);
    return s ? s : "<missing>";
}

// Labels failures through SCOPED_TRACE, so a failing row names the map it belongs to.
std::string ClassName(unsigned index) { return ToUtf8(classDescAt(index)->ClassName()); }

// One expected header per map: internal block name, local name text, dialog template id, rollout
// title text and declared parameter count.
struct BlockRow {
    unsigned index;
    const char* name;
    const char* localName;
    int dialog;
    const char* title;
    int paramCount;
};

// clang-format off
const BlockRow kBlocks[] = {
    {AO, "NimbalAoPb", "AO paramblock", 1476, "Nimbal Ambient Occlusion Texmap", 17},
    {DATA, "NimbalDataTexCd", "DataTex paramblock", 1504, "Nimbal Data Visualization Texmap", 1},
    {WIRE, "NimbalWirePb", "Wire tex paramblock", 1506, "Nimbal Wire Texmap", 13},
    {MIX, "NimbalMixPb", "Paramblock mixture Texmap", 1484, "Nimbal Mixture Texmap", 14},
    {COLOR, "NimbalColorPb", "Nimbal Solid Color texmap pblock", 1501, "Nimbal Solid Color Texmap", 8},
    {OUTPUT, "NimbalOutputTex", "Map output pblock", 1490, "Nimbal Colormapping Output Texmap", 2},
    {FRONT_BACK, "NimbalFrontBackPb", "FrontBackMapCD", 1480, "Nimbal Front/Back Texmap", 6},
    {NORMAL, "NimbalNormalPb", "ParamBlock NimbalNormal", 1489, "Nimbal Normal Texmap", 6},
    {RAY_SWITCH, "RaySwitchTexPb", "RayswitchPb", 1494, "Nimbal Ray Switcher Texmap", 8},
    {MULTI_MAP, "MultiMapTexPb", "MultiMapTex paramblock2", 16985, "Nimbal Multi Texmap", 5},
    {COLOR_MAPPER, "NimbalColorMapperPb", "Color mapper paramblock", 1478, "Nimbal Color Mapper", 3},
};
// clang-format on

TEST(DatamodelMaps, BlockHeaders) {
    // For each map, the block must have ID 0 and version 0, be owned by that map's class
    // descriptor and have exactly one rollout that starts open.
    for (const BlockRow& row : kBlocks) {
        SCOPED_TRACE(ClassName(row.index));
        ParamBlockDesc2* d = Desc(row.index);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->ID(), 0);
        EXPECT_STREQ(d->InternalName(), row.name);
        EXPECT_EQ(Text(d->LocalName()), row.localName);
        EXPECT_EQ(d->Version(), 0);
        EXPECT_EQ(d->Owner(), classDescAt(row.index));
        // Masking both flags and comparing with both requires auto construction and auto UI
        // together, while any other flag bits may vary.
        EXPECT_EQ(d->Flags() & (P_AUTO_CONSTRUCT | P_AUTO_UI), P_AUTO_CONSTRUCT | P_AUTO_UI);
        ASSERT_EQ(d->Rollouts().size(), 1u);
        const RolloutDesc& r = d->Rollouts()[0];
        EXPECT_EQ(r.mapId, 0);
        EXPECT_EQ(r.dialogId, row.dialog);
        EXPECT_EQ(Text(r.titleId), row.title);
        EXPECT_EQ(r.flags & APPENDROLL_CLOSED, 0);
        const DialogResource* dlg = findDialogResource(row.dialog);
        ASSERT_NE(dlg, nullptr);
        // The dialog template's own title must match the rollout title text, so the resource and
        // the block agree.
        EXPECT_STREQ(dlg->title, row.title);
        // Together with the reverse check in ParametersMatchTheTables, this count keeps kParams
        // complete for each map.
        EXPECT_EQ(d->Count(), row.paramCount);
    }
}

// An open end of a range, as in the unbounded world widths of the wire map or both ends of the HDR
// colour.
constexpr double kInf = std::numeric_limits<double>::infinity();

// One expected parameter definition. An empty range means the definition must declare none.
// entries and variable are only compared for table types.
struct ParamRow {
    unsigned index;
    ParamID id;
    const char* name;
    int type;
    bool animatable;
    // Compared through SameValue, which reads the member that matches type.
    PB2Value def;
    std::optional<ParamRange> range;
    const char* label;      // nullptr: none declared
    int entries = 0;        // of a table, as created
    bool variable = false;  // a table that grows and shrinks
};

// clang-format off
const ParamRow kParams[] = {
    // Ambient occlusion.
    {AO, 0, "colorOccluded", TYPE_RGBA, false, Color(0, 0, 0), {}, "colorOccluded"},
    {AO, 1, "colorUnoccluded", TYPE_RGBA, false, Color(1, 1, 1), {}, "colorUnoccluded"},
    {AO, 2, "samplesCount", TYPE_INT, false, 16, ParamRange{4, 999}, "maxSamples"},
    {AO, 3, "maxDistance", TYPE_WORLD, false, 100.0f, ParamRange{0.0001, 10000000}, "maxDistance"},
    {AO, 5, "rayDirectionality", TYPE_FLOAT, false, 0.0f, ParamRange{0, 1}, "rayDirectionality"},
    {AO, 4, "colorSpread", TYPE_FLOAT, false, 0.0f, ParamRange{-1, 1}, "colorSpread"},
    {AO, 6, "invert", TYPE_BOOL, false, false, {}, "invert"},
    {AO, 19, "directionOffsets", TYPE_POINT3, false, Point3(0, 0, 0), ParamRange{-10, 10}, "directionOffsets"},
    {AO, 10, "texmapOccluded", TYPE_TEXMAP, false, {}, {}, "texmapOccluded"},
    {AO, 11, "texmapUnoccluded", TYPE_TEXMAP, false, {}, {}, "texmapUnoccluded"},
    {AO, 12, "texmapDistance", TYPE_TEXMAP, false, {}, {}, "texmapMaxDistance"},
    {AO, 16, "texmapOccludedOn", TYPE_BOOL, false, true, {}, nullptr},
    {AO, 17, "texmapUnoccludedOn", TYPE_BOOL, false, true, {}, nullptr},
    {AO, 18, "texmapDistanceOn", TYPE_BOOL, false, true, {}, nullptr},
    {AO, 13, "excludeMode", TYPE_INT, false, 0, ParamRange{0, 3}, "excludesMode"},
    {AO, 14, "excludeList", TabOf(TYPE_INODE), false, {}, {}, "excludeList", 0, true},
    {AO, 15, "includeMod", TYPE_BOOL, false, false, {}, "excludeIncludeMode"},
    // Data.
    {DATA, 100, "mode", TYPE_INT, true, 9, ParamRange{0, 5}, "mode"},
    // Wire.
    {WIRE, 1, "baseColor", TYPE_RGBA, false, Color(1, 1, 1), {}, "baseColor"},
    {WIRE, 2, "edgeColor", TYPE_RGBA, false, Color(0.5f, 0.5f, 0.5f), {}, "edgeColor"},
    {WIRE, 3, "vertexColor", TYPE_RGBA, false, Color(0, 0, 0), {}, "vertexColor"},
    {WIRE, 4, "widthMode", TYPE_INT, false, 1, ParamRange{0, 1}, "widthMode"},
    {WIRE, 5, "allEdges", TYPE_BOOL, false, true, {}, "allEdges"},
    {WIRE, 11, "edgesOn", TYPE_BOOL, false, true, {}, "edgesOn"},
    {WIRE, 6, "verticesOn", TYPE_BOOL, false, false, {}, "verticesOn"},
    {WIRE, 7, "edgeWidthPixels", TYPE_FLOAT, false, 0.3f, ParamRange{0, 99}, "edgesWidthPixels"},
    {WIRE, 8, "edgeWidthWorld", TYPE_WORLD, false, 1.0f, ParamRange{0, kInf}, "edgesWidthWorldUnits"},
    {WIRE, 9, "vertexWidthPixels", TYPE_FLOAT, false, 0.3f, ParamRange{0, 99}, "vertexWidthPixels"},
    {WIRE, 10, "vertexWidthWorld", TYPE_WORLD, false, 1.0f, ParamRange{0, kInf}, "vertexWidthWorldUnits"},
    {WIRE, 12, "baseMap", TYPE_TEXMAP, false, {}, {}, "baseTexmap"},
    {WIRE, 13, "baseMapOn", TYPE_BOOL, false, true, {}, "baseMapOn"},
    // Mix.
    {MIX, 200, "mixOperation", TYPE_INT, true, 0, ParamRange{0, 8}, "mixOperation"},
    {MIX, 201, "mixAmount", TYPE_FLOAT, true, 1.0f, ParamRange{0, 1}, "mixAmount"},
    {MIX, 202, "multiplierTop", TYPE_FLOAT, true, 1.0f, ParamRange{-100000, 100000}, "topLayerMultiplier"},
    {MIX, 203, "scaleBottom", TYPE_FLOAT, true, 1.0f, ParamRange{-100000, 100000}, "baseLayerMultiplier"},
    {MIX, 204, "offsetTop", TYPE_FLOAT, true, 0.0f, ParamRange{-10, 10}, "topLayerContrast"},
    {MIX, 205, "offfsetBottom", TYPE_FLOAT, true, 0.0f, ParamRange{-100000, 100000}, "baseLayerContrast"},
    {MIX, 206, "texmapTop", TYPE_TEXMAP, false, {}, {}, "topLayerTexmap"},
    {MIX, 207, "texmapBottom", TYPE_TEXMAP, false, {}, {}, "baseLayerTexmap"},
    {MIX, 210, "texmapMix", TYPE_TEXMAP, false, {}, {}, "mixAmountTexmap"},
    {MIX, 208, "colorTop", TYPE_RGBA, true, Color(1, 1, 1), {}, "topLayercolor"},
    {MIX, 209, "colorBottom", TYPE_RGBA, true, Color(0, 0, 0), {}, "baseLayerColor"},
    {MIX, 211, "texmapMixOn", TYPE_BOOL, true, true, {}, "texmapMixOn"},
    {MIX, 212, "texmapTopOn", TYPE_BOOL, true, true, {}, "texmapTopOn"},
    {MIX, 213, "texmapBottomOn", TYPE_BOOL, true, true, {}, "texmapBottomOn"},
    // Colour.
    {COLOR, 50, "method", TYPE_INT, true, 0, ParamRange{0, 2}, nullptr},
    {COLOR, 52, "color", TYPE_RGBA, true, Color(1, 1, 1), {}, "Solid color:"},
    {COLOR, 58, "colorHdr", TYPE_POINT3, true, Point3(1, 1, 1), ParamRange{-kInf, kInf}, "Solid HDR color:"},
    {COLOR, 51, "temperature", TYPE_FLOAT, true, 6500.0f, ParamRange{1000, 50000}, "Kelvin temp.:"},
    {COLOR, 59, "hexColor", TYPE_STRING, false, "#FFFFFF", {}, "Hex color:"},
    {COLOR, 60, "inputIsLinear", TYPE_BOOL, false, true, {}, "Input values are in linear color space"},
    {COLOR, 56, "alpha", TYPE_FLOAT, true, 1.0f, ParamRange{0, 1}, "Alpha:"},
    {COLOR, 57, "multiplier", TYPE_FLOAT, true, 1.0f, ParamRange{0, 9999}, "Output multiplier:"},
    // Output.
    {OUTPUT, 101, "affectedByColorMapping", TYPE_BOOL, true, false, {}, nullptr},
    {OUTPUT, 100, "inputTexmap", TYPE_TEXMAP, false, {}, {}, nullptr},
    // Front/back.
    {FRONT_BACK, 104, "frontColor", TYPE_RGBA, true, Color(0.7f, 0.3f, 0.3f), {}, "frontFaceSideColor"},
    {FRONT_BACK, 105, "backColor", TYPE_RGBA, true, Color(0.3f, 0.7f, 0.3f), {}, "backFaceSideColor"},
    {FRONT_BACK, 100, "frontTexmapOn", TYPE_BOOL, true, true, {}, "frontFaceSideTexmapOn"},
    {FRONT_BACK, 101, "backTexmapOn", TYPE_BOOL, true, true, {}, "backFacdeSideTexmapOn"},
    {FRONT_BACK, 102, "frontTexmap", TYPE_TEXMAP, false, {}, {}, "frontFaceSideTexmap"},
    {FRONT_BACK, 103, "backTexmap", TYPE_TEXMAP, false, {}, {}, "backFaceSideTexmap"},
    // Normal.
    {NORMAL, 500, "normalMap", TYPE_TEXMAP, false, {}, {}, "Input image:"},
    {NORMAL, 501, "multiplier", TYPE_FLOAT, true, 1.0f, ParamRange{-999, 999}, "Strength mult:"},
    {NORMAL, 502, "addGamma", TYPE_BOOL, true, false, {}, "Add gamma to input"},
    {NORMAL, 503, "flipRed", TYPE_BOOL, true, false, {}, "Flip red (X)"},
    {NORMAL, 504, "flipGreen", TYPE_BOOL, true, false, {}, "Flip green (Y)"},
    {NORMAL, 505, "swapRedGreen", TYPE_BOOL, true, false, {}, "Swap red and green"},
    // Ray switch.
    {RAY_SWITCH, 100, "giColor", TYPE_RGBA, true, Color(0, 0, 0), {}, "Global illumination:"},
    {RAY_SWITCH, 101, "reflectColor", TYPE_RGBA, true, Color(0, 0, 0), {}, "Reflect:"},
    {RAY_SWITCH, 102, "refractColor", TYPE_RGBA, true, Color(0, 0, 0), {}, "Refract:"},
    {RAY_SWITCH, 103, "directColor", TYPE_RGBA, true, Color(0, 0, 0), {}, "Direct visibility:"},
    {RAY_SWITCH, 110, "giTexmap", TYPE_TEXMAP, false, {}, {}, "Global illumination:"},
    {RAY_SWITCH, 111, "reflectTexmap", TYPE_TEXMAP, false, {}, {}, "Reflect:"},
    {RAY_SWITCH, 112, "refractTexmap", TYPE_TEXMAP, false, {}, {}, "Refract:"},
    {RAY_SWITCH, 113, "directTexmap", TYPE_TEXMAP, false, {}, {}, "Direct visibility:"},
    // Multi-map.
    {MULTI_MAP, 700, "mode", TYPE_INT, true, 3, ParamRange{0, 5}, "mode"},
    {MULTI_MAP, 701, "items", TYPE_INT, true, 6, ParamRange{2, 15}, "numberOfItems"},
    {MULTI_MAP, 702, "texmaps", TabOf(TYPE_TEXMAP), false, {}, {}, "Texmaps", 15},
    {MULTI_MAP, 703, "colors", TabOf(TYPE_RGBA), true, Color(0, 0, 0), {}, "Colors", 15},
    {MULTI_MAP, 704, "mixAmount", TYPE_PCNT_FRAC, true, 0.0f, ParamRange{0, 1}, "mixAmount"},
    // Colour mapper; the markers' block default is checked with Reset below.
    {COLOR_MAPPER, 111, "inputMap", TYPE_TEXMAP, false, {}, {}, "inputMap"},
    {COLOR_MAPPER, 10, "interpolationType", TYPE_INT, true, 1, {}, nullptr},
    {COLOR_MAPPER, 20, "points", TabOf(TYPE_POINT4), true, Point4(0, 0, 0, 0), {}, nullptr, 2, true},
};
// clang-format on

// Whether a stored value equals the expected default, compared as its type stores it.
bool SameValue(int type, const PB2Value& a, const PB2Value& b) {
    // The checks run in order and the first match decides. Any type that is not float, int,
    // point3, point4 or string falls through to the reference member r, which is what texmap and
    // node rows are compared on. Floats use exact ==, so a default such as 0.3f must match bit for
    // bit.
    if (IsFloatType(type)) return a.f == b.f;
    if (IsIntType(type)) return a.i == b.i;
    if (IsPoint3Type(type)) return a.p == b.p;
    if (IsPoint4Type(type)) return a.p4 == b.p4;
    if (IsStringType(type)) return a.s == b.s;
    return a.r == b.r;
}

// Looks up each row's id in its map's block and compares the name, type, animatability,
// visibility, default, range, label text, table shape and dimension against the row.
TEST(DatamodelMaps, ParametersMatchTheTables) {
    // Collects (map, id) pairs so the second loop can find definitions that no row mentions.
    std::set<std::pair<unsigned, ParamID>> listed;
    for (const ParamRow& row : kParams) {
        SCOPED_TRACE(ClassName(row.index) + " " + row.name);
        listed.insert({row.index, row.id});
        const ParamDef* d = Desc(row.index)->GetParamDef(row.id);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->name, row.name);
        EXPECT_EQ(d->type, row.type);
        EXPECT_EQ(d->IsAnimatable(), row.animatable);
        EXPECT_EQ(d->flags & (P_OBSOLETE | P_INVISIBLE), 0);
        EXPECT_TRUE(SameValue(row.type, d->def, row.def));
        // Asserted rather than expected so that the dereferences of range below only run when both
        // sides have one.
        ASSERT_EQ(d->range.has_value(), row.range.has_value());
        if (row.range) {
            EXPECT_EQ(d->range->low, row.range->low);
            EXPECT_EQ(d->range->high, row.range->high);
        }
        // A definition with local name id 0 counts as having no label, so it must pair with a
        // nullptr label in the row.
        EXPECT_EQ(d->localName ? Text(d->localName) : "", row.label ? row.label : "");
        // Tables also carry their created size and whether they can grow and shrink. For example,
        // excludeList is variable with 0 entries, and the multi-map texmaps table is fixed at 15.
        if (IsTab(row.type)) {
            EXPECT_EQ((d->flags & P_VARIABLE_SIZE) != 0, row.variable);
            EXPECT_EQ(d->tableSize, row.entries);
        }
        // The dimension follows from the type alone: TYPE_PCNT_FRAC needs DIM_PERCENT, TYPE_WORLD
        // needs DIM_WORLD and every other type DIM_NONE. So the multi-map mixAmount is a
        // percentage and AO maxDistance is in world units.
        EXPECT_EQ(d->dim, row.type == TYPE_PCNT_FRAC ? DIM_PERCENT : row.type == TYPE_WORLD ? DIM_WORLD : DIM_NONE);
    }
    // Nothing declared beyond the tables.
    for (unsigned index : kMaps) {
        // This is the reverse direction: every id the block declares must appear among the rows,
        // so adding a parameter without a row fails here.
        ParamBlockDesc2* d = Desc(index);
        for (int i = 0; i < d->Count(); ++i)
            EXPECT_TRUE(listed.count({index, d->IndextoID(i)})) << ClassName(index) << " " << d->IndextoID(i);
    }
}

// Creates a separate object for each row and reads the stored value back, which checks the
// constructed block and not only the descriptor.
TEST(DatamodelMaps, NewObjectsHoldTheDefaults) {
    for (const ParamRow& row : kParams) {
        // The colour mapper's points table starts with two distinct end markers rather than copies
        // of the row default, so ColorMapperStartsAndResetsWithTheEndMarkers checks it instead.
        if (row.index == COLOR_MAPPER && row.id == ColorMapperTex::PB_POINTS) continue;
        SCOPED_TRACE(ClassName(row.index) + " " + row.name);
        RefHolder holder(Create(row.index));
        IParamBlock2* pb = holder.Get()->GetParamBlock(0);
        ASSERT_NE(pb, nullptr);
        // A table must hold its declared number of entries, each equal to the default. The
        // multi-map colors table gives 15 black entries. excludeList gives 0, so only the count is
        // checked.
        const int entries = IsTab(row.type) ? row.entries : 1;
        ASSERT_EQ(pb->Count(row.id), entries);
        // Reads entry k at time 0 in its raw stored form, so SameValue picks the union member by
        // type as before.
        for (int k = 0; k < entries; ++k) EXPECT_TRUE(SameValue(row.type, pb->GetRawValue(row.id, 0, k), row.def)) << k;
    }
}

// A parameter's expected tooltip text, compared through Text against the definition's tooltip
// string id.
struct TooltipRow {
    unsigned index;
    ParamID id;
    const char* text;
};

// The tooltips the tables quote word for word.
// clang-format off
const TooltipRow kTooltips[] = {
    {COLOR, 59, "Web hex color input (in form of #rrggbb). Leading pound character is optional"},
    {COLOR, 57, "Multiplies the result by a constant number."},
    {OUTPUT, 101, "When this checkbox is disabled, any post-production color mapping is removed from this texture."},
    {NORMAL, 502, "When enabled, adds sRGB gamma back to the linear input image."},
    {MULTI_MAP, 704,
     "Non-zero values enable random tinting of the colors. When enabled, the output color is randomly mixed with the "
     "average color computed from all input slots."},
};
// clang-format on

TEST(DatamodelMaps, QuotedTooltips) {
    for (const TooltipRow& row : kTooltips) {
        SCOPED_TRACE(ClassName(row.index));
        // A tooltip id without a resource shows up as "<missing>", so an absent string fails as a
        // text mismatch.
        EXPECT_EQ(Text(Desc(row.index)->GetParamDef(row.id)->tooltip), row.text);
    }
}

// A drop-down or radio parameter with its labels and the integer each one stores, in the order
// shown to the user.
struct ListRow {
    unsigned index;
    ParamID id;
    ControlType2 kind;
    std::vector<std::pair<const char*, int>> items;  // display order
};

// clang-format off
const ListRow kLists[] = {
    {DATA, 100, TYPE_INT_COMBOBOX,
     {{"[DEBUG] Primitive type", 0}, {"[DEBUG] Material type", 1}, {"[DEBUG] BSDF type", 2}, {"[DEBUG] DUVW", 6},
      {"[DEBUG] Abs(DUVW)", 7}, {"[DEBUG] Pixel:world ratio", 8}, {"Wire color", 9}, {"World position", 10},
      {"Shading normal", 11}, {"Geometry normal", 12}, {"Dot product shading", 13}, {"Z-depth", 14},
      {"Backside hit", 15}, {"Instance ID", 5}, {"Material ID", 3}, {"Primitive ID", 4}}},
    {MIX, 200, TYPE_INT_COMBOBOX,
     {{"Add", 0}, {"Subtract", 1}, {"Multiply", 2}, {"Divide", 3}, {"Minimum", 4}, {"Maximum", 5}, {"Mix", 6},
      {"Gamma", 7}, {"Difference", 8}, {"Screen", 9}, {"Overlay", 10}, {"Color dodge", 11}, {"Color burn", 12},
      {"Linear burn", 13}}},
    {MULTI_MAP, 700, TYPE_INT_COMBOBOX,
     {{"Primitive", 0}, {"Material", 1}, {"Instance", 2}, {"Material ID", 3}, {"Material GBuffer ID", 4},
      {"Object GBuffer ID", 5}}},
    {COLOR_MAPPER, 10, TYPE_INT_COMBOBOX, {{"Nearest neighbour", 0}, {"Linear", 1}}},
    {AO, 13, TYPE_RADIO,
     {{"No excludes", 0}, {"Use exclude list:", 1}, {"Only the same object occludes", 2},
      {"Only other objects occlude", 3}}},
    {COLOR, 50, TYPE_RADIO, {{"Solid color:", 0}, {"Solid HDR color:", 1}, {"Kelvin temp.:", 2}, {"Hex color:", 3}}},
};
// clang-format on

TEST(DatamodelMaps, ListsStoreTheirValuesInDisplayOrder) {
    // Checks the control kind, then each label and stored value position by position. The stored
    // value need not equal the position: in the data list, "Instance ID" is the fourteenth entry
    // but stores 5. The final loop accepts values past the declared range, such as 9 to 15 for
    // data mode (range 0 to 5), 9 to 13 for mix, or 3 for the colour method.
    for (const ListRow& row : kLists) {
        const ParamDef* d = Desc(row.index)->GetParamDef(row.id);
        SCOPED_TRACE(ClassName(row.index) + " " + d->name);
        EXPECT_EQ(d->ui.kind, row.kind);
        // Asserted so the indexed loop below never runs past the end of the definition's items.
        ASSERT_EQ(d->ui.items.size(), row.items.size());
        for (size_t i = 0; i < row.items.size(); ++i) {
            EXPECT_EQ(Text(d->ui.items[i].labelId), row.items[i].first) << i;
            EXPECT_EQ(d->ui.items[i].value, row.items[i].second) << i;
        }
        // Values the list writes beyond a narrower declared range stay acceptable.
        for (const auto& item : row.items) EXPECT_TRUE(d->IsControlValue(item.second)) << item.first;
    }
}

// The exact ordered list of dialog control ids bound to one parameter.
struct ControlRow {
    unsigned index;
    ParamID id;
    std::vector<int> controls;
};

// The control ids the rollouts are known by.
// clang-format off
const ControlRow kControls[] = {
    {COLOR_MAPPER, 111, {1083}},
    {COLOR_MAPPER, 10, {1080}},
    {COLOR, 50, {1389, 1390, 1388, 1699}},
    {COLOR, 52, {1378}},
    {COLOR, 51, {1385, 1386}},
    {COLOR, 59, {1013}},
    {COLOR, 60, {1012}},
    {OUTPUT, 101, {1238}},
    {OUTPUT, 100, {1239}},
    {NORMAL, 500, {1077}},
    {NORMAL, 501, {1075, 1076}},
    {NORMAL, 502, {10537}},
    {NORMAL, 503, {16546}},
    {NORMAL, 504, {16275}},
    {NORMAL, 505, {16276}},
    {MULTI_MAP, 700, {10541}},
    {MULTI_MAP, 701, {10543, 10545}},
    {MULTI_MAP, 704, {16547, 16549}},
};
// clang-format on

TEST(DatamodelMaps, NamedControlIds) {
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(ClassName(row.index) + " " + std::to_string(row.id));
        // Compares whole vectors, so count and order both matter. A spinner lists two ids, as with
        // 1075 and 1076 for the normal map's multiplier.
        EXPECT_EQ(Desc(row.index)->GetParamDef(row.id)->ui.ctrlIds, row.controls);
    }
    // One control per table entry.
    for (ParamID id : {MultiMapTex::PB_TEXMAPS, MultiMapTex::PB_COLORS})
        EXPECT_EQ(Desc(MULTI_MAP)->GetParamDef(id)->ui.ctrlIds.size(), 15u);
}

// Every text a block refers to exists, in its class's own thousand, and every
// control of a parameter is in the rollout's dialog template.
TEST(DatamodelMaps, ResourcesAreComplete) {
    // For each map, gathers every string id the block uses and every control a parameter binds,
    // then checks them against the resources.
    for (unsigned index : kMaps) {
        SCOPED_TRACE(ClassName(index));
        ParamBlockDesc2* d = Desc(index);
        // The map's own range of ids. COLOR_MAPPER = 25 gives 26000 to 26999.
        const int low = static_cast<int>(index + 1) * 1000;
        // The block's local name and its single rollout's title lead the list of ids to check.
        std::vector<int> ids{d->LocalName(), d->Rollouts()[0].titleId};
        const DialogResource* dlg = findDialogResource(d->Rollouts()[0].dialogId);
        ASSERT_NE(dlg, nullptr);
        std::set<int> dialogControls;
        // The control ids present in the rollout's dialog template, used to look up each
        // parameter's controls.
        for (const ControlResource& c : dlg->controls) dialogControls.insert(c.id);
        for (int i = 0; i < d->Count(); ++i) {
            const ParamDef& p = d->GetParamDefByIndex(i);
            // An id of 0 means none is declared, so it is left out and not tested as a string.
            for (int id : {p.localName, p.tooltip})
                if (id) ids.push_back(id);
            for (const ParamUiItem& it : p.ui.items) ids.push_back(it.labelId);
            // A spinner's ids come in pairs; the template lists the edit field.
            const size_t step = p.ui.kind == TYPE_SPINNER ? 2 : 1;
            // With a step of 2, a spinner pair such as {1075, 1076} only checks 1075 against the
            // template.
            for (size_t c = 0; c < p.ui.ctrlIds.size(); c += step)
                EXPECT_TRUE(dialogControls.count(p.ui.ctrlIds[c])) << p.name << " control " << p.ui.ctrlIds[c];
            // Every parameter must sit on rollout map 0, the block's only rollout.
            EXPECT_EQ(p.map, 0) << p.name;
        }
        // Each collected id must name an existing string and fall inside the map's thousand.
        for (int id : ids) {
            EXPECT_NE(findResourceString(id), nullptr) << id;
            EXPECT_GE(id, low);
            EXPECT_LT(id, low + 1000);
        }
    }
}

// One sub-map slot: its shown name, the texmap parameter behind it and its on/off switch. An
// enable of 0 means the slot has no switch.
struct Slot {
    const char* name;
    ParamID texmap;
    ParamID enable;
};

// An empty slot list means the map must report no sub-maps at all, as for the colour and data
// maps.
struct SlotRow {
    unsigned index;
    std::vector<Slot> slots;
};

// clang-format off
const SlotRow kSlots[] = {
    {AO, {{"Occluded color", 10, 16}, {"Unoccluded color", 11, 17}, {"AO Distance", 12, 18}}},
    {MIX, {{"Top", 206, 212}, {"Bottom", 207, 213}, {"Mix", 210, 211}}},
    {RAY_SWITCH,
     {{"Global illumination", 110, 0}, {"Reflect override", 111, 0}, {"Refract override", 112, 0},
      {"Direct override", 113, 0}}},
    {FRONT_BACK, {{"Front face side", 102, 100}, {"Back face side", 103, 101}}},
    {WIRE, {{"Base", 12, 13}}},
    {NORMAL, {{"Input image", 500, 0}}},
    {OUTPUT, {{"Input", 100, 0}}},
    {COLOR_MAPPER, {{"Input", 111, 0}}},
    {COLOR, {}},
    {DATA, {}},
};
// clang-format on

TEST(DatamodelMaps, SlotTables) {
    // For each slot, checks its name and parameter, then sets a new map into it and checks where
    // the map lands and how the slot's on state follows its switch.
    for (const SlotRow& row : kSlots) {
        SCOPED_TRACE(ClassName(row.index));
        RefHolder holder(Create(row.index));
        auto* tex = static_cast<Texmap*>(holder.Get());
        IParamBlock2* pb = tex->GetParamBlock(0);
        // Asserted so the slot index loops below never address a slot the map does not report.
        ASSERT_EQ(tex->NumSubTexmaps(), static_cast<int>(row.slots.size()));
        for (int i = 0; i < static_cast<int>(row.slots.size()); ++i) {
            const Slot& s = row.slots[i];
            SCOPED_TRACE(s.name);
            EXPECT_EQ(ToUtf8(tex->GetSubTexmapSlotName(i)), s.name);
            const ParamDef* map = pb->GetParamDef(s.texmap);
            ASSERT_NE(map, nullptr);
            EXPECT_EQ(map->type, TYPE_TEXMAP);
            // subTexNo ties the parameter to the slot index, so SetSubTexmap(i) and the parameter
            // must refer to the same place.
            EXPECT_EQ(map->subTexNo, i);
            // Setting the slot lands in its own parameter and nowhere else.
            auto* sub = static_cast<Texmap*>(Create(COLOR));
            tex->SetSubTexmap(i, sub);
            EXPECT_EQ(pb->GetTexmap(s.texmap), sub);
            EXPECT_EQ(tex->GetSubTexmap(i), sub);
            // A newly created slot reads as on, either because its switch defaults to true or
            // because it has no switch.
            EXPECT_TRUE(tex->SubTexmapOn(i));
            if (s.enable) {
                EXPECT_EQ(pb->GetParamDef(s.enable)->type, TYPE_BOOL);
                // Clearing the switch at time 0 must turn the slot off, proving SubTexmapOn reads
                // that parameter.
                pb->SetValue(s.enable, 0, FALSE);
                EXPECT_FALSE(tex->SubTexmapOn(i));
            }
        }
        // Each slot received its own map, so any two equal results would mean two slots share one
        // parameter.
        for (int i = 0; i < static_cast<int>(row.slots.size()); ++i)
            for (int j = 0; j < static_cast<int>(row.slots.size()); ++j)
                if (i != j) {
                    EXPECT_NE(tex->GetSubTexmap(i), tex->GetSubTexmap(j));
                }
    }
}

// The multi-map's slots are the entries of its fixed 15-entry texmaps table rather than separate
// parameters, so it is checked apart from SlotTables.
TEST(DatamodelMaps, MultiMapSubMapsAreTheTexmapEntries) {
    RefHolder holder(Create(MULTI_MAP));
    auto* tex = static_cast<Texmap*>(holder.Get());
    IParamBlock2* pb = tex->GetParamBlock(0);
    // All fifteen, whatever "items" says.
    ASSERT_EQ(pb->GetInt(MultiMapTex::PB_ITEMS), 6);
    ASSERT_EQ(tex->NumSubTexmaps(), 15);
    auto* sub = static_cast<Texmap*>(Create(COLOR));
    // Slot 14 is the last entry, which shows that a slot past the item count still maps to its
    // table entry.
    tex->SetSubTexmap(14, sub);
    EXPECT_EQ(pb->GetTexmap(MultiMapTex::PB_TEXMAPS, 0, 14), sub);
    EXPECT_EQ(tex->GetSubTexmap(14), sub);
    // Setting one entry leaves the other fourteen empty.
    for (int i = 0; i < 14; ++i) EXPECT_EQ(tex->GetSubTexmap(i), nullptr) << i;
    EXPECT_TRUE(tex->SubTexmapOn(14));
    // Slot names count from 1, so slot 0 is "Map 1" and slot 14 is "Map 15".
    EXPECT_EQ(ToUtf8(tex->GetSubTexmapSlotName(0)), "Map 1");
    EXPECT_EQ(ToUtf8(tex->GetSubTexmapSlotName(14)), "Map 15");
    // An index one past the table throws rather than returning a value.
    EXPECT_THROW(tex->GetSubTexmap(15), Exception);

    // A clone holds its own copy of the entry's map.
    RemapDir remap;
    // Cloning goes through a RemapDir, which also clones the entry's map.
    RefHolder copy(remap.CloneRef(tex));
    auto* cloned = static_cast<Texmap*>(copy.Get())->GetSubTexmap(14);
    // The clone's entry 14 is filled but with a different object from the original's sub-map.
    EXPECT_NE(cloned, nullptr);
    EXPECT_NE(cloned, sub);
}

// A new colour mapper must start with exactly two end markers and no animation keys, and Reset
// must bring back that state and the interpolation default after both are changed.
TEST(DatamodelMaps, ColorMapperStartsAndResetsWithTheEndMarkers) {
    RefHolder holder(Create(COLOR_MAPPER));
    auto* tex = static_cast<ColorMapperTex*>(holder.Get());
    IParamBlock2* pb = tex->pblock;
    const ParamID points = ColorMapperTex::PB_POINTS;
    // Asserting the count first means the entry reads that follow only run when both markers
    // exist.
    auto expectEndMarkers = [&] {
        ASSERT_EQ(pb->Count(points), 2);
        EXPECT_EQ(pb->GetPoint4(points, 0, 0), Point4(0, 0, 0, 0));  // black at 0
        EXPECT_EQ(pb->GetPoint4(points, 0, 1), Point4(1, 1, 1, 1));  // white at 1
        EXPECT_EQ(pb->NumKeys(points, 0), 0);
        EXPECT_EQ(pb->NumKeys(points, 1), 0);
    };
    expectEndMarkers();

    // The disturbance is threefold: a third marker is appended, the first entry's value is changed
    // and interpolation is set to 0, which the list labels "Nearest neighbour".
    const PB2Value marker(Point4(1, 0, 0, 0.5f));
    pb->Append(points, 1, &marker);
    pb->SetValue(points, 0, Point4(0.2f, 0.2f, 0.2f, 0.0f), 0);
    pb->SetValue(ColorMapperTex::PB_INTERPOLATION, 0, 0);
    // Reset must restore the table to two entries and clear the changed values, not only the
    // interpolation.
    tex->Reset();
    expectEndMarkers();
    // 1 is "Linear" in the interpolation list, the value a new block holds.
    EXPECT_EQ(pb->GetInt(ColorMapperTex::PB_INTERPOLATION), 1);
}

}  // namespace
}  // namespace Nimbal
