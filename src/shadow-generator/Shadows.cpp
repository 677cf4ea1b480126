#include "shadow-generator/Shadows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Resources.h"
#include "core-interface/MaxShadeContext.h"

namespace Nimbal {

namespace {
constexpr double INF = std::numeric_limits<double>::infinity();

enum : int {
    IDS_SHADOWS_PB = 3000,
    IDS_SHADOWS_ROLLOUT_0 = 3001,
    IDS_USE_AREA_SHADOWS = 3010,
    IDS_AREA_RADIUS,
    IDS_AREA_SAMPLES,
    IDS_TIP_AREA_SHADOWS = 3100,
    IDS_TIP_SAMPLES,
};

// Control ids of dialog template 1702.
enum : int {
    IDC_AREA_SHADOWS = 1001,
    IDC_AREA_RADIUS,
    IDC_AREA_RADIUS_SPIN,
    IDC_SAMPLES,
    IDC_SAMPLES_SPIN,
};

// clang-format off
const StringTable strings{
    {IDS_SHADOWS_PB, "Shadows paramblock"},
    {IDS_SHADOWS_ROLLOUT_0, "Nimbal Shadows"},
    {IDS_USE_AREA_SHADOWS, "useAreaShadows"},
    {IDS_AREA_RADIUS, "areaRadius"},
    {IDS_AREA_SAMPLES, "areaSamples"},
    {IDS_TIP_AREA_SHADOWS,
     "Enables fake area shadows, simulating sphere emitter. They take longer to compute, but produce more plausible "
     "visual effect"},
    {IDS_TIP_SAMPLES,
     "How many samples to use when area shadows are turned on. Higher values take longer to compute, but produce "
     "more clean shadow boundaries."},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1702, "Nimbal Shadows",
     {{IDC_AREA_SHADOWS, "check", "Area shadows"},
      {IDC_AREA_RADIUS, "spinner", "Radius:"},
      {IDC_SAMPLES, "spinner", "Samples:"}}},
};
// clang-format on

class ShadowsCd : public ClassDescCommon {
public:
    ShadowsCd() : ClassDescCommon("Nimbal", "NimbalShadows", SHADOW_TYPE_CLASS_ID, Class_ID(0x28704565, 0xCC151275)) {}
    void* Create(BOOL) override { return new (std::nothrow) Shadows(); }
};

ShadowsCd shadowsCd;

// The host shows a shadow type's parameters in the light's own panel, through
// the shadow type's parameter dialog, so the block asks for no automatic user
// interface; the rollout entry names the template and title that dialog uses.
// clang-format off
ParamBlockDesc2 shadowsPbDesc(
    BlockDesc{0, "NimbalShadowsPb", IDS_SHADOWS_PB, &shadowsCd, P_AUTO_CONSTRUCT, 0, 0,
             {
             RolloutDesc{0, 1702, IDS_SHADOWS_ROLLOUT_0, 0, nullptr}
             }},
    {
        {.id = 101, .name = "areaShadows", .type = TYPE_BOOL, .flags = P_ANIMATABLE, .def = false,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_AREA_SHADOWS}}, .localName = IDS_USE_AREA_SHADOWS,
         .tooltip = IDS_TIP_AREA_SHADOWS},
        {.id = 100, .name = "areaRadius", .type = TYPE_WORLD, .flags = P_ANIMATABLE, .def = 10.0f,
         .range = ParamRange{0.0001, INF}, .ui = {TYPE_SPINNER, {IDC_AREA_RADIUS, IDC_AREA_RADIUS_SPIN}, 0.1f},
         .localName = IDS_AREA_RADIUS, .dim = DIM_WORLD},
        {.id = 102, .name = "samples", .type = TYPE_INT, .flags = P_ANIMATABLE, .def = 10, .range = ParamRange{1, 999},
         .ui = {TYPE_SPINNER, {IDC_SAMPLES, IDC_SAMPLES_SPIN}, 1.0f}, .localName = IDS_AREA_SAMPLES,
         .tooltip = IDS_TIP_SAMPLES},
    });
// clang-format on
}  // namespace

ClassDesc2* ShadowsTraits::classDesc() { return &shadowsCd; }
ClassDescCommon* shadowsClassDesc() { return &shadowsCd; }

Shadows::Shadows() = default;

ShadowParamDlg* Shadows::CreateShadowParamDlg(Interface*) { return new ShadowDlg(this); }

ShadowGenerator* Shadows::CreateShadowGenerator(LightObject*, ObjLightDesc* desc, ULONG) {
    return new NimbalShadowsGen(pblock, desc);
}

Shadows::ShadowDlg::ShadowDlg(Shadows* owner) {
    if (owner && owner->pblock && !shadowsPbDesc.Rollouts().empty())
        map_ = CreateRollupParamMap(owner->pblock, shadowsPbDesc.Rollouts()[0], &shadowsCd);
}

Shadows::ShadowDlg::~ShadowDlg() {
    if (map_) DestroyParamMap2(map_);
}

void Shadows::concentricDisk(float u, float v, float& r, float& phi) {
    const float a = 2.0f * u - 1.0f, b = 2.0f * v - 1.0f;
    constexpr float QUARTER_PI = 0.78539816339744830962f;
    if (a == 0.0f && b == 0.0f) {
        r = 0.0f;
        phi = 0.0f;
    } else if (a * a > b * b) {
        r = a;
        phi = QUARTER_PI * (b / a);
    } else {
        r = b;
        phi = 2.0f * QUARTER_PI - QUARTER_PI * (a / b);
    }
}

int Shadows::NimbalShadowsGen::Update(TimeValue t, const RendContext&, RenderGlobalContext*, Matrix3& lightToWorld,
                                      float, float, float) {
    directional_ = light_ && light_->ls.type == DIRECT_LGT;
    const Point3 p = lightToWorld.GetTrans();
    const Point3 axis = Normalize(lightToWorld.VectorTransform(Point3(0.0f, 0.0f, 1.0f)));
    lightPosition_ = Pos(p.x, p.y, p.z);
    lightAxis_ = Dir(axis.x, axis.y, axis.z);
    areaRadius_ = 0.0f;
    samples_ = 0;
    if (!directional_ && pblock_ && pblock_->GetInt(shadows_areaShadows, t) != 0) {
        areaRadius_ = pblock_->GetFloat(shadows_areaRadius, t);
        samples_ = pblock_->GetInt(shadows_samples, t);
        // A damaged radius or count would aim rays at NaN or trace none.
        if (!std::isfinite(areaRadius_) || areaRadius_ < 0.0f) areaRadius_ = 0.0f;
        samples_ = std::clamp(samples_, 0, 999);
    }
    return 1;
}

namespace {

// The most rays one Sample traces, whatever the renderer's multiplier.
constexpr int MAX_SHADOW_RAYS = 100000;

// Longest finite diagonal the scene bounds give; a scene without a size
// still sends the ray one unit towards the light.
float sceneDiagonal(const IShadeContext& core) {
    Pos lower, upper;
    core.sceneBounds(lower, upper);
    const double dx = double(upper.x) - lower.x, dy = double(upper.y) - lower.y, dz = double(upper.z) - lower.z;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!std::isfinite(d) || d > 1.0e30) return 1.0e30f;
    return d > 1.0 ? static_cast<float>(d) : 1.0f;
}

}  // namespace

Pos Shadows::NimbalShadowsGen::target(IShadeContext& core, const Pos& p) const {
    if (directional_) return p + lightAxis_ * sceneDiagonal(core);
    if (areaRadius_ == 0.0f) return lightPosition_;
    const Dir d = Dir(lightPosition_ - p).normalized();
    const Dir helper = std::fabs(d.z) > 0.999f ? Dir::UNIT_X : Dir::UNIT_Z;
    const Dir a = d.cross(helper).normalized();
    const Dir b = d.cross(helper).cross(d).normalized();
    const Vector2 uv = core.random2D();
    float r = 0.0f, phi = 0.0f;
    concentricDisk(uv.x, uv.y, r, phi);
    return lightPosition_ + (b * std::cos(phi) + a * std::sin(phi)) * (areaRadius_ * r);
}

namespace {

// A light placed by a transform that is no number (a damaged scene) has no
// point to aim at: that ray counts as unshadowed, and the renderer's tracer
// never sees it.
WideRGB traceTo(IShadeContext& core, const Pos& target) {
    if (!std::isfinite(target.x) || !std::isfinite(target.y) || !std::isfinite(target.z)) return WideRGB(1., 1., 1.);
    return core.traceShadow(target, 0);
}

}  // namespace

float Shadows::NimbalShadowsGen::Sample(ShadeContext& sc, Point3&, Color&) {
    LightShadeContext* lsc = asLightShadeContext(sc);
    // Another renderer, or the renderer's context without a core point.
    if (!lsc || !lsc->coreContext) return 1.0f;
    IShadeContext& core = *lsc->coreContext;
    const Pos p = core.shadingPosition();
    if (samples_ == 0) {
        lsc->shadowResult = traceTo(core, target(core, p));
        return 1.0f;
    }
    // The multiplier is the renderer's; NaN, negative or huge ones are
    // held between one ray and MAX_SHADOW_RAYS.
    const double wanted = std::trunc(double(core.shadowSampleMultiplier()) * double(samples_));
    const int n = wanted >= 1.0 ? static_cast<int>(std::min(wanted, double(MAX_SHADOW_RAYS))) : 1;
    WideRGB sum = WideRGB::BLACK;
    lsc->shadowResult = WideRGB::BLACK;
    for (int i = 0; i < n; ++i) sum += traceTo(core, target(core, p));
    lsc->shadowResult = sum / double(n);
    return 1.0f;
}

float Shadows::NimbalShadowsGen::Sample(ShadeContext& sc, float, float, float, float, float) {
    Point3 norm;
    Color color;
    return Sample(sc, norm, color);
}

}  // namespace Nimbal
