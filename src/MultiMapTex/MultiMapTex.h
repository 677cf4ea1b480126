#pragma once

#include <cstdint>

#include "PluginTemplate.h"
#include "core-interface/Stack.h"
#include "host/TexHandle.h"

namespace Nimbal {

class MultiMapTex;

struct MultiMapTexTraits {
    using Base = ::Texmap;
    using Final = MultiMapTex;
    static constexpr SClass_ID SUPER_CLASS_ID = TEXMAP_CLASS_ID;
    static ClassDesc2* classDesc();
};

// Gives each primitive, material, instance, material id or G-buffer id its
// own entry of a list of colours and maps, chosen by a hash of the shading
// point's identifier, optionally tinted towards the list's average.
class MultiMapTex final : public TexmapTemplate<MultiMapTexTraits> {
public:
    enum Mode : int {
        MODE_PRIMITIVE,
        MODE_MATERIAL,
        MODE_INSTANCE,
        MODE_MATERIAL_ID,
        MODE_MATERIAL_GBUFFER_ID,
        MODE_OBJECT_GBUFFER_ID,
        MODE_COUNT
    };
    // Parameter ids: stored in scenes and read by the renderer.
    enum : ParamID { PB_MODE = 700, PB_ITEMS = 701, PB_TEXMAPS = 702, PB_COLORS = 703, PB_MIX_AMOUNT = 704 };
    // Entries of the "texmaps" and "colors" tables.
    static constexpr int MAX_ITEMS = 15;

    MultiMapTex();

    // Sub-map i is entry i of "texmaps", whatever "items" says; a slot
    // record cannot name a table entry, so these replace the slot table.
    int NumSubTexmaps() override { return MAX_ITEMS; }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* map) override;
    int SubTexmapOn(int) override { return 1; }
    MSTR GetSubTexmapSlotName(int i) override;

    // Caches mode, count and entries at t. A damaged scene's mode is clamped
    // to the list and its count to [2, 15] here. Narrows valid.
    void Update(TimeValue t, Interval& valid) override;
    // Alpha is always 1.
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    // The image of the first sub-map present; none without one.
    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono, int forceW,
                                int forceH) override;

    // The identifier of the shading point in the cached mode.
    uint64_t identifier(ShadeContext& sc) const;
    int count() const { return count_; }
    float tintLow() const { return tintLow_; }
    float tintHigh() const { return tintHigh_; }

    static uint64_t fnv1a64(uint64_t value);
    static uint64_t materialNameHash(const char* name);
    // The tint weight's random number of an identifier, in [0, 1).
    static float randomOf(uint64_t id);

private:
    struct Entry {
        Texmap* map = nullptr;
        float r = 0.0f, g = 0.0f, b = 0.0f, pad = 0.0f;
        float mono = 0.0f;
    };
    uint64_t identifierIn(ShadeContext& sc, int mode) const;

    int mode_ = MODE_MATERIAL_ID;
    int count_ = 6;
    Stack<Entry> entries_;
    float tintLow_ = 0.0f, tintHigh_ = 0.0f;
    bool hasMaps_ = false;
    Color constantSum_{0.0f, 0.0f, 0.0f};
    float constantMonoSum_ = 0.0f;
};

// Shows the rows below "items", relabels them for the mode.
class MultiMapTexDlgProc : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    int shownItems_ = -1;
    int shownMode_ = -1;
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* multiMapTexClassDesc();

}  // namespace Nimbal
