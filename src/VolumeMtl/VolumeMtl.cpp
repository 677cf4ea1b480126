/*
 * Defines the volumetric material's UI tables, class descriptor and parameter block, along with
 * its viewport colours and its load-time conversion. The block description ties each parameter to
 * a dialog control and a localized name, and the material reads the block for its diffuse and
 * self-illumination colours. Load registers one VolumeMtlPostLoad per material and keeps it in
 * pendingPostLoad. After loading, the callback clears that pointer, asks the block which version
 * it was saved with and lets convertFrom rescale old absorption distances. Abandon and the
 * destructor break the link from either side, so neither end reaches the other after it is gone.
 */
#include "VolumeMtl/VolumeMtl.h"

#include <cmath>
#include <limits>

#include "Resources.h"

namespace Nimbal {

namespace {
// Open upper bound of the two distance ranges.
constexpr double INF = std::numeric_limits<double>::infinity();

// String ids from 9010 count up by one in the order listed, and the table below maps each to its
// text.
enum : int {
    IDS_VOLUMEMTL_PB = 9000,
    IDS_VOLUMEMTL_ROLLOUT_0 = 9001,
    IDS_EMISSION_COLOR = 9010,
    IDS_EMISSION_DISTANCE,
    IDS_ABSORPTION_COLOR,
    IDS_ABSORPTION_DISTANCE,
    IDS_SCATTERING_COLOR,
    IDS_SCATTERING_DIRECTIONALITY,
    IDS_ABSORPTION_COLOR_TEXMAP,
    IDS_SCATTERING_COLOR_TEXMAP,
    IDS_ABSORPTION_COLOR_TEXMAP_ON,
    IDS_SCATTERING_COLOR_TEXMAP_ON,
    IDS_SINGLE_BOUNCE_ONLY,
    IDS_EMISSION_DISTANCE_TOOLTIP = 9030,
    IDS_ABSORPTION_DISTANCE_TOOLTIP,
};

// Control ids of dialog template 1505.
enum : int {
    // Ids count up by one from 1001, so a spinner's edit control and its spin control sit next to
    // each other.
    IDC_EMISSION_COLOR = 1001,
    IDC_EMISSION_DIST,
    IDC_EMISSION_DIST_SPIN,
    IDC_ABSORPTION_COLOR,
    IDC_ABSORPTION_DIST,
    IDC_ABSORPTION_DIST_SPIN,
    IDC_SCATTERING_COLOR,
    IDC_DIRECTIONALITY,
    IDC_DIRECTIONALITY_SPIN,
    IDC_ABSORPTION_MAP,
    IDC_SCATTERING_MAP,
    IDC_ABSORPTION_MAP_ON,
    IDC_SCATTERING_MAP_ON,
    IDC_SINGLE_BOUNCE,
};

// clang-format off
const StringTable strings{
    {IDS_VOLUMEMTL_PB, "VOlumeMtl paramblock"},
    {IDS_VOLUMEMTL_ROLLOUT_0, "Nimbal Volumetric Material"},
    {IDS_EMISSION_COLOR, "emissionColor"},
    {IDS_EMISSION_DISTANCE, "emissionDistance"},
    {IDS_ABSORPTION_COLOR, "absorptionColor"},
    {IDS_ABSORPTION_DISTANCE, "absorptionDistance"},
    {IDS_SCATTERING_COLOR, "scatteringColor"},
    {IDS_SCATTERING_DIRECTIONALITY, "scatteringDirectionality"},
    {IDS_ABSORPTION_COLOR_TEXMAP, "absorptionColorTexmap"},
    {IDS_SCATTERING_COLOR_TEXMAP, "scatteringColorTexmap"},
    {IDS_ABSORPTION_COLOR_TEXMAP_ON, "absorptionColorTexmapOn"},
    {IDS_SCATTERING_COLOR_TEXMAP_ON, "scatteringColorTexmapOn"},
    {IDS_SINGLE_BOUNCE_ONLY, "singleBounceOnly"},
    {IDS_EMISSION_DISTANCE_TOOLTIP,
     "Emission is controlled by the color a white ray takes after travelling this distance through the medium. "
     "0 disables emission."},
    {IDS_ABSORPTION_DISTANCE_TOOLTIP,
     "Absorption is controlled by the color a white ray takes after travelling this distance through the medium. "
     "0 disables absorption."},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1505, "Nimbal Volumetric Material",
     {{IDC_EMISSION_COLOR, "color", "Emission color:"},
      {IDC_EMISSION_DIST, "spinner", "Emission distance:"},
      {IDC_ABSORPTION_COLOR, "color", "Absorption color:"},
      {IDC_ABSORPTION_DIST, "spinner", "Absorption distance:"},
      {IDC_SCATTERING_COLOR, "color", "Scattering color:"},
      {IDC_DIRECTIONALITY, "spinner", "Scattering directionality:"},
      {IDC_ABSORPTION_MAP, "map", ""},
      {IDC_SCATTERING_MAP, "map", ""},
      {IDC_ABSORPTION_MAP_ON, "check", ""},
      {IDC_SCATTERING_MAP_ON, "check", ""},
      {IDC_SINGLE_BOUNCE, "check", "Single bounce only"}}},
};
// clang-format on

class VolumeMtlCd : public ClassDescCommon {
public:
    // The fixed Class_ID is how saved scenes find this class again, so it must not change.
    VolumeMtlCd() : ClassDescCommon("Nimbal", "NimbalVolumeMtl", MATERIAL_CLASS_ID, Class_ID(0x39874782, 0x378CDE97)) {}
    // nothrow new hands the host a null pointer instead of throwing when allocation fails.
    void* Create(BOOL) override { return new (std::nothrow) VolumeMtl(); }
};

// The one descriptor, referenced by the block description below and by both accessors.
VolumeMtlCd volumeMtlCd;

// Blocks of any other version hold the absorption distance in the older
// scale and are converted after loading.
// clang-format off
ParamBlockDesc2 volumeMtlPbDesc(
    BlockDesc{0, "VolumeMtlPb", IDS_VOLUMEMTL_PB, &volumeMtlCd, P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, VOLUME_MTL_PB_VERSION, 0,
             {
             RolloutDesc{0, 1505, IDS_VOLUMEMTL_ROLLOUT_0, 0, nullptr}
             }},
    {
        {.id = 202, .name = "emissionColor", .type = TYPE_RGBA, .def = Color(1.0f, 1.0f, 1.0f),
         .ui = {TYPE_COLORSWATCH, {IDC_EMISSION_COLOR}}, .localName = IDS_EMISSION_COLOR},
        // 0 switches emission off.
        {.id = 201, .name = "emissionDist", .type = TYPE_WORLD, .def = 0.0f, .range = ParamRange{0, INF},
         .ui = {TYPE_SPINNER, {IDC_EMISSION_DIST, IDC_EMISSION_DIST_SPIN}, 0.1f}, .localName = IDS_EMISSION_DISTANCE,
         .tooltip = IDS_EMISSION_DISTANCE_TOOLTIP, .dim = DIM_WORLD},
        {.id = 102, .name = "absorptionColor", .type = TYPE_RGBA, .def = Color(0.5f, 0.5f, 0.5f),
         .ui = {TYPE_COLORSWATCH, {IDC_ABSORPTION_COLOR}}, .localName = IDS_ABSORPTION_COLOR},
        // 0 switches absorption off.
        {.id = 101, .name = "absorptionDist", .type = TYPE_WORLD, .def = 0.0f, .range = ParamRange{0, INF},
         .ui = {TYPE_SPINNER, {IDC_ABSORPTION_DIST, IDC_ABSORPTION_DIST_SPIN}, 0.1f},
         .localName = IDS_ABSORPTION_DISTANCE, .tooltip = IDS_ABSORPTION_DISTANCE_TOOLTIP, .dim = DIM_WORLD},
        {.id = 203, .name = "scatteringColor", .type = TYPE_RGBA, .def = Color(0.0f, 0.0f, 0.0f),
         .ui = {TYPE_COLORSWATCH, {IDC_SCATTERING_COLOR}}, .localName = IDS_SCATTERING_COLOR},
        {.id = 204, .name = "scatteringDirectionality", .type = TYPE_FLOAT, .def = 0.0f, .range = ParamRange{-0.999, 0.999},
         .ui = {TYPE_SPINNER, {IDC_DIRECTIONALITY, IDC_DIRECTIONALITY_SPIN}, 0.01f},
         .localName = IDS_SCATTERING_DIRECTIONALITY},
        {.id = 206, .name = "absorptionColorTexmap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_ABSORPTION_MAP}},
         .localName = IDS_ABSORPTION_COLOR_TEXMAP, .subTexNo = 0},
        {.id = 205, .name = "scatteringColorTexmap", .type = TYPE_TEXMAP, .ui = {TYPE_TEXMAPBUTTON, {IDC_SCATTERING_MAP}},
         .localName = IDS_SCATTERING_COLOR_TEXMAP, .subTexNo = 1},
        {.id = 208, .name = "absorptionColorTexmapOn", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_ABSORPTION_MAP_ON}}, .localName = IDS_ABSORPTION_COLOR_TEXMAP_ON},
        {.id = 207, .name = "scatteringColorTexmapOn", .type = TYPE_BOOL, .def = true,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_SCATTERING_MAP_ON}}, .localName = IDS_SCATTERING_COLOR_TEXMAP_ON},
        {.id = 209, .name = "singleBounce", .type = TYPE_BOOL, .def = false,
         .ui = {TYPE_SINGLECHECKBOX, {IDC_SINGLE_BOUNCE}}, .localName = IDS_SINGLE_BOUNCE_ONLY},
    });
// clang-format on
}  // namespace

// Both accessors return the same descriptor, one typed for the template and one for the registry.
ClassDesc2* VolumeMtlTraits::classDesc() { return &volumeMtlCd; }
ClassDescCommon* volumeMtlClassDesc() { return &volumeMtlCd; }

// Slots in sub-map order, named by their labels.
VolumeMtl::VolumeMtl() {
    // Slot 0 is map 206, switched by check 208, and slot 1 is map 205, switched by 207; this
    // matches the subTexNo values in the block description.
    addSubTexmapSlot("absorptionColorTexmap", 206, 208);
    addSubTexmapSlot("scatteringColorTexmap", 205, 207);
}

}  // namespace Nimbal

namespace Nimbal {

VolumeMtl::~VolumeMtl() {
    // A callback registered by Load that has not run yet still refers to this material, so it is
    // told to forget it before the material goes.
    if (pendingPostLoad) pendingPostLoad->forget();
}

// A zero absorption distance means nothing is absorbed, so the viewport shows white; with distance
// 2 and the default grey it shows (0.5, 0.5, 0.5).
Color VolumeMtl::GetDiffuse(int, BOOL) {
    const TimeValue t = GetCOREInterface()->GetTime();
    return pblock->GetFloat(volumemtl_absorptionDist, t) > 0.0f ? pblock->GetColor(volumemtl_absorptionColor, t)
                                                                : Color(1.0f, 1.0f, 1.0f);
}

// Likewise, a zero emission distance turns the glow off and returns black, whatever the emission
// colour is.
Color VolumeMtl::GetSelfIllumColor(int, BOOL) {
    const TimeValue t = GetCOREInterface()->GetTime();
    return pblock->GetFloat(volumemtl_emissionDist, t) > 0.0f ? pblock->GetColor(volumemtl_emissionColor, t)
                                                              : Color(0.0f, 0.0f, 0.0f);
}

IOResult VolumeMtl::Load(ILoad* iload) {
    // The base load runs first. The callback is added only when that load succeeded and none is
    // pending yet, so repeated Load calls on one material register a single callback.
    const IOResult res = TexmapTemplate<VolumeMtlTraits>::Load(iload);
    if (res == IO_OK && !pendingPostLoad) {
        // The callback owns itself: proc or Abandon deletes it.
        pendingPostLoad = new VolumeMtlPostLoad(this);
        iload->RegisterPostLoadCallback(pendingPostLoad);
    }
    return res;
}

void VolumeMtl::convertFrom(int version) {
    // Older builds stored the distance at which half the light is left; a
    // newer build's material is left as it wrote it.
    if (!pblock || version >= VOLUME_MTL_PB_VERSION) return;
    // Each stored value is multiplied by 1/ln 2 ≈ 1.4427, so an old 2.0 becomes about 2.885.
    pblock->ScaleValues(volumemtl_absorptionDist, static_cast<float>(1.0 / std::log(2.0)));
}

void VolumeMtlPostLoad::proc(ILoad*) {
    // With no material left, only the deletion below runs.
    if (VolumeMtl* mtl = mtl_) {
        // The pointer is cleared first, so the material's destructor no longer touches this
        // callback, which deletes itself below.
        mtl->pendingPostLoad = nullptr;
        auto* info =
            mtl->pblock ? static_cast<IParamBlock2PostLoadInfo*>(mtl->pblock->GetInterface(IPARAMBLOCK2POSTLOADINFO_ID))
                        : nullptr;
        // Without the post-load info interface the saved version is unknown, and nothing is
        // converted.
        if (info) mtl->convertFrom(static_cast<int>(info->GetVersion()));
    }
    delete this;
}

void VolumeMtlPostLoad::Abandon() {
    // The host drops the callback without running it, and the material's pointer is cleared for
    // the same reason as in proc.
    if (mtl_) mtl_->pendingPostLoad = nullptr;
    delete this;
}

}  // namespace Nimbal
