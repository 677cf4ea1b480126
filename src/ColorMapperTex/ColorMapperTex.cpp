/*
 * A colour-mapping texmap. It averages its input map's colour into a value in [0, 1] and looks
 * that value up on a gradient of markers. Markers live in the parameter table as Point4 entries
 * (r, g, b, position). Update copies them into markers_, sorted by position, and swaps them in
 * under lock_, which the gradient control also holds while reading. The marker edit methods write
 * only the table, so a caller must run Update before markers_ reflects the change. The viewport
 * shows the input map's own image.
 */
#include "ColorMapperTex/ColorMapperTex.h"

#include <algorithm>
#include <cmath>

#include "ColorMapperTex/ColorMapperDlgProc.h"
#include "Resources.h"

namespace Nimbal {

namespace {
// String ids for the block, the rollout, the input slot and the two interpolation choices.
enum : int {
    IDS_COLORMAPPERTEX_PB = 26000,
    IDS_COLORMAPPERTEX_ROLLOUT_0 = 26001,
    IDS_INPUT_MAP = 26010,
    IDS_NEAREST_NEIGHBOUR,
    IDS_LINEAR,
};

// Control ids of dialog template 1478.
enum : int {
    IDC_INTERPOLATION = 1080,
    IDC_INPUT_MAP = 1083,
};

// clang-format off
const StringTable strings{
    {IDS_COLORMAPPERTEX_PB, "Color mapper paramblock"},
    {IDS_COLORMAPPERTEX_ROLLOUT_0, "Nimbal Color Mapper"},
    {IDS_INPUT_MAP, "inputMap"},
    {IDS_NEAREST_NEIGHBOUR, "Nearest neighbour"},
    {IDS_LINEAR, "Linear"},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1478, "Nimbal Color Mapper",
     {{IDC_INPUT_MAP, "map", "inputMap"},
      {IDC_INTERPOLATION, "combo", ""}}},
};
// clang-format on

class ColorMapperTexCd : public ClassDescCommon {
public:
    ColorMapperTexCd()
        : ClassDescCommon(TEXMAP_CAT_COLMOD, "NimbalColorMapper", TEXMAP_CLASS_ID, Class_ID(0x768EC55B, 0xE1A705DE)) {}
    // The nothrow form hands the host null on allocation failure instead of throwing.
    void* Create(BOOL) override { return new (std::nothrow) ColorMapperTex(); }
};

// The only descriptor instance, shared by the accessors and the block descriptor below.
ColorMapperTexCd colorMapperTexCd;

// clang-format off
ParamBlockDesc2 colorMapperTexPbDesc(
    BlockDesc{0, "NimbalColorMapperPb", IDS_COLORMAPPERTEX_PB, &colorMapperTexCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0,
             {
             RolloutDesc{0, 1478, IDS_COLORMAPPERTEX_ROLLOUT_0, 0, &colorMapperDlgProc()}
             }},
    {
        {.id = ColorMapperTex::PB_INPUT_MAP, .name = "inputMap", .type = TYPE_TEXMAP,
         .ui = {TYPE_TEXMAPBUTTON, {IDC_INPUT_MAP}}, .localName = IDS_INPUT_MAP, .subTexNo = 0},
        {.id = ColorMapperTex::PB_INTERPOLATION, .name = "interpolationType", .type = TYPE_INT, .flags = P_ANIMATABLE,
         .def = 1, .ui = {TYPE_INT_COMBOBOX, {IDC_INTERPOLATION}, 0.0f, {{IDS_NEAREST_NEIGHBOUR, 0}, {IDS_LINEAR, 1}}}},
        // One entry per gradient marker: colour in x, y, z and position in w.
        // The block's two entries are the end markers; Reset gives them their
        // colours and positions. No generated control: the gradient window edits them.
        {.id = ColorMapperTex::PB_POINTS, .name = "points", .type = TabOf(TYPE_POINT4),
         .flags = P_ANIMATABLE | P_VARIABLE_SIZE, .def = Point4(0.0f, 0.0f, 0.0f, 0.0f), .tableSize = 2},
    });
// clang-format on
}  // namespace

ClassDesc2* ColorMapperTexTraits::classDesc() { return &colorMapperTexCd; }
ClassDescCommon* colorMapperTexClassDesc() { return &colorMapperTexCd; }

// The end markers are written before the first Update, so markers_ already holds black at 0 and
// white at 1.
ColorMapperTex::ColorMapperTex() {
    addSubTexmapSlot("Input", PB_INPUT_MAP, 0);
    setEndMarkers();
    Interval valid = FOREVER;
    Update(0, valid);
}

// Frees any viewport texture handle this map still holds.
ColorMapperTex::~ColorMapperTex() { releaseTexHandle(); }

// Order matters: resetParameters returns the table to its defaults, the old viewport handle is
// dropped, then the end markers overwrite entries 0 and 1, and Update rebuilds markers_ from the
// result.
void ColorMapperTex::Reset() {
    resetParameters();
    releaseTexHandle();
    texValid_.SetEmpty();
    setEndMarkers();
    Interval valid = FOREVER;
    Update(0, valid);
}

void ColorMapperTex::setEndMarkers() {
    // The table grows to two entries if it has fewer. Entry 0 becomes black at 0 and entry 1 white
    // at 1, and any further markers are left as they are.
    if (pblock->Count(PB_POINTS) < 2) pblock->SetCount(PB_POINTS, 2);
    pblock->SetValue(PB_POINTS, 0, Point4(0.0f, 0.0f, 0.0f, 0.0f), 0);
    pblock->SetValue(PB_POINTS, 0, Point4(1.0f, 1.0f, 1.0f, 1.0f), 1);
}

namespace {

// A position a damaged scene left unusable sorts as 0; NaN would break the
// ordering the search relies on.
float usablePosition(float p) { return std::isfinite(p) ? p : 0.0f; }

}  // namespace

void ColorMapperTex::Update(TimeValue t, Interval& valid) {
    IParamBlock2* pb = pblock;
    if (!pb) return;
    input_ = pb->GetTexmap(PB_INPUT_MAP, t);
    if (input_) input_->Update(t, valid);
    interpolation_ = pb->GetInt(PB_INTERPOLATION, t);
    // The marker list is built outside the lock and then only swapped in under it, so readers see
    // either the old complete list or the new one. For example, a table with positions 0, 1, 0.5
    // sorts to table indices 0, 2, 1.
    const int count = std::max(pb->Count(PB_POINTS), 0);
    Stack<GradientMarker> fresh;
    fresh.reserve(count);
    for (int i = 0; i < count; ++i) {
        const Point4 p = pb->GetPoint4(PB_POINTS, t, i);
        fresh.push(GradientMarker{p.x, p.y, p.z, 0.0f, usablePosition(p.w), i});
    }
    // Equal positions keep their table order.
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const GradientMarker& a, const GradientMarker& b) { return a.position < b.position; });
    {
        std::lock_guard<std::mutex> hold(lock_);
        markers_.swap(fresh);
    }
    pb->GetValidity(t, valid);
}

// Reads markers_ as the last Update left it and interpolates linearly between the two markers
// around s. For markers black at 0, red at 0.5 and white at 1, s = 0.25 finds red as p and black
// as q, so f = 0.5 and the result is (0.5, 0, 0). upper_bound skips every marker whose position
// equals s, so q->position <= s < p->position and the divisor is never zero.
Color ColorMapperTex::gradientColor(float s) const {
    const int n = markers_.size();
    if (n == 0) return Color(0.0f, 0.0f, 0.0f);
    const GradientMarker* first = markers_.begin();
    const GradientMarker* p =
        std::upper_bound(first, markers_.end(), s, [](float x, const GradientMarker& m) { return x < m.position; });
    if (p == markers_.end()) {
        // At or above the last marker's position, the result is that marker's colour.
        const GradientMarker& last = markers_[n - 1];
        return Color(last.r, last.g, last.b);
    }
    // Below every marker (no marker at 0): the first marker's colour.
    if (p == first) return Color(p->r, p->g, p->b);
    const GradientMarker* q = p - 1;
    const float f = (s - q->position) / (p->position - q->position);
    return Color((1.0f - f) * q->r + f * p->r, (1.0f - f) * q->g + f * p->g, (1.0f - f) * q->b + f * p->b);
}

AColor ColorMapperTex::EvalColor(ShadeContext& sc) {
    // Without an input, the map returns opaque red.
    if (!input_) return AColor(1.0f, 0.0f, 0.0f, 1.0f);
    const AColor in = input_->EvalColor(sc);
    // The input's channels are averaged: (0.2, 0.4, 0.6) gives 0.4.
    float x = (in.r + in.g + in.b) / 3.0f;
    // NaN goes to 0 with the negatives.
    x = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
    return AColor(gradientColor(x), 1.0f);
}

float ColorMapperTex::EvalMono(ShadeContext& sc) {
    const AColor c = EvalColor(sc);
    return (c.r + c.g + c.b) / 3.0f;
}

BITMAPINFO* ColorMapperTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono,
                                            int forceW, int forceH) {
    Update(t, valid);
    // Only the input's image is shown in the viewport, without the gradient applied; with no input
    // there is nothing to show.
    return input_ ? input_->GetVPDisplayDIB(t, thmaker, valid, mono, forceW, forceH) : nullptr;
}

TexHandle* ColorMapperTex::GetActiveTexHandle(TimeValue t, TexHandleMaker& thmaker) {
    // The cached handle is reused as long as t lies within the validity it was built for.
    // Otherwise it is released and rebuilt, and it stays null when no image is available.
    if (texHandle_ && texValid_.InInterval(t)) return texHandle_;
    releaseTexHandle();
    Interval valid = FOREVER;
    BITMAPINFO* dib = GetVPDisplayDIB(t, thmaker, valid, FALSE, 0, 0);
    texValid_ = valid;
    if (dib) texHandle_ = thmaker.CreateHandle(dib);
    return texHandle_;
}

void ColorMapperTex::ActivateTexDisplay(BOOL on) {
    // Switching display on builds nothing; the handle is made on the next GetActiveTexHandle.
    if (!on) releaseTexHandle();
}

void ColorMapperTex::releaseTexHandle() {
    if (texHandle_) texHandle_->DeleteThis();
    texHandle_ = nullptr;
    // An empty interval guarantees the next request rebuilds the handle.
    texValid_.SetEmpty();
}

void ColorMapperTex::copyFrom(const ColorMapperTex& from) {
    interpolation_ = from.interpolation_;
    {
        // scoped_lock takes both mutexes without a fixed order, so two maps copying from each
        // other cannot deadlock.
        std::scoped_lock hold(lock_, from.lock_);
        Stack<GradientMarker> copy(from.markers_);
        markers_.swap(copy);
    }
    input_ = from.input_;
    // The clone's own (remapped) input, not the source's.
    input_ = GetSubTexmap(0);
}

bool ColorMapperTex::addMarker(const Color& c, float position, TimeValue t) {
    std::lock_guard<std::mutex> hold(lock_);
    // The position is made usable and clamped: NaN becomes 0 and 1.3 becomes 1. The new entry goes
    // at the end of the table, and a failed Append returns false. markers_ is left unchanged until
    // the next Update.
    const Point4 entry(c.r, c.g, c.b, std::clamp(usablePosition(position), 0.0f, 1.0f));
    const int before = pblock->Count(PB_POINTS);
    pblock->Append(PB_POINTS, 1);
    if (pblock->Count(PB_POINTS) != before + 1) return false;
    pblock->SetValue(PB_POINTS, t, entry, before);
    return true;
}

bool ColorMapperTex::moveMarker(int tableIndex, float position, TimeValue t) {
    std::lock_guard<std::mutex> hold(lock_);
    // Indices are table indices, which Update records in each GradientMarker. The colour stays and
    // only w changes, clamped like addMarker.
    if (tableIndex < 0 || tableIndex >= pblock->Count(PB_POINTS)) return false;
    Point4 entry = pblock->GetPoint4(PB_POINTS, t, tableIndex);
    entry.w = std::clamp(usablePosition(position), 0.0f, 1.0f);
    pblock->SetValue(PB_POINTS, t, entry, tableIndex);
    return true;
}

bool ColorMapperTex::recolorMarker(int tableIndex, const Color& c, TimeValue t) {
    std::lock_guard<std::mutex> hold(lock_);
    if (tableIndex < 0 || tableIndex >= pblock->Count(PB_POINTS)) return false;
    const Point4 old = pblock->GetPoint4(PB_POINTS, t, tableIndex);
    // The position stays; only the colour changes.
    pblock->SetValue(PB_POINTS, t, Point4(c.r, c.g, c.b, old.w), tableIndex);
    return true;
}

// The time is ignored, and nothing here protects the end markers; the gradient control only passes
// indices from 2 up. Deleting shifts later table indices down by one, so indices from an earlier
// Update are stale until the next one.
bool ColorMapperTex::deleteMarker(int tableIndex, TimeValue) {
    std::lock_guard<std::mutex> hold(lock_);
    if (tableIndex < 0 || tableIndex >= pblock->Count(PB_POINTS)) return false;
    pblock->Delete(PB_POINTS, tableIndex, 1);
    return true;
}

}  // namespace Nimbal
