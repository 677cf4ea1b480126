// Sky evaluation, against a reference in the same run:
//   - SkyShader::evalSky per direction with Hosek-Wilkie against Preetham
//     (goal: at most 1.5x; the model's authors report about 1.3x), over the
//     same 65 536 directions of the upper hemisphere;
//   - the artist model, the sun disk average and init, for the record.
// Each benchmark reports ns_per_direction (or per call); the ratio is printed
// at the end.
//
// Run: cmake -S . -B build-skybench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIMBAL_BENCH=ON &&
//      cmake --build build-skybench --target sky_bench && ./build-skybench/bin/sky_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core-interface/Sky.h"

namespace {

using namespace Nimbal;

const std::vector<Dir>& directions() {
    static const std::vector<Dir> dirs = [] {
        std::vector<Dir> v;
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> u(-1.f, 1.f);
        while (v.size() < 65536) {
            const Dir d(u(rng), u(rng), u(rng));
            const float l = d.length();
            if (l > 0.05f && l <= 1.f && d.z >= 0.f) v.push_back(d / l);
        }
        return v;
    }();
    return dirs;
}

SkyShader shaderFor(int model) {
    SkyParams p;
    p.model = model;
    Sun sun;
    sun.present = 1;
    sun.direction = Dir(0.7f, 0.3f, 0.5f).normalized();
    SkyShader s;
    s.init(&p, &sun);
    return s;
}

void BM_EvalSky(benchmark::State& state) {
    const SkyShader s = shaderFor(int(state.range(0)));
    const std::vector<Dir>& dirs = directions();
    for (auto _ : state) {
        for (const Dir& d : dirs) {
            Rgb c = s.evalSky(d);
            benchmark::DoNotOptimize(c);
        }
    }
    state.counters["ns_per_direction"] = benchmark::Counter(
        double(dirs.size()) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// 0 Preetham, 2 Hosek-Wilkie, 1 the artist model.
BENCHMARK(BM_EvalSky)->Arg(0)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AvgSunColor(benchmark::State& state) {
    const SkyShader s = shaderFor(2);
    for (auto _ : state) {
        Rgb c = s.avgSunColor(int(state.range(0)));
        benchmark::DoNotOptimize(c);
    }
    state.counters["ns_per_direction"] =
        benchmark::Counter(1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AvgSunColor)->Arg(50)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_Init(benchmark::State& state) {
    SkyParams p;
    p.model = int(state.range(0));
    Sun sun;
    sun.present = 1;
    sun.direction = Dir(0.7f, 0.3f, 0.5f).normalized();
    SkyShader s;
    for (auto _ : state) {
        s.init(&p, &sun);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_direction"] =
        benchmark::Counter(1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Init)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

// Prints the goal's ratio from the runs above.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) ns_[r.benchmark_name()] = r.counters.at("ns_per_direction");
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto ratio = [&](const char* what, const std::string& a, const std::string& b, const char* goal) {
            if (!ns_.count(a) || !ns_.count(b)) return;
            std::printf("%-44s %6.2fx  (goal %s)\n", what, ns_[a] / ns_[b], goal);
        };
        std::printf("\nRatios\n");
        ratio("evalSky Hosek-Wilkie / Preetham", "BM_EvalSky/2", "BM_EvalSky/0", "<= 1.5");
        ratio("evalSky artist / Preetham", "BM_EvalSky/1", "BM_EvalSky/0", "for the record");
        for (const auto& [name, ns] : ns_) std::printf("%-44s %10.1f ns per direction or call\n", name.c_str(), ns);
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
