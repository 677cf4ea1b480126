#pragma once

#include <vector>

#include "ColorMapperTex/ColorMapperTex.h"
#include "host/Max.h"

namespace Nimbal {

// The gradient control: a window of class "NimbGradiWnd" that paints the
// colour mapper's gradient with its markers and edits the markers with the
// mouse. Painting and edits hold the map's lock.
class GradientControl {
public:
    static constexpr const MCHAR* CLASS_NAME = u"NimbGradiWnd";
    // The marker image.
    static constexpr int MARKER_W = 9, MARKER_H = 12;

    // Opens the window (registering the class once per process) for `map`;
    // t is the dialog's time, used for edits.
    GradientControl(ColorMapperTex& map, HWND owner, TimeValue t);
    ~GradientControl();
    GradientControl(const GradientControl&) = delete;
    GradientControl& operator=(const GradientControl&) = delete;

    HWND window() const { return window_; }
    void setTime(TimeValue t) { time_ = t; }
    // The marker's table index under (x, y), or -1.
    int hitTest(int x, int y) const;

    // The marker image, 0x00BBGGRR; pure red (0x000000FF) is transparent.
    static const DWORD* markerImage();

private:
    static LRESULT wndProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT msg, WPARAM wParam, LPARAM lParam);
    void paint();
    void changed();
    int hitTestLocked(int x, int y) const;
    float positionAt(int x) const;

    ColorMapperTex& map_;
    HWND window_ = nullptr;
    TimeValue time_ = 0;
    // Created at the first paint, freed with the window.
    std::vector<DWORD> offscreen_;
    std::vector<DWORD> row_;
    // The press being handled.
    bool pressed_ = false;
    int pressX_ = 0, pressY_ = 0;
    int dragged_ = -1;
    bool colorDialogOpen_ = false;
};

// Opens the gradient control with the rollout and closes it with it. One
// instance serves every colour mapper: it remembers the map of the rollout
// being handled.
class ColorMapperDlgProc : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    GradientControl* control() const { return control_; }

private:
    ColorMapperTex* map_ = nullptr;
    GradientControl* control_ = nullptr;
};

ColorMapperDlgProc& colorMapperDlgProc();

}  // namespace Nimbal
