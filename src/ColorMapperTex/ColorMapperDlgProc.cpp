/*
 * Paints a colour mapper's gradient and its markers in a child window, and turns mouse input into
 * marker edits. Each edit goes through a ColorMapperTex method that writes the parameter table.
 * changed() then reruns Update, which rebuilds the sorted marker list, and invalidates the window
 * for a repaint. Painting and hit tests hold the map's lock while reading that list. The dialog
 * proc creates the control on WM_INITDIALOG and deletes it on WM_DESTROY.
 */
#include "ColorMapperTex/ColorMapperDlgProc.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core-interface/Exception.h"

namespace Nimbal {

namespace {

// Marker pixels of this value are skipped when painting, so the gradient shows through them.
constexpr DWORD TRANSPARENT_RED = 0x000000FF;

// A 9 x 12 marker: a pointer on a box, dark outline, light inside.
struct MarkerImage {
    DWORD pixels[GradientControl::MARKER_W * GradientControl::MARKER_H];
    // Traced with W = 9, H = 12 (centre column 4): row 0 has only x = 4, dark; row 2 spans x = 2
    // to 6 with dark ends. From row 4 on, every column is inside, with dark pixels at x = 0, x = 8
    // and along row 11.
    MarkerImage() {
        const int W = GradientControl::MARKER_W, H = GradientControl::MARKER_H;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // The tip's half-width grows by one per row over the first
                // four rows; below it the box is the full width.
                const int half = y < 4 ? y + 1 : W / 2 + 1;
                const int dx = std::abs(x - W / 2);
                DWORD c = TRANSPARENT_RED;
                if (dx < half) {
                    const bool edge = dx == half - 1 || y == H - 1 || (y >= 4 && (x == 0 || x == W - 1));
                    c = edge ? 0x00202020 : 0x00E8E8E8;
                }
                pixels[y * W + x] = c;
            }
    }
};

// Clamps to [0, 1] and rounds to the nearest step: 0.5 gives 128, and NaN fails the first test and
// gives 0.
BYTE to8(float v) {
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<BYTE>(std::lround(c * 255.0f));
}

}  // namespace

// Built once on first use and shared by all controls.
const DWORD* GradientControl::markerImage() {
    static const MarkerImage image;
    return image.pixels;
}

GradientControl::GradientControl(ColorMapperTex& map, HWND owner, TimeValue t) : map_(map), time_(t) {
    // The window class is registered only by the first control in the process. Registration
    // failure ends in NIMBAL_STOP.
    if (!IsClassRegistered(CLASS_NAME)) {
        WNDCLASSEX wc;
        wc.lpfnWndProc = &GradientControl::wndProc;
        // The window's data: the control.
        wc.cbWndExtra = 8;
        wc.hCursor = IDC_ARROW_CURSOR();
        wc.lpszClassName = CLASS_NAME;
        if (!RegisterClassEx(&wc)) NIMBAL_STOP();
    }
    // The control pointer is passed as the creation parameter that wndProc picks up on WM_CREATE.
    window_ = CreateWindowEx(0, CLASS_NAME, u"Gradient control", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                             CW_USEDEFAULT, CW_USEDEFAULT, 300, 150, owner, nullptr, nullptr, this);
}

GradientControl::~GradientControl() {
    // Clearing the window's stored pointer first means messages sent during destruction find null
    // in wndProc and are dropped rather than reaching this object.
    if (window_ && IsWindow(window_)) {
        SetWindowExtra(window_, 0, 0);
        DestroyWindow(window_);
    }
}

LRESULT GradientControl::wndProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        // The stored pointer is what every later message uses to find its control.
        SetWindowExtra(w, 0, lParam);
        // Painting starts before CreateWindowEx returns.
        if (auto* self = reinterpret_cast<GradientControl*>(lParam)) self->window_ = w;
        return 0;
    }
    auto* self = reinterpret_cast<GradientControl*>(GetWindowExtra(w, 0));
    return self ? self->handle(msg, wParam, lParam) : 0;
}

// Maps a client x to a gradient position: x = 150 in a 300-wide window gives 0.5. Values outside
// the window clamp to 0 or 1, and a missing or zero-width window gives 0.
float GradientControl::positionAt(int x) const {
    const int W = window_ ? window_->clientWidth : 0;
    return W > 0 ? std::clamp(static_cast<float>(x) / static_cast<float>(W), 0.0f, 1.0f) : 0.0f;
}

// Takes the map's lock itself, so it must not be called while that lock is held; hitTestLocked is
// the variant for callers that already hold it.
int GradientControl::hitTest(int x, int y) const {
    std::lock_guard<std::mutex> hold(map_.lock());
    return hitTestLocked(x, y);
}

int GradientControl::hitTestLocked(int x, int y) const {
    const int W = window_->clientWidth, H = window_->clientHeight;
    for (const GradientMarker& m : map_.markers()) {
        // The image is centred on the marker's position: position 0.5 in a 300-wide window gives a
        // left edge of 146, covering x = 146 to 154. Only the bottom 12 rows hit. Where markers
        // overlap, the one with the lowest position wins. The result is a table index, not a
        // sorted index.
        const int X = static_cast<int>(static_cast<float>(W) * m.position - 4.0f);
        if (X <= x && x < X + MARKER_W && H - MARKER_H <= y && y < H) return m.tableIndex;
    }
    return -1;
}

void GradientControl::paint() {
    if (!window_) return;
    // The lock is held for the whole paint, so Update cannot swap the marker list partway through.
    std::lock_guard<std::mutex> hold(map_.lock());
    const int W = window_->clientWidth, H = window_->clientHeight;
    if (W <= 0 || H <= 0) return;
    // Every row of the gradient is identical, so one row is computed (reallocated only when the
    // width changes) and copied down the full height. The markers are then drawn over it, clipped
    // to the client area.
    if (static_cast<int>(row_.size()) != W) row_.assign(size_t(W), 0);
    offscreen_.resize(size_t(W) * size_t(H));
    for (int x = 0; x < W; ++x) {
        const Color c = map_.gradientColor(static_cast<float>(x) / static_cast<float>(W));
        row_[size_t(x)] = RGB(to8(c.r), to8(c.g), to8(c.b));
    }
    for (int y = 0; y < H; ++y) std::copy(row_.begin(), row_.end(), offscreen_.begin() + ptrdiff_t(y) * W);
    const DWORD* image = markerImage();
    for (const GradientMarker& m : map_.markers()) {
        const int X = static_cast<int>(static_cast<float>(W) * m.position - 4.0f);
        for (int my = 0; my < MARKER_H; ++my)
            for (int mx = 0; mx < MARKER_W; ++mx) {
                const int px = X + mx, py = H - MARKER_H + my;
                const DWORD c = image[my * MARKER_W + mx];
                if (c == TRANSPARENT_RED || px < 0 || py < 0 || px >= W || py >= H) continue;
                offscreen_[size_t(py) * size_t(W) + size_t(px)] = c;
            }
    }
    CopyToClient(window_, offscreen_.data(), W, H);
}

void GradientControl::changed() {
    Interval valid = FOREVER;
    // Rebuilds the sorted markers from the parameter table at the dialog's time, then asks for a
    // repaint.
    map_.Update(time_, valid);
    InvalidateRect(window_, nullptr, FALSE);
}

LRESULT GradientControl::handle(UINT msg, WPARAM wParam, LPARAM lParam) {
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    switch (msg) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_LBUTTONDOWN: {
        pressed_ = true;
        pressX_ = x;
        pressY_ = y;
        const int hit = hitTest(x, y);
        // Only table indices 2 and up can be dragged. Indices 0 and 1 are the end markers that
        // setEndMarkers pins.
        dragged_ = hit >= 2 ? hit : -1;
        return 0;
    }
    case WM_MOUSEMOVE:
        if ((wParam & MK_LBUTTON) && dragged_ >= 2) {
            map_.moveMarker(dragged_, positionAt(x), time_);
            changed();
        }
        return 0;
    case WM_LBUTTONUP: {
        // Only a press and release at the same pixel counts as a click. A drag that ends elsewhere
        // adds nothing and opens no dialog.
        if (pressed_ && x == pressX_ && y == pressY_) {
            const int hit = hitTest(x, y);
            if (hit < 0) {
                // Where the gradient already has this colour: the output
                // does not change.
                const float s = positionAt(x);
                Color c;
                {
                    // The lock is released before addMarker, because addMarker takes the same lock
                    // and std::mutex is not recursive.
                    std::lock_guard<std::mutex> hold(map_.lock());
                    c = map_.gradientColor(s);
                }
                map_.addMarker(c, s, time_);
            } else if (!colorDialogOpen_) {
                colorDialogOpen_ = true;
                Color c(0.0f, 0.0f, 0.0f);
                {
                    std::lock_guard<std::mutex> hold(map_.lock());
                    // The loop matches on table index, because hit is a table index and markers_
                    // is in sorted order.
                    for (const GradientMarker& m : map_.markers())
                        if (m.tableIndex == hit) c = Color(m.r, m.g, m.b);
                }
                if (HSVDlg_Do(window_, c, u"Marker color") == IDOK) map_.recolorMarker(hit, c, time_);
                colorDialogOpen_ = false;
            }
            changed();
        }
        pressed_ = false;
        dragged_ = -1;
        return 0;
    }
    case WM_RBUTTONUP: {
        const int hit = hitTest(x, y);
        // End markers (table indices 0 and 1) cannot be deleted.
        if (hit >= 2) {
            map_.deleteMarker(hit, time_);
            changed();
        }
        pressed_ = false;
        dragged_ = -1;
        return 0;
    }
    case WM_DESTROY:
        offscreen_.clear();
        offscreen_.shrink_to_fit();
        row_.clear();
        row_.shrink_to_fit();
        // Clearing window_ makes paint and the destructor skip the window from here on.
        window_ = nullptr;
        return 0;
    default:
        return 0;
    }
}

ColorMapperDlgProc& colorMapperDlgProc() {
    // One instance is shared by every colour mapper's rollout, which is why it stores the map
    // being handled.
    static ColorMapperDlgProc proc;
    return proc;
}

INT_PTR ColorMapperDlgProc::DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: {
        // A control left by an earlier rollout that never got WM_DESTROY is deleted before a new
        // one is made.
        delete control_;
        control_ = nullptr;
        // The map is found through the owner of the rollout's parameter block. If there is no
        // block, or the owner is not a ColorMapperTex, no control is created.
        map_ = map && map->GetParamBlock() ? dynamic_cast<ColorMapperTex*>(map->GetParamBlock()->GetOwner()) : nullptr;
        if (map_) control_ = new GradientControl(*map_, hWnd, t);
        return TRUE;
    }
    case WM_PAINT:
        // Keeps edits at the time the rollout is currently showing.
        if (control_) control_->setTime(t);
        return FALSE;
    case WM_DESTROY:
        delete control_;
        control_ = nullptr;
        map_ = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace Nimbal
