// The host's custom controls as a dialog procedure sees them: spinners,
// which tell their dialog of every change the user makes, and list boxes
// with a selected item.
#pragma once

#include "host/Win.h"

class ReferenceTarget;

// Sent to a dialog while the user changes a spinner: LOWORD(wParam) is the
// spinner's id, lParam the ISpinnerControl.
constexpr UINT CC_SPINNER_CHANGE = 0x0401;
constexpr UINT CC_SPINNER_BUTTONUP = 0x0403;

class ISpinnerControl {
public:
    explicit ISpinnerControl(HWND w) : window_(w) {}
    HWND GetHwnd() const { return window_; }
    float GetFVal() const { return window_ ? window_->value : 0.0f; }
    int GetIVal() const { return static_cast<int>(GetFVal()); }
    // With notify set, the dialog the spinner sits in hears of the change as
    // from the user.
    void SetValue(float v, BOOL notify) {
        if (!window_) return;
        window_->value = v;
        HWND dialog = window_->parent ? window_->parent : window_;
        if (notify)
            SendMessage(dialog, CC_SPINNER_CHANGE, MAKEWPARAM(static_cast<WORD>(window_->id), FALSE),
                        reinterpret_cast<LPARAM>(this));
    }
    void SetValue(int v, BOOL notify) { SetValue(static_cast<float>(v), notify); }

private:
    HWND window_;
};

// A colour swatch. A read-only one only shows a colour.
class IColorSwatch {
public:
    explicit IColorSwatch(HWND w) : window_(w) {}
    HWND GetHwnd() const { return window_; }
    DWORD GetColor() const { return window_ ? window_->color : 0; }
    void SetColor(DWORD rgb, BOOL = FALSE) {
        if (window_) window_->color = rgb;
    }
    void SetReadOnly(BOOL on) {
        if (window_) window_->readOnly = on != FALSE;
    }

private:
    HWND window_;
};

// Inline, so that a loaded plug-in module finds them whatever the executable
// links (docs/architecture.md).

inline IColorSwatch* GetIColorSwatch(HWND w) { return w ? new IColorSwatch(w) : nullptr; }
inline void ReleaseIColorSwatch(IColorSwatch* swatch) { delete swatch; }
inline constexpr DWORD RGB(int r, int g, int b) {
    return static_cast<DWORD>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// Null for a missing control; release what you get.
inline ISpinnerControl* GetISpinner(HWND w) { return w ? new ISpinnerControl(w) : nullptr; }
inline void ReleaseISpinner(ISpinnerControl* spinner) { delete spinner; }

// The user drags a spinner to a value: the dialog hears CC_SPINNER_CHANGE.
inline void UserSetSpinner(HWND spinner, float v) { ISpinnerControl(spinner).SetValue(v, TRUE); }

// List boxes (the names of the window system's own helpers).
inline int ListBox_GetCurSel(HWND list) { return list ? list->curSel : -1; }
inline int ListBox_SetCurSel(HWND list, int index) {
    if (!list) return -1;
    list->curSel = index < 0 ? -1 : index;
    return list->curSel;
}

struct POINT {
    int x = 0;
    int y = 0;
};

// Drag and drop of maps and materials between the host's buttons. A button
// with a manager asks it what it offers when the user drags from it and
// whether it takes what is dropped on it.
class DADMgr {
public:
    virtual ~DADMgr() = default;
    // The super-class of what a drag from `hwnd` offers, 0 for nothing.
    virtual SClass_ID GetDragType(HWND, POINT) { return 0; }
    virtual BOOL OkToDrop(ReferenceTarget* dropThis, HWND hfrom, HWND hto, POINT p, SClass_ID type,
                          BOOL isNew = FALSE) = 0;
    virtual ReferenceTarget* GetInstance(HWND hwnd, POINT p, SClass_ID type) = 0;
    virtual void Drop(ReferenceTarget* dropThis, HWND hwnd, POINT p, SClass_ID type, DADMgr* srcMgr = nullptr,
                      BOOL srcClone = FALSE) = 0;
};

// A custom push button: its text and its drag-and-drop manager.
class ICustButton {
public:
    explicit ICustButton(HWND w) : window_(w) {}
    HWND GetHwnd() const { return window_; }
    void SetText(const MCHAR* text) { SetWindowText(window_, text); }
    MSTR GetText() const { return GetWindowText(window_); }
    void SetDADMgr(DADMgr* mgr) {
        if (window_) window_->dadMgr = mgr;
    }
    DADMgr* GetDADMgr() const { return window_ ? window_->dadMgr : nullptr; }
    void Enable(BOOL on = TRUE) { EnableWindow(window_, on); }
    BOOL IsEnabled() const { return IsWindowEnabled(window_); }

private:
    HWND window_;
};

inline ICustButton* GetICustButton(HWND w) { return w ? new ICustButton(w) : nullptr; }
inline void ReleaseICustButton(ICustButton* button) { delete button; }

// The user drops `thing` (of super-class `type`) on a control: the
// control's manager is asked and, when it agrees, takes it. FALSE when the
// control has no manager or refuses.
inline BOOL UserDropOn(HWND to, ReferenceTarget* thing, SClass_ID type, HWND from = nullptr) {
    DADMgr* mgr = to ? to->dadMgr : nullptr;
    if (!mgr || !mgr->OkToDrop(thing, from, to, POINT{}, type)) return FALSE;
    mgr->Drop(thing, to, POINT{}, type);
    return TRUE;
}
