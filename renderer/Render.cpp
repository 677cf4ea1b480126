/*
 * Renders the host's scene into a linear RGB image. It checks the options, gathers the scene and
 * camera, builds the ray tracer and path tracer over them, then splits the picture into 16-pixel
 * square tiles. A TileQueue hands tile numbers to worker threads, each with its own shading
 * contexts and ray counter, while the calling thread waits, reports progress and keeps the first
 * failure. TileRenderer writes each tile's pixels straight into the shared image. Tiles never
 * overlap, and each pixel's random stream depends only on the seed, the pixel and the sample, so
 * the result does not depend on which thread took which tile.
 */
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

// Both sides must lie in 1 to 16384 and the samples in 1 to 65536; anything else throws before the
// scene is gathered.
void checkOptions(const RenderOptions& options) {
    if (options.width < 1 || options.height < 1 || options.width > MAX_SIZE || options.height > MAX_SIZE)
        throw RenderError("the image size must be 1 to " + std::to_string(MAX_SIZE) + " pixels a side");
    if (options.samplesPerPixel < 1 || options.samplesPerPixel > MAX_SAMPLES)
        throw RenderError("the samples per pixel must be 1 to " + std::to_string(MAX_SAMPLES));
}

int threadCount(const RenderOptions& options) {
    // A zero or negative count means every processor; if the hardware count is reported as 0, one
    // thread is used.
    return options.threads > 0 ? options.threads : int(std::max(1u, std::thread::hardware_concurrency()));
}

// A black picture of the options' size, with what the scene holds counted.
RenderImage emptyImage(const RenderOptions& options, const CameraSetup& setup, const Scene& scene,
                       const RayTracer& tracer) {
    RenderImage image;
    image.width = options.width;
    image.height = options.height;
    image.camera = setup.name;
    image.rgb.assign(size_t(options.width) * size_t(options.height) * 3, 0.f);
    image.stats.meshes = scene.meshes.size();
    image.stats.instances = scene.instances.size();
    for (const MeshData& m : scene.meshes) image.stats.triangles += m.triangleCount();
    // Taken after the tracer is built, so the total includes what Embree holds for its structures.
    image.stats.sceneBytes = scene.bytes() + tracer.bytes();
    return image;
}

// Renders one tile of the picture; each pixel's samples are seeded by the
// pixel alone, so any thread may take any tile.
struct TileRenderer {
    const PathTracer& integrator;
    const PinholeCamera& camera;
    const RenderOptions& options;
    float scale;  // the exposure over the samples
    int tilesX;
    RenderImage& image;

    void render(int tile, ShadingContexts& contexts, uint64_t& rays) const {
        // Tiles run row by row. With a width of 100, tilesX is 7, so tile 9 starts at x0 = 32, y0
        // = 16; edge tiles are cut at the image border.
        const int x0 = (tile % tilesX) * TILE, y0 = (tile / tilesX) * TILE;
        for (int y = y0; y < std::min(y0 + TILE, options.height); ++y)
            for (int x = x0; x < std::min(x0 + TILE, options.width); ++x) {
                // The pixel's row-major index is both its random stream key and, times three, its
                // offset in rgb.
                const uint64_t pixel = uint64_t(y) * uint64_t(options.width) + uint64_t(x);
                const V3 c = samplePixel(x, y, pixel, contexts, rays) * scale;
                float* out = &image.rgb[pixel * 3];
                out[0] = c.x;
                out[1] = c.y;
                out[2] = c.z;
            }
    }

    V3 samplePixel(int x, int y, uint64_t pixel, ShadingContexts& contexts, uint64_t& rays) const {
        V3 sum;
        for (int s = 0; s < options.samplesPerPixel; ++s) {
            // Seeded by the options' seed, the pixel and the sample number alone, so a sample gets
            // the same jitter and path whichever thread renders it.
            SampleRng rng(options.seed, pixel, uint64_t(s));
            const float jx = rng.next(), jy = rng.next();
            const V3 dir = camera.direction(float(x) + jx, float(y) + jy);
            sum += integrator.radiance(dir, rng, contexts, rays);
        }
        // The plain sum; render multiplies it by the exposure over the sample count, giving the
        // exposed mean.
        return sum;
    }
};

// The tiles handed out to the workers, and the first failure among them.
struct TileQueue {
    const int count;
    // next may run past count as workers keep fetching; only values below count are tiles. done
    // counts finished tiles, for progress and for the end of waiting.
    std::atomic<int> next{0}, done{0};
    std::mutex lock;
    std::condition_variable wake;
    std::exception_ptr failure;

    explicit TileQueue(int tiles) : count(tiles) {}

    void finished() {
        done.fetch_add(1);
        wake.notify_one();
    }
    // Keeps the first failure and hands out no more tiles.
    void fail(std::exception_ptr e) {
        std::lock_guard<std::mutex> hold(lock);
        if (!failure) failure = e;
        // Pushing next to count makes every worker's next fetch fail, so each worker stops after
        // its current tile.
        next.store(count);
    }
    // Waits for every tile or a failure, reporting progress from this thread.
    void wait(const std::function<void(double)>& progress) {
        std::unique_lock<std::mutex> hold(lock);
        while (done.load() < count && !failure) {
            // Wakes on a finished tile or a failure, or after 100 ms at most, so progress is
            // reported even while tiles are slow.
            wake.wait_for(hold, std::chrono::milliseconds(100));
            if (progress) {
                // The lock is released around the callback so that fail is not held up by it.
                hold.unlock();
                progress(double(done.load()) / double(count));
                hold.lock();
            }
        }
    }
};

}  // namespace

RenderImage renderScene(Interface* ip, TimeValue t, const RenderOptions& options) {
    if (!ip) throw RenderError("no scene to render");
    checkOptions(options);
    const int threads = threadCount(options);

    Scene scene;
    CameraSetup setup;
    gatherScene(ip, t, options.width, options.height, options.camera, scene, setup);
    const RayTracer tracer(scene, threads);
    const PinholeCamera camera(setup, options.width, options.height);
    const PathTracer integrator(tracer, camera, PathSettings{});
    RenderImage image = emptyImage(options, setup, scene, tracer);

    const int tilesX = (options.width + TILE - 1) / TILE, tilesY = (options.height + TILE - 1) / TILE;
    const TileRenderer tiles{integrator, camera, options, setup.exposure / float(options.samplesPerPixel),
                             tilesX,     image};
    TileQueue queue(tilesX * tilesY);
    std::atomic<uint64_t> rays{0};
    const V3 cameraPos = camera.origin();

    auto work = [&] {
        try {
            // Each worker builds its own contexts and counts rays locally, adding them to the
            // shared total once at the end.
            ShadingContexts contexts(scene, tracer, cameraPos, t);
            uint64_t myRays = 0;
            for (int tile; (tile = queue.next.fetch_add(1)) < queue.count;) {
                tiles.render(tile, contexts, myRays);
                queue.finished();
            }
            rays.fetch_add(myRays);
        } catch (...) {
            queue.fail(std::current_exception());
        }
        // Wakes the waiting thread so it sees a failure without sitting out the 100 ms.
        queue.wake.notify_one();
    };

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    workers.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i) workers.emplace_back(work);
    // The calling thread waits and reports progress here; joining follows, so no worker outlives
    // the scene, tracer and image it refers to.
    queue.wait(options.progress);
    for (std::thread& w : workers) w.join();
    image.stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The first failure is rethrown only after every worker has been joined; progress 1.0 is
    // reported only on success.
    if (queue.failure) std::rethrow_exception(queue.failure);
    if (options.progress) options.progress(1.0);
    // The worker counts cover the integrator's own rays; the tracer's counter adds those made
    // through the context queries.
    image.stats.rays = rays.load() + tracer.contextRays();
    return image;
}

}  // namespace Nimbal
