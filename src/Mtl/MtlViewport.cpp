// What the host's viewports, material editor and scanline renderer ask of
// the material, and the requirements cache they read through.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "Mtl/Mtl.h"

namespace Nimbal {

namespace {
float average(const Color& c) { return (c.r + c.g + c.b) / 3.0f; }

// A value from a damaged scene or a script that is no number counts as 0.
float finiteOr0(float v) { return std::isfinite(v) ? v : 0.0f; }

// 1 - avg(opacity) + avg(refraction): how much of what is behind shows.
float transparencyTerm(IParamBlock2* pb) {
    const float opaque = average(pb->GetColor(mtl_colorOpacity, 0)) * pb->GetFloat(mtl_levelOpacity, 0);
    const float refract = average(pb->GetColor(mtl_colorRefract, 0)) * pb->GetFloat(mtl_levelRefract, 0);
    return finiteOr0(1.0f - opaque + refract);
}

// Reference messages after which the sub-maps' needs may differ.
constexpr RefMessage STRUCTURE_MESSAGES[] = {REFMSG_TARGET_DELETED, 258, 259, 260, 273};
}  // namespace

Color Mtl::GetDiffuse(int, BOOL) {
    return pblock->GetColor(mtl_colorDiffuse, 0) * pblock->GetFloat(mtl_levelDiffuse, 0);
}

Color Mtl::GetSpecular(int, BOOL) {
    return pblock->GetColor(mtl_colorReflect, 0) * pblock->GetFloat(mtl_levelReflect, 0);
}

float Mtl::GetShininess(int, BOOL) { return std::max(pblock->GetFloat(mtl_reflectGlossiness, 0), 0.01f); }

float Mtl::GetShinStr(int, BOOL) {
    const float fresnel = std::min(pblock->GetFloat(mtl_fresnelIor, 0) * 0.0625f, 1.0f);
    return fresnel * 10.0f * std::max(0.05f, pblock->GetFloat(mtl_reflectGlossiness, 0));
}

float Mtl::GetXParency(int, BOOL) {
    // Scripts may set colours above 1: the answer stays a transparency.
    return std::clamp(transparencyTerm(pblock), 0.0f, 0.99f) * 0.9f;
}

Color Mtl::GetSelfIllumColor(int, BOOL) {
    return pblock->GetColor(mtl_colorSelfIllum, 0) * std::max(pblock->GetFloat(mtl_levelSelfIllum, 0), 0.0f);
}

float Mtl::GetSelfIllum(int mtlNum, BOOL backFace) { return average(GetSelfIllumColor(mtlNum, backFace)); }

void Mtl::SetDiffuse(Color c, TimeValue t) { pblock->SetValue(mtl_colorDiffuse, t, c); }

void Mtl::Update(TimeValue t, Interval& valid) {
    requirementsValid_ = false;
    for (int i = 0; i < NUM_SUBTEXMAPS; ++i)
        if (Texmap* map = GetSubTexmap(i)) map->Update(t, valid);
    for (int i = 0; i < NumSubMtls(); ++i)
        if (::Mtl* sub = GetSubMtl(i)) sub->Update(t, valid);
}

ULONG Mtl::Requirements(int) {
    if (requirementsValid_) return requirementsCache_;
    requirementsCache_ = StdRequirements(-1);
    requirementsValid_ = true;
    return requirementsCache_;
}

ULONG Mtl::LocalRequirements(int) {
    ULONG req = MTLREQ_PHONG | MTLREQ_BGCOL | MTLREQ_BUMPUV | MTLREQ_TRANSP | MTLREQ_2SIDE;
    if (transparencyTerm(pblock) > 0.0f) req |= MTLREQ_TRANSP_IN_VP;
    return req;
}

RefResult Mtl::NotifyRefChanged(const Interval&, RefTargetHandle, PartID& partID, RefMessage message, BOOL) {
    const bool structure = std::find(std::begin(STRUCTURE_MESSAGES), std::end(STRUCTURE_MESSAGES), message) !=
                           std::end(STRUCTURE_MESSAGES);
    if (structure || (message == REFMSG_CHANGE && partID != 0)) requirementsValid_ = false;
    return REF_SUCCEED;
}

}  // namespace Nimbal
