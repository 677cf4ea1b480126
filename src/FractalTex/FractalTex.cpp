/*
 * Shades a 2D texture by an escape-time fractal. A parameter block holds the fractal type, the
 * iteration budget, the constants for each type and a reference to a coordinate generator. Update
 * reads these at a given time into a FractalParams snapshot and caches the generator pointer.
 * EvalMono and EvalColor pass shading to that generator, which calls back into the nested sampler,
 * which evaluates FractalParams::value at the mapped (u, v). Update must run before evaluation,
 * because evaluation reads only the cached snapshot and generator; the viewport preview skips the
 * generator and evaluates over raw preview coordinates.
 */
#include "FractalTex/FractalTex.h"

#include <algorithm>
#include <cmath>

#include "Resources.h"
#include "shading/MapPreview.h"

namespace Nimbal {

namespace {
// String ids for the strings table. Unnamed entries count up by one from the entry before them, so
// IDS_TYPE is 25011 and IDS_JULIA_SET is 25032.
enum : int {
    IDS_FRACTALTEX_PB = 25000,
    IDS_FRACTALTEX_ROLLOUT_0 = 25001,
    IDS_UVGEN = 25010,
    IDS_TYPE,
    IDS_ITERATIONS,
    IDS_MANDELBROT_POWER_FACTOR,
    IDS_MANDELRECT_S,
    IDS_MANDELRECT_R,
    IDS_MANDELRECT_F,
    IDS_JULIA_REAL,
    IDS_JULIA_IMAGINARY,
    IDS_MANDELBROT_SET = 25030,
    IDS_MANDELBOX_2D,
    IDS_JULIA_SET,
};

// Control ids of the rollout's dialog template.
enum : int {
    // Each spinner's edit field is directly followed by its spin button id; the parameter
    // descriptors below pass these pairs to TYPE_SPINNER.
    IDC_TYPE_MANDELBROT = 1001,
    IDC_TYPE_MANDELBOX,
    IDC_TYPE_JULIA,
    IDC_ITERATIONS,
    IDC_ITERATIONS_SPIN,
    IDC_POWER,
    IDC_POWER_SPIN,
    IDC_MANDELRECT_S,
    IDC_MANDELRECT_S_SPIN,
    IDC_MANDELRECT_R,
    IDC_MANDELRECT_R_SPIN,
    IDC_MANDELRECT_F,
    IDC_MANDELRECT_F_SPIN,
    IDC_JULIA_REAL,
    IDC_JULIA_REAL_SPIN,
    IDC_JULIA_IMAGINARY,
    IDC_JULIA_IMAGINARY_SPIN,
};

// clang-format off
const StringTable strings{
    {IDS_FRACTALTEX_PB, "Fractal map paramblock"},
    {IDS_FRACTALTEX_ROLLOUT_0, "Nimbal Fractal Map"},
    {IDS_UVGEN, "uvgen"},
    {IDS_TYPE, "type"},
    {IDS_ITERATIONS, "iterations"},
    {IDS_MANDELBROT_POWER_FACTOR, "mandelbrotPowerFactor"},
    {IDS_MANDELRECT_S, "mandelrectS"},
    {IDS_MANDELRECT_R, "mandelrectR"},
    {IDS_MANDELRECT_F, "mandelrectF"},
    {IDS_JULIA_REAL, "juliaReal"},
    {IDS_JULIA_IMAGINARY, "juliaImaginary"},
    {IDS_MANDELBROT_SET, "Mandelbrot set"},
    {IDS_MANDELBOX_2D, "2D Mandelbox"},
    {IDS_JULIA_SET, "Julia set"},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1715, "Nimbal Fractal Map",
     {{IDC_TYPE_MANDELBROT, "radio", "Mandelbrot set"},
      {IDC_TYPE_MANDELBOX, "radio", "2D Mandelbox"},
      {IDC_TYPE_JULIA, "radio", "Julia set"},
      {IDC_ITERATIONS, "spinner", "Iterations:"},
      {IDC_POWER, "spinner", "Mandelbrot power:"},
      {IDC_MANDELRECT_S, "spinner", "Mandelbox S:"},
      {IDC_MANDELRECT_R, "spinner", "Mandelbox R:"},
      {IDC_MANDELRECT_F, "spinner", "Mandelbox F:"},
      {IDC_JULIA_REAL, "spinner", "Julia constant (real):"},
      {IDC_JULIA_IMAGINARY, "spinner", "Julia constant (imaginary):"}}},
};
// clang-format on

class FractalTexCd : public ClassDescCommon {
public:
    // Registers the map in the 2D texture category under its class id. Create allocates with
    // nothrow, so a failed allocation gives the host null instead of throwing.
    FractalTexCd()
        : ClassDescCommon(TEXMAP_CAT_2D, "NimbalFractal2D", TEXMAP_CLASS_ID, Class_ID(0x4F64749D, 0x11711D2B)) {}
    void* Create(BOOL) override { return new (std::nothrow) FractalTex(); }
};

// A single static descriptor: both accessor functions below return its address, and the parameter
// block descriptor refers to it.
FractalTexCd fractalTexCd;

// clang-format off
ParamBlockDesc2 fractalTexPbDesc(
    BlockDesc{0, "NimbalFractalMapPb", IDS_FRACTALTEX_PB, &fractalTexCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0,
             {
             RolloutDesc{0, 1715, IDS_FRACTALTEX_ROLLOUT_0, 0, nullptr}
             }},
    {
        // The 2D coordinate generator; it shows its own rollout, not a control here.
        {.id = 666, .name = "uvGen", .type = TYPE_REFTARG, .localName = IDS_UVGEN, .refNo = 1},
        {.id = 0, .name = "type", .type = TYPE_INT, .flags = P_ANIMATABLE, .def = 0, .range = ParamRange{0, 2},
         .ui = {TYPE_RADIO, {IDC_TYPE_MANDELBROT, IDC_TYPE_MANDELBOX, IDC_TYPE_JULIA}, 0.0f,
                {{IDS_MANDELBROT_SET, 0}, {IDS_MANDELBOX_2D, 1}, {IDS_JULIA_SET, 2}}},
         .localName = IDS_TYPE},
        {.id = 1, .name = "iterations", .type = TYPE_INT, .flags = P_ANIMATABLE, .def = 100, .range = ParamRange{1, 999},
         .ui = {TYPE_SPINNER, {IDC_ITERATIONS, IDC_ITERATIONS_SPIN}, 1.0f}, .localName = IDS_ITERATIONS},
        {.id = 2, .name = "power", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 2.0f, .range = ParamRange{-99, 99},
         .ui = {TYPE_SPINNER, {IDC_POWER, IDC_POWER_SPIN}, 0.01f}, .localName = IDS_MANDELBROT_POWER_FACTOR},
        {.id = 3, .name = "mandelrectS", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 2.0f, .range = ParamRange{-99, 99},
         .ui = {TYPE_SPINNER, {IDC_MANDELRECT_S, IDC_MANDELRECT_S_SPIN}, 0.01f}, .localName = IDS_MANDELRECT_S},
        {.id = 4, .name = "mandelrectR", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 0.5f,
         .range = ParamRange{0.001, 1.0}, .ui = {TYPE_SPINNER, {IDC_MANDELRECT_R, IDC_MANDELRECT_R_SPIN}, 0.01f},
         .localName = IDS_MANDELRECT_R},
        {.id = 5, .name = "mandelrectF", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f, .range = ParamRange{0.1, 10},
         .ui = {TYPE_SPINNER, {IDC_MANDELRECT_F, IDC_MANDELRECT_F_SPIN}, 0.01f}, .localName = IDS_MANDELRECT_F},
        {.id = 6, .name = "juliaRealConstant", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = -0.74543f,
         .range = ParamRange{-2, 2}, .ui = {TYPE_SPINNER, {IDC_JULIA_REAL, IDC_JULIA_REAL_SPIN}, 0.001f},
         .localName = IDS_JULIA_REAL},
        {.id = 7, .name = "juliaImaginaryConstant", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = -0.11301f,
         .range = ParamRange{-2, 2}, .ui = {TYPE_SPINNER, {IDC_JULIA_IMAGINARY, IDC_JULIA_IMAGINARY_SPIN}, 0.001f},
         .localName = IDS_JULIA_IMAGINARY},
    });
// clang-format on
}  // namespace

// Both functions return the same static descriptor, one typed for the template traits and one for
// the registry.
ClassDesc2* FractalTexTraits::classDesc() { return &fractalTexCd; }
ClassDescCommon* fractalTexClassDesc() { return &fractalTexCd; }

// Maps (u, v) onto a fractal plane and iterates until the orbit leaves a bound, returning the
// escape step over the budget. With n = 100, an orbit that escapes at k = 25 gives 0.25, and one
// that never escapes gives 1. Each escape test has the form !(r < bound), so a NaN orbit also
// counts as escaped.
float FractalParams::value(float u, float v) const {
    const int n = iterations;
    // A non-positive budget skips iteration and reports the point as fully inside.
    if (n <= 0) return 1.0f;
    const float fn = static_cast<float>(n);
    switch (type) {
    case MANDELBROT: {
        // u and v in [0, 1] map to [-2, 2] on both axes; for example, u = 0.5 gives cx = 0.
        const float cx = 4.0f * u - 2.0f, cy = 4.0f * v - 2.0f;
        float zx = 0.0f, zy = 0.0f;
        // Update sets this flag when the power is within 0.001 of 2, and then the plain complex
        // square is used in place of the polar form.
        if (powerIsTwo) {
            // Inside the main cardioid or the period-2 bulb: never escapes.
            const float dx = cx - 0.25f;
            const float q = dx * dx + cy * cy;
            // The bulb test is a circle of squared radius 0.0625 centred at -1. For example, c =
            // (-1, 0) gives 0 < 0.0625 and returns 1 without iterating.
            if (q * (q + dx) < cy * cy / 4.0f || (cx + 1.0f) * (cx + 1.0f) + cy * cy < 0.0625f) return 1.0f;
            for (int k = 0; k < n; ++k) {
                const float x = zx * zx - zy * zy + cx;
                zy = 2.0f * zx * zy + cy;
                zx = x;
                // The escape radius is 2, compared squared against 4. A point that leaves on the
                // first step, k = 0, gets 0.
                if (!(zx * zx + zy * zy < 4.0f)) return static_cast<float>(k) / fn;
            }
            return 1.0f;
        }
        // Any other power uses the polar form |z|^p (cos pθ, sin pθ) + c. With a negative power
        // and z = 0, pow gives infinity and the result turns non-finite, which the test below
        // counts as an escape at k = 0.
        for (int k = 0; k < n; ++k) {
            const float theta = std::atan2(zy, zx);
            const float rho = std::pow(std::sqrt(zx * zx + zy * zy), power);
            zx = rho * std::cos(power * theta) + cx;
            zy = rho * std::sin(power * theta) + cy;
            if (!(zx * zx + zy * zy < 4.0f)) return static_cast<float>(k) / fn;
        }
        return 1.0f;
    }
    case MANDELBOX: {
        // The Mandelbox uses the wider square [-4, 4] and starts its orbit at c itself rather than
        // at 0.
        const float cx = 8.0f * u - 4.0f, cy = 8.0f * v - 4.0f;
        float zx = cx, zy = cy;
        // The box fold reflects each axis about ±1 into [-1, 1]: 1.5 becomes 0.5 and -3 becomes 1.
        auto fold = [](float z) { return z > 1.0f ? 2.0f - z : (z < -1.0f ? -2.0f - z : z); };
        for (int k = 0; k < n; ++k) {
            zx = F * fold(zx);
            zy = F * fold(zy);
            const float r2 = zx * zx + zy * zy;
            // Ball fold: inside radius R the point is divided by R; between R and the unit circle
            // it is divided by r2; outside it is left alone. With R = 0.5, r2 = 0.16 is below
            // 0.25, so the point doubles.
            if (r2 < R * R) {
                zx /= R;
                zy /= R;
            } else if (r2 < 1.0f) {
                zx /= r2;
                zy /= r2;
            }
            // Scale by S and add c. The bail-out is a squared radius of 1000, far looser than the
            // other two types use.
            zx = S * zx + cx;
            zy = S * zy + cy;
            if (!(zx * zx + zy * zy < 1000.0f)) return static_cast<float>(k) / fn;
        }
        return 1.0f;
    }
    case JULIA: {
        // For Julia the point is the orbit's start and the constant is fixed, the reverse of the
        // Mandelbrot case.
        float zx = 4.0f * u - 2.0f, zy = 4.0f * v - 2.0f;
        for (int k = 0; k < n; ++k) {
            const float x = zx * zx - zy * zy + juliaRe;
            zy = 2.0f * zx * zy + juliaIm;
            zx = x;
            if (!(zx * zx + zy * zy < 4.0f)) return static_cast<float>(k) / fn;
        }
        return 1.0f;
    }
    default:
        // Update clamps the type to the three cases, so reaching this branch means the params were
        // set some other way.
        NIMBAL_STOP();
    }
}

// Installs a new default generator in the reference slot. The block is used here without a check,
// so it must already exist when this body runs.
FractalTex::FractalTex() { pblock->SetValue(PB_UVGEN, 0, GetNewDefaultUVGen()); }

// Reads the generator back from the block on each call. Returns null when there is no block, the
// slot is empty, or the slot holds something that is not a UVGen.
UVGen* FractalTex::uvGen() { return dynamic_cast<UVGen*>(pblock ? pblock->GetReferenceTarget(PB_UVGEN) : nullptr); }

// Only index 1, the generator, gets a name here; any other index stops.
MSTR FractalTex::subAnimName(int i) {
    if (i == 1) return MSTR(u"UVGen");
    NIMBAL_STOP();
}

// Restores the parameters and keeps a generator: an existing one is reset in place, and a missing
// one is replaced by a new default.
void FractalTex::Reset() {
    resetParameters();
    if (!uvGen()) pblock->SetValue(PB_UVGEN, 0, GetNewDefaultUVGen());
    else uvGen()->Reset();
}

// The snapshot is built in a local and assigned whole, so params_ never holds a mix of old and new
// values. Validity narrows first by the generator and then by the block.
void FractalTex::Update(TimeValue t, Interval& valid) {
    IParamBlock2* pb = pblock;
    if (!pb) return;
    FractalParams p;
    p.type = std::clamp(pb->GetInt(PB_TYPE, t), 0, FractalParams::TYPE_COUNT - 1);
    p.iterations = std::clamp(pb->GetInt(PB_ITERATIONS, t), 1, 999);
    p.power = pb->GetFloat(PB_POWER, t);
    // For example, a power of 1.9995 passes this test and takes the quadratic path with its
    // cardioid shortcut.
    p.powerIsTwo = std::fabs(2.0f - p.power) < 0.001f;
    p.S = pb->GetFloat(PB_MANDELRECT_S, t);
    p.R = pb->GetFloat(PB_MANDELRECT_R, t);
    p.F = pb->GetFloat(PB_MANDELRECT_F, t);
    p.juliaRe = pb->GetFloat(PB_JULIA_RE, t);
    p.juliaIm = pb->GetFloat(PB_JULIA_IM, t);
    params_ = p;
    // EvalMono uses only this cached pointer, which keeps whatever the last Update found.
    uvGen_ = uvGen();
    if (uvGen_) uvGen_->Update(t, valid);
    pb->GetValidity(t, valid);
}

float FractalTex::EvalMono(ShadeContext& sc) {
    // Returns black when maps are off, or when no Update has found a generator yet.
    if (!sc.doMaps || !uvGen_) return 0.0f;
    // The generator maps the shade context to (u, v) and calls sampler_'s mono entry points, which
    // read params_.
    return uvGen_->EvalUVMapMono(sc, &sampler_, TRUE);
}

AColor FractalTex::EvalColor(ShadeContext& sc) {
    // The grey level goes into all three channels, with alpha 1.
    const float v = EvalMono(sc);
    return AColor(v, v, v, 1.0f);
}

BITMAPINFO* FractalTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL, int forceW,
                                        int forceH) {
    Update(t, valid);
    // The preview callback reads this local copy of the snapshot, not params_.
    const FractalParams p = params_;
    return renderPreviewGrid(t, thmaker, forceW, forceH, u"NimbalFractalTemp", __FILE__, __LINE__,
                             [&p](UvwContext& sc) {
                                 const float v = p.value(sc.uvw.x, sc.uvw.y);
                                 return AColor(v, v, v, 1.0f);
                             });
}

IAutoMParamDlg* FractalTex::CreateParamDlg(HWND editor, IMtlParams* imp) {
    // The block's rollout, then the generator's.
    IAutoMParamDlg* dlg = TexmapTemplate::CreateParamDlg(editor, imp);
    // With no generator, only the block's rollout is shown.
    if (UVGen* g = uvGen()) g->CreateParamDlg(editor, imp);
    return dlg;
}

// EvalMono asks the generator for mono samples only, so these colour entry points stop.
AColor FractalTex::FractalTexSampler::Sample(ShadeContext&, float, float) { NIMBAL_STOP(); }
AColor FractalTex::FractalTexSampler::SampleFilter(ShadeContext&, float, float, float, float) { NIMBAL_STOP(); }

}  // namespace Nimbal
