#pragma once

#include <array>

#include "PluginTemplate.h"

namespace Nimbal {

class Mtl;
class MtlPostLoad;

struct MtlTraits {
    using Base = ::Mtl;
    using Final = Mtl;
    static constexpr SClass_ID SUPER_CLASS_ID = MATERIAL_CLASS_ID;
    static ClassDesc2* classDesc();
};

// Parameter ids the material's own behaviour reads (the renderer reads the
// rest by id).
enum MtlParamId : ParamID {
    mtl_colorDiffuse = 101,
    mtl_colorReflect = 102,
    mtl_colorRefract = 103,
    mtl_colorOpacity = 105,
    mtl_colorSelfIllum = 107,
    mtl_levelDiffuse = 121,
    mtl_levelReflect = 122,
    mtl_levelRefract = 123,
    mtl_levelOpacity = 127,
    mtl_levelSelfIllum = 128,
    mtl_reflectGlossiness = 180,
    mtl_fresnelIor = 182,
    mtl_absorptionDistance = 188,
    mtl_alphaMode = 201,
    mtl_bsdf = 202,
    mtl_displacementWaterLevel = 206,
    mtl_thin = 210,
    mtl_caustics = 211,
    mtl_removedVisibleInMasks = 212,
    mtl_legacyA7 = 213,
    mtl_visibleInMasks = 314,
    mtl_displacementWaterLevelOn = 316,
    mtl_legacyBrdfNormalization = 317,
    mtl_legacyMode = 318,
};

// Rollouts of the material, by map id.
enum : MapID {
    MTL_MAP_BASIC = 54,
    MTL_MAP_VOLUME = 38,
    MTL_MAP_ADVANCED = 85,
    MTL_MAP_MAPS = 44,
};

// The message that asks the material editor to open a sub-map: the sub-map
// number first, the material second.
inline constexpr UINT MTL_EDITOR_OPEN_SUBMAP = 17410;

// The block version of this build; older versions are converted on load.
inline constexpr int MTL_PB_VERSION = 1983716;

// One sub-map of the material: the parameters behind it, the small button
// that mirrors it next to its channel's values in the editor, and its label.
// Zero ids mean "none"; the material has no parameter with id 0.
struct MtlSubTexmapSlot {
    ParamID texmapId = 0;
    ParamID enableId = 0;
    MapID rollout = 0;  // map id of the rollout holding the small button
    int buttonId = 0;   // its control id there
    const char* label = "";
};

// Drag and drop of maps onto and off one small map button.
class SmallTexmapDrag : public DADMgr {
public:
    Mtl* mtl = nullptr;
    int subMap = 0;

    SClass_ID GetDragType(HWND, POINT) override;
    BOOL OkToDrop(ReferenceTarget* dropThis, HWND hfrom, HWND hto, POINT p, SClass_ID type,
                  BOOL isNew = FALSE) override;
    ReferenceTarget* GetInstance(HWND hwnd, POINT p, SClass_ID type) override;
    void Drop(ReferenceTarget* dropThis, HWND hwnd, POINT p, SClass_ID type, DADMgr* srcMgr = nullptr,
              BOOL srcClone = FALSE) override;
};

class Mtl final : public PluginTemplate<MtlTraits> {
public:
    // Sub-map numbers 20 and 21 are reported but have no parameter.
    static constexpr int NUM_SUBTEXMAPS = 22;
    // Slot states of the editor's small buttons.
    enum SlotState { SLOT_EMPTY = 0, SLOT_DISABLED = 1, SLOT_ENABLED = 2 };

    Mtl();
    ~Mtl() override;

    // The slot of a sub-map number; numbers without one (20, 21 and any
    // outside the range) give the empty record.
    static const MtlSubTexmapSlot& subTexmapSlot(int i);

    int NumSubTexmaps() override { return NUM_SUBTEXMAPS; }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* map) override;
    int SubTexmapOn(int i) override;
    MSTR GetSubTexmapSlotName(int i) override;
    MSTR GetSubTexmapTVName(int i) override { return GetSubTexmapSlotName(i); }
    int MapSlotType(int i) override;
    // What the editor's small button of sub-map i shows.
    SlotState slotState(int i);
    // The text of a small button in that state: " ", "m" or "M".
    static const MCHAR* slotText(SlotState state);

    void Update(TimeValue t, Interval& valid) override;
    ULONG Requirements(int subMtlNum) override;
    ULONG LocalRequirements(int subMtlNum) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID, RefMessage message,
                               BOOL propagate) override;
    IOResult Load(ILoad* iload) override;
    IAutoMParamDlg* CreateParamDlg(HWND editor, IMtlParams* imp) override;

    // What viewports and the scanline renderer see, read at time 0.
    Color GetAmbient(int = 0, BOOL = FALSE) override { return Color(0.0f, 0.0f, 0.0f); }
    Color GetDiffuse(int = 0, BOOL = FALSE) override;
    Color GetSpecular(int = 0, BOOL = FALSE) override;
    float GetShininess(int = 0, BOOL = FALSE) override;
    float GetShinStr(int = 0, BOOL = FALSE) override;
    float GetXParency(int = 0, BOOL = FALSE) override;
    Color GetSelfIllumColor(int = 0, BOOL = FALSE) override;
    float GetSelfIllum(int = 0, BOOL = FALSE) override;
    BOOL GetSelfIllumColorOn(int = 0, BOOL = FALSE) override { return TRUE; }
    float WireSize(int = 0, BOOL = FALSE) override { return 1.0f; }

    void Shade(ShadeContext&) override {}
    void SetDiffuse(Color c, TimeValue t) override;

    // Whether Requirements may answer from its cache.
    bool requirementsCached() const { return requirementsValid_; }
    // The post-load conversion of a scene saved by an older build: the
    // cascade entered at the stored block version.
    void convertFrom(int version);
    // Choices a damaged file holds outside their values go back to defaults.
    void keepChoicesInRange();

    // Editor state, while a material editor shows this material.
    std::array<ICustButton*, NUM_SUBTEXMAPS> buttons{};
    std::array<SmallTexmapDrag, NUM_SUBTEXMAPS> dragManagers{};
    HWND editorWindow = nullptr;
    MtlPostLoad* pendingPostLoad = nullptr;

private:
    ULONG requirementsCache_ = 0;
    bool requirementsValid_ = false;
};

class MtlPostLoad : public PostLoadCallback {
public:
    explicit MtlPostLoad(Mtl* mtl) : mtl_(mtl) {}
    void proc(ILoad* iload) override;
    void Abandon() override;
    void forget() { mtl_ = nullptr; }

private:
    Mtl* mtl_;
};

// The dialog procedure of the "Basic options", "Advanced options" and
// "Volumetric absorption and scattering" rollouts: small map buttons and
// enable rules.
class MtlMainDlgProc : public ParamMap2UserDlgProc {
public:
    explicit MtlMainDlgProc(MapID map) : map_(map) {}
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    MapID mapId() const { return map_; }

private:
    MapID map_;
};

// The accessor of every texmap and enable parameter: keeps the small
// buttons' texts in step with their slots.
class MapsPBAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
};

extern MapsPBAccessor mapsPBAccessor;

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* mtlClassDesc();

}  // namespace Nimbal
