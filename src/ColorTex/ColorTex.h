#pragma once

#include "PluginTemplate.h"
#include "core-interface/Values.h"

namespace Nimbal {

class ColorTex;
class ColorTexPostLoad;

struct ColorTexTraits {
    using Base = ::Texmap;
    using Final = ColorTex;
    static constexpr SClass_ID SUPER_CLASS_ID = TEXMAP_CLASS_ID;
    static ClassDesc2* classDesc();
};

enum ColorTexParamId : ParamID {
    colortex_method = 50,
    colortex_temperature = 51,
    colortex_color = 52,
    colortex_alpha = 56,
    colortex_multiplier = 57,
    colortex_colorHdr = 58,
    colortex_hexColor = 59,
    colortex_inputIsLinear = 60,
};

// How the colour is entered ("method").
enum ColorTexMethod : int {
    COLORTEX_SOLID = 0,
    COLORTEX_HDR = 1,
    COLORTEX_TEMPERATURE = 2,
    COLORTEX_HEX = 3,
};

// A constant colour, entered as an 8-bit swatch, an unbounded colour, a
// temperature or a web hex text; computed once per Update.
class ColorTex final : public TexmapTemplate<ColorTexTraits> {
public:
    ColorTex();
    ~ColorTex() override;

    // The colour the parameters describe at t, before the multiplier.
    Color baseColor(TimeValue t);
    // A hex text's colour: six hexadecimal digits RRGGBB once every '#',
    // blank and tab is gone (then gamma 2.2), otherwise pure red.
    static Color hexColor(const MSTR& text);
    // The colour of a black body, its largest channel 1, none negative.
    static Color temperatureColor(float kelvin);
    // c^2.2, keeping the sign of a negative HDR component.
    static float fromGamma(float c);

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext&) override { return AColor(color_, alpha_); }
    float EvalMono(ShadeContext&) override { return mono_; }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(0.0f, 0.0f, 0.0f); }
    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono = FALSE,
                                int forceW = 0, int forceH = 0) override;
    IOResult Load(ILoad* iload) override;
    void copyFrom(const ColorTex& from) override;

    // The cache Update fills (white, alpha 1 until then).
    const Color& cachedColor() const { return color_; }
    float cachedAlpha() const { return alpha_; }
    float cachedMono() const { return mono_; }
    // A method outside 0-3 (a damaged file) goes back to the solid colour.
    void keepMethodInRange();

    ColorTexPostLoad* pendingPostLoad = nullptr;

private:
    Color color_{1.0f, 1.0f, 1.0f};
    float alpha_ = 1.0f;
    float mono_ = 1.0f;
};

class ColorTexPostLoad : public PostLoadCallback {
public:
    explicit ColorTexPostLoad(ColorTex* map) : map_(map) {}
    void proc(ILoad* iload) override;
    void Abandon() override;
    void forget() { map_ = nullptr; }

private:
    ColorTex* map_;
};

// Refreshes the rollout after an input changes, so the preview follows.
class SolidAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
};

// Enables the inputs of the current method and shows the result.
class ColorTexDlgProc : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
};

extern SolidAccessor solidAccessor;
extern ColorTexDlgProc colorTexDlgProc;

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* colorTexClassDesc();

}  // namespace Nimbal
