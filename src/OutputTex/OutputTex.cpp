/*
 * Wraps a single input map and hands its colour, mono value and bump to the renderer, optionally
 * undoing the renderer's colour mapping. Update caches the switch and the input from the parameter
 * block, and the Eval methods read only those cached values. Without an input every method returns
 * zero.
 */
#include "OutputTex/OutputTex.h"

#include "Resources.h"
#include "core-interface/MaxShadeContext.h"
#include "shading/MapPreview.h"

namespace Nimbal {

namespace {
enum : int {
    IDS_OUTPUTTEX_PB = 17000,
    IDS_OUTPUTTEX_ROLLOUT_0 = 17001,
    IDS_AFFECTED_TIP = 17010,
};

// Control ids of dialog template 1490.
enum : int {
    IDC_AFFECTED = 1238,
    IDC_INPUT_MAP = 1239,
};

// clang-format off
const StringTable strings{
    {IDS_OUTPUTTEX_PB, "Map output pblock"},
    {IDS_OUTPUTTEX_ROLLOUT_0, "Nimbal Colormapping Output Texmap"},
    {IDS_AFFECTED_TIP, "When this checkbox is disabled, any post-production color mapping is removed from this texture."},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1490, "Nimbal Colormapping Output Texmap",
     {{IDC_INPUT_MAP, "map", "Input:"},
      {IDC_AFFECTED, "check", "Affected by color mapping"}}},
};
// clang-format on

class OutputTexCd : public ClassDescCommon {
public:
    OutputTexCd()
        : ClassDescCommon(TEXMAP_CAT_COLMOD, "NimbalOutput", TEXMAP_CLASS_ID, Class_ID(0x81426DC9, 0x37843900)) {}
    void* Create(BOOL) override { return new (std::nothrow) OutputTex(); }
};

OutputTexCd outputTexCd;

// clang-format off
ParamBlockDesc2 outputTexPbDesc(
    BlockDesc{0, "NimbalOutputTex", IDS_OUTPUTTEX_PB, &outputTexCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0,
             {
             RolloutDesc{0, 1490, IDS_OUTPUTTEX_ROLLOUT_0, 0, nullptr}
             }},
    {
        {.id = 101, .name = "affectedByColorMapping", .type = TYPE_BOOL, .flags = P_ANIMATABLE, .def = false,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_AFFECTED}}, .tooltip = IDS_AFFECTED_TIP},
        {.id = 100, .name = "inputTexmap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_INPUT_MAP}},
         .subTexNo = 0},
    });
// clang-format on
}  // namespace

ClassDesc2* OutputTexTraits::classDesc() { return &outputTexCd; }
ClassDescCommon* outputTexClassDesc() { return &outputTexCd; }

// Enable id 0 keeps the input slot always on.
OutputTex::OutputTex() { addSubTexmapSlot("Input", PB_INPUT, 0); }

void OutputTex::Update(TimeValue t, Interval& valid) {
    // Without a block, the cached values and the caller's interval stay as they were.
    if (!pblock) return;
    affected_ = pblock->GetInt(PB_AFFECTED, t) != 0;
    input_ = pblock->GetTexmap(PB_INPUT, t);
    // Narrowed, never replaced: a caller's shorter interval must survive.
    pblock->GetValidity(t, valid);
    if (input_) input_->Update(t, valid);
}

AColor OutputTex::EvalColor(ShadeContext& sc) {
    // Without an input the result is transparent black, the one case where alpha is not 1.
    if (!input_) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
    const AColor c = input_->EvalColor(sc);
    if (!affected_) {
        // The inverse is applied only when the shading context leads to a core context; otherwise
        // the colour passes through as if affected.
        if (IShadeContext* core = coreOfMaxShadeContextBase(sc)) {
            const Rgb rgb = core->inverseColorMapping(Rgb(c.r, c.g, c.b));
            return AColor(rgb.x, rgb.y, rgb.z, 1.0f);
        }
    }
    // The input's alpha is dropped.
    return AColor(c.r, c.g, c.b, 1.0f);
}

float OutputTex::EvalMono(ShadeContext& sc) {
    if (!input_) return 0.0f;
    const float m = input_->EvalMono(sc);
    if (!affected_) {
        if (IShadeContext* core = coreOfMaxShadeContextBase(sc)) {
            const Rgb rgb = core->inverseColorMapping(Rgb(m, m, m));
            // A grey goes through the inverse as three equal channels, and their mean becomes the
            // mono result.
            return (rgb.x + rgb.y + rgb.z) / 3.0f;
        }
    }
    return m;
}

Point3 OutputTex::EvalNormalPerturb(ShadeContext& sc) {
    // The bump is passed through untouched, since colour mapping has no effect on normals.
    return input_ ? input_->EvalNormalPerturb(sc) : Point3(0.0f, 0.0f, 0.0f);
}

BITMAPINFO* OutputTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL, int forceW,
                                       int forceH) {
    return NIMBAL_MAP_PREVIEW(*this, t, thmaker, valid, forceW, forceH, u"OutputTemp");
}

}  // namespace Nimbal
