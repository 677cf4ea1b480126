#pragma once

#include <atomic>

#include "PluginTemplate.h"
#include "host/TexHandle.h"

namespace Nimbal {

class NormalTex;

struct NormalTexTraits {
    using Base = ::Texmap;
    using Final = NormalTex;
    static constexpr SClass_ID SUPER_CLASS_ID = TEXMAP_CLASS_ID;
    static ClassDesc2* classDesc();
};

// Turns a tangent-space normal image into a bump: the input's colour is
// decoded (gamma, flips, swap) into a normal in the frame of dPdu, dPdv and
// the shading normal, and its deviation from the shading normal, scaled by
// the strength, is the perturbation.
//
// dPdu and dPdv are normalised before use: unnormalised, the bump would grow
// or shrink with the scene's units per texture unit.
class NormalTex final : public TexmapTemplate<NormalTexTraits> {
public:
    enum : ParamID {
        PB_NORMAL_MAP = 500,
        PB_MULTIPLIER = 501,
        PB_ADD_GAMMA = 502,
        PB_FLIP_RED = 503,
        PB_FLIP_GREEN = 504,
        PB_SWAP_RED_GREEN = 505,
    };
    // The rollout's warning text control.
    static constexpr int IDC_GAMMA_WARNING = 10539;

    NormalTex();

    void Update(TimeValue t, Interval& valid) override;
    // The decoded normal re-encoded with its deviation scaled by the
    // strength; (0.5, 0.5, 1, 0) without input.
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono, int forceW,
                                int forceH) override;

    // The input colour after gamma, flips and swap.
    Color decode(const AColor& c) const;
    float gammaExponent() const { return gammaExponent_; }

    // Whether the rollout still has to compare the bitmaps' gammas.
    std::atomic<bool> recheckGamma{true};
    // Whether a bitmap under the input is loaded with a gamma that does not
    // fit "addGamma" (the rollout's warning), for `addGamma` on or off.
    static bool gammaMismatch(Texmap* input, bool addGamma, TimeValue t);

private:
    Texmap* input_ = nullptr;
    float strength_ = 1.0f;
    int channel_ = 1;
    float gammaExponent_ = 1.0f;
    bool flipRed_ = false, flipGreen_ = false, swap_ = false;
};

// Shows the gamma warning when the rollout is painted after a change.
class NormalTexDlgProx : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* normalTexClassDesc();

}  // namespace Nimbal
