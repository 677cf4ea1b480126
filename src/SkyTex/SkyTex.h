#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "PluginTemplate.h"
#include "core-interface/Sky.h"

namespace Nimbal {

class SkyTex;

struct SkyTexTraits {
    using Base = ::Texmap;
    using Final = SkyTex;
    static constexpr SClass_ID SUPER_CLASS_ID = TEXMAP_CLASS_ID;
    static ClassDesc2* classDesc();
};

enum SkyTexParam : ParamID {
    skytex_turbidity = 101,
    skytex_intensityMultiplier = 102,
    skytex_groundColor = 103,
    skytex_horizonBlur = 104,
    skytex_skyModel = 107,
    skytex_affectGround = 108,
    skytex_rawafakeHorizonColor = 301,
    skytex_rawafakeZenithColor = 302,
    skytex_rawafakeSundiskAmount = 303,
    skytex_rawafakeSunsideAmount = 304,
    skytex_rawafakeSunbleedAmount = 306,
    skytex_rawafakeSunFalloff = 307,
};

enum : MapID { SKYTEX_MAP_MAIN = 0, SKYTEX_MAP_RAWAFAKE = 1 };

// The environment map of a physically based sky: its parameters become the
// core's sky record, and every lookup evaluates the core's sky shader.
//
// Threads: rendering threads evaluate concurrently. The first evaluation
// after an Update sets a new shader up under the map's lock (the flag is
// tested again inside). The new shader is published whole, never written
// while another thread may read it; a replaced one is kept until the map
// goes, and an Update that changes nothing replaces nothing.
class SkyTex final : public TexmapTemplate<SkyTexTraits> {
public:
    SkyTex();
    ~SkyTex() override;

    // Copies every parameter at t into the record, narrows `valid` and marks
    // the shader for set-up.
    void Update(TimeValue t, Interval& valid) override;
    // Alpha is 1. In the material editor: a mirror ball over the preview's
    // square, at a fifth of the radiance; elsewhere the view direction.
    AColor EvalColor(ShadeContext& sc) override;

    // The record as the last Update left it (the sun object reads it).
    SkyParams skyParams();
    // How many times a shader was set up (the construction's included).
    int initCount() const { return inits_.load(std::memory_order_relaxed); }
    bool isDirty() const { return dirty_.load(std::memory_order_acquire); }

    // The direction the material editor's mirror ball shows at (u, v).
    static Dir mirrorBallDirection(float u, float v);

private:
    const SkyShader& shaderFor(ShadeContext& sc);

    std::atomic<SkyShader*> shader_{nullptr};
    SkyParams params_;
    std::atomic<bool> dirty_{true};
    std::mutex lock_;
    // What the current shader was set up from.
    SkyParams builtParams_;
    Sun builtSun_;
    bool builtWithSun_ = false;
    std::vector<SkyShader*> retired_;
    std::atomic<int> inits_{0};
};

// The main rollout (index 0) enables "Turbidity:" for the physical models;
// the artist-model rollout (index 1) enables its controls for that model.
class SkyTexDlgProc : public ParamMap2UserDlgProc {
public:
    explicit SkyTexDlgProc(int index) : index_(index) {}
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    int index_;
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* skyTexClassDesc();

}  // namespace Nimbal
