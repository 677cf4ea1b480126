// The scene as the renderer holds it for one frame: distinct meshes,
// instances placing them, the materials and the lights, gathered through the
// host's interfaces only (render meshes, the scatter's published instances,
// the light and sun interfaces, the environment slot).
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Materials.h"
#include "RenderMath.h"
#include "core-interface/DirectionDistribution.h"
#include "core-interface/IShadeContext.h"
#include "core-interface/Sky.h"
#include "host/Max.h"

namespace Nimbal::render {

// One distinct mesh in object space.
struct MeshData {
    std::vector<V3> positions;
    std::vector<uint32_t> indices;  // three per triangle
    std::vector<V3> normals;        // three per triangle (its corners), or none
    std::vector<V3> uvs;            // map channel 1, three per triangle, or none
    std::vector<uint16_t> materialIds;
    size_t triangleCount() const { return indices.size() / 3; }
    size_t bytes() const {
        return positions.capacity() * sizeof(V3) + indices.capacity() * 4 + normals.capacity() * sizeof(V3) +
               uvs.capacity() * sizeof(V3) + materialIds.capacity() * 2;
    }
};

// What a placed mesh belongs to.
struct NodeRecord {
    INode* node = nullptr;
    uint64_t id = NO_NODE;  // the renderer's node number, from 1
    int material = -1;      // into Scene::materials, -1: none
    int areaLight = -1;     // into Scene::areaLights when the node is one
    CoreObject object;
    bool visibleToCamera = true;
};

struct Instance {
    uint32_t mesh = 0;
    uint32_t node = 0;  // into Scene::nodes
    Affine transform;   // object to world
};

struct AreaLight {
    V3 radiance;  // colour x intensity, W/(sr m^2)
    bool twoSided = false;
    bool visibleDirectly = true;
    Texmap* texmap = nullptr;
    // The photometric profile shaping the emission, in the light's own
    // frame; worldToLight takes world directions there.
    SharedRef<Abstract::DirectionDistribution> profile;
    float profileMaximum = 0.f;
    Affine worldToLight;
    V3 factor(V3 worldDirection) const;
};

// One emitting triangle in world space, sampled by area.
struct EmitterTriangle {
    V3 a, b, c;
    V3 normal;  // unit, the emitting side
    float area = 0.f;
    uint32_t light = 0;  // into Scene::areaLights
};

struct SunLight {
    bool present = false;
    bool visibleDirectly = true;
    V3 direction{0.f, 0.f, 1.f};  // towards the sun
    V3 radiance;                  // of its disk
    float radius = 0.f;           // the disk's angular radius
    float cosRadius = 1.f;
    // 2 pi (1 - cos r), written so a tiny disk keeps its precision.
    float solidAngle() const {
        const float h = std::sin(0.5f * radius);
        return 4.f * PI_F * h * h;
    }
};

struct CameraSetup {
    std::string name;  // empty: the default view
    Affine toWorld;    // camera looks along its -Z, +Y up
    float horizontalFov = 0.785398f;
    float exposure = 1.f;  // multiplies the radiance
};

struct Scene {
    std::vector<MeshData> meshes;
    std::vector<NodeRecord> nodes;
    std::vector<Instance> instances;
    std::vector<std::unique_ptr<MaterialModel>> materials;
    std::vector<AreaLight> areaLights;
    std::vector<EmitterTriangle> emitters;
    std::vector<float> emitterCdf;  // running sums of area, normalised to end at 1
    float emitterArea = 0.f;
    SunLight sun;
    Texmap* environment = nullptr;
    SkyScene sky;
    V3 boundsLower, boundsUpper;
    bool empty() const { return instances.empty(); }
    // Held for the scene by the renderer itself (the ray tracer counts its
    // own).
    uint64_t bytes() const;
};

// Gathers the host's scene at t. `cameraName` picks the camera node.
// Throws RenderError for a camera that is not there.
void gatherScene(Interface* ip, TimeValue t, int width, int height, const std::string& cameraName, Scene& scene,
                 CameraSetup& camera);

}  // namespace Nimbal::render
