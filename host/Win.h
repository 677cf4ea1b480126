// The headless window system: windows are records of controls that can be
// enabled, shown and labelled, and dialog procedures receive the usual
// messages. Message boxes and file dialogs go through one replaceable service
// that records what was shown and answers as scripted.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/Geom.h"
#include "host/Types.h"

struct HostWindow;
using HWND = HostWindow*;
using HINSTANCE = void*;
using HDC = void*;
using HBITMAP = void*;

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT BN_CLICKED = 0;
// A custom button set to notify right clicks sends this in WM_COMMAND.
constexpr UINT BN_RIGHTCLICK = 0x0400;

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_ICONERROR = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONWARNING = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

inline WORD LOWORD(WPARAM w) { return static_cast<WORD>(w & 0xFFFF); }
inline WORD HIWORD(WPARAM w) { return static_cast<WORD>((w >> 16) & 0xFFFF); }
inline WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(lo) | (static_cast<WPARAM>(hi) << 16); }

class DADMgr;

// A message posted to a window's queue: kept, in order, for whoever reads
// the queue (tests play the window's owner).
struct PostedMessage {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

struct HostWindow {
    int id = 0;
    MSTR text;
    bool enabled = true;
    bool visible = true;
    HostWindow* parent = nullptr;
    std::vector<std::unique_ptr<HostWindow>> children;
    std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> proc;
    LONG_PTR userData = 0;
    // State of custom controls (host/CustomControls.h): a spinner's value and
    // a list's selected item (-1 for none).
    float value = 0.0f;
    int curSel = -1;
    // A colour swatch's colour (0x00BBGGRR) and whether the user may edit it.
    DWORD color = 0;
    bool readOnly = false;
    // A custom button that tells its dialog of right clicks.
    bool rightClickNotify = false;
    // Windows of a registered class (host/WindowClass.h): the class, the
    // client area's pixels (0x00BBGGRR, rows from the top) and the extra
    // bytes the class asked for, in pointer-sized slots.
    MSTR className;
    int clientWidth = 0, clientHeight = 0;
    std::vector<DWORD> surface;
    std::vector<LONG_PTR> extra;
    // The drag-and-drop manager of a custom button or map button.
    DADMgr* dadMgr = nullptr;
    // Messages posted to this window, oldest first.
    std::vector<PostedMessage> posted;

    HostWindow* AddChild(int childId, const MSTR& label = MSTR());
    HostWindow* Child(int childId);
};

// Queues a message for the window (its owner reads it later); inline, so that
// a loaded module finds it whatever the executable links.
inline BOOL PostMessage(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!w) return FALSE;
    w->posted.push_back(PostedMessage{msg, wParam, lParam});
    return TRUE;
}

HWND GetDlgItem(HWND dlg, int id);
int GetDlgCtrlID(HWND w);
BOOL EnableWindow(HWND w, BOOL enable);
BOOL IsWindowEnabled(HWND w);
BOOL ShowWindow(HWND w, int cmd);
BOOL IsWindowVisible(HWND w);
BOOL SetWindowText(HWND w, const MCHAR* text);
MSTR GetWindowText(HWND w);
BOOL SetDlgItemText(HWND dlg, int id, const MCHAR* text);
LONG_PTR SetWindowLongPtr(HWND w, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtr(HWND w, int index);
INT_PTR SendMessage(HWND w, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL DisableThreadLibraryCalls(HINSTANCE module);
constexpr int GWLP_USERDATA = -21;

// What the user was shown, and what was answered.
struct UiRecord {
    enum Kind { MessageBox, SaveFile, OpenFile, SelectDirectory, PopupMenu, ShellExecute, ColorDialog };
    Kind kind;
    MSTR text;     // message text, or the dialog's title
    MSTR caption;  // message caption, or the dialog's filter / start folder
    UINT flags = 0;
    int answer = 0;
    MSTR path;  // the chosen path for file dialogs; empty when cancelled
    // A popup menu's items, or a shell request's program and its arguments,
    // each kept whole: no command line is ever built from them.
    std::vector<MSTR> items;
};

// The user-interface service. The default answers without asking: OK for a
// message box; a Yes/No question gets Yes from an interactive host and No
// from a quiet one (nobody there to agree); cancel for file dialogs. Scripted
// answers are used first, in order.
class UiService {
public:
    static UiService& Get();

    int MessageBox(HWND owner, const MCHAR* text, const MCHAR* caption, UINT flags);
    MSTR FileDialog(UiRecord::Kind kind, HWND owner, const MCHAR* title, const MCHAR* filterOrStart);

    // A popup menu at the cursor: the chosen item's command id, 0 when it
    // was dismissed (the default, and a scripted answer of 0).
    int PopupMenu(HWND owner, const std::vector<std::pair<int, MSTR>>& items) {
        (void)owner;
        UiRecord r{UiRecord::PopupMenu, {}, {}, 0, 0, {}, {}};
        for (const auto& item : items) r.items.push_back(item.second);
        if (!answers_.empty()) {
            r.answer = answers_.front();
            answers_.pop_front();
        }
        records_.push_back(r);
        if (observer_) observer_(r);
        return r.answer;
    }
    // Asks the shell to run `verb` on `program` with `arguments`; recorded,
    // never run.
    void ShellExecute(HWND owner, const MCHAR* verb, const MCHAR* program, const MCHAR* arguments) {
        (void)owner;
        UiRecord r{UiRecord::ShellExecute, verb ? verb : u"", {}, 0, 0, {}, {}};
        r.items = {MSTR(program ? program : u""), MSTR(arguments ? arguments : u"")};
        records_.push_back(r);
        if (observer_) observer_(r);
    }
    // The host's HSV colour dialog titled `title`, starting from `color`. A
    // scripted colour is what the user picks and confirms (IDOK, `color`
    // changed); without one the dialog is cancelled (IDCANCEL). The record's
    // items hold the colour chosen as "r g b" when confirmed.
    int ColorDialog(HWND owner, const MCHAR* title, Color& color) {
        (void)owner;
        UiRecord r{UiRecord::ColorDialog, title ? title : u"", {}, 0, IDCANCEL, {}, {}};
        if (!colors_.empty()) {
            color = colors_.front();
            colors_.pop_front();
            r.answer = IDOK;
            const std::string text =
                std::to_string(color.r) + " " + std::to_string(color.g) + " " + std::to_string(color.b);
            r.items.push_back(MSTR(text.begin(), text.end()));
        }
        records_.push_back(r);
        if (observer_) observer_(r);
        return r.answer;
    }
    void ScriptColor(const Color& c) { colors_.push_back(c); }
    void ScriptAnswer(int answer) { answers_.push_back(answer); }
    void ScriptPath(const MSTR& path) { paths_.push_back(path); }
    const std::vector<UiRecord>& Records() const { return records_; }
    void Clear() {
        records_.clear();
        answers_.clear();
        paths_.clear();
        colors_.clear();
    }
    // Optional observer, e.g. to print what a command-line run would show.
    void SetObserver(std::function<void(const UiRecord&)> observer) { observer_ = std::move(observer); }

private:
    std::vector<UiRecord> records_;
    std::deque<int> answers_;
    std::deque<MSTR> paths_;
    std::deque<Color> colors_;
    std::function<void(const UiRecord&)> observer_;
};

int MessageBox(HWND owner, const MCHAR* text, const MCHAR* caption, UINT flags);

// The host's HSV colour dialog (UiService::ColorDialog): IDOK with `color`
// changed when the user confirms.
inline int HSVDlg_Do(HWND owner, Color& color, const MCHAR* title) {
    return UiService::Get().ColorDialog(owner, title, color);
}
