/*
 * Dialog procedures for the scatter's objects and transform rollouts. The objects rollout adds its
 * template's own controls and keeps each list's spinner showing the selected entry's value from
 * its table. It writes spinner edits back into that entry, opens the exclusion-list editor for the
 * add buttons, and converts to geometry after a confirmation. The transform rollout enables the y
 * and z scale controls and scale maps only while uniform scaling is off.
 */
#include "Scatter/ScatterUi.h"

#include "ExclusionList.h"
#include "Resources.h"
#include "Scatter/Scatter.h"

namespace Nimbal {

namespace {

Scatter* scatterOf(IParamMap2* map) {
    IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
    // The scatter is the owner of the map's block; a null map, a missing block or a non-scatter
    // owner give null.
    return pb ? dynamic_cast<Scatter*>(pb->GetOwner()) : nullptr;
}

// A list, the spinner under it and the table the spinner edits.
struct ListSpinner {
    int list;
    int spinner;
    ParamID values;
};
// clang-format off
constexpr ListSpinner LIST_SPINNERS[] = {
    {IDC_DIST_LIST, IDC_DIST_DENSITY_SPIN, scatter_distributionObjectsDensity},
    {IDC_SCAT_LIST, IDC_SCAT_FREQUENCY_SPIN, scatter_scatteredObjectsFrequency},
};
// clang-format on

// The template's own controls, beside those of the parameters.
void addTemplateControls(HWND hWnd, int dialogId) {
    if (const DialogResource* dialog = findDialogResource(dialogId)) {
        for (const ControlResource& c : dialog->controls)
            if (!GetDlgItem(hWnd, c.id)) hWnd->AddChild(c.id, FromUtf8(c.text));
    }
}

// The y and z controls of the scale triples.
constexpr int SCALE_YZ_CONTROLS[] = {IDC_SCALE_MIN_Y, IDC_SCALE_MIN_Y_SPIN, IDC_SCALE_MIN_Z, IDC_SCALE_MIN_Z_SPIN,
                                     IDC_SCALE_MAX_Y, IDC_SCALE_MAX_Y_SPIN, IDC_SCALE_MAX_Z, IDC_SCALE_MAX_Z_SPIN};

}  // namespace

INT_PTR ScatterObjectsDlgProc::DlgProc(TimeValue, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        addTemplateControls(hWnd, SCATTER_DIALOG_OBJECTS);
        refreshSpinners(map, hWnd);
        return TRUE;
    case WM_SETCURSOR:
        // The host says nothing when a list's selection moves; the mouse
        // passing over the rollout is the moment to catch up.
        refreshSpinners(map, hWnd);
        return FALSE;
    case CC_SPINNER_CHANGE: {
        Scatter* scatter = scatterOf(map);
        IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
        if (!scatter || !pb) return FALSE;
        for (const ListSpinner& ls : LIST_SPINNERS) {
            if (LOWORD(wParam) != ls.spinner) continue;
            const int selected = ListBox_GetCurSel(GetDlgItem(hWnd, ls.list));
            // With no selection, or one past the table's end, the edit is swallowed and nothing is
            // written.
            if (selected < 0 || selected >= pb->Count(ls.values)) return TRUE;
            auto* spinner = reinterpret_cast<ISpinnerControl*>(lParam);
            // Falls back to the control's own value when the message carries no spinner.
            const float value = spinner ? spinner->GetFVal() : GetDlgItem(hWnd, ls.spinner)->value;
            const TimeValue now = GetCOREInterface()->GetTime();
            // The frequency table has no case in ScatterPBAccessor::Set, so this request is what
            // regenerates after a frequency edit.
            scatter->requestRegeneration(now, false);
            // The list row is used as the table index, at the current time.
            pb->SetValue(ls.values, now, value, selected);
            return TRUE;
        }
        return FALSE;
    }
    case WM_COMMAND:
        // Only button clicks are handled; other notifications get default handling.
        if (HIWORD(wParam) != BN_CLICKED) return FALSE;
        switch (LOWORD(wParam)) {
        case IDC_DIST_ADD:
            editList(map, scatter_distributionObjects);
            return TRUE;
        case IDC_SCAT_ADD:
            editList(map, scatter_scatteredObjects);
            return TRUE;
        case IDC_CONVERT:
            if (Scatter* scatter = scatterOf(map)) confirmAndConvert(scatter, hWnd);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

void ScatterObjectsDlgProc::refreshSpinners(IParamMap2* map, HWND hWnd) {
    IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
    if (!pb) return;
    const TimeValue now = GetCOREInterface()->GetTime();
    for (const ListSpinner& ls : LIST_SPINNERS) {
        const int selected = ListBox_GetCurSel(GetDlgItem(hWnd, ls.list));
        if (selected < 0 || selected >= pb->Count(ls.values)) continue;
        if (ISpinnerControl* spinner = GetISpinner(GetDlgItem(hWnd, ls.spinner))) {
            // FALSE keeps the spinner from notifying, so a refresh does not loop back into
            // CC_SPINNER_CHANGE.
            spinner->SetValue(pb->GetFloat(ls.values, now, selected), FALSE);
            ReleaseISpinner(spinner);
        }
    }
}

void ScatterObjectsDlgProc::editList(IParamMap2* map, ParamID nodes) {
    IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
    if (!pb || !editExclusionList(pb, nodes)) return;
    // The map is redrawn only when the editor reports a change.
    map->Invalidate();
}

void ScatterObjectsDlgProc::confirmAndConvert(Scatter* scatter, HWND owner) {
    const MSTR text = getResourceString(IDS_SCATTER_CONVERT_CONFIRM);
    const MSTR caption = getResourceString(IDS_SCATTER_CONVERT_CAPTION);
    // Anything but OK leaves the scatter untouched.
    if (MessageBox(owner, text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONWARNING) != IDOK) return;
    scatter->convertToGeometry(GetCOREInterface()->GetTime());
}

INT_PTR ScatterTransformDlgProc::DlgProc(TimeValue, IParamMap2* map, HWND hWnd, UINT msg, WPARAM, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        applyUniformScaling(map, hWnd);
        return TRUE;
    case WM_PAINT:
        // Repainting re-reads the switch, so a toggle shows at the next paint.
        applyUniformScaling(map, hWnd);
        return FALSE;
    default:
        return FALSE;
    }
}

void ScatterTransformDlgProc::applyUniformScaling(IParamMap2* map, HWND hWnd) {
    IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
    if (!pb) return;
    // perAxis is TRUE when uniform scaling is off; x controls are never touched.
    const BOOL perAxis = pb->GetInt(scatter_uniformScaling, GetCOREInterface()->GetTime()) == 0;
    for (int id : SCALE_YZ_CONTROLS) EnableWindow(GetDlgItem(hWnd, id), perAxis);
    map->Enable(scatter_scaleMapY, perAxis);
    map->Enable(scatter_scaleMapZ, perAxis);
}

}  // namespace Nimbal
