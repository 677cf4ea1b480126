#include "Render.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "Integrator.h"

namespace Nimbal {

using namespace render;

namespace {

constexpr int TILE = 16;
constexpr int MAX_SIZE = 16384;
constexpr int MAX_SAMPLES = 1 << 16;

}  // namespace

RenderImage renderScene(Interface* ip, TimeValue t, const RenderOptions& options) {
    if (!ip) throw RenderError("no scene to render");
    if (options.width < 1 || options.height < 1 || options.width > MAX_SIZE || options.height > MAX_SIZE)
        throw RenderError("the image size must be 1 to " + std::to_string(MAX_SIZE) + " pixels a side");
    if (options.samplesPerPixel < 1 || options.samplesPerPixel > MAX_SAMPLES)
        throw RenderError("the samples per pixel must be 1 to " + std::to_string(MAX_SAMPLES));
    const int threads = options.threads > 0 ? options.threads : int(std::max(1u, std::thread::hardware_concurrency()));

    Scene scene;
    CameraSetup setup;
    gatherScene(ip, t, options.width, options.height, options.camera, scene, setup);
    const RayTracer tracer(scene, threads);
    const PinholeCamera camera(setup, options.width, options.height);
    const PathTracer integrator(tracer, camera, PathSettings{});

    RenderImage image;
    image.width = options.width;
    image.height = options.height;
    image.camera = setup.name;
    image.rgb.assign(size_t(options.width) * size_t(options.height) * 3, 0.f);
    image.stats.meshes = scene.meshes.size();
    image.stats.instances = scene.instances.size();
    for (const MeshData& m : scene.meshes) image.stats.triangles += m.triangleCount();
    image.stats.sceneBytes = scene.bytes() + tracer.bytes();

    const int tilesX = (options.width + TILE - 1) / TILE, tilesY = (options.height + TILE - 1) / TILE;
    const int tileCount = tilesX * tilesY;
    std::atomic<int> nextTile{0}, doneTiles{0};
    std::atomic<uint64_t> rays{0};
    std::mutex lock;
    std::condition_variable wake;
    std::exception_ptr failure;
    const float spp = float(options.samplesPerPixel);
    const V3 cameraPos = camera.origin();

    auto work = [&] {
        try {
            ShadingContexts contexts(scene, tracer, cameraPos, t);
            uint64_t myRays = 0;
            for (int tile; (tile = nextTile.fetch_add(1)) < tileCount;) {
                const int x0 = (tile % tilesX) * TILE, y0 = (tile / tilesX) * TILE;
                for (int y = y0; y < std::min(y0 + TILE, options.height); ++y)
                    for (int x = x0; x < std::min(x0 + TILE, options.width); ++x) {
                        const uint64_t pixel = uint64_t(y) * uint64_t(options.width) + uint64_t(x);
                        V3 sum;
                        for (int s = 0; s < options.samplesPerPixel; ++s) {
                            SampleRng rng(options.seed, pixel, uint64_t(s));
                            const float jx = rng.next(), jy = rng.next();
                            const V3 dir = camera.direction(float(x) + jx, float(y) + jy);
                            sum += integrator.radiance(dir, rng, contexts, myRays);
                        }
                        const V3 c = sum * (setup.exposure / spp);
                        float* out = &image.rgb[pixel * 3];
                        out[0] = c.x;
                        out[1] = c.y;
                        out[2] = c.z;
                    }
                doneTiles.fetch_add(1);
                wake.notify_one();
            }
            rays.fetch_add(myRays);
        } catch (...) {
            std::lock_guard<std::mutex> hold(lock);
            if (!failure) failure = std::current_exception();
            nextTile.store(tileCount);
        }
        wake.notify_one();
    };

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    workers.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i) workers.emplace_back(work);
    {
        std::unique_lock<std::mutex> hold(lock);
        while (doneTiles.load() < tileCount && !failure) {
            wake.wait_for(hold, std::chrono::milliseconds(100));
            if (options.progress) {
                hold.unlock();
                options.progress(double(doneTiles.load()) / double(tileCount));
                hold.lock();
            }
        }
    }
    for (std::thread& w : workers) w.join();
    image.stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failure) std::rethrow_exception(failure);
    if (options.progress) options.progress(1.0);
    image.stats.rays = rays.load() + tracer.contextRays();
    return image;
}

}  // namespace Nimbal
