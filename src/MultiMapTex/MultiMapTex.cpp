/*
 * Picks one colour or sub-map per shading point from a list of up to 15 entries, indexed by an
 * identifier that the mode chooses (face, material, instance, material id or G-buffer id), and can
 * blend the pick towards the list's average by a per-identifier random weight. Update caches the
 * mode, count, tint range and entries; the Eval methods read only that cache, so Update must run
 * at a time before shading. The parameter block, its accessor and the dialog procedure keep the
 * rollout's rows and labels in step with "items" and "mode".
 */
#include "MultiMapTex/MultiMapTex.h"

#include <algorithm>
#include <bit>
#include <string>
#include <unordered_set>
#include <vector>

#include "Resources.h"
#include "core-interface/MaxShadeContext.h"

namespace Nimbal {

namespace {
// String ids; the unnumbered ones follow their predecessor, so IDS_NUMBER_OF_ITEMS is 24011, and
// the six mode names run 24030 to 24035 in the combo box's order 0 to 5.
enum : int {
    IDS_MULTIMAPTEX_PB = 24000,
    IDS_MULTIMAPTEX_ROLLOUT_0 = 24001,
    IDS_MODE = 24010,
    IDS_NUMBER_OF_ITEMS,
    IDS_TEXMAPS,
    IDS_COLORS,
    IDS_MIX_AMOUNT,
    IDS_MIX_AMOUNT_TIP,
    IDS_MODE_PRIMITIVE = 24030,
    IDS_MODE_MATERIAL,
    IDS_MODE_INSTANCE,
    IDS_MODE_MATERIAL_ID,
    IDS_MODE_MATERIAL_GBUFFER_ID,
    IDS_MODE_OBJECT_GBUFFER_ID,
};

// Control ids of dialog template 16985. Each of the 15 rows has a label, a
// colour swatch and a map button, numbered from these bases by row.
enum : int {
    IDC_MODE = 10541,
    IDC_ITEMS = 10543,
    IDC_ITEMS_SPIN = 10545,
    IDC_MIX_AMOUNT = 16547,
    IDC_MIX_AMOUNT_SPIN = 16549,
    // Row k uses base + k for k in 0..14, so the three bases, 20 apart, never overlap: labels
    // 17000–17014, swatches 17020–17034, map buttons 17040–17054.
    IDC_ROW_LABEL_0 = 17000,
    IDC_ROW_COLOR_0 = 17020,
    IDC_ROW_MAP_0 = 17040,
};

// Table entry k of a parameter binds to ids[k], so entry k of "texmaps" or "colors" is on row k.
std::vector<int> rowControls(int base) {
    std::vector<int> ids;
    for (int k = 0; k < MultiMapTex::MAX_ITEMS; ++k) ids.push_back(base + k);
    return ids;
}

// clang-format off
const StringTable strings{
    {IDS_MULTIMAPTEX_PB, "MultiMapTex paramblock2"},
    {IDS_MULTIMAPTEX_ROLLOUT_0, "Nimbal Multi Texmap"},
    {IDS_MODE, "mode"},
    {IDS_NUMBER_OF_ITEMS, "numberOfItems"},
    {IDS_TEXMAPS, "Texmaps"},
    {IDS_COLORS, "Colors"},
    {IDS_MIX_AMOUNT, "mixAmount"},
    {IDS_MIX_AMOUNT_TIP,
     "Non-zero values enable random tinting of the colors. When enabled, the output color is randomly mixed with "
     "the average color computed from all input slots."},
    {IDS_MODE_PRIMITIVE, "Primitive"},
    {IDS_MODE_MATERIAL, "Material"},
    {IDS_MODE_INSTANCE, "Instance"},
    {IDS_MODE_MATERIAL_ID, "Material ID"},
    {IDS_MODE_MATERIAL_GBUFFER_ID, "Material GBuffer ID"},
    {IDS_MODE_OBJECT_GBUFFER_ID, "Object GBuffer ID"},
};
// clang-format on

std::vector<ControlResource> dialogControls() {
    // clang-format off
    std::vector<ControlResource> controls{
        {IDC_MODE, "combo", "mode"},
        {IDC_ITEMS, "spinner", "numberOfItems"},
        {IDC_MIX_AMOUNT, "spinner", "mixAmount"},
    };
    // clang-format on
    // The rows are relabelled by the dialog procedure as the mode changes.
    for (int k = 0; k < MultiMapTex::MAX_ITEMS; ++k) {
        // Empty text: labels get their wording from the dialog procedure on paint.
        controls.push_back({IDC_ROW_LABEL_0 + k, "label", ""});
        controls.push_back({IDC_ROW_COLOR_0 + k, "color", ""});
        controls.push_back({IDC_ROW_MAP_0 + k, "map", ""});
    }
    return controls;
}

// clang-format off
const DialogTable dialogs{
    {16985, "Nimbal Multi Texmap", dialogControls()},
};
// clang-format on

MultiMapTexDlgProc multiMapDlgProc;

// A new mode relabels the rows.
class MultiMapAccessor : public PBAccessor {
public:
    void Set(PB2Value&, ReferenceMaker* owner, ParamID, int, TimeValue) override;
};

MultiMapAccessor multiMapAccessor;

class MultiMapTexCd : public ClassDescCommon {
public:
    MultiMapTexCd()
        : ClassDescCommon(TEXMAP_CAT_COMP, "NimbalMultiMap", TEXMAP_CLASS_ID, Class_ID(0xBABA3487, 0x30782624)) {}
    // With std::nothrow a failed allocation yields null instead of throwing.
    void* Create(BOOL) override { return new (std::nothrow) MultiMapTex(); }
};

MultiMapTexCd multiMapTexCd;

// clang-format off
ParamBlockDesc2 multiMapTexPbDesc(
    BlockDesc{0, "MultiMapTexPb", IDS_MULTIMAPTEX_PB, &multiMapTexCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0,
             {
             RolloutDesc{0, 16985, IDS_MULTIMAPTEX_ROLLOUT_0, 0, &multiMapDlgProc}
             }},
    {
        {.id = MultiMapTex::PB_MODE, .name = "mode", .type = TYPE_INT, .flags = P_ANIMATABLE, .def = 3,
         .range = ParamRange{0, 5},
         .ui = {TYPE_INT_COMBOBOX, {IDC_MODE}, 0.0f,
                {{IDS_MODE_PRIMITIVE, 0}, {IDS_MODE_MATERIAL, 1}, {IDS_MODE_INSTANCE, 2}, {IDS_MODE_MATERIAL_ID, 3},
                 {IDS_MODE_MATERIAL_GBUFFER_ID, 4}, {IDS_MODE_OBJECT_GBUFFER_ID, 5}}},
         .localName = IDS_MODE, .accessor = &multiMapAccessor},
        {.id = MultiMapTex::PB_ITEMS, .name = "items", .type = TYPE_INT, .flags = P_ANIMATABLE, .def = 6,
         .range = ParamRange{2, MultiMapTex::MAX_ITEMS}, .ui = {TYPE_SPINNER, {IDC_ITEMS, IDC_ITEMS_SPIN}, 1.0f},
         .localName = IDS_NUMBER_OF_ITEMS},
        {.id = MultiMapTex::PB_TEXMAPS, .name = "texmaps", .type = TabOf(TYPE_TEXMAP),
         .ui = {TYPE_TEXMAPBUTTON, rowControls(IDC_ROW_MAP_0)}, .localName = IDS_TEXMAPS,
         .tableSize = MultiMapTex::MAX_ITEMS},
        {.id = MultiMapTex::PB_COLORS, .name = "colors", .type = TabOf(TYPE_RGBA), .flags = P_ANIMATABLE,
         .def = Color(0.0f, 0.0f, 0.0f), .ui = {TYPE_COLORSWATCH, rowControls(IDC_ROW_COLOR_0)},
         .localName = IDS_COLORS, .tableSize = MultiMapTex::MAX_ITEMS},
        {.id = MultiMapTex::PB_MIX_AMOUNT, .name = "mixAmount", .type = TYPE_PCNT_FRAC, .flags = P_ANIMATABLE,
         .def = 0.0f, .range = ParamRange{0, 1}, .ui = {TYPE_SPINNER, {IDC_MIX_AMOUNT, IDC_MIX_AMOUNT_SPIN}, 1.0f},
         .localName = IDS_MIX_AMOUNT, .tooltip = IDS_MIX_AMOUNT_TIP, .dim = DIM_PERCENT},
    });
// clang-format on
}  // namespace

// Both accessors hand out the same descriptor object.
ClassDesc2* MultiMapTexTraits::classDesc() { return &multiMapTexCd; }
ClassDescCommon* multiMapTexClassDesc() { return &multiMapTexCd; }

void MultiMapAccessor::Set(PB2Value&, ReferenceMaker* owner, ParamID, int, TimeValue) {
    // Invalidating the block's UI repaints the rollout, and the dialog procedure relabels the rows
    // on that paint when the mode differs.
    if (auto* map = dynamic_cast<MultiMapTex*>(owner); map && map->pblock)
        multiMapTexCd.InvalidateUI(map->pblock->GetDesc());
}

MultiMapTex::MultiMapTex() = default;

Texmap* MultiMapTex::GetSubTexmap(int i) {
    // Indices run over all 15 table entries, not only the first "items".
    if (i < 0 || i >= MAX_ITEMS) NIMBAL_STOP();
    return pblock->GetTexmap(PB_TEXMAPS, 0, i);
}

void MultiMapTex::SetSubTexmap(int i, Texmap* map) {
    if (i < 0 || i >= MAX_ITEMS) NIMBAL_STOP();
    pblock->SetValue(PB_TEXMAPS, 0, static_cast<ReferenceTarget*>(map), i);
    // Repaints the map buttons, so a drop or script assignment shows at once.
    multiMapTexCd.InvalidateUI(pblock->GetDesc());
}

MSTR MultiMapTex::GetSubTexmapSlotName(int i) {
    if (i < 0 || i >= MAX_ITEMS) NIMBAL_STOP();
    // Slot names count from 1: index 0 is "Map 1".
    return FromUtf8(("Map " + std::to_string(i + 1)).c_str());
}

void MultiMapTex::Update(TimeValue t, Interval& valid) {
    IParamBlock2* pb = pblock;
    if (!pb) return;
    mode_ = std::clamp(pb->GetInt(PB_MODE, t), 0, MODE_COUNT - 1);
    count_ = std::clamp(pb->GetInt(PB_ITEMS, t), 2, MAX_ITEMS);
    // Mix amount m maps to a weight range: m = 0.25 gives x = 0.5, range [0, 0.5); m = 0.75 gives
    // x = 1.5, range [0.5, 1); m = 0 gives tintHigh_ 0, which the Eval methods take as no tint.
    const float x = 2.0f * pb->GetFloat(PB_MIX_AMOUNT, t);
    tintLow_ = std::max(x - 1.0f, 0.0f);
    tintHigh_ = std::min(x, 1.0f);
    // Built aside and swapped in at the end, so entries_ changes in one step.
    Stack<Entry> fresh;
    fresh.reserve(count_);
    hasMaps_ = false;
    constantSum_ = Color(0.0f, 0.0f, 0.0f);
    constantMonoSum_ = 0.0f;
    // A map used by several entries is updated once.
    std::unordered_set<Texmap*> updated;
    // Read once, so tables shorter than count_ fall back below.
    const int colors = pb->Count(PB_COLORS), maps = pb->Count(PB_TEXMAPS);
    for (int i = 0; i < count_; ++i) {
        // A damaged scene may hold shorter tables: missing entries are black.
        const Color c = i < colors ? pb->GetColor(PB_COLORS, t, i) : Color(0.0f, 0.0f, 0.0f);
        Texmap* m = i < maps ? pb->GetTexmap(PB_TEXMAPS, t, i) : nullptr;
        // mono is the plain average of the entry's colour, used when it has no map; pad stays 0.
        Entry e{m, c.r, c.g, c.b, 0.0f, (c.r + c.g + c.b) / 3.0f};
        if (m) {
            hasMaps_ = true;
            if (updated.insert(m).second) m->Update(t, valid);
        } else {
            // Only map-less entries are summed here; mapped entries vary per shading point and are
            // added in the Eval methods.
            constantSum_ = constantSum_ + c;
            constantMonoSum_ += e.mono;
        }
        fresh.push(e);
    }
    entries_.swap(fresh);
    // Narrows valid by the block's own animation, after the sub-maps have narrowed it.
    pb->GetValidity(t, valid);
}

// FNV-1a over the value's 8 bytes, lowest byte first.
uint64_t MultiMapTex::fnv1a64(uint64_t value) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (int k = 0; k < 8; ++k) {
        h ^= (value >> (8 * k)) & 0xFF;
        h *= 0x100000001B3ull;
    }
    return h;
}

// Each char is sign-extended before the xor, so a byte of 0x80 or above sets the high 56 bits too;
// a null or empty name returns the seed unchanged.
uint64_t MultiMapTex::materialNameHash(const char* name) {
    uint64_t h = 0xC373755068606C25ull;
    for (const char* p = name; p && *p; ++p) {
        h ^= static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(*p)));
        h *= 0x100000001B3ull;
    }
    return h;
}

// Mixes the two 32-bit halves with a fixed third word through nine subtract/xor/shift rounds; only
// c is used.
float MultiMapTex::randomOf(uint64_t id) {
    uint32_t a = static_cast<uint32_t>(id), b = static_cast<uint32_t>(id >> 32), c = 0x0B123458u;
    a = (a - b - c) ^ (c >> 13);
    b = (b - c - a) ^ (a << 8);
    c = (c - a - b) ^ (b >> 13);
    a = (a - b - c) ^ (c >> 12);
    b = (b - c - a) ^ (a << 16);
    c = (c - a - b) ^ (b >> 5);
    a = (a - b - c) ^ (c >> 3);
    b = (b - c - a) ^ (a << 10);
    c = (c - a - b) ^ (b >> 15);
    // The top 23 bits of c become the mantissa of a float with 1.0's exponent, giving [1, 2);
    // subtracting 1 gives [0, 1).
    return std::bit_cast<float>((c >> 9) | 0x3F800000u) - 1.0f;
}

namespace {

// Sign-extends, so -1 becomes 2^64 - 1 rather than 2^32 - 1.
uint64_t widen(int v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }

// The material name's hash from its wide text: the narrow cache of a shared
// name is not for render threads to fill.
uint64_t nameHash(const String& name) {
    // Same seed, prime and sign extension as materialNameHash, so it gives the same value as that
    // function over the narrowed characters.
    uint64_t h = 0xC373755068606C25ull;
    for (int32_t i = 0; i < name.length(); ++i) {
        h ^= static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(wideToAnsi(name[i]))));
        h *= 0x100000001B3ull;
    }
    return h;
}

}  // namespace

uint64_t MultiMapTex::identifier(ShadeContext& sc) const { return identifierIn(sc, mode_); }

uint64_t MultiMapTex::identifierIn(ShadeContext& sc, int mode) const {
    // The renderer's own context is used only for surface shading; otherwise each mode falls back
    // to the host's ShadeContext values.
    IShadeContext* core = coreOfMaxShadeContext(sc);
    if (core && core->contextKind() != CONTEXT_KIND_SURFACE) core = nullptr;
    switch (mode) {
    case MODE_PRIMITIVE:
        return widen(sc.FaceNumber());
    case MODE_MATERIAL:
        if (core) {
            const CoreMaterial* m = core->currentMaterial();
            // A material without a core record hashes nothing and uses the host material id.
            return m ? nameHash(m->name) : widen(sc.mtlNum);
        }
        return widen(sc.mtlNum);
    case MODE_INSTANCE:
        if (core) {
            if (const CoreInstance* inst = core->currentInstance()) return fnv1a64(inst->instanceValue());
        }
        // Node ids are passed through fnv1a64 like instance values, so nearby ids land on
        // scattered entries.
        return fnv1a64(widen(sc.NodeID()));
    case MODE_MATERIAL_ID:
        return widen(sc.mtlNum);
    case MODE_MATERIAL_GBUFFER_ID:
        if (core) {
            if (const CoreMaterial* m = core->currentMaterial()) return m->gbufferId;
        }
        return widen(sc.mtlNum);
    case MODE_OBJECT_GBUFFER_ID:
        if (core) {
            if (const CoreObject* o = core->currentObject()) return o->gbufferId;
        }
        // Without an object record this mode falls back to the face number, not the material id.
        return widen(sc.FaceNumber());
    // Update clamps mode_ into the list, so identifier only reaches this branch if it is called
    // before Update has run.
    default:
        NIMBAL_STOP();
    }
}

AColor MultiMapTex::EvalColor(ShadeContext& sc) {
    if (entries_.isEmpty()) return AColor(0.0f, 0.0f, 0.0f, 1.0f);
    const uint64_t id = identifier(sc);
    // Identifier modulo entry count: material id 7 with 6 entries picks entry 1.
    const int index = static_cast<int>(id % static_cast<uint64_t>(entries_.size()));
    const Entry& e = entries_[index];
    Color chosen(e.r, e.g, e.b);
    if (e.map) chosen = Color(e.map->EvalColor(sc));
    // Below this the tint is treated as off and no other entry is evaluated.
    if (tintHigh_ <= 0.000001f) return AColor(chosen, 1.0f);
    Color sum = constantSum_;
    for (int i = 0; i < entries_.size(); ++i) {
        if (!entries_[i].map) continue;
        // The chosen map's result is reused rather than evaluated twice.
        sum = sum + (i == index ? chosen : Color(entries_[i].map->EvalColor(sc)));
    }
    // Divides by all entries, mapped or not.
    const Color average = sum * (1.0f / static_cast<float>(entries_.size()));
    const float r = randomOf(id);
    // w lies between tintLow_ and tintHigh_, set per identifier, so every point sharing an
    // identifier gets the same tint.
    const float w = (1.0f - r) * tintLow_ + r * tintHigh_;
    return AColor(average * w + chosen * (1.0f - w), 1.0f);
}

float MultiMapTex::EvalMono(ShadeContext& sc) {
    if (entries_.isEmpty()) return 0.0f;
    const uint64_t id = identifier(sc);
    const int index = static_cast<int>(id % static_cast<uint64_t>(entries_.size()));
    const Entry& e = entries_[index];
    // Same choice and blend as EvalColor, using cached mono values for map-less entries.
    const float chosen = e.map ? e.map->EvalMono(sc) : e.mono;
    if (tintHigh_ <= 0.000001f) return chosen;
    float sum = constantMonoSum_;
    for (int i = 0; i < entries_.size(); ++i) {
        if (!entries_[i].map) continue;
        sum += i == index ? chosen : entries_[i].map->EvalMono(sc);
    }
    const float average = sum / static_cast<float>(entries_.size());
    const float r = randomOf(id);
    const float w = (1.0f - r) * tintLow_ + r * tintHigh_;
    return average * w + chosen * (1.0f - w);
}

Point3 MultiMapTex::EvalNormalPerturb(ShadeContext& sc) {
    if (entries_.isEmpty()) return Point3(0.0f, 0.0f, 0.0f);
    const uint64_t id = identifier(sc);
    // No tint here; a colour entry gives no perturbation.
    const Entry& e = entries_[static_cast<int>(id % static_cast<uint64_t>(entries_.size()))];
    return e.map ? e.map->EvalNormalPerturb(sc) : Point3(0.0f, 0.0f, 0.0f);
}

BITMAPINFO* MultiMapTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono, int forceW,
                                         int forceH) {
    // Scans all 15 slots, including those at or past "items", and returns the first map found.
    for (int i = 0; i < NumSubTexmaps(); ++i)
        if (Texmap* m = GetSubTexmap(i)) return m->GetVPDisplayDIB(t, thmaker, valid, mono, forceW, forceH);
    return nullptr;
}

INT_PTR MultiMapTexDlgProc::DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG || msg == WM_DESTROY) {
        // Forgets what was shown, so the next paint sets every row's visibility and label again.
        shownItems_ = shownMode_ = -1;
        // The rows' labels come from the template, beside the parameters' controls.
        if (msg == WM_INITDIALOG && hWnd)
            if (const DialogResource* dialog = findDialogResource(16985))
                for (const ControlResource& c : dialog->controls)
                    if (!GetDlgItem(hWnd, c.id)) hWnd->AddChild(c.id, FromUtf8(c.text));
        return TRUE;
    }
    // Only paint messages update the rows, and only when the block exists.
    if (msg != WM_PAINT || !map || !map->GetParamBlock()) return FALSE;
    IParamBlock2* pb = map->GetParamBlock();
    const int items = pb->GetInt(MultiMapTex::PB_ITEMS, t);
    const int mode = pb->GetInt(MultiMapTex::PB_MODE, t);
    if (items != shownItems_) {
        shownItems_ = items;
        for (int k = 0; k < MultiMapTex::MAX_ITEMS; ++k) {
            const int show = k < items ? SW_SHOW : SW_HIDE;
            // Each row's label, swatch and map button are shown or hidden together.
            for (int base : {IDC_ROW_LABEL_0, IDC_ROW_COLOR_0, IDC_ROW_MAP_0})
                ShowWindow(GetDlgItem(hWnd, base + k), show);
        }
    }
    if (mode != shownMode_) {
        shownMode_ = mode;
        // Material ids count from 1 in the host; the other identifiers from 0.
        const int first = mode == MultiMapTex::MODE_MATERIAL_ID ? 1 : 0;
        for (int k = 0; k < MultiMapTex::MAX_ITEMS; ++k)
            SetDlgItemText(hWnd, IDC_ROW_LABEL_0 + k, FromUtf8("Color/Map " + std::to_string(k + first)).c_str());
    }
    return FALSE;
}

}  // namespace Nimbal
