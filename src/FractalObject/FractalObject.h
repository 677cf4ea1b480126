#pragma once

#include <vector>

#include "PluginTemplate.h"
#include "core-interface/Core.h"
#include "core-interface/FractalInterface.h"
#include "core-interface/Volume.h"
#include "host/ObjectDisplay.h"

namespace Nimbal {

class FractalObject;
class FractalPostLoad;

struct FractalObjectTraits {
    using Base = GeomObject;
    using Final = FractalObject;
    static constexpr SClass_ID SUPER_CLASS_ID = GEOMOBJECT_CLASS_ID;
    static ClassDesc2* classDesc();
};

enum FractalObjectParam : ParamID {
    fractal_mandelbulbFormulaPower = 120,
    fractal_raymarchingSteps = 121,
    fractal_iterationSteps = 122,
    fractal_precisionSteps = 123,
    fractal_cdgEpsilon = 124,
    fractal_valueAdaptivity = 125,
    fractal_previzType = 126,
    fractal_pointPrevizCount = 127,
    fractal_previzResolution = 128,
    fractal_fractalType = 129,
    fractal_boxS = 130,
    fractal_boxR = 131,
    fractal_boxF = 132,
    fractal_texmap = 133,
};

enum FractalPreviz : int { FRACTAL_PREVIZ_SPHERE = 0, FRACTAL_PREVIZ_FULL = 1, FRACTAL_PREVIZ_POINT_CLOUD = 2 };

// A map's mono value as a density: evaluated at a position of the volume's
// own space in a context that answers every position query with it.
class FractalDensityMap final : public Abstract::DensityMap {
public:
    Texmap* map = nullptr;
    float getValue(const Pos& position) const override;
};

// One pixel of the full preview: a world point on the pixel's ray and its
// shade, negative where the ray missed.
struct FractalPreviewPixel {
    Point3 point;
    float shade = -1.0f;
};

// What the full preview looks through: the viewport's size, its world rays
// and the world-to-object transform of the node.
struct FractalPreviewView {
    int width = 0, height = 0;
    const ViewExp* viewport = nullptr;
    Matrix3 worldToObject;
};

// A three-dimensional fractal volume the renderer core intersects. The object
// fills the core's record from its parameters and previews the volume in the
// viewport as a sphere, a point cloud of ray hits, or a dot-shaded image.
class FractalObject final : public PluginTemplate<FractalObjectTraits>, public IFractalVolume, public IObjectDisplay2 {
public:
    FractalObject();
    ~FractalObject() override;

    // The record at t from the parameters (the core's defaults first), the
    // density map when "texmap" is assigned; `valid` narrows with each read.
    VolumeFractalData fillVolumeData(TimeValue t, Interval& valid);

    // IFractalVolume.
    VolumeFractalData volumeData(TimeValue t, Interval& valid) override { return fillVolumeData(t, valid); }
    void setPreviewThreads(int threads) override { previewThreads_ = threads; }
    int previewThreads() const override { return previewThreads_; }
    BaseInterface* GetInterface(Interface_ID id) override;

    // The newer viewport path hands the sphere as a mesh item; the point
    // previews are markers, which only the older path draws.
    unsigned long GetObjectDisplayRequirement() const override { return ObjectDisplayRequireLegacyDisplayMode; }
    bool PrepareDisplay(const UpdateDisplayContext& context) override;
    bool UpdatePerNodeItems(const UpdateDisplayContext& context, UpdateNodeContext& nodeContext,
                            IRenderItemContainer& target) override;

    // Host object.
    void InitNodeName(MSTR& s) override { s = u"Nimbal Mandelbulb"; }
    const MCHAR* GetObjectName() override { return u"NimbalFractal"; }
    Interval ObjectValidity(TimeValue t) override;
    void GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) override;
    void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr, BOOL useSel = FALSE) override;
    int IsRenderable() override { return 1; }
    int Display(TimeValue t, INode* node, ViewExp* vpt, int flags) override;
    int HitTest(TimeValue t, INode* node, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID, RefMessage message,
                               BOOL propagate) override;
    IOResult Load(ILoad* iload) override;

    // The previews, as Display uses them.
    const Mesh& sphereMesh() const { return sphere_; }
    // The point cloud at t, rebuilt when its inputs changed.
    const Mesh& pointCloud(TimeValue t);
    // How many times the point cloud was built.
    int pointCloudBuilds() const { return cloudBuilds_; }
    // Casts the full preview's rays for `view` at t into the pixel buffer.
    void renderFullPreview(TimeValue t, const FractalPreviewView& view);
    const std::vector<FractalPreviewPixel>& previewPixels() const { return pixels_; }
    int previewWidth() const { return pixW_; }
    int previewHeight() const { return pixH_; }
    // Rays the last full preview cast.
    int previewRays() const { return previewRays_; }
    // Block size of the full preview at t, 1 to 11 pixels.
    int blockSize(TimeValue t);

    // Out-of-range preview and fractal types (a damaged scene) back to their
    // defaults.
    void afterLoad();
    FractalPostLoad* pendingPostLoad = nullptr;

private:
    void draw(TimeValue t, INode* node, ViewExp* vpt, GraphicsWindow* gw);

    ICore* core_ = nullptr;
    FractalDensityMap density_;
    Mesh sphere_;
    Mesh cloud_;
    VolumeFractalData cloudData_;
    int cloudRays_ = -1;
    bool cloudDirty_ = true;
    int cloudBuilds_ = 0;
    std::vector<FractalPreviewPixel> pixels_;
    int pixW_ = 0, pixH_ = 0;
    int previewRays_ = 0;
    int previewThreads_ = 0;
};

class FractalPostLoad : public PostLoadCallback {
public:
    explicit FractalPostLoad(FractalObject* object) : object_(object) {}
    void proc(ILoad* iload) override;
    void Abandon() override;
    void forget() { object_ = nullptr; }

private:
    FractalObject* object_;
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* fractalObjectClassDesc();

}  // namespace Nimbal
