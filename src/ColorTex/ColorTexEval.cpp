// The colour map's evaluation: the four ways of entering a colour, the
// cache Update fills, the one-pixel viewport image, and the rollout.
#include <algorithm>
#include <cmath>
#include <string>

#include "ColorTex/ColorTex.h"
#include "core-interface/Color.h"

namespace Nimbal {

SolidAccessor solidAccessor;
ColorTexDlgProc colorTexDlgProc;

namespace {
constexpr int IDC_RESULT_PREVIEW = 1706;
constexpr int IDC_8BIT_VALUES = 10585;

constexpr float GAMMA = 2.2f;

// Returns -1 for any character that is not a hexadecimal digit, and hexColor treats that as
// invalid text.
int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Only the ends of the text are trimmed of these characters, so a newline in the middle stays in
// and the result is red.
bool isTrimmed(char16_t c) { return c == u' ' || c == u'\n' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r'; }

// Clamps to [0, 1] and then rounds; 0.5 gives 127.5, which rounds to 128.
int to8bit(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
}  // namespace

ColorTex::ColorTex() = default;

// Detaches a post-load callback that has not yet run, so that later it only deletes itself and
// does not touch this map.
ColorTex::~ColorTex() {
    if (pendingPostLoad) pendingPostLoad->forget();
}

// For example, -0.5 becomes -(0.5^2.2), about -0.218.
float ColorTex::fromGamma(float c) {
    // A negative HDR component keeps its sign rather than becoming NaN.
    return std::copysign(std::pow(std::fabs(c), GAMMA), c);
}

// Example: "# ff8000\n" loses '#' and the blank, and the trailing newline is trimmed, leaving
// "ff8000". That gives 255, 128 and 0, and after gamma about 1, 0.22 and 0.
Color ColorTex::hexColor(const MSTR& text) {
    MSTR s;
    for (char16_t c : text)
        if (c != u'#' && c != u' ' && c != u'\t') s.push_back(c);
    const auto first = std::find_if_not(s.begin(), s.end(), isTrimmed);
    const auto last = std::find_if_not(s.rbegin(), s.rend(), isTrimmed).base();
    s = first < last ? MSTR(first, last) : MSTR();
    const Color red(1.0f, 0.0f, 0.0f);
    // Covers the empty text, including text that was only '#', blanks and whitespace.
    if (s.size() != 6) return red;
    int channel[3];
    for (int k = 0; k < 3; ++k) {
        const int hi = hexDigit(s[2 * k]), lo = hexDigit(s[2 * k + 1]);
        // Six characters that are not all hexadecimal digits are as wrong
        // as any other text.
        if (hi < 0 || lo < 0) return red;
        channel[k] = hi * 16 + lo;
    }
    return Color(fromGamma(channel[0] / 255.0f), fromGamma(channel[1] / 255.0f), fromGamma(channel[2] / 255.0f));
}

Color ColorTex::temperatureColor(float kelvin) {
    Rgb c = XYZ2linRGBMatrix * blackbodyColor(kelvin);
    // A low temperature has a negative linear blue: no colour is negative.
    c = max(c, Rgb::BLACK);
    const float top = std::max({c.x, c.y, c.z});
    // Dividing by a top value that is zero, negative or not finite would give infinite or NaN
    // channels, so such a value gives black.
    if (!(top > 0.0f) || !std::isfinite(top)) return Color(0.0f, 0.0f, 0.0f);
    return Color(c.x / top, c.y / top, c.z / top);
}

// Only methods 0-3 have a case. The rollout checks the range before it calls this, and
// keepMethodInRange resets values outside 0-3 after a load.
Color ColorTex::baseColor(TimeValue t) {
    switch (pblock->GetInt(colortex_method, t)) {
    case COLORTEX_SOLID:
    case COLORTEX_HDR: {
        Color c = pblock->GetInt(colortex_method, t) == COLORTEX_SOLID ? pblock->GetColor(colortex_color, t)
                                                                       : Color(pblock->GetPoint3(colortex_colorHdr, t));
        // When the input is not linear, each channel is decoded with gamma 2.2; the sign of a
        // negative HDR channel is kept.
        if (!pblock->GetInt(colortex_inputIsLinear, t))
            for (int k = 0; k < 3; ++k) c[k] = fromGamma(c[k]);
        return c;
    }
    case COLORTEX_TEMPERATURE:
        return temperatureColor(pblock->GetFloat(colortex_temperature, t));
    case COLORTEX_HEX: {
        // A null string is treated as empty text, which gives red.
        const MCHAR* text = pblock->GetStr(colortex_hexColor, t);
        return hexColor(text ? MSTR(text) : MSTR());
    }
    default:
        NIMBAL_STOP();
    }
}

// The multiplier scales the colour but not alpha, and mono is the average of the scaled channels.
// For example, colour (1, 0.5, 0) with multiplier 2 caches (2, 1, 0) with mono 1. valid is
// narrowed to the parameter block's validity.
void ColorTex::Update(TimeValue t, Interval& valid) {
    color_ = baseColor(t) * pblock->GetFloat(colortex_multiplier, t);
    alpha_ = pblock->GetFloat(colortex_alpha, t);
    mono_ = (color_.r + color_.g + color_.b) / 3.0f;
    pblock->GetValidity(t, valid);
}

BITMAPINFO* ColorTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL, int forceW,
                                      int forceH) {
    // Refreshes the cache so the pixel matches the parameters at t.
    Update(t, valid);
    BitmapInfo bi;
    bi.SetWidth(1);
    bi.SetHeight(1);
    bi.SetType(BMM_FLOAT_RGBA_32);
    bi.SetFlags(MAP_HAS_ALPHA);
    bi.SetName(u"NimbalFractalTemp");
    Bitmap* bm = TheManager->Create(&bi);
    if (!bm) NIMBAL_STOP();
    // The map's own alpha, so a viewport shows it as renders do.
    const BMM_Color_fl pixel{color_.r, color_.g, color_.b, alpha_};
    bm->PutPixels(0, 0, 1, &pixel);
    // The bitmap is deleted straight after this conversion, so only the returned DIB lasts beyond
    // the call.
    BITMAPINFO* dib = thmaker.BitmapToDIB(bm, U_WRAP | V_WRAP, 0, forceW, forceH);
    bm->DeleteThis();
    return dib;
}

// Copies only the three cached values.
void ColorTex::copyFrom(const ColorTex& from) {
    color_ = from.color_;
    alpha_ = from.alpha_;
    mono_ = from.mono_;
}

// After a successful load, registers one callback for each map and keeps a pointer to it, so the
// destructor can detach it.
IOResult ColorTex::Load(ILoad* iload) {
    const IOResult res = TexmapTemplate<ColorTexTraits>::Load(iload);
    if (res == IO_OK && !pendingPostLoad) {
        pendingPostLoad = new ColorTexPostLoad(this);
        iload->RegisterPostLoadCallback(pendingPostLoad);
    }
    return res;
}

// Checks the constant value and every key of each entry. If any of them falls outside 0-3, all
// keys are dropped and the method is set to solid at time 0. Without a parameter block or slot,
// nothing happens.
void ColorTex::keepMethodInRange() {
    const IParamBlock2::Slot* slot = pblock ? pblock->GetSlot(colortex_method) : nullptr;
    if (!slot) return;
    auto bad = [](int v) { return v < COLORTEX_SOLID || v > COLORTEX_HEX; };
    bool damaged = false;
    for (const IParamBlock2::Entry& e : slot->entries) {
        damaged = damaged || bad(e.value.i);
        for (const IParamBlock2::Key& k : e.keys) damaged = damaged || bad(k.v.i);
    }
    if (!damaged) return;
    pblock->DeleteKeys(colortex_method);
    pblock->SetValue(colortex_method, 0, static_cast<int>(COLORTEX_SOLID));
}

// Clears the map's pointer before deleting itself, so the map's destructor never reaches a deleted
// callback.
void ColorTexPostLoad::proc(ILoad*) {
    if (ColorTex* map = map_) {
        map->pendingPostLoad = nullptr;
        map->keepMethodInRange();
    }
    delete this;
}

void ColorTexPostLoad::Abandon() {
    if (map_) map_->pendingPostLoad = nullptr;
    delete this;
}

// Ignores the new value and only invalidates the owner's parameter UI, which brings the repaint
// that updates the preview.
void SolidAccessor::Set(PB2Value&, ReferenceMaker* owner, ParamID, int, TimeValue) {
    auto* map = dynamic_cast<ColorTex*>(owner);
    if (map && map->pblock) ColorTexTraits::classDesc()->InvalidateUI(map->pblock->GetDesc());
}

// Messages for a parameter map whose block has no ColorTex owner are left unhandled (FALSE).
INT_PTR ColorTexDlgProc::DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM, LPARAM) {
    IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
    auto* tex = pb ? dynamic_cast<ColorTex*>(pb->GetOwner()) : nullptr;
    if (!tex) return FALSE;
    switch (msg) {
    case WM_INITDIALOG:
        // Adds the preview swatch and the text label when the template lacks them.
        if (!GetDlgItem(hWnd, IDC_RESULT_PREVIEW)) hWnd->AddChild(IDC_RESULT_PREVIEW, u"Result color preview");
        if (!GetDlgItem(hWnd, IDC_8BIT_VALUES)) hWnd->AddChild(IDC_8BIT_VALUES);
        // The preview only shows the result.
        if (IColorSwatch* swatch = GetIColorSwatch(GetDlgItem(hWnd, IDC_RESULT_PREVIEW))) {
            swatch->SetReadOnly(TRUE);
            ReleaseIColorSwatch(swatch);
        }
        return TRUE;
    case WM_PAINT: {
        const int method = pb->GetInt(colortex_method, t);
        map->Enable(colortex_color, method == COLORTEX_SOLID);
        map->Enable(colortex_colorHdr, method == COLORTEX_HDR);
        map->Enable(colortex_temperature, method == COLORTEX_TEMPERATURE);
        map->Enable(colortex_hexColor, method == COLORTEX_HEX);
        map->Enable(colortex_inputIsLinear, method == COLORTEX_SOLID || method == COLORTEX_HDR);
        // A method a script wrote outside the four shows nothing.
        if (method < COLORTEX_SOLID || method > COLORTEX_HEX) return FALSE;
        // The preview shows the colour before the multiplier and alpha are applied.
        const Color c = tex->baseColor(t);
        if (IColorSwatch* swatch = GetIColorSwatch(GetDlgItem(hWnd, IDC_RESULT_PREVIEW))) {
            // The swatch gets the linear values clamped to 8 bit, with no gamma applied.
            swatch->SetColor(RGB(to8bit(c.r), to8bit(c.g), to8bit(c.b)));
            ReleaseIColorSwatch(swatch);
        }
        // Clamps, then encodes with 1/2.2. Linear 0.22 becomes about 0.502, which is 128, matching
        // hex 80.
        auto srgb = [](float v) {
            const float clamped = std::clamp(v, 0.0f, 1.0f);
            return std::to_string(to8bit(std::pow(clamped, 1.0f / GAMMA)));
        };
        const std::string text = "sRGB 8bit values:\nR: " + srgb(c.r) + ", G: " + srgb(c.g) + ", B: " + srgb(c.b);
        SetDlgItemText(hWnd, IDC_8BIT_VALUES, FromUtf8(text).c_str());
        return FALSE;
    }
    default:
        return FALSE;
    }
}

}  // namespace Nimbal
