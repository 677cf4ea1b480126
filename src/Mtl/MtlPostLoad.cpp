// Materials saved by older builds: the conversion cascade run after the
// scene has loaded.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "Mtl/Mtl.h"
#include "core-interface/Debug.h"

namespace Nimbal {

namespace {
// The first conversion step a stored block version enters at; 0 for none.
int entryStep(int version) {
    switch (version) {
    case 1983712:
        return 2;
    case 1983713:
        return 3;
    case 1983714:
        return 4;
    case 1983715:
        return 5;
    default:
        break;
    }
    // The current version needs nothing, and a newer build's material is
    // left as that build wrote it.
    return version >= MTL_PB_VERSION ? 0 : 1;
}

// Writes a value for the whole animation: keys would keep the old one
// elsewhere in time.
void setEverywhere(IParamBlock2* pb, ParamID id, int value) {
    pb->DeleteKeys(id);
    pb->SetValue(id, 0, value);
}

// A choice outside its values (a damaged file) goes back to its default,
// keys and all.
void keepChoice(IParamBlock2* pb, ParamID id, std::initializer_list<int> values, int fallback) {
    const IParamBlock2::Slot* slot = pb->GetSlot(id);
    if (!slot) return;
    auto bad = [&](int v) { return std::find(values.begin(), values.end(), v) == values.end(); };
    bool damaged = false;
    for (const IParamBlock2::Entry& e : slot->entries) {
        damaged = damaged || bad(e.value.i);
        for (const IParamBlock2::Key& k : e.keys) damaged = damaged || bad(k.v.i);
    }
    if (damaged) setEverywhere(pb, id, fallback);
}
}  // namespace

IOResult Mtl::Load(ILoad* iload) {
    requirementsValid_ = false;
    const IOResult res = PluginTemplate<MtlTraits>::Load(iload);
    if (res == IO_OK && !pendingPostLoad) {
        pendingPostLoad = new MtlPostLoad(this);
        iload->RegisterPostLoadCallback(pendingPostLoad);
    }
    return res;
}

void MtlPostLoad::proc(ILoad*) {
    if (Mtl* mtl = mtl_) {
        mtl->pendingPostLoad = nullptr;
        mtl->keepChoicesInRange();
        auto* info =
            mtl->pblock ? static_cast<IParamBlock2PostLoadInfo*>(mtl->pblock->GetInterface(IPARAMBLOCK2POSTLOADINFO_ID))
                        : nullptr;
        if (info) mtl->convertFrom(static_cast<int>(info->GetVersion()));
    }
    delete this;
}

void MtlPostLoad::Abandon() {
    if (mtl_) mtl_->pendingPostLoad = nullptr;
    delete this;
}

void Mtl::keepChoicesInRange() {
    if (!pblock) return;
    keepChoice(pblock, mtl_bsdf, {0, 1, 2, 3}, 3);
    keepChoice(pblock, mtl_alphaMode, {0, 1, 2}, 0);
}

void Mtl::convertFrom(int version) {
    IParamBlock2* pb = pblock;
    const int first = entryStep(version);
    if (!pb || first == 0) return;
    String line("NimbalMtl: converting a material saved with block version ");
    line += version;
    DEBUG_PRINT(line);
    if (first <= 1) {
        setEverywhere(pb, mtl_legacyA7, TRUE);
        setEverywhere(pb, mtl_legacyMode, TRUE);
        // Older builds stored the distance at which half the light is left.
        pb->ScaleValues(mtl_absorptionDistance, static_cast<float>(1.0 / std::log(2.0)));
    }
    if (first <= 2) setEverywhere(pb, mtl_visibleInMasks, pb->GetInt(mtl_removedVisibleInMasks, 0) ? FALSE : TRUE);
    if (first <= 3) {
        for (int i = 0; i < NUM_SUBTEXMAPS; ++i) {
            const ParamID enable = subTexmapSlot(i).enableId;
            if (enable && !GetSubTexmap(i) && !pb->GetInt(enable, 0)) setEverywhere(pb, enable, TRUE);
        }
    }
    if (first <= 4) {
        setEverywhere(pb, mtl_displacementWaterLevelOn, TRUE);
        setEverywhere(pb, mtl_bsdf, 3);
    }
    setEverywhere(pb, mtl_legacyBrdfNormalization, TRUE);
    setEverywhere(pb, mtl_legacyMode, TRUE);
}

}  // namespace Nimbal
