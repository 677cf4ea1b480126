/*
 * Implements the bitmap texture map. A parameter block holds the file name, the coordinate
 * generator, the filtering mode and a gamma override. The map owns at most one bitmap, plus a
 * table that turns stored samples into linear values. Loading is lazy: GetBitmap, Update,
 * LoadMapFiles and file-name changes all go through LoadIfChanged. ApplyGamma must follow any new
 * bitmap or gamma or filtering change, because Texel reads lut_ and Bilinear reads filter_.
 * Shading runs from EvalColor or EvalMono through the UVGen into the Sampler, which samples
 * nearest, bilinear or averaged over a grid.
 */
#include "host/BitmapTex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/ClassDesc.h"
#include "host/Gamma.h"
#include "host/Interface.h"

namespace {

class BitmapTexClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    void* Create(BOOL) override { return new BitmapTex(); }
    const MCHAR* ClassName() override { return u"Bitmap"; }
    const MCHAR* InternalName() override { return u"Bitmap"; }
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    Class_ID ClassID() override { return BMTEX_CLASS_ID; }
    const MCHAR* Category() override { return TEXMAP_CAT_2D; }
};

BitmapTexClassDesc& Desc() {
    static BitmapTexClassDesc desc;
    return desc;
}

// Built once on first use; the filtering radio buttons offer the values 0 and 1.
ParamBlockDesc2& PbDesc() {
    // clang-format off
    static ParamBlockDesc2 pbd(
        BlockDesc{0, "bitmapTex", 0, &Desc(), P_AUTO_CONSTRUCT, 0, 0, {}},
        {
            {.id = BitmapTex::filename, .name = "filename", .type = TYPE_FILENAME, .def = u""},
            {.id = BitmapTex::coords, .name = "coords", .type = TYPE_REFTARG},
            {.id = BitmapTex::filtering, .name = "filtering", .type = TYPE_INT, .def = 0, .range = ParamRange{0, 1},
             .ui = {TYPE_RADIO, {1, 2}, 0.0f, {{0, 0}, {0, 1}}}},
            {.id = BitmapTex::gammaOverride, .name = "gammaOverride", .type = TYPE_BOOL, .def = false},
            {.id = BitmapTex::gamma, .name = "gamma", .type = TYPE_FLOAT, .def = 1.0f, .range = ParamRange{0.01, 10.0}},
        });
    // clang-format on
    return pbd;
}

// Calls PbDesc so the parameter block description exists before any map asks the descriptor for
// its blocks.
ClassDesc2* BitmapTexDesc() {
    PbDesc();
    return &Desc();
}

// A private copy, for clones of maps that show a bitmap made elsewhere.
Bitmap* CopyBitmap(const Bitmap* from) {
    // Creating from the same description gives the same type and size, and so the same store
    // layout.
    BitmapInfo bi = from->GetBitmapInfo();
    Bitmap* to = TheManager->Create(&bi);
    if (!to) return nullptr;
    const size_t n = size_t(from->Width()) * size_t(from->Height()) * 4;
    // The non-null store tells the sample size: 1, 2 or 4 bytes for each of the n channel values.
    if (from->Data8()) std::memcpy(to->Data8(), from->Data8(), n);
    else if (from->Data16()) std::memcpy(to->Data16(), from->Data16(), n * 2);
    else if (from->DataFloat()) std::memcpy(to->DataFloat(), from->DataFloat(), n * 4);
    return to;
}

// Wraps an index into [0, n). For example, -1 % 5 is -1, which becomes 4.
int Wrap(int i, int n) {
    const int m = i % n;
    return m < 0 ? m + n : m;
}

}  // namespace

void RegisterBitmapClasses(ClassDirectory& directory) {
    directory.AddClass(GetStdUVGenDesc());
    directory.AddClass(BitmapTexDesc());
}

BitmapTex::BitmapTex() {
    BitmapTexDesc()->MakeAutoParamBlocks(this);
    // Every new map starts with a default coordinate generator.
    if (pblock) pblock->SetValue(coords, 0, static_cast<ReferenceTarget*>(GetNewDefaultUVGen()));
}

BitmapTex::~BitmapTex() { DropBitmap(); }

void BitmapTex::DropBitmap() {
    // DeleteThis also returns the bitmap's bytes to the manager's budget.
    if (bm_) bm_->DeleteThis();
    bm_ = nullptr;
    lut_.clear();
}

const MCHAR* BitmapTex::GetMapName() {
    const MCHAR* name = pblock ? pblock->GetStr(filename, 0) : nullptr;
    return name ? name : u"";
}

void BitmapTex::SetMapName(const MCHAR* name) {
    if (pblock) pblock->SetValue(filename, 0, name ? name : u"");
}

UVGen* BitmapTex::GetTheUVGen() {
    return pblock ? dynamic_cast<UVGen*>(pblock->GetReferenceTarget(coords, 0)) : nullptr;
}

bool BitmapTex::LoadFile(const MSTR& name) {
    DropBitmap();
    // The name and loaded_ are recorded before any early return. A file that fails is then not
    // retried on every call to LoadIfChanged, only when the name changes.
    loadedName_ = name;
    loaded_ = true;
    loadError_.clear();
    // An empty name gives no bitmap and no error text.
    if (name.empty()) return false;
    MSTR path = name;
    // A file that moved is looked up where the scene's files are.
    GetCOREInterface()->GetFullFilePath(path);
    BitmapInfo bi;
    bi.SetName(path.c_str());
    BMMRES status = BMMRES_SUCCESS;
    bm_ = TheManager->Load(&bi, &status, &loadError_);
    if (!bm_) return false;
    ApplyGamma();
    return true;
}

void BitmapTex::LoadIfChanged() {
    const MSTR name = GetMapName();
    if (!loaded_ || name != loadedName_) LoadFile(name);
}

bool BitmapTex::ReloadBitmap() { return LoadFile(GetMapName()); }

Bitmap* BitmapTex::GetBitmap(TimeValue) {
    LoadIfChanged();
    return bm_;
}

void BitmapTex::SetBitmap(Bitmap* bm) {
    DropBitmap();
    bm_ = bm;
    loadedName_ = GetMapName();
    loaded_ = true;
    loadError_.clear();
    if (bm_) ApplyGamma();
}

void BitmapTex::ApplyGamma() {
    if (!bm_ || !pblock) return;
    BitmapInfo& bi = bm_->GetBitmapInfo();
    // The custom gamma is used only while the override is on and the value is accepted. Otherwise
    // the flag is cleared, and the effective gamma falls back to file type and host settings.
    if (pblock->GetInt(gammaOverride, 0) && bi.SetCustomGamma(pblock->GetFloat(gamma, 0)))
        bi.SetCustomFlag(bi.GetCustomFlags() | BMM_CUSTOM_GAMMA);
    else bi.ResetCustomFlag(BMM_CUSTOM_GAMMA);
    filter_ = pblock->GetInt(filtering, 0);
    if (bm_->DataFloat()) {
        lut_.clear();  // float bitmaps hold linear values already
        return;
    }
    // One entry for each possible sample value. For 8-bit samples with g = 2.2, entry 128 is
    // (128/255)^2.2 ≈ 0.22.
    const size_t n = bm_->Data16() ? 65536 : 256;
    const float g = bi.GetEffectiveGamma();
    lut_.resize(n);
    const float top = static_cast<float>(n - 1);
    for (size_t i = 0; i < n; ++i) {
        const float x = static_cast<float>(i) / top;
        lut_[i] = g == 1.0f ? x : std::pow(x, g);
    }
}

void BitmapTex::Update(TimeValue t, Interval& valid) {
    LoadIfChanged();
    // The host's gamma settings may have changed since the last frame.
    ApplyGamma();
    if (UVGen* uv = GetTheUVGen()) uv->Update(t, valid);
    valid &= Validity(t);
}

int BitmapTex::LoadMapFiles(TimeValue) {
    LoadIfChanged();
    return bm_ ? 1 : 0;
}

Interval BitmapTex::Validity(TimeValue t) {
    Interval valid = FOREVER;
    if (pblock) pblock->GetValidity(t, valid);
    if (UVGen* uv = GetTheUVGen()) valid &= uv->Validity(t);
    return valid;
}

void BitmapTex::Reset() {
    BitmapTexDesc()->Reset(this, TRUE, TRUE);
    // After the descriptor reset the map again has a coordinate generator: either a new one, or
    // the existing one reset.
    if (pblock && !GetTheUVGen()) pblock->SetValue(coords, 0, static_cast<ReferenceTarget*>(GetNewDefaultUVGen()));
    else if (UVGen* uv = GetTheUVGen()) uv->Reset();
}

AColor BitmapTex::Texel(int x, int y) const {
    // Same element layout as the stores: four channels per pixel, in rows.
    const size_t i = (size_t(y) * size_t(bm_->Width()) + size_t(x)) * 4;
    // Colour goes through the gamma table, while alpha is scaled linearly.
    if (const uint8_t* d = bm_->Data8()) return AColor(lut_[d[i]], lut_[d[i + 1]], lut_[d[i + 2]], d[i + 3] / 255.0f);
    if (const uint16_t* d = bm_->Data16())
        return AColor(lut_[d[i]], lut_[d[i + 1]], lut_[d[i + 2]], d[i + 3] / 65535.0f);
    const float* d = bm_->DataFloat();
    return AColor(d[i], d[i + 1], d[i + 2], d[i + 3]);
}

AColor BitmapTex::Bilinear(float u, float v) const {
    const int w = bm_->Width(), h = bm_->Height();
    // Texel centres sit at half-integers; row 0 is the top of the picture.
    const float fx = u * static_cast<float>(w) - 0.5f;
    const float fy = (1.0f - v) * static_cast<float>(h) - 0.5f;
    // Nearest mode rounds to the closest texel centre and clamps at the edges instead of wrapping.
    if (filter_ == 1) {
        const int x = std::clamp(static_cast<int>(std::floor(fx + 0.5f)), 0, w - 1);
        const int y = std::clamp(static_cast<int>(std::floor(fy + 0.5f)), 0, h - 1);
        return Texel(x, y);
    }
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const float tx = fx - x0f, ty = fy - y0f;
    // Wrapping makes the edges tile: u = 0 gives fx = -0.5, which blends the last and first
    // columns equally.
    const int x0 = Wrap(static_cast<int>(x0f), w), x1 = Wrap(static_cast<int>(x0f) + 1, w);
    const int y0 = Wrap(static_cast<int>(y0f), h), y1 = Wrap(static_cast<int>(y0f) + 1, h);
    const AColor a = Texel(x0, y0), b = Texel(x1, y0), c = Texel(x0, y1), d = Texel(x1, y1);
    return (a * (1.0f - tx) + b * tx) * (1.0f - ty) + (c * (1.0f - tx) + d * tx) * ty;
}

AColor BitmapTex::Sampler::Sample(ShadeContext&, float u, float v) {
    if (!map_.bm_) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
    return map_.Bilinear(u, v);
}

AColor BitmapTex::Sampler::SampleFilter(ShadeContext& sc, float u, float v, float du, float dv) {
    if (!map_.bm_) return AColor(0.0f, 0.0f, 0.0f, 0.0f);
    // A footprint wider than a texel is averaged over a small grid.
    const float texels =
        std::fmax(du * static_cast<float>(map_.bm_->Width()), dv * static_cast<float>(map_.bm_->Height()));
    // Written as a negated comparison, so a NaN footprint also falls back to one sample.
    if (!(texels > 1.0f)) return Sample(sc, u, v);
    // Example: a footprint of 3.2 texels gives n = 4, so 16 samples at offsets -0.375, -0.125,
    // 0.125 and 0.375 of du and dv.
    const int n = std::min(8, static_cast<int>(std::ceil(texels)));
    AColor sum(0.0f, 0.0f, 0.0f, 0.0f);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            float su = u + du * ((static_cast<float>(i) + 0.5f) / static_cast<float>(n) - 0.5f);
            float sv = v + dv * ((static_cast<float>(j) + 0.5f) / static_cast<float>(n) - 0.5f);
            // Brings each sample back into [0, 1) before Bilinear sees it.
            su -= std::floor(su);
            sv -= std::floor(sv);
            sum += map_.Bilinear(su, sv);
        }
    }
    return sum * (1.0f / static_cast<float>(n * n));
}

AColor BitmapTex::EvalColor(ShadeContext& sc) {
    // Without a bitmap or a coordinate generator the map returns transparent black.
    UVGen* uv = bm_ ? GetTheUVGen() : nullptr;
    return uv ? uv->EvalUVMap(sc, &sampler_, TRUE) : AColor(0.0f, 0.0f, 0.0f, 0.0f);
}

float BitmapTex::EvalMono(ShadeContext& sc) {
    UVGen* uv = bm_ ? GetTheUVGen() : nullptr;
    return uv ? uv->EvalUVMapMono(sc, &sampler_, TRUE) : 0.0f;
}

RefResult BitmapTex::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message, BOOL) {
    // Only change messages from this map's own parameter block are acted on.
    if (message != REFMSG_CHANGE || hTarget != pblock || !pblock) return REF_SUCCEED;
    const ParamID changed = pblock->LastNotifyParamID();
    // A new file name loads at once. The other three parameters only rebuild the table and the
    // filter mode.
    if (changed == filename) LoadIfChanged();
    else if (changed == gammaOverride || changed == gamma || changed == filtering) ApplyGamma();
    return REF_SUCCEED;
}

RefTargetHandle BitmapTex::Clone(RemapDir& remap) {
    auto* copy = new BitmapTex();
    // Copies the state held in the MtlBase part before the parameter block is replaced.
    static_cast<MtlBase&>(*copy) = static_cast<const MtlBase&>(*this);
    if (pblock) copy->ReplaceReference(0, remap.CloneRef(pblock));
    // A bitmap that came from a file is read again by the copy; one that was
    // handed over is copied.
    if (bm_ && loadedName_ == GetMapName() && !loadedName_.empty()) copy->LoadIfChanged();
    else if (bm_) copy->SetBitmap(CopyBitmap(bm_));
    BaseClone(this, copy, remap);
    return copy;
}
