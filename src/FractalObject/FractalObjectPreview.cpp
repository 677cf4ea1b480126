// The fractal object's behaviour: the core's record, the density map, the
// three viewport previews, creation and loading.
#include <algorithm>
#include <cmath>

#include "FractalObject/FractalObject.h"
#include "Scatter/RandomGenerators.h"
#include "ViewportDraw.h"

namespace Nimbal {

namespace {

// Full circle in radians; buildSphere uses half of it, pi, for the polar angle.
constexpr float TWO_PI = 6.28318530717958647692f;
// The march's step for every preview ray.
constexpr float PREVIEW_STEP = 0.5f;
// Segments around and from pole to pole: 32 gives 31 rings of 32 vertices.
constexpr int SPHERE_SEGMENTS = 32;
// A fixed seed, so every build of the point cloud casts the same chords, and the cloud changes
// only when the fractal record or the ray count does.
constexpr uint32_t POINT_CLOUD_SEED = 123456789u;

// Answers every position query with one point of the volume's own space.
class PositionContext : public ShadeContext {
public:
    // Returns the same point for world, object, box-relative and transformed queries, so a map
    // sees the volume's own position whatever space it asks for.
    explicit PositionContext(const Pos& p) : p_(p.x, p.y, p.z) {}
    Point3 P() override { return p_; }
    Point3 PObj() override { return p_; }
    Point3 PObjRelBox() override { return p_; }
    Point3 PointTo(const Point3&, RefFrame) override { return p_; }
    Point3 PointFrom(const Point3&, RefFrame) override { return p_; }
    // A fixed +Z normal; the other normal queries return the same value.
    Point3 Normal() override { return Point3(0.0f, 0.0f, 1.0f); }
    Point3 OrigNormal() override { return Normal(); }
    Point3 GNormal() override { return Normal(); }

private:
    Point3 p_;
};

// A unit sphere of radius 1, which fits the -1 to 1 box GetLocalBoundBox reports.
void buildSphere(Mesh& mesh) {
    // Two poles and SPHERE_SEGMENTS - 1 rings of SPHERE_SEGMENTS vertices.
    const int n = SPHERE_SEGMENTS, rings = n - 1;
    // With 32 segments: 2 + 31 * 32 = 994 vertices.
    mesh.setNumVerts(2 + rings * n);
    // 64 cap triangles plus two per quad over 30 bands of 32: 64 + 1920 = 1984 faces.
    mesh.setNumFaces(2 * n + 2 * n * (rings - 1));
    mesh.setVert(0, 0.0f, 0.0f, 1.0f);
    mesh.setVert(1, 0.0f, 0.0f, -1.0f);
    for (int r = 0; r < rings; ++r) {
        // Rings from pi / 32 down to 31 pi / 32, so neither pole is repeated in a ring: r = 0
        // gives pi / 32, r = 30 gives 31 pi / 32.
        const float theta = static_cast<float>(r + 1) * (TWO_PI / 2.0f) / static_cast<float>(n);
        for (int k = 0; k < n; ++k) {
            const float phi = static_cast<float>(k) * TWO_PI / static_cast<float>(n);
            mesh.setVert(2 + r * n + k, std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                         std::cos(theta));
        }
    }
    // The modulo wraps k + 1 = 32 back to 0, closing each ring on its first vertex.
    auto at = [](int r, int k) { return static_cast<DWORD>(2 + r * SPHERE_SEGMENTS + (k % SPHERE_SEGMENTS)); };
    int f = 0;
    for (int k = 0; k < n; ++k) {
        // Triangle fans to the poles; the bottom fan lists its ring vertices in reverse order, so
        // seen from outside both caps turn the same way.
        mesh.getFace(f++).setVerts(0, at(0, k), at(0, k + 1));
        mesh.getFace(f++).setVerts(1, at(rings - 1, k + 1), at(rings - 1, k));
    }
    for (int r = 0; r + 1 < rings; ++r)
        for (int k = 0; k < n; ++k) {
            mesh.getFace(f++).setVerts(at(r, k), at(r + 1, k), at(r + 1, k + 1));
            mesh.getFace(f++).setVerts(at(r, k), at(r + 1, k + 1), at(r, k + 1));
        }
    // All faces in one smoothing group, so the sphere is shaded smooth.
    for (int i = 0; i < mesh.getNumFaces(); ++i) mesh.getFace(i).setSmGroup(1);
    mesh.buildBoundingBox();
}

// The point of the sphere of radius 2 at azimuth 2 pi a and height 1 - 2 b.
Pos spherePoint(float a, float b) {
    // b in 0 to 1 maps z evenly over -1 to 1; with an even azimuth this spreads points evenly over
    // the sphere's area. The max guards a rounding z * z above 1. Example: a = 0, b = 0.5 gives z
    // = 0, r = 1, point (2, 0, 0).
    const float z = 1.0f - 2.0f * b;
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    const float phi = TWO_PI * a;
    // Radius 2 encloses the unit box's corners, about 1.73 from the centre, so each chord starts
    // outside the volume.
    return Pos(2.0f * r * std::cos(phi), 2.0f * r * std::sin(phi), 2.0f * z);
}

// Copy component by component between the host's and the core's vector types.
Point3 toPoint3(const Pos& p) { return Point3(p.x, p.y, p.z); }
Pos toPos(const Point3& p) { return Pos(p.x, p.y, p.z); }
Dir toDir(const Point3& p) { return Dir(p.x, p.y, p.z); }

// The first click places the fractal; dragging scales it uniformly by the
// distance from that point; the second click ends.
class FractalCreateCallBack : public CreateMouseCallBack {
public:
    int proc(ViewExp* vpt, int msg, int point, int, const IPoint2& m, Matrix3& mat) override {
        if (!vpt) return CREATE_ABORT;
        IPoint2 snapped;
        switch (msg) {
        case MOUSE_POINT:
            if (point == 0) {
                first_ = vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_3D);
                // The first click places a tiny object, scale 0.01, at the snapped point until the
                // drag sizes it.
                mat = ScaleMatrix(Point3(0.01f, 0.01f, 0.01f));
                mat.SetTrans(first_);
                return CREATE_CONTINUE;
            }
            // Any click after the first ends creation.
            return CREATE_STOP;
        case MOUSE_MOVE:
            if (point >= 1) {
                const Point3 p = vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_3D);
                // The drag distance is the scale, floored at 0.0001, so dragging back onto the
                // first point never gives a zero scale.
                const float s = std::max(Length(p - first_), 0.0001f);
                mat = ScaleMatrix(Point3(s, s, s));
                mat.SetTrans(first_);
            }
            return CREATE_CONTINUE;
        case MOUSE_ABORT:
            return CREATE_ABORT;
        default:
            return CREATE_CONTINUE;
        }
    }

private:
    Point3 first_{0.0f, 0.0f, 0.0f};
};

// One callback for every creation; first_ is overwritten at each first click.
FractalCreateCallBack createCallBack;

// The full preview's pass: rows of blocks from a shared queue, each worker
// writing only the pixels of the rows it took.
class FullPreviewPass final : public Runnable {
public:
    // The queue holds the block rows, ceil(height / block) of them: a height of 100 gives 20 rows
    // with block 5 and 34 with block 3, the last row only one pixel high.
    FullPreviewPass(const VolumeFractalData& data, const FractalPreviewView& view, int block,
                    FractalPreviewPixel* pixels)
        : data_(data), view_(view), block_(block), pixels_(pixels), queue_((view.height + block - 1) / block, 1) {}

    // Each worker takes ranges until the queue runs dry; rows never overlap, so no two threads
    // write the same pixel.
    void run(int, int) override {
        int begin = 0, end = 0;
        while (queue_.take(begin, end))
            for (int row = begin; row < end; ++row) castRow(row);
    }

private:
    ::Ray worldRay(int x, int y) const {
        ::Ray ray;
        view_.viewport->MapScreenToWorldRay(static_cast<float>(x) - 0.5f * static_cast<float>(view_.width),
                                            static_cast<float>(y) - 0.5f * static_cast<float>(view_.height), ray);
        return ray;
    }

    // One ray per block; its result is copied into every pixel of the block.
    void castRow(int blockRow) {
        const int y0 = blockRow * block_;
        // The last row and column of blocks are clipped to the window.
        const int y1 = std::min(y0 + block_, view_.height);
        for (int x0 = 0; x0 < view_.width; x0 += block_) {
            const int x1 = std::min(x0 + block_, view_.width);
            // The block's ray through its top-left pixel, into object space;
            // the direction keeps the node's scale, so hits come back at
            // their world distance.
            const ::Ray world = worldRay(x0, y0);
            // The inverse node transform keeps its scale, so d is not a unit vector.
            const Point3 o = view_.worldToObject.PointTransform(world.p);
            const Point3 d = view_.worldToObject.VectorTransform(world.dir);
            Pos hit;
            Dir normal;
            float distance = -1.0f, shade = -1.0f;
            if (data_.intersect(PREVIEW_STEP, Nimbal::Ray(toPos(o), toDir(d)), hit, normal)) {
                const Dir dir = toDir(d).normalized();
                // The cosine between the view ray and the normal, with back-facing normals clamped
                // to 0; a 0 is still a hit and is drawn black.
                shade = std::max(-dir.dot(normal), 0.0f);
                // Object-space parameter along d is the world distance along
                // the unit world ray; in double, as a node scaled far down
                // puts the eye beyond the float range of squares.
                const double ox = double(hit.x) - o.x, oy = double(hit.y) - o.y, oz = double(hit.z) - o.z;
                // Dividing by d's length turns the object-space distance into the world distance.
                // Example: a node scaled by 2 gives d of length 0.5, and a hit 3 object units away
                // lies 3 / 0.5 = 6 world units away.
                const double dl = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
                const double t = std::sqrt(ox * ox + oy * oy + oz * oz) / dl;
                // A distance beyond float range counts as a miss.
                if (t < 3.0e38) distance = static_cast<float>(t);
                else shade = -1.0f;
            }
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    // Row-major index in size_t, so large windows do not overflow int.
                    FractalPreviewPixel& px = pixels_[static_cast<size_t>(y) * static_cast<size_t>(view_.width) + x];
                    px.shade = shade;
                    if (shade >= 0.0f) {
                        // Every pixel reuses the block's distance along its own ray, so a block
                        // draws as a small patch at one depth; the top-left pixel reuses the ray
                        // already mapped.
                        const ::Ray own = (x == x0 && y == y0) ? world : worldRay(x, y);
                        px.point = own.p + own.dir * distance;
                        // A point the world cannot hold is not shown.
                        if (!std::isfinite(px.point.x) || !std::isfinite(px.point.y) || !std::isfinite(px.point.z))
                            px.shade = -1.0f;
                    }
                }
        }
    }

    // References only: the record and view must outlive the pass; renderFullPreview keeps both as
    // locals around runTask.
    const VolumeFractalData& data_;
    const FractalPreviewView& view_;
    const int block_;
    FractalPreviewPixel* pixels_;
    WorkQueue queue_;
};

}  // namespace

// With no map the density is 0 everywhere.
float FractalDensityMap::getValue(const Pos& position) const {
    if (!map) return 0.0f;
    PositionContext sc(position);
    return map->EvalMono(sc);
}

// Each object owns a core instance, released in the destructor; the sphere is built once here.
FractalObject::FractalObject() {
    core_ = ICore::createInstance();
    buildSphere(sphere_);
}

FractalObject::~FractalObject() {
    // A callback still queued for the load would otherwise call afterLoad on the freed object;
    // forget clears its pointer.
    if (pendingPostLoad) pendingPostLoad->forget();
    ICore::destroyInstance(core_);
}

BaseInterface* FractalObject::GetInterface(Interface_ID id) {
    if (id == FRACTAL_VOLUME_INTERFACE_ID) return static_cast<IFractalVolume*>(this);
    if (id == IOBJECT_DISPLAY2_INTERFACE_ID) return static_cast<IObjectDisplay2*>(this);
    return PluginTemplate<FractalObjectTraits>::GetInterface(id);
}

// Each read narrows `valid`, so the result is valid only where every parameter is constant.
// Without a block the core's defaults come back unchanged.
VolumeFractalData FractalObject::fillVolumeData(TimeValue t, Interval& valid) {
    VolumeFractalData data;
    IParamBlock2* pb = pblock;
    if (!pb) return data;
    pb->GetValue(fractal_cdgEpsilon, t, data.epsilon, valid);
    pb->GetValue(fractal_iterationSteps, t, data.iterations, valid);
    pb->GetValue(fractal_fractalType, t, data.fractalType, valid);
    pb->GetValue(fractal_mandelbulbFormulaPower, t, data.power, valid);
    pb->GetValue(fractal_boxS, t, data.boxS, valid);
    pb->GetValue(fractal_boxR, t, data.boxR, valid);
    pb->GetValue(fractal_boxF, t, data.boxF, valid);
    pb->GetValue(fractal_precisionSteps, t, data.precisionSteps, valid);
    pb->GetValue(fractal_raymarchingSteps, t, data.raymarchingSteps, valid);
    pb->GetValue(fractal_valueAdaptivity, t, data.valueAdaptivity, valid);
    // density_ is a member, so the record's densityMap points at the object itself, and each call
    // retargets it for every record made earlier.
    density_.map = pb->GetTexmap(fractal_texmap, t);
    if (density_.map) {
        density_.map->Update(t, valid);
        data.densityMap = &density_;
    }
    return data;
}

// The validity of every parameter and of the density map, through the same reads the record uses.
Interval FractalObject::ObjectValidity(TimeValue t) {
    Interval valid = FOREVER;
    fillVolumeData(t, valid);
    return valid;
}

// A fixed box of -1 to 1, whatever the parameters are.
void FractalObject::GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) {
    box = Box3(Point3(-1.0f, -1.0f, -1.0f), Point3(1.0f, 1.0f, 1.0f));
}

// Bits 0, 1 and 2 of i pick the sign of x, y and z for the eight corners; each corner is
// transformed, so the box holds the rotated cube.
void FractalObject::GetDeformBBox(TimeValue, Box3& box, Matrix3* tm, BOOL) {
    box.Init();
    for (int i = 0; i < 8; ++i) {
        const Point3 corner((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f);
        box += tm ? tm->PointTransform(corner) : corner;
    }
}

const Mesh& FractalObject::pointCloud(TimeValue t) {
    Interval valid = FOREVER;
    const VolumeFractalData data = fillVolumeData(t, valid);
    // The spinner keeps to 1-1000 thousand rays; a damaged scene may not.
    const int rays = std::clamp(pblock ? pblock->GetInt(fractal_pointPrevizCount, t) : 1, 1, 1000) * 1000;
    // A change inside the density map leaves the record equal, since it holds the same pointer;
    // cloudDirty_ covers that case.
    if (!cloudDirty_ && rays == cloudRays_ && data == cloudData_) return cloud_;

    // Reseeded every build, so the same ray count casts the same chords.
    Xorshift64Star random(seedXorshift64Star(POINT_CLOUD_SEED));
    std::vector<Point3> hits;
    hits.reserve(static_cast<size_t>(rays));
    for (int i = 0; i < rays; ++i) {
        const float r1 = random.nextUnit(), r2 = random.nextUnit();
        const float r3 = random.nextUnit(), r4 = random.nextUnit();
        // A chord between two random points of the radius 2 sphere, marched from p1 towards p2.
        const Pos p1 = spherePoint(r1, r2), p2 = spherePoint(r3, r4);
        Pos hit;
        Dir normal;
        if (data.intersect(PREVIEW_STEP, Nimbal::Ray(p1, Dir(p2 - p1).normalized()), hit, normal))
            hits.push_back(toPoint3(hit));
    }
    // A vertex-only mesh: one vertex per hit, drawn as markers.
    cloud_.setNumFaces(0);
    cloud_.setNumVerts(static_cast<int>(hits.size()));
    for (size_t i = 0; i < hits.size(); ++i) cloud_.setVert(static_cast<int>(i), hits[i]);
    cloudData_ = data;
    cloudRays_ = rays;
    cloudDirty_ = false;
    ++cloudBuilds_;
    return cloud_;
}

// -4 gives 5 pixels; 0 gives 1 and -10 gives 11.
int FractalObject::blockSize(TimeValue t) {
    const int resolution = pblock ? pblock->GetInt(fractal_previzResolution, t) : -4;
    // A value from a file may lie outside the spinner's -10 … 0.
    return 1 - std::clamp(resolution, -10, 0);
}

// The buffer is reallocated only when the window size changes; castRow rewrites every pixel's
// shade, so nothing stale is drawn.
void FractalObject::renderFullPreview(TimeValue t, const FractalPreviewView& view) {
    Interval valid = FOREVER;
    const VolumeFractalData data = fillVolumeData(t, valid);
    const int block = blockSize(t);
    if (view.width != pixW_ || view.height != pixH_) {
        pixW_ = std::max(view.width, 0);
        pixH_ = std::max(view.height, 0);
        pixels_.assign(static_cast<size_t>(pixW_) * static_cast<size_t>(pixH_), FractalPreviewPixel{});
    }
    // Blocks across times blocks down: 1920 by 1080 with block 5 gives 384 * 216 = 82944. It is
    // set even when no ray is cast.
    previewRays_ = ((pixW_ + block - 1) / block) * ((pixH_ + block - 1) / block);
    if (pixels_.empty() || !view.viewport) return;
    FullPreviewPass pass(data, view, block, pixels_.data());
    // A count of 0 or less means one thread per processor.
    const int threads = previewThreads_ > 0 ? previewThreads_ : ICore::processorCount();
    core_->runTask(pass, threads);
}

void FractalObject::draw(TimeValue t, INode* node, ViewExp* vpt, GraphicsWindow* gw) {
    // Any type other than the three stops with the internal assertion; afterLoad resets damaged
    // values so loaded scenes do not reach it.
    const int type = pblock ? pblock->GetInt(fractal_previzType, t) : FRACTAL_PREVIZ_SPHERE;
    const Matrix3 objectTm = node ? node->GetObjectTM(t) : Matrix3();
    switch (type) {
    case FRACTAL_PREVIZ_SPHERE:
        gw->setTransform(objectTm);
        gw->setColor(LINE_COLOR, nodeDrawColor(node));
        gw->mesh(sphere_);
        break;
    case FRACTAL_PREVIZ_POINT_CLOUD: {
        const Mesh& cloud = pointCloud(t);
        gw->setTransform(objectTm);
        gw->setColor(LINE_COLOR, nodeDrawColor(node));
        gw->startMarkers();
        for (int i = 0; i < cloud.getNumVerts(); ++i) gw->marker(&cloud.getVert(i), POINT_MRKR);
        gw->endMarkers();
        break;
    }
    case FRACTAL_PREVIZ_FULL: {
        FractalPreviewView view;
        view.width = gw->getWinSizeX();
        view.height = gw->getWinSizeY();
        view.viewport = vpt;
        view.worldToObject = Inverse(objectTm);
        renderFullPreview(t, view);
        Point3 base = nodeDrawColor(node);
        // A material's diffuse colour replaces the node's colour.
        if (node && node->GetMtl()) base = static_cast<Point3>(node->GetMtl()->GetDiffuse());
        // Identity, since the preview points are already in world space.
        gw->setTransform(Matrix3());
        gw->startMarkers();
        for (const FractalPreviewPixel& px : pixels_) {
            // Also skips a NaN shade, which no comparison passes.
            if (!(px.shade >= 0.0f)) continue;
            gw->setColor(LINE_COLOR, base * px.shade);
            gw->marker(&px.point, POINT_MRKR);
        }
        gw->endMarkers();
        break;
    }
    default:
        NIMBAL_STOP();
    }
}

int FractalObject::Display(TimeValue t, INode* node, ViewExp* vpt, int) {
    if (!vpt) return 0;
    draw(t, node, vpt, vpt->getGW());
    return 0;
}

int FractalObject::HitTest(TimeValue t, INode* node, int type, int crossing, int, IPoint2* p, ViewExp* vpt) {
    // Hit testing runs the same draw through hitTestDrawing, so picking matches what each preview
    // shows.
    return hitTestDrawing(vpt, type, crossing, p, [&](GraphicsWindow* gw) { draw(t, node, vpt, gw); });
}

// The cloud is cached on the object, so building it here lets every node's draw reuse it.
bool FractalObject::PrepareDisplay(const UpdateDisplayContext& context) {
    // Cast the point cloud here, once per change, not per node.
    if (pblock && pblock->GetInt(fractal_previzType, context.t) == FRACTAL_PREVIZ_POINT_CLOUD) pointCloud(context.t);
    return true;
}

bool FractalObject::UpdatePerNodeItems(const UpdateDisplayContext& context, UpdateNodeContext& nodeContext,
                                       IRenderItemContainer& target) {
    const int type = pblock ? pblock->GetInt(fractal_previzType, context.t) : FRACTAL_PREVIZ_SPHERE;
    // Only the sphere is a render item; the point previews come from Display through the legacy
    // mode GetObjectDisplayRequirement asks for.
    if (type == FRACTAL_PREVIZ_SPHERE) GenerateMeshRenderItems(target, sphere_, context, nodeContext);
    return true;
}

CreateMouseCallBack* FractalObject::GetCreateMouseCallBack() { return &createCallBack; }

RefResult FractalObject::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message, BOOL) {
    // A change inside the density map leaves the record as it was; the
    // point cloud must still be cast again.
    if (message == REFMSG_CHANGE && hTarget == pblock && pblock && pblock->LastNotifyParamID() == fractal_texmap)
        cloudDirty_ = true;
    return REF_SUCCEED;
}

// The cloud is marked dirty, as the loaded values may differ; at most one callback per object is
// registered.
IOResult FractalObject::Load(ILoad* iload) {
    const IOResult res = PluginTemplate<FractalObjectTraits>::Load(iload);
    cloudDirty_ = true;
    if (res == IO_OK && !pendingPostLoad) {
        pendingPostLoad = new FractalPostLoad(this);
        iload->RegisterPostLoadCallback(pendingPostLoad);
    }
    return res;
}

// Deleting keys, then Reset, returns the parameter to its table default of 0 at every time.
void FractalObject::afterLoad() {
    IParamBlock2* pb = pblock;
    if (!pb) return;
    // Every stored value and key counts: a damaged one at any time would
    // stop the display with the internal assertion when reached.
    auto outside = [pb](ParamID id, int low, int high) {
        // Every stored entry and each of its keys is checked against the range, not just the value
        // at one time.
        const IParamBlock2::Slot* slot = pb->GetSlot(id);
        if (!slot) return false;
        for (const IParamBlock2::Entry& e : slot->entries) {
            if (e.value.i < low || e.value.i > high) return true;
            for (const IParamBlock2::Key& k : e.keys)
                if (k.v.i < low || k.v.i > high) return true;
        }
        return false;
    };
    if (outside(fractal_previzType, FRACTAL_PREVIZ_SPHERE, FRACTAL_PREVIZ_POINT_CLOUD)) {
        pb->DeleteKeys(fractal_previzType);
        pb->Reset(fractal_previzType);
    }
    if (outside(fractal_fractalType, VolumeFractalData::MANDELBULB, VolumeFractalData::DENSITY_MAP)) {
        pb->DeleteKeys(fractal_fractalType);
        pb->Reset(fractal_fractalType);
    }
}

// The object's pointer is cleared before afterLoad runs; the callback then frees itself.
void FractalPostLoad::proc(ILoad*) {
    if (FractalObject* object = object_) {
        object->pendingPostLoad = nullptr;
        object->afterLoad();
    }
    delete this;
}

// The load ended without running proc; the object forgets the callback, which frees itself.
void FractalPostLoad::Abandon() {
    if (object_) object_->pendingPostLoad = nullptr;
    delete this;
}

}  // namespace Nimbal
