// The area light's emission query, which render threads call, against a
// reference in the same run: the area of the light's own cached render mesh
// under the same transform (what the query would cost if it could share the
// cache). The ratio is the price of measuring on a mesh of its own.
//
// Run: cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIMBAL_BENCH=ON &&
//      cmake --build build-bench --target light_bench && ./build-bench/bin/light_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Light/Light.h"

namespace {

using namespace Nimbal;

Light* lightOf(int shape) {
    static std::map<int, Light*> lights;
    Light*& l = lights[shape];
    if (!l) {
        l = new Light();
        l->pblock->SetValue(light_shape, 0, shape);
        l->pblock->SetValue(light_intensityUnits, 0, LIGHT_UNITS_LUMEN);
    }
    return l;
}

const Matrix3 NODE_TM = [] {
    Matrix3 tm = ScaleMatrix(Point3(2.f, 1.5f, 1.f));
    tm.SetTrans(Point3(10.f, -4.f, 30.f));
    return tm;
}();

void BM_Emission(benchmark::State& state) {
    Light* light = lightOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Rgb c;
        float intensity = 0.f;
        Texmap* map = nullptr;
        light->getEmission(0, NODE_TM, c, intensity, map);
        benchmark::DoNotOptimize(intensity);
    }
    state.counters["ns_per_call"] =
        benchmark::Counter(1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Emission)->DenseRange(0, 3);

void BM_CachedArea(benchmark::State& state) {
    Light* light = lightOf(static_cast<int>(state.range(0)));
    BOOL needDelete = 0;
    const Mesh& mesh = *light->getRenderMesh(0, needDelete);
    for (auto _ : state) benchmark::DoNotOptimize(Light::emittingArea(mesh, NODE_TM));
    state.counters["ns_per_call"] =
        benchmark::Counter(1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CachedArea)->DenseRange(0, 3);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) ns_[r.benchmark_name()] = r.counters.at("ns_per_call");
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nEmission query / area of the cached mesh\n");
        const char* names[] = {"sphere", "rectangle", "disk", "cylinder"};
        for (int s = 0; s < 4; ++s) {
            const std::string a = "BM_Emission/" + std::to_string(s), b = "BM_CachedArea/" + std::to_string(s);
            if (ns_.count(a) && ns_.count(b))
                std::printf("%-10s %6.2fx  (%.0f ns against %.0f ns)\n", names[s], ns_[a] / ns_[b], ns_[a], ns_[b]);
        }
    }

private:
    std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
