/*
 * Builds Embree acceleration structures from the scene and answers ray queries against them. Each
 * mesh becomes its own Embree scene. Every instance with a non-zero visibility mask is attached to
 * a top-level scene under its instance index, so a hit's instance ID indexes visibility_ and the
 * scene's instances directly. Each query installs filterHits through a TraceContext, which drops
 * hits on instances that lack the needed visibility bit and, for nearest(), hits the caller's
 * TraceFilter rejects. The constructor also derives the ray offset epsilon from the scene's
 * bounds.
 */
#include "RayTracer.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "Render.h"

namespace Nimbal::render {

namespace {

// The context Embree hands back to the filter: which rays may stop where.
struct TraceContext {
    // This must stay the first member: Embree hands back a pointer to it, and filterHits
    // reinterprets that pointer as the whole TraceContext.
    RTCIntersectContext rtc;
    const RayTracer* tracer;
    uint8_t need;               // visibility bit the surface must have
    const TraceFilter* filter;  // the shading kernels' own choice, or null
};

// Embree passes N rays at once. Inactive lanes are skipped, and hits outside any instance are left
// as they are.
void filterHits(const RTCFilterFunctionNArguments* args) {
    const auto* ctx = reinterpret_cast<const TraceContext*>(args->context);
    for (unsigned i = 0; i < args->N; ++i) {
        if (args->valid[i] == 0) continue;
        const unsigned instance = RTCHitN_instID(args->hit, args->N, i, 0);
        if (instance == RTC_INVALID_GEOMETRY_ID) continue;
        bool keep = (ctx->tracer->visibility(instance) & ctx->need) != 0;
        if (keep && ctx->filter) {
            // At this point tfar holds the candidate hit's distance.
            const TraceHit h{RTCRayN_tfar(args->ray, args->N, i), ctx->tracer->nodeOf(instance)};
            keep = ctx->filter->accepts(h);
        }
        // Clearing the lane makes Embree ignore this hit and keep searching past it.
        if (!keep) args->valid[i] = 0;
    }
}

void initContext(TraceContext& c, const RayTracer* tracer, uint8_t need, const TraceFilter* filter) {
    rtcInitIntersectContext(&c.rtc);
    c.rtc.filter = &filterHits;
    c.tracer = tracer;
    c.need = need;
    c.filter = filter;
}

void setRay(RTCRay& r, V3 o, V3 d, float tnear, float tfar) {
    r.org_x = o.x;
    r.org_y = o.y;
    r.org_z = o.z;
    r.dir_x = d.x;
    r.dir_y = d.y;
    r.dir_z = d.z;
    r.tnear = tnear;
    r.tfar = tfar;
    r.time = 0.f;
    // All mask bits are set, so geometry masks exclude nothing; visibility is handled by the
    // filter instead.
    r.mask = 0xFFFFFFFFu;
    r.id = 0;
    r.flags = 0;
}

}  // namespace

bool RayTracer::memoryMonitor(void* self, ssize_t bytes, bool) {
    // Embree reports allocations as positive and frees as negative byte counts, so this keeps a
    // running total. Returning true lets the allocation go ahead.
    static_cast<RayTracer*>(self)->embreeBytes_.fetch_add(int64_t(bytes), std::memory_order_relaxed);
    return true;
}

RayTracer::RayTracer(const Scene& scene, int threads) : scene_(scene) {
    // At least one thread, even when threads is zero or negative.
    const std::string config = "threads=" + std::to_string(std::max(1, threads));
    device_ = rtcNewDevice(config.c_str());
    if (!device_)
        throw RenderError("the ray tracer could not start (Embree error " +
                          std::to_string(int(rtcGetDeviceError(nullptr))) + ")");
    rtcSetDeviceMemoryMonitorFunction(device_, &RayTracer::memoryMonitor, this);

    meshScenes_.reserve(scene.meshes.size());
    for (const MeshData& m : scene.meshes) {
        RTCScene s = rtcNewScene(device_);
        // The visibility filter runs on hits inside the instanced meshes.
        rtcSetSceneFlags(s, RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION);
        RTCGeometry g = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
        // Embree reads vertices as 16 bytes: one float of slack at the end.
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                              3 * sizeof(float), m.positions.size() + 1));
        for (size_t i = 0; i < m.positions.size(); ++i) {
            v[3 * i] = m.positions[i].x;
            v[3 * i + 1] = m.positions[i].y;
            v[3 * i + 2] = m.positions[i].z;
        }
        auto* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                   3 * sizeof(unsigned), m.triangleCount()));
        std::copy(m.indices.begin(), m.indices.end(), idx);
        rtcCommitGeometry(g);
        rtcAttachGeometry(s, g);
        // The scene keeps its own reference, so releasing here does not free the geometry.
        rtcReleaseGeometry(g);
        rtcCommitScene(s);
        meshScenes_.push_back(s);
    }

    top_ = rtcNewScene(device_);
    rtcSetSceneFlags(top_, RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION);
    visibility_.assign(scene.instances.size(), 0);
    for (size_t i = 0; i < scene.instances.size(); ++i) {
        const Instance& inst = scene.instances[i];
        const NodeRecord& node = scene.nodes[inst.node];
        // Every instance starts out seen by bounces and blocking shadows; the camera bit depends
        // on the node.
        uint8_t vis = SEEN_BY_BOUNCES | BLOCKS_SHADOWS;
        if (node.visibleToCamera) vis |= SEEN_BY_CAMERA;
        // Lights are not in the way of their own (or other lights') light.
        if (node.areaLight >= 0) vis &= uint8_t(~BLOCKS_SHADOWS);
        // Portals let every ray through.
        if (node.material >= 0 && scene.materials[size_t(node.material)]->kind() == MaterialKind::Portal) vis = 0;
        visibility_[i] = vis;
        // Invisible instances are not attached at all. IDs then have gaps but still equal the
        // instance index.
        if (!vis) continue;
        RTCGeometry g = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_INSTANCE);
        rtcSetGeometryInstancedScene(g, meshScenes_[inst.mesh]);
        float xfm[12];
        // The transform's four rows (three axes and the translation) become the four columns of
        // Embree's column-major 3×4 layout.
        for (int c = 0; c < 4; ++c) {
            xfm[3 * c] = inst.transform.r[c].x;
            xfm[3 * c + 1] = inst.transform.r[c].y;
            xfm[3 * c + 2] = inst.transform.r[c].z;
        }
        rtcSetGeometryTransform(g, 0, RTC_FORMAT_FLOAT3X4_COLUMN_MAJOR, xfm);
        rtcCommitGeometry(g);
        // Attached by index, so a hit's instID[0] can be used directly as i.
        rtcAttachGeometryByID(top_, g, unsigned(i));
        rtcReleaseGeometry(g);
    }
    rtcCommitScene(top_);
    // One check after all the building catches a device error raised by any of the calls above.
    if (rtcGetDeviceError(device_) != RTC_ERROR_NONE) throw RenderError("the ray tracer could not hold the scene");

    const float extent = length(scene.boundsUpper - scene.boundsLower);
    const float reach =
        std::max({std::fabs(scene.boundsLower.x), std::fabs(scene.boundsLower.y), std::fabs(scene.boundsLower.z),
                  std::fabs(scene.boundsUpper.x), std::fabs(scene.boundsUpper.y), std::fabs(scene.boundsUpper.z)});
    // For bounds of -100..100 on each axis, extent ≈ 346.4 and reach = 100, so epsilon ≈ 0.00346;
    // tiny scenes get at least 1e-6.
    epsilon_ = std::max(1e-6f, 1e-5f * std::max(extent, reach));
}

RayTracer::~RayTracer() {
    if (top_) rtcReleaseScene(top_);
    for (RTCScene s : meshScenes_) rtcReleaseScene(s);
    if (device_) rtcReleaseDevice(device_);
}

bool RayTracer::intersect(V3 origin, V3 direction, float tnear, float tfar, RayKind kind, Hit& hit) const {
    TraceContext ctx;
    // Camera rays need SEEN_BY_CAMERA; every other kind needs SEEN_BY_BOUNCES.
    initContext(ctx, this, kind == RayKind::Camera ? SEEN_BY_CAMERA : SEEN_BY_BOUNCES, nullptr);
    RTCRayHit rh;
    setRay(rh.ray, origin, direction, tnear, tfar);
    // Preset to invalid, so that a miss can be told apart from a hit.
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(top_, &ctx.rtc, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID || rh.hit.instID[0] == RTC_INVALID_GEOMETRY_ID) return false;
    hit.distance = rh.ray.tfar;
    hit.instance = rh.hit.instID[0];
    hit.triangle = rh.hit.primID;
    hit.u = rh.hit.u;
    hit.v = rh.hit.v;
    return true;
}

bool RayTracer::occluded(V3 origin, V3 direction, float tnear, float tfar) const {
    TraceContext ctx;
    initContext(ctx, this, BLOCKS_SHADOWS, nullptr);
    RTCRay r;
    setRay(r, origin, direction, tnear, tfar);
    rtcOccluded1(top_, &ctx.rtc, &r);
    // Embree sets tfar to negative infinity when something blocks the ray.
    return r.tfar < 0.f;
}

bool RayTracer::nearest(const Ray& ray, float maxDistance, const TraceFilter* filter, TraceHit& hit) const {
    contextRays_.fetch_add(1, std::memory_order_relaxed);
    const V3 d = normalize(V3(ray.direction));
    // Non-finite or zero directions, and limits not beyond epsilon, report no hit.
    if (!finite(d) || !(length(d) > 0.f) || !(maxDistance > epsilon_)) return false;
    TraceContext ctx;
    initContext(ctx, this, SEEN_BY_BOUNCES, filter);
    RTCRayHit rh;
    // The ray starts at epsilon to skip the surface it leaves.
    setRay(rh.ray, V3(ray.origin), d, epsilon_,
           std::isfinite(maxDistance) ? maxDistance : std::numeric_limits<float>::infinity());
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(top_, &ctx.rtc, &rh);
    if (rh.hit.instID[0] == RTC_INVALID_GEOMETRY_ID) return false;
    hit.distance = rh.ray.tfar;
    hit.node = nodeOf(rh.hit.instID[0]);
    return true;
}

WideRGB RayTracer::transmission(const Pos& from, const Pos& to) const {
    contextRays_.fetch_add(1, std::memory_order_relaxed);
    const V3 d = V3(to) - V3(from);
    const float dist = length(d);
    // Points closer than two epsilons, or at a non-finite distance, count as fully visible;
    // otherwise the result is either full transmission or black.
    if (!(dist > 2.f * epsilon_) || !std::isfinite(dist)) return WideRGB(1., 1., 1.);
    return occluded(V3(from), d / dist, epsilon_, dist - epsilon_) ? WideRGB::BLACK : WideRGB(1., 1., 1.);
}

}  // namespace Nimbal::render
