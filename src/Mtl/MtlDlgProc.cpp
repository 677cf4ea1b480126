// The material's editor: the rollouts' small map buttons with their drag
// and drop, the enable rules, and the accessor that keeps the buttons in
// step with the "Maps" rollout.
#include "Mtl/Mtl.h"
#include "Resources.h"
#include "core-interface/WinApi.h"

namespace Nimbal {

MapsPBAccessor mapsPBAccessor;

namespace {
// Controls hidden outside a development installation.
constexpr int IDC_BSDF = 1058;
constexpr int IDC_BSDF_CAPTION = 1387;
constexpr int IDC_SSS_MODE = 1703;

// Dialog templates of the rollouts, by map id.
int dialogOf(MapID map) {
    switch (map) {
    case MTL_MAP_BASIC:
        return 1485;
    case MTL_MAP_ADVANCED:
        return 1486;
    case MTL_MAP_VOLUME:
        return 1683;
    default:
        return 1487;
    }
}

// The template's controls that no parameter stands for (the small buttons).
void addTemplateControls(HWND hWnd, int dialogId) {
    if (const DialogResource* dialog = findDialogResource(dialogId))
        for (const ControlResource& c : dialog->controls)
            if (!GetDlgItem(hWnd, c.id)) hWnd->AddChild(c.id, FromUtf8(c.text));
}

MtlMainDlgProc basicProc(MTL_MAP_BASIC);
MtlMainDlgProc advancedProc(MTL_MAP_ADVANCED);
MtlMainDlgProc volumeProc(MTL_MAP_VOLUME);
}  // namespace

SClass_ID SmallTexmapDrag::GetDragType(HWND, POINT) { return mtl && mtl->GetSubTexmap(subMap) ? TEXMAP_CLASS_ID : 0; }

BOOL SmallTexmapDrag::OkToDrop(ReferenceTarget* dropThis, HWND, HWND, POINT, SClass_ID type, BOOL) {
    // Only maps: the type the host names and what the dragged thing is.
    return type == TEXMAP_CLASS_ID && (!dropThis || dynamic_cast<Texmap*>(dropThis) != nullptr);
}

ReferenceTarget* SmallTexmapDrag::GetInstance(HWND, POINT, SClass_ID) {
    return mtl ? mtl->GetSubTexmap(subMap) : nullptr;
}

void SmallTexmapDrag::Drop(ReferenceTarget* dropThis, HWND, POINT, SClass_ID type, DADMgr*, BOOL) {
    if (!mtl || !OkToDrop(dropThis, nullptr, nullptr, POINT{}, type)) return;
    GetCOREInterface()->ClearMtlBrowserSelection();
    mtl->SetSubTexmap(subMap, dynamic_cast<Texmap*>(dropThis));
}

void MapsPBAccessor::Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue) {
    auto* mtl = dynamic_cast<Mtl*>(owner);
    if (!mtl || !mtl->pblock) return;
    // Called before the value is stored: the slot's state is read with the
    // incoming value in place of the stored one.
    for (int i = 0; i < Mtl::NUM_SUBTEXMAPS; ++i) {
        const MtlSubTexmapSlot& slot = Mtl::subTexmapSlot(i);
        if (!mtl->buttons[i] || (slot.texmapId != id && slot.enableId != id)) continue;
        const bool hasMap = slot.texmapId == id ? v.r != nullptr : mtl->GetSubTexmap(i) != nullptr;
        const bool on = slot.enableId == id ? v.i != 0 : (slot.enableId && mtl->pblock->GetInt(slot.enableId, 0));
        const Mtl::SlotState state = !hasMap ? Mtl::SLOT_EMPTY : (on ? Mtl::SLOT_ENABLED : Mtl::SLOT_DISABLED);
        mtl->buttons[i]->SetText(Mtl::slotText(state));
    }
}

INT_PTR MtlMainDlgProc::DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
    IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
    auto* mtl = pb ? dynamic_cast<Mtl*>(pb->GetOwner()) : nullptr;
    if (!mtl) return FALSE;
    switch (msg) {
    case WM_INITDIALOG:
        addTemplateControls(hWnd, dialogOf(map_));
        for (int i = 0; i < Mtl::NUM_SUBTEXMAPS; ++i) {
            const MtlSubTexmapSlot& slot = Mtl::subTexmapSlot(i);
            if (slot.rollout != map_ || !slot.buttonId) continue;
            ReleaseICustButton(mtl->buttons[i]);
            mtl->buttons[i] = GetICustButton(GetDlgItem(hWnd, slot.buttonId));
            if (!mtl->buttons[i]) continue;
            mtl->buttons[i]->SetDADMgr(&mtl->dragManagers[i]);
            mtl->buttons[i]->SetText(Mtl::slotText(mtl->slotState(i)));
        }
        if (!WinApi::isDevelopmentEnviro()) {
            if (map_ == MTL_MAP_ADVANCED) {
                ShowWindow(GetDlgItem(hWnd, IDC_BSDF), SW_HIDE);
                ShowWindow(GetDlgItem(hWnd, IDC_BSDF_CAPTION), SW_HIDE);
            } else if (map_ == MTL_MAP_VOLUME) {
                ShowWindow(GetDlgItem(hWnd, IDC_SSS_MODE), SW_HIDE);
            }
        }
        return TRUE;
    case WM_COMMAND:
        for (int i = 0; i < Mtl::NUM_SUBTEXMAPS; ++i) {
            const MtlSubTexmapSlot& slot = Mtl::subTexmapSlot(i);
            if (slot.rollout != map_ || !slot.buttonId || LOWORD(wParam) != slot.buttonId) continue;
            // The editor opens the sub-map when it reads its queue.
            PostMessage(mtl->editorWindow, MTL_EDITOR_OPEN_SUBMAP, static_cast<WPARAM>(i),
                        reinterpret_cast<LPARAM>(static_cast<::Mtl*>(mtl)));
            return TRUE;
        }
        return FALSE;
    case WM_PAINT:
        if (map_ == MTL_MAP_BASIC) {
            map->Enable(mtl_displacementWaterLevel, pb->GetInt(mtl_displacementWaterLevelOn, t) != 0);
            map->Enable(mtl_thin, pb->GetInt(mtl_caustics, t) == 0);
            map->Enable(mtl_caustics, pb->GetInt(mtl_thin, t) == 0);
        } else if (map_ == MTL_MAP_ADVANCED) {
            map->Enable(mtl_legacyMode, pb->GetInt(mtl_legacyA7, t) || pb->GetInt(mtl_legacyBrdfNormalization, t));
        }
        return FALSE;
    case WM_DESTROY:
        for (int i = 0; i < Mtl::NUM_SUBTEXMAPS; ++i) {
            if (Mtl::subTexmapSlot(i).rollout != map_) continue;
            ReleaseICustButton(mtl->buttons[i]);
            mtl->buttons[i] = nullptr;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

IAutoMParamDlg* Mtl::CreateParamDlg(HWND editor, IMtlParams* imp) {
    ClassDesc2* cd = MtlTraits::classDesc();
    editorWindow = editor;
    IAutoMParamDlg* dlg = cd->CreateParamDlgs(editor, imp, this);
    cd->RestoreRolloutState();
    for (int k = 0; dlg && k < dlg->NumMaps(); ++k) {
        IParamMap2* map = dlg->GetMap(k);
        for (MtlMainDlgProc* proc : {&basicProc, &advancedProc, &volumeProc}) {
            if (map->GetMapID() != proc->mapId()) continue;
            map->SetUserDlgProc(proc);
            // Installed after the rollout was built: it starts as if new,
            // and shows its enable rules at once.
            map->Send(WM_INITDIALOG);
            map->Send(WM_PAINT);
        }
    }
    cd->RestoreRolloutState();
    return dlg;
}

}  // namespace Nimbal
