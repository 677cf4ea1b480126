/*
 * Turns the block's values into a sky record and evaluates the core's sky shader for every lookup.
 * Update copies the parameters into params_ under lock_ and raises dirty_. The next EvalColor goes
 * through shaderFor, which, under the same lock, compares the record and the scene's sun with what
 * the current shader was built from. It builds and swaps in a new shader only when they differ,
 * and keeps each replaced shader in retired_ until the destructor. EvalColor then looks up either
 * a mirror-ball direction for the material editor preview or the view vector. Both rollout procs
 * recompute which controls are enabled on every paint.
 */
#include "SkyTex/SkyTex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Resources.h"
#include "core-interface/MaxShadeContext.h"

namespace Nimbal {

namespace {
// String ids for the StringTable. Enumerators without a value count up from the previous one, so
// IDS_INTENSITY is 5011 and IDS_MODEL_RAWAFAKE is 5051.
enum : int {
    IDS_SKYTEX_PB = 5000,
    IDS_SKYTEX_ROLLOUT_0 = 5001,
    IDS_SKYTEX_ROLLOUT_1 = 5002,
    // Parameter labels.
    IDS_SKY_MODEL = 5010,
    IDS_INTENSITY,
    IDS_TURBIDITY,
    IDS_GROUND_COLOR,
    IDS_HORIZON_BLUR,
    IDS_AFFECTED_BY_SKY,
    IDS_ZENITH_COLOR,
    IDS_HORIZON_COLOR,
    IDS_SUNDISK_GLOW,
    IDS_SUN_COLORBLEED,
    IDS_SUNSIDE_GLOW,
    IDS_SUN_FALLOFF,
    // List items.
    IDS_MODEL_PREETHAM = 5050,
    IDS_MODEL_RAWAFAKE,
    IDS_MODEL_HOSEK_WILKIE,
    IDS_GROUP_GROUND = 5060,
    // Tooltips.
    IDS_TIP_SKY_MODEL = 5100,
    IDS_TIP_INTENSITY,
    IDS_TIP_TURBIDITY,
    IDS_TIP_GROUND_COLOR,
    IDS_TIP_HORIZON_BLUR,
    IDS_TIP_AFFECT_GROUND,
};

// Control ids of dialog template 1704 (main rollout).
enum : int {
    // Each spinner's edit id is followed by its spinner id, one higher: IDC_INTENSITY is 1002 and
    // IDC_INTENSITY_SPIN is 1003. The parameters' ui entries name these pairs.
    IDC_SKY_MODEL = 1001,
    IDC_INTENSITY,
    IDC_INTENSITY_SPIN,
    IDC_TURBIDITY,
    IDC_TURBIDITY_SPIN,
    IDC_HORIZON_BLUR,
    IDC_HORIZON_BLUR_SPIN,
    IDC_GROUP_GROUND,
    IDC_GROUND_COLOR,
    IDC_AFFECT_GROUND,
};

// Control ids of dialog template 1705 (artist-model rollout).
enum : int {
    IDC_ZENITH_COLOR = 1101,
    IDC_HORIZON_COLOR,
    IDC_SUNDISK,
    IDC_SUNDISK_SPIN,
    IDC_SUNBLEED_ROW,
    IDC_SUNBLEED_ROW_SPIN,
    IDC_SUNSIDE_ROW,
    IDC_SUNSIDE_ROW_SPIN,
    IDC_FALLOFF,
    IDC_FALLOFF_SPIN,
};

// These equal the header's map ids, so each parameter's .map and each RolloutDesc select the same
// rollout.
constexpr MapID MAP_MAIN = SKYTEX_MAP_MAIN;
constexpr MapID MAP_RAWAFAKE = SKYTEX_MAP_RAWAFAKE;

// The index picks the branch in SkyTexDlgProc::DlgProc: 0 is the main rollout and 1 is the
// artist-model rollout. Any other index stops in NIMBAL_STOP.
SkyTexDlgProc mainDlgProc(0);
SkyTexDlgProc rawafakeDlgProc(1);

// clang-format off
const StringTable strings{
    {IDS_SKYTEX_PB, "Sky paramblock"},
    {IDS_SKYTEX_ROLLOUT_0, "Nimbal Sky Texmap"},
    {IDS_SKYTEX_ROLLOUT_1, "Rawafake model parameters"},
    {IDS_SKY_MODEL, "Sky model:"},
    {IDS_INTENSITY, "Intensity:"},
    {IDS_TURBIDITY, "Turbidity:"},
    {IDS_GROUND_COLOR, "Color:"},
    {IDS_HORIZON_BLUR, "Horizon blur:"},
    {IDS_AFFECTED_BY_SKY, "Affected by sky"},
    {IDS_ZENITH_COLOR, "Zenith color:"},
    {IDS_HORIZON_COLOR, "Horizon color:"},
    {IDS_SUNDISK_GLOW, "Sundisk glow:"},
    {IDS_SUN_COLORBLEED, "Sun colorbleed:"},
    {IDS_SUNSIDE_GLOW, "Sunside glow:"},
    {IDS_SUN_FALLOFF, "Sun color faloff:"},
    {IDS_MODEL_PREETHAM, "Preetham et.al."},
    {IDS_MODEL_RAWAFAKE, "Rawa-fake"},
    {IDS_MODEL_HOSEK_WILKIE, "Hosek&Wilkie"},
    {IDS_GROUP_GROUND, "Ground"},
    {IDS_TIP_SKY_MODEL,
     "Which sky model to use. The default choice of Hosek&Wilkie is the most physically accurate and works best in "
     "most scenes."},
    {IDS_TIP_INTENSITY,
     "Overall intensity multiplier of the sky. Default value 1.0 produces physically accurate result."},
    {IDS_TIP_TURBIDITY,
     "The amount of pollutants (smog) in the atmosphere. Increasing the value makes the sky more hazy, decreasing "
     "makes it clear."},
    {IDS_TIP_GROUND_COLOR,
     "The constant color used for the ground under the sky. The sky itself is affected by this value near horizon"},
    {IDS_TIP_HORIZON_BLUR, "How much is the sharp horizon line blurred. This simulates aerial perspective"},
    {IDS_TIP_AFFECT_GROUND,
     "When set to true, the ground color is assumed to be the input diffuse color of the ground material, which is "
     "multiplied by the sky irradiance. When off, the ground color is the final color returned by the texture for "
     "low angles, regardless of the sky"},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1704, "Nimbal Sky Texmap",
     {{IDC_SKY_MODEL, "combo", "Sky model:"},
      {IDC_INTENSITY, "spinner", "Intensity:"},
      {IDC_TURBIDITY, "spinner", "Turbidity:"},
      {IDC_HORIZON_BLUR, "spinner", "Horizon blur:"},
      {IDC_GROUP_GROUND, "group", "Ground"},
      {IDC_GROUND_COLOR, "color", "Color:"},
      {IDC_AFFECT_GROUND, "check", "Affected by sky"}}},
    {1705, "Rawafake model parameters",
     {{IDC_ZENITH_COLOR, "color", "Zenith color:"},
      {IDC_HORIZON_COLOR, "color", "Horizon color:"},
      {IDC_SUNDISK, "spinner", "Sundisk glow:"},
      {IDC_SUNBLEED_ROW, "spinner", "Sun colorbleed:"},
      {IDC_SUNSIDE_ROW, "spinner", "Sunside glow:"},
      {IDC_FALLOFF, "spinner", "Sun color faloff:"}}},
};
// clang-format on

class SkyTexCd : public ClassDescCommon {
public:
    // Registers an environment-category texmap under this class id. Create uses nothrow, so a
    // failed allocation hands the host null instead of throwing.
    SkyTexCd() : ClassDescCommon(TEXMAP_CAT_ENV, "NimbalSky", TEXMAP_CLASS_ID, Class_ID(0x59577962, 0x4CAB7AC1)) {}
    void* Create(BOOL) override { return new (std::nothrow) SkyTex(); }
};

// The single descriptor that the param block, the traits and skyTexClassDesc all point at.
SkyTexCd skyTexCd;

// clang-format off
ParamBlockDesc2 skyTexPbDesc(
    BlockDesc{0, "NimbalSkyPb", IDS_SKYTEX_PB, &skyTexCd, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP | P_VERSION, 50, 0,
             {
             RolloutDesc{MAP_MAIN, 1704, IDS_SKYTEX_ROLLOUT_0, 0, &mainDlgProc},
             RolloutDesc{MAP_RAWAFAKE, 1705, IDS_SKYTEX_ROLLOUT_1, 0, &rawafakeDlgProc}
             }},
    {
        {.id = 107, .name = "skyModel", .type = TYPE_INT, .def = 2,
         .ui = {TYPE_INT_COMBOBOX, {IDC_SKY_MODEL}, 0.0f,
                {{IDS_MODEL_PREETHAM, 0}, {IDS_MODEL_RAWAFAKE, 1}, {IDS_MODEL_HOSEK_WILKIE, 2}}},
         .map = MAP_MAIN, .localName = IDS_SKY_MODEL, .tooltip = IDS_TIP_SKY_MODEL},
        {.id = 102, .name = "intensityMultiplier", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f,
         .range = ParamRange{0, 1000}, .ui = {TYPE_SPINNER, {IDC_INTENSITY, IDC_INTENSITY_SPIN}, 0.01f},
         .map = MAP_MAIN, .localName = IDS_INTENSITY, .tooltip = IDS_TIP_INTENSITY},
        {.id = 101, .name = "turbidity", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 2.5f,
         .range = ParamRange{1.7, 10}, .ui = {TYPE_SPINNER, {IDC_TURBIDITY, IDC_TURBIDITY_SPIN}, 0.01f},
         .map = MAP_MAIN, .localName = IDS_TURBIDITY, .tooltip = IDS_TIP_TURBIDITY},
        {.id = 103, .name = "groundColor", .type = TYPE_RGBA, .flags = P_ANIMATABLE, .def = Color(0.2f, 0.2f, 0.2f),
         .ui = {TYPE_COLORSWATCH, {IDC_GROUND_COLOR}}, .map = MAP_MAIN, .localName = IDS_GROUND_COLOR,
         .tooltip = IDS_TIP_GROUND_COLOR},
        {.id = 104, .name = "horizonBlur", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 0.1f,
         .range = ParamRange{0.00001, 1}, .ui = {TYPE_SPINNER, {IDC_HORIZON_BLUR, IDC_HORIZON_BLUR_SPIN}, 0.001f},
         .map = MAP_MAIN, .localName = IDS_HORIZON_BLUR, .tooltip = IDS_TIP_HORIZON_BLUR},
        // Retired; kept so that older scenes load.
        {.id = 105, .name = "deletedParam", .type = TYPE_FLOAT, .flags = P_OBSOLETE},
        {.id = 106, .name = "deletedParam", .type = TYPE_FLOAT, .flags = P_OBSOLETE},
        {.id = 108, .name = "affectGround", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_AFFECT_GROUND}}, .map = MAP_MAIN, .localName = IDS_AFFECTED_BY_SKY,
         .tooltip = IDS_TIP_AFFECT_GROUND},
        {.id = 302, .name = "rawafakeZenithColor", .type = TYPE_RGBA, .flags = P_ANIMATABLE,
         .def = Color(16.0f / 255.0f, 59.0f / 255.0f, 132.0f / 255.0f), .ui = {TYPE_COLORSWATCH, {IDC_ZENITH_COLOR}},
         .map = MAP_RAWAFAKE, .localName = IDS_ZENITH_COLOR},
        {.id = 301, .name = "rawafakeHorizonColor", .type = TYPE_RGBA, .flags = P_ANIMATABLE,
         .def = Color(73.0f / 255.0f, 115.0f / 255.0f, 139.0f / 255.0f), .ui = {TYPE_COLORSWATCH, {IDC_HORIZON_COLOR}},
         .map = MAP_RAWAFAKE, .localName = IDS_HORIZON_COLOR},
        {.id = 303, .name = "rawafakeSundiskAmount", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f,
         .range = ParamRange{0, 1}, .ui = {TYPE_SPINNER, {IDC_SUNDISK, IDC_SUNDISK_SPIN}, 0.01f},
         .map = MAP_RAWAFAKE, .localName = IDS_SUNDISK_GLOW},
        // The rollout shows the side glow on the "Sun colorbleed:" row and the
        // colour bleed on the "Sunside glow:" row; the labels follow the rows.
        {.id = 304, .name = "rawafakeSunsideAmount", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 0.2f,
         .range = ParamRange{0, 1}, .ui = {TYPE_SPINNER, {IDC_SUNBLEED_ROW, IDC_SUNBLEED_ROW_SPIN}, 0.01f},
         .map = MAP_RAWAFAKE, .localName = IDS_SUN_COLORBLEED},
        {.id = 306, .name = "rawafakeSunbleedAmount", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f,
         .range = ParamRange{0, 1}, .ui = {TYPE_SPINNER, {IDC_SUNSIDE_ROW, IDC_SUNSIDE_ROW_SPIN}, 0.01f},
         .map = MAP_RAWAFAKE, .localName = IDS_SUNSIDE_GLOW},
        {.id = 307, .name = "rawafakeSunFalloff", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 3.0f,
         .range = ParamRange{0.1, 10}, .ui = {TYPE_SPINNER, {IDC_FALLOFF, IDC_FALLOFF_SPIN}, 0.01f},
         .map = MAP_RAWAFAKE, .localName = IDS_SUN_FALLOFF},
    });
// clang-format on
}  // namespace

// Both accessors return the same static descriptor.
ClassDesc2* SkyTexTraits::classDesc() { return &skyTexCd; }
ClassDescCommon* skyTexClassDesc() { return &skyTexCd; }

namespace {

// Compares byte for byte, so every field must match bitwise: a 0.0 in one record and -0.0 in the
// other counts as a change and causes a rebuild.
bool sameParams(const SkyParams& a, const SkyParams& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Compares field by field. The limb profile is compared by its data pointer and size, not its
// contents, so two copies of one scene sun that share the array count as the same.
bool sameSun(const Sun& a, const Sun& b) {
    return a.present == b.present && a.direction.x == b.direction.x && a.direction.y == b.direction.y &&
           a.direction.z == b.direction.z && a.color.x == b.color.x && a.color.y == b.color.y &&
           a.color.z == b.color.z && a.sizeMultiplier == b.sizeMultiplier &&
           a.limbProfile.data() == b.limbProfile.data() && a.limbProfile.size() == b.limbProfile.size();
}

// Drops the colour's alpha; the sky record holds only RGB.
Rgb toRgb(const Color& c) { return Rgb(c.r, c.g, c.b); }

}  // namespace

// builtParams_ copies the default record so that the first shaderFor compares against what this
// shader holds. inits_ starts at 1 to count this construction. dirty_ starts true, so the first
// evaluation still checks for a scene sun.
SkyTex::SkyTex() {
    // Constructed as init(none, none).
    auto* shader = new SkyShader();
    builtParams_ = params_;
    shader_.store(shader, std::memory_order_release);
    inits_.store(1, std::memory_order_relaxed);
}

// Deletes the current shader and every retired one. No evaluation may still hold a reference from
// shaderFor once this runs.
SkyTex::~SkyTex() {
    delete shader_.load(std::memory_order_acquire);
    for (SkyShader* s : retired_) delete s;
}

// Without a block it returns at once: valid is not narrowed and dirty_ is not raised. The record
// is built on the stack first, so the lock is held only for the copy.
void SkyTex::Update(TimeValue t, Interval& valid) {
    IParamBlock2* pb = pblock;
    if (!pb) return;
    SkyParams p;
    p.model = pb->GetInt(skytex_skyModel, t);
    p.intensity = pb->GetFloat(skytex_intensityMultiplier, t);
    p.horizonBlur = pb->GetFloat(skytex_horizonBlur, t);
    p.groundColor = toRgb(pb->GetColor(skytex_groundColor, t));
    // The record keeps affectGround as exactly 0 or 1, so the bytewise comparison in sameParams
    // sees only those two values.
    p.affectGround = pb->GetInt(skytex_affectGround, t) != 0 ? 1 : 0;
    p.turbidity = pb->GetFloat(skytex_turbidity, t);
    p.zenithColor = toRgb(pb->GetColor(skytex_rawafakeZenithColor, t));
    p.horizonColor = toRgb(pb->GetColor(skytex_rawafakeHorizonColor, t));
    p.sunDiskGlow = pb->GetFloat(skytex_rawafakeSundiskAmount, t);
    p.sunSideGlow = pb->GetFloat(skytex_rawafakeSunsideAmount, t);
    p.sunColorBleed = pb->GetFloat(skytex_rawafakeSunbleedAmount, t);
    p.sunColorFalloff = pb->GetFloat(skytex_rawafakeSunFalloff, t);
    // Narrows valid to the block's validity at t, so the host calls Update again when an animated
    // value changes.
    pb->GetValidity(t, valid);
    {
        // Set-up on a render thread reads the record under the same lock.
        std::lock_guard<std::mutex> hold(lock_);
        params_ = p;
    }
    // Raised after the record is written, so a thread that sees the flag and then takes the lock
    // reads the new record.
    dirty_.store(true, std::memory_order_release);
}

// Returns a copy taken under the lock, so a caller on another thread, such as SunObject::sunColor,
// never sees a half-written record.
SkyParams SkyTex::skyParams() {
    std::lock_guard<std::mutex> hold(lock_);
    return params_;
}

// Double-checked: the unlocked load lets every evaluation skip the lock while nothing changed. The
// second load under the lock ensures only one thread rebuilds after an Update. The sun comes from
// the core's sky scene only when the shade context wraps a core context that has one.
const SkyShader& SkyTex::shaderFor(ShadeContext& sc) {
    if (dirty_.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(lock_);
        if (dirty_.load(std::memory_order_relaxed)) {
            Sun sun;
            bool withSun = false;
            if (IShadeContext* core = coreOfMaxShadeContextBase(sc)) {
                if (const SkyScene* scene = core->skyScene()) {
                    // A copy: its arrays are shared, and dropped with it.
                    sun = scene->sun;
                    // sameSun compares directions too, so an absent sun's direction is pinned to
                    // +Z; two absent suns then compare equal whatever direction they carried.
                    if (!sun.present) sun.direction = Dir::UNIT_Z;
                    withSun = true;
                }
            }
            // For example, an Update that rewrites the same values with the same scene sun makes
            // same true: no shader is built, inits_ stays put and only dirty_ is cleared.
            const bool same =
                sameParams(params_, builtParams_) && withSun == builtWithSun_ && (!withSun || sameSun(sun, builtSun_));
            if (!same) {
                auto* fresh = new SkyShader();
                // init reads params_ while the lock is still held, so a concurrent Update cannot
                // change it halfway.
                fresh->init(&params_, withSun ? &sun : nullptr);
                builtParams_ = params_;
                // With no scene sun, a default Sun is stored, so the comparison next time depends
                // only on builtWithSun_.
                builtSun_ = withSun ? sun : Sun();
                builtWithSun_ = withSun;
                // Threads that loaded the old one may still be reading it.
                retired_.push_back(shader_.exchange(fresh, std::memory_order_acq_rel));
                inits_.fetch_add(1, std::memory_order_relaxed);
            }
            // Cleared even when nothing changed, so later evaluations take the fast path until the
            // next Update.
            dirty_.store(false, std::memory_order_release);
        }
    }
    // The returned reference stays valid until the destructor, because no shader is deleted
    // earlier.
    return *shader_.load(std::memory_order_acquire);
}

// Maps u and v from [0,1] to [-1,1]. Inside the unit disk it gives the upper hemisphere; the
// square's corners, where rho reaches √2, fold back as 2−rho onto the lower one. For example,
// (0.5,0.5) gives (0,0,1), (1,0.5) gives the horizon (1,0,0), and (1,1) gives rho 0.586 and about
// (0.414,0.414,−0.81).
Dir SkyTex::mirrorBallDirection(float u, float v) {
    const float x = std::clamp(2.0f * u - 1.0f, -1.0f, 1.0f);
    const float y = std::clamp(2.0f * v - 1.0f, -1.0f, 1.0f);
    const float a = std::atan2(y, x);
    float rho = std::sqrt(x * x + y * y);
    const bool lower = rho > 1.0f;
    if (lower) rho = 2.0f - rho;
    // The max keeps the square root real if rounding pushes rho slightly above 1.
    const float z = std::sqrt(std::max(0.0f, 1.0f - rho * rho));
    return Dir(rho * std::cos(a), rho * std::sin(a), lower ? -z : z);
}

// The shader is fetched before branching, so a pending Update takes effect on the first lookup of
// either kind.
AColor SkyTex::EvalColor(ShadeContext& sc) {
    const SkyShader& shader = shaderFor(sc);
    Rgb c;
    if (sc.InMtlEditor()) {
        // In the preview, the x and y of UVW channel 0 serve as the mirror ball's u and v.
        const Point3 uvw = sc.UVW(0);
        c = shader.evalSky(mirrorBallDirection(uvw.x, uvw.y)) * 0.2f;
    } else {
        const Point3 v = sc.V();
        // Outside the editor the view vector is used as the sky direction as it stands.
        c = shader.evalSky(Dir(v.x, v.y, v.z));
    }
    return AColor(c.x, c.y, c.z, 1.0f);
}

// Acts only on WM_PAINT with a block present, and always returns FALSE so the message is not
// reported as handled. Because it recomputes on every paint, switching the sky model takes effect
// when the rollout repaints.
INT_PTR SkyTexDlgProc::DlgProc(TimeValue t, IParamMap2* map, HWND, UINT msg, WPARAM, LPARAM) {
    if (index_ != 0 && index_ != 1) NIMBAL_STOP();
    if (msg != WM_PAINT || !map || !map->GetParamBlock()) return FALSE;
    // True only for the artist model. The main rollout then disables turbidity, and the artist
    // rollout enables its six controls only in this case.
    const bool artist = map->GetParamBlock()->GetInt(skytex_skyModel, t) == SkyParams::RAWA_FAKE;
    if (index_ == 0) {
        map->Enable(skytex_turbidity, !artist);
    } else {
        for (ParamID id : {skytex_rawafakeZenithColor, skytex_rawafakeHorizonColor, skytex_rawafakeSundiskAmount,
                           skytex_rawafakeSunsideAmount, skytex_rawafakeSunbleedAmount, skytex_rawafakeSunFalloff})
            map->Enable(id, artist);
    }
    return FALSE;
}

}  // namespace Nimbal
