/*
 * Turns a tangent-space normal image into a shading perturbation and a re-encoded colour, and
 * warns in its rollout when a bitmap under the input seems to be loaded with the wrong gamma.
 * Update copies the parameter block into cached fields, and decode, EvalColor and
 * EvalNormalPerturb read those fields, so Update must run before any evaluation. Update and the
 * parameter accessor both raise recheckGamma and invalidate the UI. The dialog procedure clears
 * the flag on the next paint, so gammaMismatch runs once per change. The string and dialog tables
 * supply the texts and controls of rollout template 1489.
 */
#include "NormalTex/NormalTex.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "Resources.h"
#include "shading/MapPreview.h"

namespace Nimbal {

namespace {
enum : int {
    IDS_NORMALTEX_PB = 20000,
    IDS_NORMALTEX_ROLLOUT_0 = 20001,
    IDS_INPUT_IMAGE = 20010,
    IDS_STRENGTH,
    IDS_ADD_GAMMA,
    IDS_ADD_GAMMA_TIP,
    IDS_FLIP_RED,
    IDS_FLIP_GREEN,
    IDS_SWAP_RED_GREEN,
    IDS_GAMMA_WARNING,
};

// Control ids of dialog template 1489.
enum : int {
    IDC_STRENGTH = 1075,
    IDC_STRENGTH_SPIN = 1076,
    IDC_NORMAL_MAP = 1077,
    IDC_ADD_GAMMA = 10537,
    IDC_GAMMA_WARNING = 10539,
    IDC_FLIP_GREEN = 16275,
    IDC_SWAP_RED_GREEN = 16276,
    IDC_FLIP_RED = 16546,
};

// Shared by the string table and the dialog's label, so both show the same text.
constexpr const char* kGammaWarning =
    "WARNING: the bitmap used is probably loaded with incorrect gamma - normal map textures must be loaded with "
    "gamma overriden to 1.0, or the \"Add gamma\" option must be checked.";

// clang-format off
const StringTable strings{
    {IDS_NORMALTEX_PB, "ParamBlock NimbalNormal"},
    {IDS_NORMALTEX_ROLLOUT_0, "Nimbal Normal Texmap"},
    {IDS_INPUT_IMAGE, "Input image:"},
    {IDS_STRENGTH, "Strength mult:"},
    {IDS_ADD_GAMMA, "Add gamma to input"},
    {IDS_ADD_GAMMA_TIP, "When enabled, adds sRGB gamma back to the linear input image."},
    {IDS_FLIP_RED, "Flip red (X)"},
    {IDS_FLIP_GREEN, "Flip green (Y)"},
    {IDS_SWAP_RED_GREEN, "Swap red and green"},
    {IDS_GAMMA_WARNING, kGammaWarning},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1489, "Nimbal Normal Texmap",
     {{IDC_NORMAL_MAP, "map", "Input image:"},
      {IDC_STRENGTH, "spinner", "Strength mult:"},
      {IDC_ADD_GAMMA, "check", "Add gamma to input"},
      {IDC_FLIP_RED, "check", "Flip red (X)"},
      {IDC_FLIP_GREEN, "check", "Flip green (Y)"},
      {IDC_SWAP_RED_GREEN, "check", "Swap red and green"},
      {IDC_GAMMA_WARNING, "label", kGammaWarning}}},
};
// clang-format on

NormalTexDlgProx normalDlgProc;

// Any change of the input, the strength or the gamma switch asks the rollout
// to compare the gammas again.
class NormalPBAccessor : public PBAccessor {
public:
    // Attached to the input, strength and gamma parameters only; the flip and swap switches cannot
    // change the gamma comparison, so they have no accessor.
    void Set(PB2Value&, ReferenceMaker* owner, ParamID, int, TimeValue) override;
};

NormalPBAccessor normalAccessor;

class NormalTexCd : public ClassDescCommon {
public:
    NormalTexCd() : ClassDescCommon(TEXMAP_CAT_2D, "NimbalNormal", TEXMAP_CLASS_ID, Class_ID(0x2870CEAA, 0xCC18437C)) {}
    // With nothrow, a failed allocation gives the host a null pointer instead of an exception.
    void* Create(BOOL) override { return new (std::nothrow) NormalTex(); }
};

NormalTexCd normalTexCd;

// clang-format off
ParamBlockDesc2 normalTexPbDesc(
    BlockDesc{0, "NimbalNormalPb", IDS_NORMALTEX_PB, &normalTexCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0,
             {
             RolloutDesc{0, 1489, IDS_NORMALTEX_ROLLOUT_0, 0, &normalDlgProc}
             }},
    {
        {.id = 500, .name = "normalMap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_NORMAL_MAP}},
         .localName = IDS_INPUT_IMAGE, .subTexNo = 0, .accessor = &normalAccessor},
        {.id = 501, .name = "multiplier", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f,
         .range = ParamRange{-999, 999}, .ui = {TYPE_SPINNER, {IDC_STRENGTH, IDC_STRENGTH_SPIN}, 0.01f},
         .localName = IDS_STRENGTH, .accessor = &normalAccessor},
        {.id = 502, .name = "addGamma", .type = TYPE_BOOL, .flags = P_ANIMATABLE, .def = false,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_ADD_GAMMA}}, .localName = IDS_ADD_GAMMA, .tooltip = IDS_ADD_GAMMA_TIP,
         .accessor = &normalAccessor},
        {.id = 503, .name = "flipRed", .type = TYPE_BOOL, .flags = P_ANIMATABLE, .def = false,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_FLIP_RED}}, .localName = IDS_FLIP_RED},
        {.id = 504, .name = "flipGreen", .type = TYPE_BOOL, .flags = P_ANIMATABLE, .def = false,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_FLIP_GREEN}}, .localName = IDS_FLIP_GREEN},
        {.id = 505, .name = "swapRedGreen", .type = TYPE_BOOL, .flags = P_ANIMATABLE, .def = false,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_SWAP_RED_GREEN}}, .localName = IDS_SWAP_RED_GREEN},
    });
// clang-format on
}  // namespace

ClassDesc2* NormalTexTraits::classDesc() { return &normalTexCd; }
ClassDescCommon* normalTexClassDesc() { return &normalTexCd; }

// Any owner that is not a NormalTex is ignored. The UI is invalidated only when the map already
// has its block, because the accessor can fire while the block is being built.
void NormalPBAccessor::Set(PB2Value&, ReferenceMaker* owner, ParamID, int, TimeValue) {
    if (auto* map = dynamic_cast<NormalTex*>(owner)) {
        map->recheckGamma = true;
        if (map->pblock) normalTexCd.InvalidateUI(map->pblock->GetDesc());
    }
}

// Enable id 0 makes the slot always on.
NormalTex::NormalTex() { addSubTexmapSlot("Input image", PB_NORMAL_MAP, 0); }

void NormalTex::Update(TimeValue t, Interval& valid) {
    IParamBlock2* pb = pblock;
    if (!pb) return;
    input_ = pb->GetTexmap(PB_NORMAL_MAP, t);
    strength_ = pb->GetFloat(PB_MULTIPLIER, t);
    const bool addGamma = pb->GetInt(PB_ADD_GAMMA, t) != 0;
    // With "Add gamma" on and gamma handling enabled, the exponent is the reciprocal of the
    // file-input gamma. For example, 2.2 gives about 0.4545, so a stored 0.5 decodes to about
    // 0.73. In every other case the exponent is 1 and decode skips the power step.
    gammaExponent_ = addGamma && gammaMgr.IsEnabled() ? 1.0f / gammaMgr.GetFileInGamma() : 1.0f;
    flipRed_ = pb->GetInt(PB_FLIP_RED, t) != 0;
    flipGreen_ = pb->GetInt(PB_FLIP_GREEN, t) != 0;
    swap_ = pb->GetInt(PB_SWAP_RED_GREEN, t) != 0;
    // Narrows the caller's interval and never widens it; the input's own Update narrows it
    // further.
    pb->GetValidity(t, valid);
    if (input_) {
        // Cached for DPdUVW, so the tangents come from the same mapping channel the input samples.
        channel_ = input_->GetMapChannel();
        input_->Update(t, valid);
    }
    // A new frame or parameter set may load other bitmaps, so the next rollout paint compares the
    // gammas again.
    recheckGamma = true;
    normalTexCd.InvalidateUI(pb->GetDesc());
}

Color NormalTex::decode(const AColor& in) const {
    Color c(in.r, in.g, in.b);
    if (gammaExponent_ != 1.0f) {
        // A negative channel has no real power: it counts as 0.
        c.r = c.r > 0.0f ? std::pow(c.r, gammaExponent_) : 0.0f;
        c.g = c.g > 0.0f ? std::pow(c.g, gammaExponent_) : 0.0f;
        c.b = c.b > 0.0f ? std::pow(c.b, gammaExponent_) : 0.0f;
    }
    // The flips run before the swap, so flipRed acts on the stored red, which then ends up in
    // green.
    if (flipRed_) c.r = 1.0f - c.r;
    if (flipGreen_) c.g = 1.0f - c.g;
    if (swap_) std::swap(c.r, c.g);
    return c;
}

AColor NormalTex::EvalColor(ShadeContext& sc) {
    // Without an input, the colour is the encoded flat normal (0, 0, 1), with alpha 0.
    if (!input_) return AColor(0.5f, 0.5f, 1.0f, 0.0f);
    const Color c = decode(input_->EvalColor(sc));
    const float s = strength_;
    // Maps each channel from 0..1 to -1..1.
    const Point3 n(2.0f * c.r - 1.0f, 2.0f * c.g - 1.0f, 2.0f * c.b - 1.0f);
    // Scales only the deviation from straight up. For example, a colour of (1, 0.5, 1) at strength
    // 0.5 gives n = (1, 0, 1), deviation (1, 0, 0), scaled to (0.5, 0, 1), and the result is
    // (0.75, 0.5, 1, 1). A strength of 1 returns the decoded colour unchanged.
    const Point3 scaled = (n - Point3(0.0f, 0.0f, 1.0f)) * s + Point3(0.0f, 0.0f, 1.0f);
    return AColor((scaled.x + 1.0f) / 2.0f, (scaled.y + 1.0f) / 2.0f, (scaled.z + 1.0f) / 2.0f, 1.0f);
}

// The mono value is the input's own value, without decoding or strength.
float NormalTex::EvalMono(ShadeContext& sc) { return input_ ? input_->EvalMono(sc) : 0.0f; }

namespace {

// The unit vector along v; false for a zero, tiny or non-finite one.
bool unit(Point3& v) {
    const float len = v.Length();
    // Written as !(len > 1e-20f) so that a NaN length also fails. On failure v is left unchanged.
    if (!(len > 1e-20f) || !std::isfinite(len)) return false;
    v = v * (1.0f / len);
    return true;
}

}  // namespace

Point3 NormalTex::EvalNormalPerturb(ShadeContext& sc) {
    const Point3 none(0.0f, 0.0f, 0.0f);
    if (!input_) return none;
    const Point3 N = sc.Normal();
    const Color c = decode(input_->EvalColor(sc));
    // No strength is applied here; it scales only the final deviation.
    Point3 t(2.0f * c.r - 1.0f, 2.0f * c.g - 1.0f, 2.0f * c.b - 1.0f);
    // A flat-black texel has no direction: no bump rather than NaN.
    if (!unit(t)) return none;
    Point3 dP[3];
    sc.DPdUVW(dP, channel_);
    Point3 dPdu = dP[0], dPdv = dP[1];
    // A degenerate tangent becomes zero, so its component drops out and the normal is built from
    // the other axis and N.
    if (!unit(dPdu)) dPdu = none;
    if (!unit(dPdv)) dPdv = none;
    // Green points against dPdv.
    Point3 n = dPdu * t.x - dPdv * t.y + N * t.z;
    if (!unit(n)) return none;
    // When N is a unit vector, a flat texel (0, 0, 1) gives n = N and therefore no perturbation.
    return (n - N) * strength_;
}

BITMAPINFO* NormalTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL, int forceW,
                                       int forceH) {
    return NIMBAL_MAP_PREVIEW(*this, t, thmaker, valid, forceW, forceH, u"NormalTemp");
}

// Returns false when there is no input, and also when no bitmap map with a loaded bitmap is found.
bool NormalTex::gammaMismatch(Texmap* input, bool addGamma, TimeValue t) {
    if (!input) return false;
    // The input and every switched-on sub-map under it, each once (a map
    // may sit in a tree twice).
    std::vector<Texmap*> maps{input};
    std::unordered_set<Texmap*> seen{input};
    // Walked by index because push_back can reallocate, which would invalidate an iterator. The
    // vector works as a breadth-first queue.
    for (size_t i = 0; i < maps.size(); ++i) {
        Texmap* m = maps[i];
        for (int k = 0; k < m->NumSubTexmaps(); ++k) {
            // A sub-map that is switched off is not followed, so its bitmaps are never compared.
            Texmap* sub = m->SubTexmapOn(k) ? m->GetSubTexmap(k) : nullptr;
            if (sub && seen.insert(sub).second) maps.push_back(sub);
        }
    }
    // With "Add gamma" on, the bitmaps are expected at 2.2; with it off, at 1.0. Any difference of
    // 0.0001 or more counts as a mismatch.
    const float expected = addGamma ? 2.2f : 1.0f;
    for (Texmap* m : maps) {
        if (m->ClassID() != BMTEX_CLASS_ID) continue;
        auto* bitmapMap = static_cast<BitmapTex*>(m);
        Bitmap* bm = bitmapMap->GetBitmap(t);
        if (!bm) continue;
        std::string name = ToUtf8(bitmapMap->GetMapName());
        // Lower-cased so the extension test ignores letter case. The test matches the substring
        // anywhere in the name.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
        // Linear formats are read without gamma whatever the setting says.
        if (name.find(".exr") != std::string::npos || name.find(".hdr") != std::string::npos) continue;
        if (std::fabs(bm->GetBitmapInfo().GetEffectiveGamma() - expected) >= 0.0001f) return true;
    }
    return false;
}

INT_PTR NormalTexDlgProx::DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM, LPARAM) {
    // Works only on paint messages with a live block, and always returns FALSE so the default
    // handling still runs.
    if (msg != WM_PAINT || !map || !map->GetParamBlock()) return FALSE;
    // The template's warning text, beside the parameters' controls.
    if (!GetDlgItem(hWnd, NormalTex::IDC_GAMMA_WARNING) && hWnd)
        if (const DialogResource* dialog = findDialogResource(1489))
            for (const ControlResource& c : dialog->controls)
                if (!GetDlgItem(hWnd, c.id)) hWnd->AddChild(c.id, FromUtf8(c.text));
    auto* tex = dynamic_cast<NormalTex*>(map->GetParamBlock()->GetOwner());
    if (!tex || !tex->recheckGamma) return FALSE;
    // Cleared before the walk, so later paints cost nothing until Update or the accessor raises
    // the flag again.
    tex->recheckGamma = false;
    IParamBlock2* pb = map->GetParamBlock();
    const bool warn = NormalTex::gammaMismatch(pb->GetTexmap(NormalTex::PB_NORMAL_MAP, t),
                                               pb->GetInt(NormalTex::PB_ADD_GAMMA, t) != 0, t);
    ShowWindow(GetDlgItem(hWnd, NormalTex::IDC_GAMMA_WARNING), warn ? SW_SHOW : SW_HIDE);
    return FALSE;
}

}  // namespace Nimbal
