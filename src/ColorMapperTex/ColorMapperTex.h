#pragma once

#include <mutex>

#include "PluginTemplate.h"
#include "core-interface/Stack.h"
#include "host/TexHandle.h"

namespace Nimbal {

class ColorMapperTex;

struct ColorMapperTexTraits {
    using Base = ::Texmap;
    using Final = ColorMapperTex;
    static constexpr SClass_ID SUPER_CLASS_ID = TEXMAP_CLASS_ID;
    static ClassDesc2* classDesc();
};

// One gradient marker as evaluation sees it: colour, position along the
// gradient and the entry of "points" it came from.
struct GradientMarker {
    float r = 0.0f, g = 0.0f, b = 0.0f, pad = 0.0f;
    float position = 0.0f;
    int32_t tableIndex = 0;
};

// Remaps the average brightness of an input map, clamped to [0, 1], through
// a gradient of markers. Evaluation reads the sorted marker array Update
// built; the gradient control's edits and painting hold the lock, and Update
// swaps a new array in under it.
class ColorMapperTex final : public TexmapTemplate<ColorMapperTexTraits> {
public:
    // Parameter ids: stored in scenes and read by the renderer.
    enum : ParamID { PB_INPUT_MAP = 111, PB_INTERPOLATION = 10, PB_POINTS = 20 };

    ColorMapperTex();
    ~ColorMapperTex() override;

    // Defaults, then the two end markers of the gradient; the viewport
    // texture is made again.
    void Reset() override;
    void Update(TimeValue t, Interval& valid) override;
    // Pure red without an input map; alpha 1.
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    // No bump of its own.
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(0.0f, 0.0f, 0.0f); }
    // The input map's image (after Update); none without an input map.
    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono, int forceW,
                                int forceH) override;

    // The viewport texture: made from GetVPDisplayDIB and kept while t lies
    // in its validity. Null without an input map.
    TexHandle* GetActiveTexHandle(TimeValue t, TexHandleMaker& thmaker);
    // Switching the texture display off releases the texture.
    void ActivateTexDisplay(BOOL on);

    void copyFrom(const ColorMapperTex& from) override;

    // Marker edits of the gradient control, at time t, under the lock. An
    // index outside the table does nothing (false). Positions are kept in
    // [0, 1]. The caller runs Update afterwards.
    bool addMarker(const Color& c, float position, TimeValue t);
    bool moveMarker(int tableIndex, float position, TimeValue t);
    bool recolorMarker(int tableIndex, const Color& c, TimeValue t);
    bool deleteMarker(int tableIndex, TimeValue t);

    // The gradient's colour at s by the cached markers (no lock taken).
    Color gradientColor(float s) const;
    // The cached markers in position order; hold lock() while reading them
    // where an edit may run.
    const Stack<GradientMarker>& markers() const { return markers_; }
    std::mutex& lock() const { return lock_; }
    int interpolation() const { return interpolation_; }

private:
    void setEndMarkers();
    void releaseTexHandle();

    Texmap* input_ = nullptr;
    int interpolation_ = 1;
    Stack<GradientMarker> markers_;
    mutable std::mutex lock_;
    TexHandle* texHandle_ = nullptr;
    Interval texValid_;
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* colorMapperTexClassDesc();

}  // namespace Nimbal
