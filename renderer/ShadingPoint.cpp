/*
 * Turns a tracer hit into surface geometry and feeds it to one thread's shading contexts.
 * surfaceAt reads the instance's mesh, moves the hit triangle's corners to world space and
 * rebuilds position, normals and uv from the hit's barycentric weights. ShadingContexts is built
 * once per thread: the constructor writes what stays fixed for the frame into both core contexts,
 * then fill rewrites the per-hit fields of the surface pair before each shading call. environment
 * uses the separate env pair, so looking up the background never overwrites the surface contexts.
 */
#include "ShadingPoint.h"

#include <cmath>

namespace Nimbal::render {

SurfaceHit surfaceAt(const Scene& scene, const Hit& hit, V3 origin, V3 direction) {
    SurfaceHit s;
    const Instance& inst = scene.instances[hit.instance];
    const MeshData& mesh = scene.meshes[inst.mesh];
    s.instance = &inst;
    s.node = &scene.nodes[inst.node];
    const size_t f = hit.triangle;
    // Each corner goes through the instance's object-to-world transform, so everything below is in
    // world space.
    for (int k = 0; k < 3; ++k) s.corners[k] = inst.transform.point(mesh.positions[mesh.indices[3 * f + size_t(k)]]);
    // The hit's weights are (w0, u, v) for corners 0, 1 and 2; they must sum to 1.
    const float w0 = 1.f - hit.u - hit.v;
    // From the corners rather than along the ray: steadier far from the eye.
    s.position = s.corners[0] * w0 + s.corners[1] * hit.u + s.corners[2] * hit.v;
    // Falls back to the point along the ray when the interpolated position is not finite.
    if (!finite(s.position)) s.position = origin + direction * hit.distance;
    // The cross product follows the triangle's winding. A degenerate triangle gives no usable
    // normal, so the normal then faces back along the ray.
    V3 ng = normalize(cross(s.corners[1] - s.corners[0], s.corners[2] - s.corners[0]));
    if (!finite(ng) || !(length(ng) > 0.f)) ng = -direction;
    s.geometricNormal = ng;
    V3 ns = ng;
    if (!mesh.normals.empty()) {
        // Per-corner normals, interpolated with the same weights as the position.
        const V3 n = mesh.normals[3 * f] * w0 + mesh.normals[3 * f + 1] * hit.u + mesh.normals[3 * f + 2] * hit.v;
        const V3 world = normalize(inst.transform.normal(n));
        // The length test rejects an interpolated normal that is zero, non-finite or nearly so. A
        // normal on the far side is mirrored across the surface: with ng = (0,0,1), world =
        // (0.6,0,-0.8) becomes (0.6,0,0.8).
        if (finite(world) && length(world) > 0.5f)
            ns = dot(world, ng) < 0.f ? world - ng * (2.f * dot(world, ng)) : world;
    }
    s.shadingNormal = ns;
    if (!mesh.uvs.empty()) s.uv = mesh.uvs[3 * f] * w0 + mesh.uvs[3 * f + 1] * hit.u + mesh.uvs[3 * f + 2] * hit.v;
    // The hit is on the back side when the ray travels the same way as the wound normal.
    s.backSide = dot(direction, ng) > 0.f;
    return s;
}

ShadingContexts::ShadingContexts(const Scene& scene, const RayTracer& tracer, V3 camera, TimeValue t) : scene_(scene) {
    // Both core contexts get the same camera, sky, tracer and scene bounds.
    for (CoreShadeContext* c : {&core, &envCore}) {
        c->camera = camera.pos();
        c->sky = &scene.sky;
        c->tracer = &tracer;
        c->boundsLower = scene.boundsLower.pos();
        c->boundsUpper = scene.boundsUpper.pos();
        c->colorMappingGain = Rgb::WHITE;
    }
    max.time = t;
    envMax.time = t;
    // Environment lookups carry no object.
    envCore.object.reset();
}

void ShadingContexts::fill(const SurfaceHit& s, const Hit& hit, int rayKind, float worldPerPixel, uint64_t randomSeed) {
    // Both normals are flipped for back-side hits, so the core always sees them facing the
    // incoming ray.
    const V3 toward = s.backSide ? -s.geometricNormal : s.geometricNormal;
    const V3 shading = s.backSide ? -s.shadingNormal : s.shadingNormal;
    core.hit = s.position.pos();
    core.normal = shading.dir();
    core.geometricNormal = toward.dir();
    core.backSide = s.backSide;
    core.rayKind = rayKind;
    core.object = s.node->object;
    core.instance = CoreInstance(hit.instance);
    if (s.node->material >= 0) {
        if (!core.material) core.material.emplace();
        // The material's index is stored one higher, so index 0 is written as 1.
        core.material->gbufferId = uint32_t(s.node->material + 1);
    } else {
        core.material.reset();
    }
    core.node = s.node->id;
    core.triangle =
        CoreShadeContext::SceneTriangle{s.corners[0].pos(), s.corners[1].pos(), s.corners[2].pos(), s.node->id};
    core.visibleEdges = EDGE_ALL;
    core.worldPerPixel = worldPerPixel;
    core.ids.primitiveIndex = hit.triangle;
    core.ids.primitiveType = 0;
    // The materialType is -1 when the node has no material.
    core.ids.materialType = s.node->material >= 0 ? int(scene_.materials[size_t(s.node->material)]->kind()) : -1;
    core.seedRandom(randomSeed);

    max.node = s.node->node;
    max.faceNumber = int(hit.triangle);
    max.barycentric = Point3(1.f - hit.u - hit.v, hit.u, hit.v);
    // Slot 1 matches the mesh uvs, which come from map channel 1.
    max.mapUvw[1] = s.uv.point3();
    max.backFace = s.backSide ? TRUE : FALSE;
    max.mtlNum = 0;
    // Clears the host context's output from the previous hit.
    max.ResetOutput();
}

V3 ShadingContexts::environment(V3 direction) {
    if (!scene_.environment) return V3();
    // The host context's view is the hit seen from the camera: a point one
    // unit along the ray from a camera at the origin.
    envCore.camera = Pos::ZERO;
    envCore.hit = direction.pos();
    envCore.normal = (-direction).dir();
    const AColor c = scene_.environment->EvalColor(envMax);
    const V3 v(c.r, c.g, c.b);
    // Non-finite colours give black, and negative channels are clamped to zero.
    return finite(v) ? V3(std::fmax(0.f, v.x), std::fmax(0.f, v.y), std::fmax(0.f, v.z)) : V3();
}

}  // namespace Nimbal::render
