/*
 * Registers the mixture texmap with the host and implements it. A class descriptor and a
 * one-rollout parameter block describe fourteen parameters and their controls, which MixTex reads.
 * Update caches every value at one time, turning the contrast spinners into additive shifts and
 * dropping any sub-map whose check box is off. EvalColor then evaluates the bottom and top layers,
 * combines them with the static blend, and fades from the bottom layer towards that blend by the
 * mix map or the mix amount. EvalNormalPerturb applies the same operations to bump perturbations
 * where they have a vector form, and the viewport image comes from the shared map preview.
 */
#include "MixTex/MixTex.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Resources.h"
#include "shading/MapPreview.h"

namespace Nimbal {

namespace {
// String ids. First come the block and rollout names, then one label per parameter counting up
// from 14010, then the combo items from 14040 in the same order as the Operation enum.
enum : int {
    IDS_MIXTEX_PB = 14000,
    IDS_MIXTEX_ROLLOUT_0 = 14001,
    IDS_MIX_OPERATION = 14010,
    IDS_MIX_AMOUNT,
    IDS_TOP_MULTIPLIER,
    IDS_BASE_MULTIPLIER,
    IDS_TOP_CONTRAST,
    IDS_BASE_CONTRAST,
    IDS_TOP_TEXMAP,
    IDS_BASE_TEXMAP,
    IDS_MIX_AMOUNT_TEXMAP,
    IDS_TOP_COLOR,
    IDS_BASE_COLOR,
    IDS_TEXMAP_MIX_ON,
    IDS_TEXMAP_TOP_ON,
    IDS_TEXMAP_BOTTOM_ON,
    // Items 14040 to 14053; the combo stores the value paired with each, 0 to 13, so each item's
    // value equals its Operation enumerator.
    IDS_OP_ADD = 14040,
    IDS_OP_SUBTRACT,
    IDS_OP_MULTIPLY,
    IDS_OP_DIVIDE,
    IDS_OP_MINIMUM,
    IDS_OP_MAXIMUM,
    IDS_OP_MIX,
    IDS_OP_GAMMA,
    IDS_OP_DIFFERENCE,
    IDS_OP_SCREEN,
    IDS_OP_OVERLAY,
    IDS_OP_COLOR_DODGE,
    IDS_OP_COLOR_BURN,
    IDS_OP_LINEAR_BURN,
};

// Control ids of dialog template 1484.
enum : int {
    // Numbered from 1001 in the order given. Each spinner's spin control directly follows its edit
    // field, and the parameter entries name both.
    IDC_OPERATION = 1001,
    IDC_AMOUNT,
    IDC_AMOUNT_SPIN,
    IDC_TOP_MULTIPLIER,
    IDC_TOP_MULTIPLIER_SPIN,
    // The bottom row's scale and offset controls drive baseLayerMultiplier and baseLayerContrast,
    // as the top row's multiplier and offset drive their top counterparts.
    IDC_BOTTOM_SCALE,
    IDC_BOTTOM_SCALE_SPIN,
    IDC_TOP_OFFSET,
    IDC_TOP_OFFSET_SPIN,
    IDC_BOTTOM_OFFSET,
    IDC_BOTTOM_OFFSET_SPIN,
    IDC_TOP_MAP,
    IDC_BOTTOM_MAP,
    IDC_MIX_MAP,
    IDC_TOP_COLOR,
    IDC_BOTTOM_COLOR,
    IDC_MIX_MAP_ON,
    IDC_TOP_MAP_ON,
    IDC_BOTTOM_MAP_ON,
};

// clang-format off
const StringTable strings{
    {IDS_MIXTEX_PB, "Paramblock mixture Texmap"},
    {IDS_MIXTEX_ROLLOUT_0, "Nimbal Mixture Texmap"},
    {IDS_MIX_OPERATION, "mixOperation"},
    {IDS_MIX_AMOUNT, "mixAmount"},
    {IDS_TOP_MULTIPLIER, "topLayerMultiplier"},
    {IDS_BASE_MULTIPLIER, "baseLayerMultiplier"},
    {IDS_TOP_CONTRAST, "topLayerContrast"},
    {IDS_BASE_CONTRAST, "baseLayerContrast"},
    {IDS_TOP_TEXMAP, "topLayerTexmap"},
    {IDS_BASE_TEXMAP, "baseLayerTexmap"},
    {IDS_MIX_AMOUNT_TEXMAP, "mixAmountTexmap"},
    {IDS_TOP_COLOR, "topLayercolor"},
    {IDS_BASE_COLOR, "baseLayerColor"},
    {IDS_TEXMAP_MIX_ON, "texmapMixOn"},
    {IDS_TEXMAP_TOP_ON, "texmapTopOn"},
    {IDS_TEXMAP_BOTTOM_ON, "texmapBottomOn"},
    {IDS_OP_ADD, "Add"},
    {IDS_OP_SUBTRACT, "Subtract"},
    {IDS_OP_MULTIPLY, "Multiply"},
    {IDS_OP_DIVIDE, "Divide"},
    {IDS_OP_MINIMUM, "Minimum"},
    {IDS_OP_MAXIMUM, "Maximum"},
    {IDS_OP_MIX, "Mix"},
    {IDS_OP_GAMMA, "Gamma"},
    {IDS_OP_DIFFERENCE, "Difference"},
    {IDS_OP_SCREEN, "Screen"},
    {IDS_OP_OVERLAY, "Overlay"},
    {IDS_OP_COLOR_DODGE, "Color dodge"},
    {IDS_OP_COLOR_BURN, "Color burn"},
    {IDS_OP_LINEAR_BURN, "Linear burn"},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1484, "Nimbal Mixture Texmap",
     {{IDC_OPERATION, "combo", "mixOperation"},
      {IDC_AMOUNT, "spinner", "mixAmount"},
      {IDC_MIX_MAP, "map", ""},
      {IDC_MIX_MAP_ON, "check", ""},
      {IDC_TOP_COLOR, "color", "topLayercolor"},
      {IDC_TOP_MAP, "map", ""},
      {IDC_TOP_MAP_ON, "check", ""},
      {IDC_TOP_MULTIPLIER, "spinner", "topLayerMultiplier"},
      {IDC_TOP_OFFSET, "spinner", "topLayerContrast"},
      {IDC_BOTTOM_COLOR, "color", "baseLayerColor"},
      {IDC_BOTTOM_MAP, "map", ""},
      {IDC_BOTTOM_MAP_ON, "check", ""},
      {IDC_BOTTOM_SCALE, "spinner", "baseLayerMultiplier"},
      {IDC_BOTTOM_OFFSET, "spinner", "baseLayerContrast"}}},
};
// clang-format on

class MixTexCd : public ClassDescCommon {
public:
    // Files the map under TEXMAP_CAT_COMP with the internal name "NimbalMix"; the Class_ID is how
    // saved scenes identify this class.
    MixTexCd() : ClassDescCommon(TEXMAP_CAT_COMP, "NimbalMix", TEXMAP_CLASS_ID, Class_ID(0x6847286F, 0x3FFFAAB4)) {}
    // Allocation failure yields null instead of throwing.
    void* Create(BOOL) override { return new (std::nothrow) MixTex(); }
};

// The one descriptor: the parameter block description below points at it, and both accessor
// functions return it.
MixTexCd mixTexCd;

// clang-format off
ParamBlockDesc2 mixTexPbDesc(
    BlockDesc{0, "NimbalMixPb", IDS_MIXTEX_PB, &mixTexCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0,
             {
             RolloutDesc{0, 1484, IDS_MIXTEX_ROLLOUT_0, 0, nullptr}
             }},
    {
        // The declared range (0-8) is narrower than the list (0-13); the
        // list's values are accepted besides it.
        {.id = 200, .name = "mixOperation", .type = TYPE_INT, .flags = P_ANIMATABLE, .def = 0, .range = ParamRange{0, 8},
         .ui = {TYPE_INT_COMBOBOX, {IDC_OPERATION}, 0.0f,
                {{IDS_OP_ADD, 0}, {IDS_OP_SUBTRACT, 1}, {IDS_OP_MULTIPLY, 2}, {IDS_OP_DIVIDE, 3}, {IDS_OP_MINIMUM, 4},
                 {IDS_OP_MAXIMUM, 5}, {IDS_OP_MIX, 6}, {IDS_OP_GAMMA, 7}, {IDS_OP_DIFFERENCE, 8}, {IDS_OP_SCREEN, 9},
                 {IDS_OP_OVERLAY, 10}, {IDS_OP_COLOR_DODGE, 11}, {IDS_OP_COLOR_BURN, 12}, {IDS_OP_LINEAR_BURN, 13}}},
         .localName = IDS_MIX_OPERATION},
        {.id = 201, .name = "mixAmount", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f, .range = ParamRange{0, 1},
         .ui = {TYPE_SPINNER, {IDC_AMOUNT, IDC_AMOUNT_SPIN}, 0.01f}, .localName = IDS_MIX_AMOUNT},
        {.id = 202, .name = "multiplierTop", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f,
         .range = ParamRange{-100000, 100000}, .ui = {TYPE_SPINNER, {IDC_TOP_MULTIPLIER, IDC_TOP_MULTIPLIER_SPIN}, 0.01f},
         .localName = IDS_TOP_MULTIPLIER},
        {.id = 203, .name = "scaleBottom", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f,
         .range = ParamRange{-100000, 100000}, .ui = {TYPE_SPINNER, {IDC_BOTTOM_SCALE, IDC_BOTTOM_SCALE_SPIN}, 0.01f},
         .localName = IDS_BASE_MULTIPLIER},
        {.id = 204, .name = "offsetTop", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 0.0f,
         .range = ParamRange{-10, 10}, .ui = {TYPE_SPINNER, {IDC_TOP_OFFSET, IDC_TOP_OFFSET_SPIN}, 0.01f},
         .localName = IDS_TOP_CONTRAST},
        // The internal name's third "f" is what scenes and scripts know it by.
        {.id = 205, .name = "offfsetBottom", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 0.0f,
         .range = ParamRange{-100000, 100000}, .ui = {TYPE_SPINNER, {IDC_BOTTOM_OFFSET, IDC_BOTTOM_OFFSET_SPIN}, 0.01f},
         .localName = IDS_BASE_CONTRAST},
        {.id = 206, .name = "texmapTop", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_TOP_MAP}},
         .localName = IDS_TOP_TEXMAP, .subTexNo = 0},
        {.id = 207, .name = "texmapBottom", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_BOTTOM_MAP}},
         .localName = IDS_BASE_TEXMAP, .subTexNo = 1},
        {.id = 210, .name = "texmapMix", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_MIX_MAP}},
         .localName = IDS_MIX_AMOUNT_TEXMAP, .subTexNo = 2},
        {.id = 208, .name = "colorTop", .type = TYPE_RGBA, .flags = P_ANIMATABLE, .def = Color(1.0f, 1.0f, 1.0f),
         .ui = {TYPE_COLORSWATCH, {IDC_TOP_COLOR}}, .localName = IDS_TOP_COLOR},
        {.id = 209, .name = "colorBottom", .type = TYPE_RGBA, .flags = P_ANIMATABLE, .def = Color(0.0f, 0.0f, 0.0f),
         .ui = {TYPE_COLORSWATCH, {IDC_BOTTOM_COLOR}}, .localName = IDS_BASE_COLOR},
        {.id = 211, .name = "texmapMixOn", .type = TYPE_BOOL, .flags = P_ANIMATABLE, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_MIX_MAP_ON}}, .localName = IDS_TEXMAP_MIX_ON},
        {.id = 212, .name = "texmapTopOn", .type = TYPE_BOOL, .flags = P_ANIMATABLE, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_TOP_MAP_ON}}, .localName = IDS_TEXMAP_TOP_ON},
        {.id = 213, .name = "texmapBottomOn", .type = TYPE_BOOL, .flags = P_ANIMATABLE, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_BOTTOM_MAP_ON}}, .localName = IDS_TEXMAP_BOTTOM_ON},
    });
// clang-format on
}  // namespace

// Both accessors hand out the same static descriptor.
ClassDesc2* MixTexTraits::classDesc() { return &mixTexCd; }
ClassDescCommon* mixTexClassDesc() { return &mixTexCd; }

// Slots are added in the order Top, Bottom, Mix, which is the order of the subTexNo values 0, 1
// and 2 that the block gives texmapTop, texmapBottom and texmapMix; each slot pairs a map
// parameter with its check box.
MixTex::MixTex() {
    addSubTexmapSlot("Top", PB_TEXMAP_TOP, PB_TEXMAP_TOP_ON);
    addSubTexmapSlot("Bottom", PB_TEXMAP_BOTTOM, PB_TEXMAP_BOTTOM_ON);
    addSubTexmapSlot("Mix", PB_TEXMAP_MIX, PB_TEXMAP_MIX_ON);
}

void MixTex::Update(TimeValue t, Interval& valid) {
    IParamBlock2* pb = pblock;
    // Without a block nothing is refreshed: the previously cached values stay, and valid is not
    // narrowed.
    if (!pb) return;
    // The clamp keeps op_ inside the switches of blend and EvalNormalPerturb: a stored 20 becomes
    // 13, and a stored -1 becomes 0.
    op_ = std::clamp(pb->GetInt(PB_OPERATION, t), 0, OPERATION_COUNT - 1);
    amount_ = pb->GetFloat(PB_AMOUNT, t);
    multiplierTop_ = pb->GetFloat(PB_MULTIPLIER_TOP, t);
    scaleBottom_ = pb->GetFloat(PB_SCALE_BOTTOM, t);
    // The contrast spinner becomes a shift of a tenth of its value with the sign reversed. A top
    // contrast of 5 gives -0.5, so every top channel drops by 0.5 after its multiplier.
    offsetTop_ = pb->GetFloat(PB_OFFSET_TOP, t) / -10.0f;
    offsetBottom_ = pb->GetFloat(PB_OFFSET_BOTTOM, t) / -10.0f;
    colorTop_ = pb->GetColor(PB_COLOR_TOP, t);
    colorBottom_ = pb->GetColor(PB_COLOR_BOTTOM, t);
    // A map counts only while its check box is on. Otherwise the cached pointer is null, and
    // evaluation falls back to the layer colour or, for the mix slot, to amount_.
    auto mapIf = [&](ParamID map, ParamID on) { return pb->GetInt(on, t) != 0 ? pb->GetTexmap(map, t) : nullptr; };
    top_ = mapIf(PB_TEXMAP_TOP, PB_TEXMAP_TOP_ON);
    bottom_ = mapIf(PB_TEXMAP_BOTTOM, PB_TEXMAP_BOTTOM_ON);
    mix_ = mapIf(PB_TEXMAP_MIX, PB_TEXMAP_MIX_ON);
    // Each active sub-map is brought to time t as well and narrows the same interval, so valid
    // ends as the intersection of the maps' validity and the block's.
    for (Texmap* m : {top_, bottom_, mix_})
        if (m) m->Update(t, valid);
    pb->GetValidity(t, valid);
}

namespace {

// 1 unless the sum, difference or quotient is below 1. A quotient that is
// no finite number (0 / 0, x / 0) counts as undefined, hence 1: an infinite
// alpha would turn the fade by m = 0 into NaN.
float capAlpha(float a) { return std::isfinite(a) && a < 1.0f ? a : 1.0f; }

// b ^ e without NaN or infinity: a negative base has no real power and
// counts as 0, and a huge result stays finite so a fade by 0 still gives 0.
float safePow(float b, float e) {
    // Also catches NaN, because every comparison with NaN is false.
    if (!(b > 0.0f)) return 0.0f;
    const float r = std::pow(b, e);
    // Overflow is clamped: with b = 10 and e = 100 the float power is infinite, and FLT_MAX is
    // returned instead.
    return r < FLT_MAX ? r : FLT_MAX;
}

// The exponent 1 / t of the gamma operation; a top value at or below zero
// (which has no gamma) takes the smallest one allowed.
float gammaExponent(float t) { return 1.0f / std::max(t, 0.000001f); }

// Applies f to the red, green and blue pairs, bottom value first, and sets the alpha it is given;
// operations that treat alpha differently pass it in ready-made.
template <class F>
AColor perChannel(const AColor& b, const AColor& t, float alpha, F f) {
    return AColor(f(b.r, t.r), f(b.g, t.g), f(b.b, t.b), alpha);
}

}  // namespace

// Callers must pass op between 0 and OPERATION_COUNT - 1. Update clamps the cached op_, so
// EvalColor never reaches the default case.
AColor MixTex::blend(int op, const AColor& B, const AColor& T) {
    switch (op) {
    case OP_ADD:
        // Add: 0.2 + 0.6 gives 0.8 per channel. Two opaque layers sum to alpha 2, which capAlpha
        // turns into 1.
        return AColor(T.r + B.r, T.g + B.g, T.b + B.b, capAlpha(T.a + B.a));
    case OP_SUBTRACT:
        return AColor(B.r - T.r, B.g - T.g, B.b - T.b, capAlpha(B.a - T.a));
    case OP_MULTIPLY:
        return AColor(T.r * B.r, T.g * B.g, T.b * B.b, capAlpha(T.a * B.a));
    case OP_DIVIDE:
        // The top channel is floored at 0.002 before dividing, so a black top turns 0.5 into 250
        // rather than infinity; the alpha quotient is unfloored and goes through capAlpha instead.
        return perChannel(B, T, capAlpha(B.a / T.a), [](float b, float t) { return b / std::max(t, 0.002f); });
    case OP_MINIMUM:
        return perChannel(B, T, std::min(B.a, T.a), [](float b, float t) { return std::min(b, t); });
    case OP_MAXIMUM:
        return perChannel(B, T, std::max(B.a, T.a), [](float b, float t) { return std::max(b, t); });
    case OP_MIX:
        // Mix returns the top layer unchanged, so the fade in EvalColor becomes a plain crossfade
        // from bottom to top by m.
        return T;
    case OP_GAMMA:
        // Gamma raises each bottom channel to the power 1 / top: with b = 0.25 and t = 0.5 the
        // exponent is 2 and the result is 0.0625; alpha is treated the same way.
        return perChannel(B, T, safePow(B.a, gammaExponent(T.a)),
                          [](float b, float t) { return safePow(b, gammaExponent(t)); });
    case OP_DIFFERENCE:
        // Difference always gives an opaque result, whatever the layers' alpha.
        return perChannel(B, T, 1.0f, [](float b, float t) { return std::fabs(b - t); });
    case OP_SCREEN:
        // Screen, overlay, colour dodge and colour burn all keep the bottom alpha.
        return perChannel(B, T, B.a, [](float b, float t) { return 1.0f - (1.0f - t) * (1.0f - b); });
    case OP_OVERLAY:
        return perChannel(B, T, B.a, [](float b, float t) {
            // Overlay switches on the bottom value. With b = 0.25 and t = 0.5 it gives 2 x 0.5 x
            // 0.25 = 0.25; with b = 0.75 and t = 0.5 it gives 1 - 2 x 0.25 x 0.5 = 0.75.
            return b < 0.5f ? 2.0f * t * b : 1.0f - 2.0f * (1.0f - b) * (1.0f - t);
        });
    case OP_COLOR_DODGE:
        // Dodge divides by 1 - t floored at 0.000001, so a white top makes any nonzero bottom very
        // large but finite.
        return perChannel(B, T, B.a, [](float b, float t) { return b / std::max(1.0f - t, 0.000001f); });
    case OP_COLOR_BURN:
        return perChannel(B, T, B.a, [](float b, float t) { return 1.0f - (1.0f - b) / std::max(t, 0.000001f); });
    case OP_LINEAR_BURN:
        // Linear burn subtracts one from the sum in all four channels, with no cap. Two opaque
        // layers keep alpha 1, while dark layers or low alphas can go negative.
        return AColor(T.r + B.r - 1.0f, T.g + B.g - 1.0f, T.b + B.b - 1.0f, T.a + B.a - 1.0f);
    default:
        NIMBAL_STOP();
    }
}

// Bottom and top are evaluated independently; a layer without an active map uses its colour, fully
// opaque. The scale and offset apply to red, green and blue only, never to alpha.
AColor MixTex::EvalColor(ShadeContext& sc) {
    AColor B = bottom_ ? bottom_->EvalColor(sc) : AColor(colorBottom_, 1.0f);
    B.r = B.r * scaleBottom_ + offsetBottom_;
    B.g = B.g * scaleBottom_ + offsetBottom_;
    B.b = B.b * scaleBottom_ + offsetBottom_;
    AColor T = top_ ? top_->EvalColor(sc) : AColor(colorTop_, 1.0f);
    T.r = T.r * multiplierTop_ + offsetTop_;
    T.g = T.g * multiplierTop_ + offsetTop_;
    T.b = T.b * multiplierTop_ + offsetTop_;
    // An active mix map replaces the amount spinner altogether, and its mono value is used as it
    // comes, without clamping to 0..1.
    const float m = mix_ ? mix_->EvalMono(sc) : amount_;
    const AColor R = blend(op_, B, T);
    // Fades from the bottom towards the blend, alpha included. With B = 0.2, T = 0.6, Add and m =
    // 0.5, R is 0.8 and the result is 0.2 x 0.5 + 0.8 x 0.5 = 0.5.
    return B * (1.0f - m) + R * m;
}

// Mono is the plain mean of the three colour channels of EvalColor; alpha plays no part.
float MixTex::EvalMono(ShadeContext& sc) {
    const AColor c = EvalColor(sc);
    return (c.r + c.g + c.b) / 3.0f;
}

Point3 MixTex::EvalNormalPerturb(ShadeContext& sc) {
    // Perturbations are scaled by the layer multipliers but never offset, and a layer without an
    // active map contributes a zero vector.
    const Point3 PB = bottom_ ? bottom_->EvalNormalPerturb(sc) * scaleBottom_ : Point3(0.0f, 0.0f, 0.0f);
    const Point3 PT = top_ ? top_->EvalNormalPerturb(sc) * multiplierTop_ : Point3(0.0f, 0.0f, 0.0f);
    const float m = mix_ ? mix_->EvalMono(sc) : amount_;
    Point3 R;
    switch (op_) {
    case OP_ADD:
        R = PT + PB;
        break;
    case OP_SUBTRACT:
    // Difference has no vector form here and is treated as subtraction, bottom minus top.
    case OP_DIFFERENCE:
        R = PB - PT;
        break;
    case OP_MULTIPLY:
        R = Point3(PT.x * PB.x, PT.y * PB.y, PT.z * PB.z);
        break;
    case OP_MINIMUM:
        R = Point3(std::min(PT.x, PB.x), std::min(PT.y, PB.y), std::min(PT.z, PB.z));
        break;
    case OP_MAXIMUM:
        R = Point3(std::max(PT.x, PB.x), std::max(PT.y, PB.y), std::max(PT.z, PB.z));
        break;
    case OP_MIX:
        R = PT;
        break;
    case OP_DIVIDE:
    case OP_GAMMA:
    case OP_SCREEN:
    case OP_OVERLAY:
    case OP_COLOR_DODGE:
    case OP_COLOR_BURN:
    case OP_LINEAR_BURN:
        // Operations without a vector form return zero at once and skip the fade, so even with m =
        // 0 the bottom perturbation is dropped.
        return Point3(0.0f, 0.0f, 0.0f);
    default:
        NIMBAL_STOP();
    }
    // The same fade as EvalColor, from the bottom perturbation towards the result.
    return PB * (1.0f - m) + R * m;
}

BITMAPINFO* MixTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL, int forceW,
                                    int forceH) {
    // The viewport image comes from the shared map preview, given this map, the time, the forced
    // size and the name "NimbalMixTemp"; the mono flag is not passed on.
    return NIMBAL_MAP_PREVIEW(*this, t, thmaker, valid, forceW, forceH, u"NimbalMixTemp");
}

}  // namespace Nimbal
