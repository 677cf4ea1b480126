#pragma once

#include "PluginTemplate.h"
#include "host/TexHandle.h"
#include "host/UVGen.h"

namespace Nimbal {

class FractalTex;

struct FractalTexTraits {
    using Base = ::Texmap;
    using Final = FractalTex;
    static constexpr SClass_ID SUPER_CLASS_ID = TEXMAP_CLASS_ID;
    static ClassDesc2* classDesc();
};

// What the fractal value depends on, as Update caches it.
struct FractalParams {
    enum Type : int { MANDELBROT, MANDELBOX, JULIA, TYPE_COUNT };
    int type = MANDELBROT;
    int iterations = 100;
    float power = 2.0f;
    bool powerIsTwo = true;
    float R = 0.5f, S = 2.0f, F = 1.0f;
    float juliaRe = -0.74543f, juliaIm = -0.11301f;

    // The share of the iteration budget (u, v) survives, in [0, 1]. A point
    // whose orbit stops being a finite number has escaped.
    float value(float u, float v) const;
};

// An escape-time fractal (Mandelbrot of any power, 2D Mandelbox, Julia) over
// the map's texture coordinates, through the host's 2D coordinate generator
// (sub-animatable "UVGen"), as a grey level.
class FractalTex final : public TexmapTemplate<FractalTexTraits> {
public:
    enum : ParamID {
        PB_TYPE = 0,
        PB_ITERATIONS = 1,
        PB_POWER = 2,
        PB_MANDELRECT_S = 3,
        PB_MANDELRECT_R = 4,
        PB_MANDELRECT_F = 5,
        PB_JULIA_RE = 6,
        PB_JULIA_IM = 7,
        PB_UVGEN = 666,
    };

    FractalTex();

    int NumSubs() override { return 2; }
    Animatable* SubAnim(int i) override { return i == 1 ? uvGen() : PluginTemplate::SubAnim(i); }
    void Reset() override;

    // Caches every parameter at t; a damaged scene's type is clamped to the
    // three and its iterations to [1, 999]. Narrows valid.
    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    // The fractal at the raw preview coordinates, without the generator.
    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono, int forceW,
                                int forceH) override;
    IAutoMParamDlg* CreateParamDlg(HWND editor, IMtlParams* imp) override;

    UVGen* uvGen();
    const FractalParams& params() const { return params_; }

    // The generator's sampler: mono samples only.
    class FractalTexSampler : public MapSampler {
    public:
        explicit FractalTexSampler(const FractalTex& map) : map_(map) {}
        AColor Sample(ShadeContext&, float, float) override;
        AColor SampleFilter(ShadeContext&, float, float, float, float) override;
        float SampleMono(ShadeContext&, float u, float v) override { return map_.params_.value(u, v); }
        float SampleMonoFilter(ShadeContext&, float u, float v, float, float) override {
            return map_.params_.value(u, v);
        }

    private:
        const FractalTex& map_;
    };

protected:
    MSTR subAnimName(int i) override;

private:
    FractalParams params_;
    UVGen* uvGen_ = nullptr;
    FractalTexSampler sampler_{*this};
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* fractalTexClassDesc();

}  // namespace Nimbal
