/*
 * StdUVGen turns a shading point's UVW channel into map coordinates. It subtracts the offsets,
 * turns the result about the square's centre by the W angle, scales it by the tiling, folds each
 * axis into [0, 1] by tile or mirror, and hands the result to a MapSampler. Its parameters live in
 * a parameter block described by a static ParamBlockDesc2 that is tied to a static class
 * descriptor. ReadParams copies those parameters at one time into cache_, and GetUV and Fold read
 * only that cache. So the constructor, Reset, Clone and NotifyRefChanged each reread the block to
 * keep the cache current.
 */
#include "host/UVGen.h"

#include <cmath>

#include "host/ClassDesc.h"

namespace {

class StdUVGenClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    void* Create(BOOL) override { return new StdUVGen(); }
    const MCHAR* ClassName() override { return u"UVGen"; }
    const MCHAR* InternalName() override { return u"UVGen"; }
    SClass_ID SuperClassID() override { return UVGEN_CLASS_ID; }
    Class_ID ClassID() override { return UVGEN_CLASS_ID_2D; }
    const MCHAR* Category() override { return u""; }
};

// A function-local static is built on first use, so PbDesc can take its address whatever the order
// of static initialisation.
StdUVGenClassDesc& Desc() {
    static StdUVGenClassDesc desc;
    return desc;
}

// Bound of the float parameters' ranges, used as plus or minus one million.
constexpr double BIG = 1.0e6;

// Block 0 is made automatically for each StdUVGen. wAngle is used as radians, because ReadParams
// passes it straight to std::cos and std::sin. blur is kept in 0.01 to 100 and the map channel in
// 1 to 99.
ParamBlockDesc2& PbDesc() {
    // clang-format off
    static ParamBlockDesc2 pbd(
        BlockDesc{0, "coordinates", 0, &Desc(), P_AUTO_CONSTRUCT, 0, 0, {}},
        {
            {.id = StdUVGen::uOffset, .name = "uOffset", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 0.0f,
             .range = ParamRange{-BIG, BIG}},
            {.id = StdUVGen::vOffset, .name = "vOffset", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 0.0f,
             .range = ParamRange{-BIG, BIG}},
            {.id = StdUVGen::uTiling, .name = "uTiling", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f,
             .range = ParamRange{-BIG, BIG}},
            {.id = StdUVGen::vTiling, .name = "vTiling", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f,
             .range = ParamRange{-BIG, BIG}},
            {.id = StdUVGen::wAngle, .name = "wAngle", .type = TYPE_ANGLE, .flags = P_ANIMATABLE, .def = 0.0f,
             .range = ParamRange{-BIG, BIG}, .dim = DIM_ANGLE},
            {.id = StdUVGen::uTile, .name = "uTile", .type = TYPE_BOOL, .def = true},
            {.id = StdUVGen::vTile, .name = "vTile", .type = TYPE_BOOL, .def = true},
            {.id = StdUVGen::uMirror, .name = "uMirror", .type = TYPE_BOOL, .def = false},
            {.id = StdUVGen::vMirror, .name = "vMirror", .type = TYPE_BOOL, .def = false},
            {.id = StdUVGen::blur, .name = "blur", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 1.0f,
             .range = ParamRange{0.01, 100.0}},
            {.id = StdUVGen::mapChannel, .name = "mapChannel", .type = TYPE_INT, .def = 1, .range = ParamRange{1, 99}},
        });
    // clang-format on
    return pbd;
}

// Folds one coordinate into [0, 1]; false when it lies off an untiled map.
bool FoldAxis(float& t, bool tile, bool mirror) {
    // Non-finite input is refused, so NaN or infinity never reaches a sampler. Mirror takes
    // precedence over tile whatever the tile flag holds.
    if (!std::isfinite(t)) return false;
    if (mirror) {
        // m is t modulo 2, in [0, 2), and values past 1 reflect back. For example, t = 1.3 gives
        // 0.7, and t = -0.3 gives m = 1.7 and so 0.3.
        const float m = t - 2.0f * std::floor(t * 0.5f);
        t = m > 1.0f ? 2.0f - m : m;
        if (t < 0.0f) t = 0.0f;
        return true;
    }
    if (tile) {
        // This keeps only the fractional part, so 2.25 gives 0.25 and -0.25 gives 0.75.
        t -= std::floor(t);
        // A tiny negative value rounds up to 1 in float; it belongs to 0.
        if (t >= 1.0f) t = 0.0f;
        return true;
    }
    // An untiled axis leaves t unchanged and only reports whether it lies on the map.
    return t >= 0.0f && t <= 1.0f;
}

}  // namespace

// Grey value as the plain mean of red, green and blue; alpha is ignored.
float MapSampler::SampleMono(ShadeContext& sc, float u, float v) {
    const AColor c = Sample(sc, u, v);
    return (c.r + c.g + c.b) / 3.0f;
}

float MapSampler::SampleMonoFilter(ShadeContext& sc, float u, float v, float du, float dv) {
    const AColor c = SampleFilter(sc, u, v, du, dv);
    return (c.r + c.g + c.b) / 3.0f;
}

ClassDesc2* GetStdUVGenDesc() {
    // Called for its side effect: the block description is built before any caller, such as the
    // constructor, asks the descriptor for parameter blocks.
    PbDesc();
    return &Desc();
}

StdUVGen* GetNewDefaultUVGen() { return new StdUVGen(); }

StdUVGen::StdUVGen() {
    GetStdUVGenDesc()->MakeAutoParamBlocks(this);
    // Fills the cache at time 0, so GetUV works before any Update.
    ReadParams(0, nullptr);
}

// With no block the previous cache stays. iv starts at FOREVER and each GetValue narrows it.
// cache_ is replaced whole only at the end. lastTime_ lets later refreshes reread at the same
// time. The sine and cosine are worked out once here, not for each shading point.
void StdUVGen::ReadParams(TimeValue t, Interval* valid) {
    if (!pblock) return;
    Interval iv = FOREVER;
    Cache c;
    pblock->GetValue(uOffset, t, c.uOffset, iv);
    pblock->GetValue(vOffset, t, c.vOffset, iv);
    pblock->GetValue(uTiling, t, c.uTiling, iv);
    pblock->GetValue(vTiling, t, c.vTiling, iv);
    float w = 0.0f;
    pblock->GetValue(wAngle, t, w, iv);
    c.cosW = std::cos(w);
    c.sinW = std::sin(w);
    int on = 0;
    pblock->GetValue(uTile, t, on, iv);
    c.uTile = on != 0;
    pblock->GetValue(vTile, t, on, iv);
    c.vTile = on != 0;
    pblock->GetValue(uMirror, t, on, iv);
    c.uMirror = on != 0;
    pblock->GetValue(vMirror, t, on, iv);
    c.vMirror = on != 0;
    pblock->GetValue(blur, t, c.blur, iv);
    pblock->GetValue(mapChannel, t, c.channel, iv);
    cache_ = c;
    lastTime_ = t;
    if (valid) *valid &= iv;
}

void StdUVGen::Update(TimeValue t, Interval& valid) { ReadParams(t, &valid); }

// Asks the block only; the cache is not touched.
Interval StdUVGen::Validity(TimeValue t) {
    Interval valid = FOREVER;
    if (pblock) pblock->GetValidity(t, valid);
    return valid;
}

void StdUVGen::Reset() {
    GetStdUVGenDesc()->Reset(this, TRUE, TRUE);
    // Restores the defaults, then rereads them at the last evaluated time.
    ReadParams(lastTime_, nullptr);
}

void StdUVGen::GetUV(ShadeContext& sc, Point3& uv, Point3& duv) {
    const Cache& c = cache_;
    const Point3 p = sc.UVW(c.channel);
    const Point3 d = sc.DUVW(c.channel);
    // For example, with p = (0.75, 0.5), no offsets, w of a quarter turn (cos 0, sin 1) and tiling
    // 2: x = 0.25 and y = 0, so rx = 0.5 and ry = 0.25, and uv = (1.0, 0.5).
    const float x = p.x - c.uOffset - 0.5f;
    const float y = p.y - c.vOffset - 0.5f;
    // Turning the lookup by -w about the centre turns the picture by +w;
    // tiling then repeats it from the square's corner, so n tiles show n
    // whole copies.
    const float rx = x * c.cosW + y * c.sinW + 0.5f;
    const float ry = -x * c.sinW + y * c.cosW + 0.5f;
    uv = Point3(rx * c.uTiling, ry * c.vTiling, p.z);
    // The larger of the two derivatives is used, so the footprint does not depend on the rotation.
    // Tiling stretches coordinates, so it scales the footprint too. For example, d = (0.01, 0.02),
    // blur 1 and uTiling 2 give a u width of 0.04. The w component passes through as it is.
    const float footprint = std::fmax(std::fabs(d.x), std::fabs(d.y)) * c.blur;
    duv = Point3(footprint * std::fabs(c.uTiling), footprint * std::fabs(c.vTiling), d.z);
}

bool StdUVGen::Fold(float& u, float& v) const {
    const Cache& c = cache_;
    // Short-circuits: when u is off the map, v is left unfolded. Callers use u and v only when
    // this returns true.
    return FoldAxis(u, c.uTile, c.uMirror) && FoldAxis(v, c.vTile, c.vMirror);
}

AColor StdUVGen::EvalUVMap(ShadeContext& sc, MapSampler* sampler, BOOL filter) {
    // A null sampler or a point off an untiled map gives transparent black.
    if (!sampler) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
    Point3 uv, duv;
    GetUV(sc, uv, duv);
    float u = uv.x, v = uv.y;
    if (!Fold(u, v)) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
    // Filtering needs both the caller's flag and the context's filterMaps.
    return filter && sc.filterMaps ? sampler->SampleFilter(sc, u, v, duv.x, duv.y) : sampler->Sample(sc, u, v);
}

float StdUVGen::EvalUVMapMono(ShadeContext& sc, MapSampler* sampler, BOOL filter) {
    if (!sampler) return 0.0f;
    Point3 uv, duv;
    GetUV(sc, uv, duv);
    float u = uv.x, v = uv.y;
    if (!Fold(u, v)) return 0.0f;
    return filter && sc.filterMaps ? sampler->SampleMonoFilter(sc, u, v, duv.x, duv.y) : sampler->SampleMono(sc, u, v);
}

// These write only the block; the cache catches up through NotifyRefChanged when the block reports
// REFMSG_CHANGE.
void StdUVGen::SetUScl(float v, TimeValue t) {
    if (pblock) pblock->SetValue(uTiling, t, v);
}
void StdUVGen::SetVScl(float v, TimeValue t) {
    if (pblock) pblock->SetValue(vTiling, t, v);
}
void StdUVGen::SetUOffs(float v, TimeValue t) {
    if (pblock) pblock->SetValue(uOffset, t, v);
}
void StdUVGen::SetVOffs(float v, TimeValue t) {
    if (pblock) pblock->SetValue(vOffset, t, v);
}
void StdUVGen::SetWAng(float v, TimeValue t) {
    if (pblock) pblock->SetValue(wAngle, t, v);
}

RefResult StdUVGen::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message, BOOL) {
    // Evaluation reads the cache only, so an edit refreshes it at once.
    if (message == REFMSG_CHANGE && hTarget == pblock) ReadParams(lastTime_, nullptr);
    // Every other message is ignored, and the result is always REF_SUCCEED.
    return REF_SUCCEED;
}

RefTargetHandle StdUVGen::Clone(RemapDir& remap) {
    auto* copy = new StdUVGen();
    // The new object already has its own block from the constructor. The base-class assignment
    // copies the MtlBase state, and reference 0 is then replaced with the block as remap clones
    // it.
    static_cast<MtlBase&>(*copy) = static_cast<const MtlBase&>(*this);
    if (pblock) copy->ReplaceReference(0, remap.CloneRef(pblock));
    // Also carries lastTime_ across, and builds the copy's cache from its new block.
    copy->ReadParams(lastTime_, nullptr);
    BaseClone(this, copy, remap);
    return copy;
}
