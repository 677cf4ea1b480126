/*
 * Keeps a registry of window classes by name and owns every top-level window made from them until
 * DestroyWindow. CreateWindowEx copies the class's procedure into the window, sizes its pixel
 * surface and extra slots, then delivers WM_CREATE, WM_SIZE and a first WM_PAINT in that order;
 * resizing and invalidation repaint at once through the same procedure.
 */
#include "host/WindowClass.h"

#include <algorithm>
#include <map>

namespace {

struct ClassRecord {
    WNDCLASSEX wc;
    MSTR name;
};

// A function-local static, so the registry exists on first use whatever the order of static
// initialisation.
std::map<MSTR, ClassRecord>& classes() {
    static std::map<MSTR, ClassRecord> registry;
    return registry;
}

// Top-level windows of registered classes, owned here until destroyed.
std::vector<std::unique_ptr<HostWindow>>& windows() {
    static std::vector<std::unique_ptr<HostWindow>> list;
    return list;
}

// Client areas beyond this many pixels on a side are refused.
constexpr int MAX_CLIENT_SIDE = 1 << 14;

LRESULT deliver(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
    return w->proc ? w->proc(w, msg, wParam, lParam) : 0;
}

}  // namespace

ATOM RegisterClassEx(const WNDCLASSEX* wc) {
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc || wc->cbWndExtra < 0) return 0;
    MSTR name(wc->lpszClassName);
    auto& reg = classes();
    if (reg.count(name)) return 0;
    ClassRecord rec{*wc, name};
    // The stored copy drops the caller's name pointer; the name is kept in rec.name and as the map
    // key.
    rec.wc.lpszClassName = nullptr;
    reg.emplace(name, rec);
    // The atom counts up from 0xC000 by registry size, so the first class registered gets 0xC001.
    return static_cast<ATOM>(0xC000 + reg.size());
}

BOOL UnregisterClass(const MCHAR* className, HINSTANCE) {
    return className && classes().erase(MSTR(className)) ? TRUE : FALSE;
}

bool IsClassRegistered(const MCHAR* className) { return className && classes().count(MSTR(className)) != 0; }

HWND CreateWindowEx(DWORD, const MCHAR* className, const MCHAR* title, DWORD style, int, int, int width, int height,
                    HWND, HMENU, HINSTANCE, void* param) {
    if (!className) return nullptr;
    auto it = classes().find(MSTR(className));
    if (it == classes().end()) return nullptr;
    if (width == CW_USEDEFAULT) width = 300;
    if (height == CW_USEDEFAULT) height = 150;
    if (width < 0 || height < 0 || width > MAX_CLIENT_SIDE || height > MAX_CLIENT_SIDE) return nullptr;
    auto w = std::make_unique<HostWindow>();
    w->className = it->second.name;
    w->text = title ? title : u"";
    w->clientWidth = width;
    w->clientHeight = height;
    w->surface.assign(size_t(width) * size_t(height), 0);
    // Extra bytes round up to whole pointer-sized slots: 12 bytes with an 8-byte LONG_PTR give (12
    // + 7) / 8 = 2 slots.
    const size_t slots = (static_cast<size_t>(it->second.wc.cbWndExtra) + sizeof(LONG_PTR) - 1) / sizeof(LONG_PTR);
    w->extra.assign(slots, 0);
    const WNDPROC proc = it->second.wc.lpfnWndProc;
    // The procedure pointer is copied into the window, so the window keeps it after its class is
    // unregistered.
    w->proc = [proc](HWND h, UINT m, WPARAM wp, LPARAM lp) { return proc(h, m, wp, lp); };
    w->visible = (style & WS_VISIBLE) != 0;
    HWND h = w.get();
    // The window joins the list before WM_CREATE so that IsWindow and DestroyWindow find it during
    // creation; a procedure answering -1 then also hears WM_DESTROY and no window is returned.
    windows().push_back(std::move(w));
    if (deliver(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(param)) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    deliver(h, WM_SIZE, 0, MAKELPARAM(width, height));
    if (h->visible) deliver(h, WM_PAINT, 0, 0);
    return h;
}

bool IsWindow(HWND w) {
    for (const auto& p : windows())
        if (p.get() == w) return true;
    return false;
}

BOOL DestroyWindow(HWND w) {
    auto& list = windows();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() != w) continue;
        deliver(w, WM_DESTROY, 0, 0);
        // The procedure may have destroyed others; find it again.
        for (auto again = list.begin(); again != list.end(); ++again)
            if (again->get() == w) {
                // The first iterator may be stale once the procedure has run, so only this fresh
                // one is erased; TRUE is returned even when the window was already gone.
                list.erase(again);
                break;
            }
        return TRUE;
    }
    return FALSE;
}

BOOL GetClientRect(HWND w, RECT* r) {
    if (!w || !r) return FALSE;
    *r = RECT{0, 0, w->clientWidth, w->clientHeight};
    return TRUE;
}

BOOL ResizeClient(HWND w, int width, int height) {
    if (!IsWindow(w) || width < 0 || height < 0 || width > MAX_CLIENT_SIDE || height > MAX_CLIENT_SIDE) return FALSE;
    w->clientWidth = width;
    w->clientHeight = height;
    // The old pixels are not kept: the surface is cleared to 0 at the new size before the
    // procedure repaints.
    w->surface.assign(size_t(width) * size_t(height), 0);
    deliver(w, WM_SIZE, 0, MAKELPARAM(width, height));
    deliver(w, WM_PAINT, 0, 0);
    return TRUE;
}

// The rectangle and the erase flag are ignored: the whole client area is repainted before
// returning.
BOOL InvalidateRect(HWND w, const RECT*, BOOL) {
    if (!IsWindow(w)) return FALSE;
    deliver(w, WM_PAINT, 0, 0);
    return TRUE;
}

DWORD GetPixel(HWND w, int x, int y) {
    if (!w || x < 0 || y < 0 || x >= w->clientWidth || y >= w->clientHeight) return 0;
    // Rows are clientWidth pixels apart: in a 300-wide window, (2, 1) is pixel 302.
    return w->surface[size_t(y) * size_t(w->clientWidth) + size_t(x)];
}

void CopyToClient(HWND w, const DWORD* pixels, int width, int height) {
    if (!w || !pixels) return;
    const int cw = std::min(width, w->clientWidth), ch = std::min(height, w->clientHeight);
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x)
            w->surface[size_t(y) * size_t(w->clientWidth) + size_t(x)] = pixels[size_t(y) * size_t(width) + size_t(x)];
}

LONG_PTR SetWindowExtra(HWND w, int offset, LONG_PTR value) {
    // A bad or out-of-range offset returns 0, the same as a slot whose old value was 0; with
    // 8-byte pointers, offset 16 is slot 2.
    if (!w || offset < 0 || offset % int(sizeof(LONG_PTR)) != 0) return 0;
    const size_t slot = size_t(offset) / sizeof(LONG_PTR);
    if (slot >= w->extra.size()) return 0;
    const LONG_PTR old = w->extra[slot];
    w->extra[slot] = value;
    return old;
}

LONG_PTR GetWindowExtra(HWND w, int offset) {
    if (!w || offset < 0 || offset % int(sizeof(LONG_PTR)) != 0) return 0;
    const size_t slot = size_t(offset) / sizeof(LONG_PTR);
    return slot < w->extra.size() ? w->extra[slot] : 0;
}

HWND FindWindow(const MCHAR* className, const MCHAR* title) {
    if (!className) return nullptr;
    for (const auto& w : windows())
        if (w->className == className && (!title || w->text == title)) return w.get();
    return nullptr;
}
