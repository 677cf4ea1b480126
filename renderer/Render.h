// Rendering a scene the host holds: what `nimbal render` and the tests ask of
// the renderer stand-in. The scene is read only through what a production
// renderer uses (render meshes, the scatter's published instances, the light
// and sun interfaces, the environment slot, material parameters and maps
// through the renderer's shading context).
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/Max.h"

namespace Nimbal {

struct RenderOptions {
    int width = 640;
    int height = 480;
    int samplesPerPixel = 16;
    int threads = 0;  // 0: every processor
    uint64_t seed = 1;
    // The camera node to look through; empty: the scene's first camera, or a
    // default view of the whole scene when it has none.
    std::string camera;
    // Called now and then from the calling thread with the part done, 0 to 1.
    std::function<void(double)> progress;
};

struct RenderStats {
    uint64_t rays = 0;        // every ray traced, camera, bounce and shadow
    uint64_t meshes = 0;      // distinct meshes (acceleration structures)
    uint64_t instances = 0;   // placed meshes, scatter instances included
    uint64_t triangles = 0;   // in the distinct meshes
    uint64_t sceneBytes = 0;  // held for the scene: meshes, structures, instances
    double seconds = 0.0;     // tracing, scene building excluded
};

// Linear radiance, the camera modifier's exposure applied, rows top to bottom.
struct RenderImage {
    int width = 0;
    int height = 0;
    std::vector<float> rgb;  // width * height * 3
    std::string camera;      // the camera looked through, or empty for the default view
    RenderStats stats;
};

// A scene that cannot be rendered (no such camera, nothing to render into).
struct RenderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Renders the host's current scene at time t. The picture depends only on the
// scene, the options' size, samples and seed: never on the thread count.
RenderImage renderScene(Interface* ip, TimeValue t, const RenderOptions& options);

}  // namespace Nimbal
