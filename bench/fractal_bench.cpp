// The fractal object's full preview pass: one ray per block of pixels of a
// small image, intersected with the volume at step 0.5, each pixel of a hit
// block given a point on its own ray at the hit distance and the shade
// max(-direction . normal, 0). Rows of blocks are taken from a shared queue
// by the workers of a core instance.
//
// Reference in the same run: the same pass on one worker. Goal: two workers
// at least 1.8 times as fast as one (wall time). A second ratio compares the
// pass on one worker with a plain loop that makes no use of the core
// instance, which shows what handing the task over costs. Times are the
// fastest of thirty short repetitions (two passes each), so that a moment
// with both processors free is caught on a shared machine; processor time
// is that of the whole process. Where other work keeps a processor busy,
// the busiest worker's own processor time stands for the wall time the pass
// would take with a processor per worker; its ratio is printed too.
//
// Run: cmake -S . -B build-kbench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIMBAL_BENCH=ON
//      cmake --build build-kbench --target fractal_bench && ./build-kbench/bin/fractal_bench
// With --images=DIR it first writes fractal-mandelbulb.png and
// fractal-mandelbox.png, rendered by the same pass at one ray per pixel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

#include "core-interface/Core.h"
#include "core-interface/Volume.h"
#include "host/Bitmap.h"

namespace {

using namespace Nimbal;

// A pinhole camera looking at the volume's centre from a three-quarter view.
struct Camera {
    Pos eye;
    Dir forward, right, up;
    float halfWidth, halfHeight;

    Camera(int width, int height) {
        eye = Pos(2.1f, -2.6f, 1.5f);
        forward = Dir(Pos::ZERO - eye).normalized();
        right = forward.cross(Dir::UNIT_Z).normalized();
        up = right.cross(forward);
        halfHeight = std::tan(0.5f * 0.8f);
        halfWidth = halfHeight * float(width) / float(height);
    }
    // The ray through the top-left corner of pixel (x, y).
    Dir through(int x, int y, int width, int height) const {
        const float u = (2.f * float(x) / float(width) - 1.f) * halfWidth;
        const float v = (1.f - 2.f * float(y) / float(height)) * halfHeight;
        return (forward + right * u + up * v).normalized();
    }
};

struct Pixel {
    Pos point;
    float shade;
};

// The preview's pass over the image in rows of blocks.
class PreviewPass final : public Runnable {
public:
    PreviewPass(const VolumeFractalData& data, int width, int height, int block)
        : data_(data),
          camera_(width, height),
          width_(width),
          height_(height),
          block_(block),
          pixels_(size_t(width) * size_t(height)) {}

    // Makes the pass ready to run again.
    void reset() {
        queue_ = std::make_unique<WorkQueue>((height_ + block_ - 1) / block_, 1);
        std::fill(workerSeconds_, workerSeconds_ + MAX_WORKERS, 0.0);
    }

    void run(int index, int) override {
        const double start = threadSeconds();
        int begin, end;
        while (queue_->take(begin, end))
            for (int row = begin; row < end; ++row) blockRow(row);
        if (index < MAX_WORKERS) workerSeconds_[index] = threadSeconds() - start;
    }

    // The processor time of the busiest worker of the last pass: the wall
    // time the pass takes when every worker has a processor of its own.
    double longestWorker() const { return *std::max_element(workerSeconds_, workerSeconds_ + MAX_WORKERS); }

    const std::vector<Pixel>& pixels() const { return pixels_; }
    int rows() const { return (height_ + block_ - 1) / block_; }
    void blockRow(int row) {
        const int y0 = row * block_, y1 = std::min(y0 + block_, height_);
        for (int x0 = 0; x0 < width_; x0 += block_) {
            const int x1 = std::min(x0 + block_, width_);
            const Dir dir = camera_.through(x0, y0, width_, height_);
            Pos hit;
            Dir normal;
            if (!data_.intersect(0.5f, Nimbal::Ray(camera_.eye, dir), hit, normal)) {
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) pixels_[size_t(y) * size_t(width_) + size_t(x)] = {Pos::ZERO, -1.f};
                continue;
            }
            const float distance = Dir(hit - camera_.eye).length();
            const float shade = std::max(-dir.dot(normal), 0.f);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    pixels_[size_t(y) * size_t(width_) + size_t(x)] = {
                        camera_.eye + camera_.through(x, y, width_, height_) * distance, shade};
        }
    }

private:
    static constexpr int MAX_WORKERS = 64;
    static double threadSeconds() {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
    }

    double workerSeconds_[MAX_WORKERS] = {};
    VolumeFractalData data_;
    Camera camera_;
    int width_, height_, block_;
    std::vector<Pixel> pixels_;
    std::unique_ptr<WorkQueue> queue_;
};

VolumeFractalData fractal(int type) {
    VolumeFractalData d;
    d.fractalType = type;
    return d;
}

const char* nameOf(int type) { return type == VolumeFractalData::MANDELBULB ? "mandelbulb" : "mandelbox"; }

// 200 x 150 pixels in blocks of 2 x 2: 7 500 rays.
constexpr int WIDTH = 200, HEIGHT = 150, BLOCK = 2;

struct CoreDeleter {
    void operator()(ICore* core) const { ICore::destroyInstance(core); }
};

void BM_Pass(benchmark::State& state) {
    const int type = int(state.range(0)), threads = int(state.range(1));
    std::unique_ptr<ICore, CoreDeleter> core(ICore::createInstance());
    PreviewPass pass(fractal(type), WIDTH, HEIGHT, BLOCK);
    double longest = 0.0;
    for (auto _ : state) {
        pass.reset();
        core->runTask(pass, threads);
        benchmark::DoNotOptimize(pass.pixels().data());
        longest += pass.longestWorker();
    }
    state.counters["busiest_worker_ms"] = 1e3 * longest / double(state.iterations());
    state.SetLabel(std::string(nameOf(type)) + ", " + std::to_string(threads) + " worker(s)");
    state.SetItemsProcessed(int64_t(state.iterations()) * (WIDTH / BLOCK) * (HEIGHT / BLOCK));
}

// The same rows in order on the calling thread, without the core.
void BM_PlainLoop(benchmark::State& state) {
    const int type = int(state.range(0));
    PreviewPass pass(fractal(type), WIDTH, HEIGHT, BLOCK);
    for (auto _ : state) {
        for (int row = 0; row < pass.rows(); ++row) pass.blockRow(row);
        benchmark::DoNotOptimize(pass.pixels().data());
    }
    state.SetLabel(nameOf(type));
    state.SetItemsProcessed(int64_t(state.iterations()) * (WIDTH / BLOCK) * (HEIGHT / BLOCK));
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_PlainLoop)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(2)
    ->Repetitions(30)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_Pass)
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(2)
    ->Repetitions(30)
    ->ComputeStatistics("min", minimum);

// Keeps the "min" aggregate of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
                fastest[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
                fastestCpu[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedCPUTime();
                const auto busiest = run.counters.find("busiest_worker_ms");
                if (busiest != run.counters.end())
                    busiestWorker[run.run_name.function_name + "/" + run.run_name.args] = busiest->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> fastest, fastestCpu, busiestWorker;
};

// The pass at one ray per pixel, the base colour times the shade over a dark
// background, as a PNG.
bool writeImage(int type, const std::string& path) {
    constexpr int SIZE = 384;
    PreviewPass pass(fractal(type), SIZE, SIZE, 1);
    pass.reset();
    std::unique_ptr<ICore, CoreDeleter> core(ICore::createInstance());
    core->runTask(pass, 0);
    const Rgb base = type == VolumeFractalData::MANDELBULB ? Rgb(1.f, 0.72f, 0.38f) : Rgb(0.55f, 0.8f, 1.f);
    BitmapInfo bi;
    bi.SetWidth(SIZE);
    bi.SetHeight(SIZE);
    bi.SetType(BMM_TRUE_32);
    Bitmap* bm = TheManager->Create(&bi);
    if (!bm) return false;
    std::vector<BMM_Color_64> row(SIZE);
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            const float s = pass.pixels()[size_t(y) * SIZE + size_t(x)].shade;
            // As the viewport draws it: the base colour times the shade.
            const Rgb c = s < 0.f ? Rgb(0.06f, 0.06f, 0.08f) : base * s;
            auto word = [](float v) { return WORD(std::clamp(v, 0.f, 1.f) * 65535.f); };
            row[size_t(x)] = BMM_Color_64{word(c.x), word(c.y), word(c.z), 65535};
        }
        bm->PutPixels(0, y, SIZE, row.data());
    }
    std::string error;
    const BMMRES result = TheManager->Save(bm, FromUtf8(path).c_str(), 0.f, &error);
    bm->DeleteThis();
    if (result != BMMRES_SUCCESS) std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return result == BMMRES_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--images=", 9) != 0) continue;
        const std::string dir = argv[i] + 9;
        for (int type : {0, 1}) {
            const std::string path = dir + "/fractal-" + nameOf(type) + ".png";
            if (!writeImage(type, path)) return 1;
            std::printf("wrote %s\n", path.c_str());
        }
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
        --i;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& t = reporter.fastest;
    const auto& c = reporter.fastestCpu;
    const auto& b = reporter.busiestWorker;
    for (int type : {0, 1}) {
        const std::string one = "BM_Pass/" + std::to_string(type) + "/1",
                          two = "BM_Pass/" + std::to_string(type) + "/2";
        const std::string plain = "BM_PlainLoop/" + std::to_string(type);
        // The processor time of all threads shows what splitting the work
        // costs, whatever else the machine is busy with.
        if (t.count(one) && t.count(two))
            std::printf("%s: 1 worker / 2 workers = %.2fx wall (goal >= 1.8); processor time 2 workers / 1 = %.3f\n",
                        nameOf(type), t.at(one) / t.at(two), c.at(two) / c.at(one));
        if (b.count(one) && b.count(two))
            std::printf("%s: busiest worker's processor time, 1 worker / 2 workers = %.2fx\n", nameOf(type),
                        b.at(one) / b.at(two));
        if (t.count(one) && t.count(plain))
            std::printf("%s: pass on 1 worker / plain loop = %.3f\n", nameOf(type), t.at(one) / t.at(plain));
    }
    benchmark::Shutdown();
    return 0;
}
