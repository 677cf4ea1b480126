// The sky map's lookup against the core's own evaluation, in the same run:
// SkyTex::EvalColor through a host context (view direction) over the same
// 65 536 directions as SkyShader::evalSky called directly. The difference is
// what the map adds per lookup: the context's virtual calls and one atomic
// load of its flag and shader; the goal is at most 1.1x. The same again on
// two threads at once, each with its own context, shows that lookups share
// nothing that serialises them. Ratios are printed in CPU time (steady on a
// shared machine) and in real time (what a lock would show).
//
// Run: cmake -S . -B build-sun -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBAL_BENCH=ON &&
//      cmake --build build-sun --target skytex_bench && ./build-sun/bin/skytex_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "SkyTex/SkyTex.h"
#include "host/Max.h"

namespace {

using namespace Nimbal;

const std::vector<Dir>& directions() {
    static const std::vector<Dir> dirs = [] {
        std::vector<Dir> v;
        std::mt19937 rng(7);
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

class ViewContext : public ShadeContext {
public:
    Point3 view{0.f, 0.f, 1.f};
    Point3 V() override { return view; }
};

SkyTex& sharedMap() {
    static SkyTex* map = [] {
        auto* m = new SkyTex();
        Interval valid = FOREVER;
        m->Update(0, valid);
        return m;
    }();
    return *map;
}

void BM_ShaderDirect(benchmark::State& state) {
    SkyParams p = sharedMap().skyParams();
    SkyShader s;
    s.init(&p, nullptr);
    const std::vector<Dir>& dirs = directions();
    for (auto _ : state) {
        for (const Dir& d : dirs) {
            Rgb c = s.evalSky(d);
            benchmark::DoNotOptimize(c);
        }
    }
    state.counters["ns_per_direction"] = benchmark::Counter(double(dirs.size()) * double(state.iterations()),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MapLookup(benchmark::State& state) {
    SkyTex& map = sharedMap();
    ViewContext sc;
    const std::vector<Dir>& dirs = directions();
    for (auto _ : state) {
        for (const Dir& d : dirs) {
            sc.view = Point3(d.x, d.y, d.z);
            AColor c = map.EvalColor(sc);
            benchmark::DoNotOptimize(c);
        }
    }
    state.counters["ns_per_direction"] = benchmark::Counter(double(dirs.size()) * double(state.iterations()),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ShaderDirect)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_MapLookup)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(2)->UseRealTime();

// Prints map / direct per thread count after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const bool map = r.benchmark_name().find("MapLookup") != std::string::npos;
            (map ? map_ : direct_)[r.threads] = r.GetAdjustedRealTime();
            (map ? mapCpu_ : directCpu_)[r.threads] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [threads, direct] : direct_)
            if (map_.count(threads))
                std::printf(
                    "map lookup / direct evalSky, %d thread(s): %.2fx in CPU time, %.2fx in real time "
                    "(goal <= 1.1x)\n",
                    threads, mapCpu_[threads] / directCpu_[threads], map_[threads] / direct);
    }

private:
    std::map<int, double> map_, direct_, mapCpu_, directCpu_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
