// The fractal object's full viewport preview as a viewport runs it: the
// object fills the core's record from its parameters, casts one ray per
// block through the viewport's camera into the node's space on the workers
// of its core instance, and fills its pixel buffer.
//
// Reference in the same run: the same preview on one worker. Goal: two
// workers at least 1.8 times as fast (wall time). The processor time of the
// whole process, two workers against one, shows what splitting the rows
// costs whatever else the machine is doing. Times are the fastest of twenty
// repetitions, so that a moment with both processors free is caught on a
// shared machine.
//
// Run: cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIMBAL_BENCH=ON
//      cmake --build build-bench --target fractal_preview_bench && ./build-bench/bin/fractal_preview_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "FractalObject/FractalObject.h"
#include "host/Max.h"

namespace {

using namespace Nimbal;

// 320 x 240 pixels in blocks of 2 x 2 (previzResolution -1): 19 200 rays.
constexpr int WIDTH = 320, HEIGHT = 240;

void lookAtVolume(ViewExp& vpt) {
    const Point3 eye(2.1f, -2.6f, 1.5f);
    const Point3 back = Normalize(eye);
    const Point3 right = Normalize(CrossProd(Point3(0, 0, 1), back));
    const Point3 up = CrossProd(back, right);
    vpt.SetViewTM(Inverse(Matrix3(right, up, back, eye)));
    vpt.SetPerspView(true);
    vpt.SetFOV(0.8f);
    vpt.getGW()->setWinSize(WIDTH, HEIGHT);
}

void BM_FullPreview(benchmark::State& state) {
    const int type = int(state.range(0)), threads = int(state.range(1));
    auto* obj = new FractalObject();
    INode* node = GetCOREInterface()->CreateObjectNode(obj, u"fractal");
    obj->pblock->SetValue(fractal_fractalType, 0, type);
    obj->pblock->SetValue(fractal_previzResolution, 0, -1);
    obj->setPreviewThreads(threads);
    ViewExp vpt;
    lookAtVolume(vpt);
    FractalPreviewView view;
    view.width = WIDTH;
    view.height = HEIGHT;
    view.viewport = &vpt;
    view.worldToObject = Inverse(node->GetObjectTM(0));
    for (auto _ : state) {
        obj->renderFullPreview(0, view);
        benchmark::DoNotOptimize(obj->previewPixels().data());
    }
    state.SetLabel(std::string(type == 0 ? "mandelbulb" : "mandelbox") + ", " + std::to_string(threads) + " worker(s)");
    state.SetItemsProcessed(int64_t(state.iterations()) * obj->previewRays());
    GetCOREInterface()->DeleteNode(node);
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_FullPreview)
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(2)
    ->Repetitions(20)
    ->ComputeStatistics("min", minimum);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
                wall[run.run_name.args] = run.GetAdjustedRealTime();
                cpu[run.run_name.args] = run.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> wall, cpu;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int type : {0, 1}) {
        const std::string one = std::to_string(type) + "/1", two = std::to_string(type) + "/2";
        if (!reporter.wall.count(one) || !reporter.wall.count(two)) continue;
        std::printf("%s full preview: 1 worker / 2 workers = %.2fx wall (goal >= 1.8); processor time 2 / 1 = %.3f\n",
                    type == 0 ? "mandelbulb" : "mandelbox", reporter.wall.at(one) / reporter.wall.at(two),
                    reporter.cpu.at(two) / reporter.cpu.at(one));
    }
    GetCOREInterface()->ResetScene();
    benchmark::Shutdown();
    return 0;
}
