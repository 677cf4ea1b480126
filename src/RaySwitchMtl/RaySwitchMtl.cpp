/*
 * Defines a material whose four sub-materials, one per kind of ray, are material parameters of a
 * parameter block, alongside an integer that picks the displacement source. Its strings, dialog,
 * class descriptor and block description are namespace-scope objects, so they are set up at static
 * construction. Sub-material calls map an index through subMtlSlots to a parameter id, and every
 * viewport colour query forwards to the global-illumination slot.
 */
#include "RaySwitchMtl/RaySwitchMtl.h"

#include "Resources.h"

namespace Nimbal {

namespace {
// The first four ids are material slots, matched to sub-material numbers 0 to 3 both by
// subMtlSlots and by the .subMtlNo fields of the block description.
enum : ParamID {
    PB_GI_MTL = 1600,
    PB_REFLECT_MTL = 1601,
    PB_REFRACT_MTL = 1602,
    PB_DIRECT_MTL = 1603,
    PB_DISPLACEMENT_SOURCE = 1604,
};

// Unnumbered entries follow the one before: IDS_REFLECTION_MTL is 22011 and
// IDS_FROM_DIRECTLY_VISIBLE_MTL is 22033. A number already registered elsewhere in the library
// makes the StringTable constructor stop.
enum : int {
    IDS_RAYSWITCHMTL_PB = 22000,
    IDS_RAYSWITCHMTL_ROLLOUT_0 = 22001,
    IDS_GLOBAL_ILLUMINATION_MTL = 22010,
    IDS_REFLECTION_MTL,
    IDS_REFRACTION_MTL,
    IDS_DIRECTLY_VISIBLE_MTL,
    IDS_DISPLACEMENT_FROM,
    IDS_DISPLACEMENT_FROM_TOOLTIP,
    IDS_FROM_GI_MTL = 22030,
    IDS_FROM_REFLECTION_MTL,
    IDS_FROM_REFRACTION_MTL,
    IDS_FROM_DIRECTLY_VISIBLE_MTL,
};

// Control ids of dialog template 1493.
enum : int {
    // These ids run from 1001 to 1005 and must match both the dialog table and the .ui entries of
    // the block description.
    IDC_GI_MTL = 1001,
    IDC_REFLECT_MTL,
    IDC_REFRACT_MTL,
    IDC_DIRECT_MTL,
    IDC_DISPLACEMENT_SOURCE,
};

// clang-format off
const StringTable strings{
    {IDS_RAYSWITCHMTL_PB, "Rayswitchermtlpb"},
    {IDS_RAYSWITCHMTL_ROLLOUT_0, "Nimbal Ray Switcher Material"},
    {IDS_GLOBAL_ILLUMINATION_MTL, "globalIlluminationMtl"},
    {IDS_REFLECTION_MTL, "reflectionMtl"},
    {IDS_REFRACTION_MTL, "refractionMtl"},
    {IDS_DIRECTLY_VISIBLE_MTL, "directlyVisibleMtl"},
    {IDS_DISPLACEMENT_FROM, "displacementFrom"},
    {IDS_DISPLACEMENT_FROM_TOOLTIP, "Selects which of the four materials will serve as a source of displacement"},
    {IDS_FROM_GI_MTL, "Global illumination mtl"},
    {IDS_FROM_REFLECTION_MTL, "Reflection mtl"},
    {IDS_FROM_REFRACTION_MTL, "Refraction mtl"},
    {IDS_FROM_DIRECTLY_VISIBLE_MTL, "Directly visible mtl"},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1493, "Nimbal Ray Switcher Material",
     {{IDC_GI_MTL, "map", "Global illumination:"},
      {IDC_REFLECT_MTL, "map", "Reflection:"},
      {IDC_REFRACT_MTL, "map", "Refraction:"},
      {IDC_DIRECT_MTL, "map", "Directly visible:"},
      {IDC_DISPLACEMENT_SOURCE, "combo", "Displacement from:"}}},
};
// clang-format on

class RaySwitchMtlCd : public ClassDescCommon {
public:
    RaySwitchMtlCd()
        : ClassDescCommon("Nimbal", "NimbalRaySwitchMtl", MATERIAL_CLASS_ID, Class_ID(0x6816116A, 0xABE651DE)) {}
    // With nothrow, a failed allocation returns null instead of throwing.
    void* Create(BOOL) override { return new (std::nothrow) RaySwitchMtl(); }
};

// The block description below takes this object's address, so it must be defined first in this
// file.
RaySwitchMtlCd raySwitchMtlCd;

// clang-format off
ParamBlockDesc2 raySwitchMtlPbDesc(
    BlockDesc{0, "RaySwitchMtlPb", IDS_RAYSWITCHMTL_PB, &raySwitchMtlCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0,
             {
             RolloutDesc{0, 1493, IDS_RAYSWITCHMTL_ROLLOUT_0, 0, nullptr}
             }},
    {
        {.id = PB_GI_MTL, .name = "giMtl", .type = TYPE_MTL, .ui = {TYPE_MTLBUTTON, {IDC_GI_MTL}},
         .localName = IDS_GLOBAL_ILLUMINATION_MTL, .subMtlNo = 0},
        {.id = PB_REFLECT_MTL, .name = "reflectMtl", .type = TYPE_MTL, .ui = {TYPE_MTLBUTTON, {IDC_REFLECT_MTL}},
         .localName = IDS_REFLECTION_MTL, .subMtlNo = 1},
        {.id = PB_REFRACT_MTL, .name = "refractMtl", .type = TYPE_MTL, .ui = {TYPE_MTLBUTTON, {IDC_REFRACT_MTL}},
         .localName = IDS_REFRACTION_MTL, .subMtlNo = 2},
        {.id = PB_DIRECT_MTL, .name = "directMtl", .type = TYPE_MTL, .ui = {TYPE_MTLBUTTON, {IDC_DIRECT_MTL}},
         .localName = IDS_DIRECTLY_VISIBLE_MTL, .subMtlNo = 3},
        {.id = PB_DISPLACEMENT_SOURCE, .name = "displacementSource", .type = TYPE_INT, .def = 0, .range = ParamRange{0, 3},
         .ui = {TYPE_INT_COMBOBOX, {IDC_DISPLACEMENT_SOURCE}, 0.0f,
                {{IDS_FROM_GI_MTL, 0}, {IDS_FROM_REFLECTION_MTL, 1}, {IDS_FROM_REFRACTION_MTL, 2},
                 {IDS_FROM_DIRECTLY_VISIBLE_MTL, 3}}},
         .localName = IDS_DISPLACEMENT_FROM, .tooltip = IDS_DISPLACEMENT_FROM_TOOLTIP},
    });
// clang-format on
}  // namespace

// Entry i is sub-material number i, matching .subMtlNo in the block description; giMtl reads entry
// 0.
const SubMtlSlot RaySwitchMtl::subMtlSlots[NUM_SUB_MTLS] = {
    {PB_GI_MTL, "Global illumination"},
    {PB_REFLECT_MTL, "Reflect override"},
    {PB_REFRACT_MTL, "Refract override"},
    {PB_DIRECT_MTL, "Direct override"},
};

// Both accessors return the same static descriptor, one typed for the template and one for the
// registry.
ClassDesc2* RaySwitchMtlTraits::classDesc() { return &raySwitchMtlCd; }
ClassDescCommon* raySwitchMtlClassDesc() { return &raySwitchMtlCd; }

RaySwitchMtl::RaySwitchMtl() = default;

// The host asks only for numbers below NumSubMtls; anything else is a caller's slip.
::Mtl* RaySwitchMtl::GetSubMtl(int i) {
    if (i < 0 || i >= NUM_SUB_MTLS) NIMBAL_STOP();
    // Returns whatever the slot holds at time 0, which may be null, as Update allows.
    return pblock->GetMtl(subMtlSlots[i].mtlId, 0);
}

void RaySwitchMtl::SetSubMtl(int i, ::Mtl* m) {
    if (i < 0 || i >= NUM_SUB_MTLS) NIMBAL_STOP();
    // The material goes into the block at time 0, then the descriptor's UI is invalidated so an
    // open rollout shows the new button.
    pblock->SetValue(subMtlSlots[i].mtlId, 0, static_cast<ReferenceTarget*>(m));
    raySwitchMtlCd.InvalidateUI(pblock->GetDesc());
}

MSTR RaySwitchMtl::GetSubMtlSlotName(int i) {
    if (i < 0 || i >= NUM_SUB_MTLS) NIMBAL_STOP();
    // Slot names are UTF-8 literals converted to the host's string type.
    return FromUtf8(subMtlSlots[i].name);
}

// Each non-empty sub-material narrows `valid`, then the block's own validity narrows it further.
// The result covers only times for which all of them hold.
void RaySwitchMtl::Update(TimeValue t, Interval& valid) {
    for (int i = 0; i < NUM_SUB_MTLS; ++i)
        if (::Mtl* sub = GetSubMtl(i)) sub->Update(t, valid);
    pblock->GetValidity(t, valid);
}

// Each answer is the global-illumination material's, asked the same.
Color RaySwitchMtl::GetAmbient(int n, BOOL back) {
    ::Mtl* gi = giMtl();
    return gi ? gi->GetAmbient(n, back) : Color(0.0f, 0.0f, 0.0f);
}

Color RaySwitchMtl::GetDiffuse(int n, BOOL back) {
    ::Mtl* gi = giMtl();
    return gi ? gi->GetDiffuse(n, back) : Color(0.0f, 0.0f, 0.0f);
}

Color RaySwitchMtl::GetSpecular(int n, BOOL back) {
    ::Mtl* gi = giMtl();
    return gi ? gi->GetSpecular(n, back) : Color(0.0f, 0.0f, 0.0f);
}

float RaySwitchMtl::GetShininess(int n, BOOL back) {
    ::Mtl* gi = giMtl();
    return gi ? gi->GetShininess(n, back) : 0.0f;
}

float RaySwitchMtl::GetShinStr(int n, BOOL back) {
    ::Mtl* gi = giMtl();
    return gi ? gi->GetShinStr(n, back) : 0.0f;
}

float RaySwitchMtl::GetXParency(int n, BOOL back) {
    ::Mtl* gi = giMtl();
    return gi ? gi->GetXParency(n, back) : 0.0f;
}

float RaySwitchMtl::GetSelfIllum(int n, BOOL back) {
    ::Mtl* gi = giMtl();
    return gi ? gi->GetSelfIllum(n, back) : 0.0f;
}

BOOL RaySwitchMtl::GetSelfIllumColorOn(int n, BOOL back) {
    ::Mtl* gi = giMtl();
    // With no global-illumination material, self-illumination is reported as on, with the black
    // colour that GetSelfIllumColor returns.
    return gi ? gi->GetSelfIllumColorOn(n, back) : TRUE;
}

Color RaySwitchMtl::GetSelfIllumColor(int n, BOOL back) {
    ::Mtl* gi = giMtl();
    return gi ? gi->GetSelfIllumColor(n, back) : Color(0.0f, 0.0f, 0.0f);
}

}  // namespace Nimbal
