// Windows of registered classes, headless: a class names a window procedure
// and the extra bytes each window carries; a window has a client area of
// pixels that its procedure paints and that tests and tools can read. Mouse
// input is delivered as the window system would (button and move messages
// with the point in lParam).
#pragma once

#include "host/Win.h"

using ATOM = WORD;
using HCURSOR = void*;
using HBRUSH = void*;
using HMENU = void*;
using LRESULT = INT_PTR;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_SIZE = 0x0005;

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// Key state in wParam of mouse messages.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;

// The system's arrow cursor.
inline HCURSOR IDC_ARROW_CURSOR() {
    static int arrow;
    return &arrow;
}

struct WNDCLASSEX {
    UINT cbSize = sizeof(WNDCLASSEX);
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    const MCHAR* lpszClassName = nullptr;
};

struct RECT {
    int left = 0, top = 0, right = 0, bottom = 0;
};

inline LPARAM MAKELPARAM(int x, int y) {
    return static_cast<LPARAM>((static_cast<DWORD>(static_cast<WORD>(x))) |
                               (static_cast<DWORD>(static_cast<WORD>(y)) << 16));
}
inline int GET_X_LPARAM(LPARAM l) { return static_cast<short>(l & 0xFFFF); }
inline int GET_Y_LPARAM(LPARAM l) { return static_cast<short>((l >> 16) & 0xFFFF); }

// 0 when the name is empty, already registered, or the class has no
// procedure; the extra bytes must be non-negative.
ATOM RegisterClassEx(const WNDCLASSEX* wc);
BOOL UnregisterClass(const MCHAR* className, HINSTANCE instance);
// Whether a class of that name is registered.
bool IsClassRegistered(const MCHAR* className);
// A top-level window of a registered class with a client area of the given
// size (CW_USEDEFAULT for 300 x 150 and for the position); its procedure
// hears WM_CREATE (lParam: param), then WM_SIZE, and with WS_VISIBLE a
// first WM_PAINT. Null for an unknown class or a size that cannot be.
HWND CreateWindowEx(DWORD exStyle, const MCHAR* className, const MCHAR* title, DWORD style, int x, int y, int width,
                    int height, HWND owner, HMENU menu, HINSTANCE instance, void* param);
// Its procedure hears WM_DESTROY; the window is gone afterwards.
BOOL DestroyWindow(HWND w);
// Whether w is a window of a registered class that exists.
bool IsWindow(HWND w);
BOOL GetClientRect(HWND w, RECT* r);
// A new client size: WM_SIZE, then a repaint.
BOOL ResizeClient(HWND w, int width, int height);
// Repaints at once (WM_PAINT), as a window would on its next turn.
BOOL InvalidateRect(HWND w, const RECT* r, BOOL erase);
// The client area's pixel at (x, y), 0x00BBGGRR; 0 outside.
DWORD GetPixel(HWND w, int x, int y);
// Copies width x height pixels (rows from the top) to the client area's top
// left, cut to the client size.
void CopyToClient(HWND w, const DWORD* pixels, int width, int height);
// Extra bytes of a window of a registered class, by byte offset (a multiple
// of the pointer size), besides the GWLP_ indices of SetWindowLongPtr.
LONG_PTR SetWindowExtra(HWND w, int offset, LONG_PTR value);
LONG_PTR GetWindowExtra(HWND w, int offset);
// The first window of a registered class whose title matches (any title for
// null), or null.
HWND FindWindow(const MCHAR* className, const MCHAR* title);
