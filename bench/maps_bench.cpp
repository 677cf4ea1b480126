// The mix map's preview over two bitmap maps against the previews of the
// two bitmap maps on their own, in the same run: the mix evaluates both
// bitmaps per pixel and blends them, so two bare previews are the work it
// cannot avoid. Goal: mix / two bitmaps at most 1.2. The fractal map's
// preview of each type is measured for the record (default parameters,
// 100 iterations).
//
// Run: make bench && ./build-bench/bin/maps_bench
// Each benchmark is repeated; the ratio uses the fastest repetition.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "FractalTex/FractalTex.h"
#include "MixTex/MixTex.h"
#include "host/Max.h"
#include "shading/MapPreview.h"

namespace {

// A bitmap map over a generated 512 x 512 picture; `phase` varies it.
BitmapTex* makeBitmapMap(float phase) {
    auto* map = new BitmapTex();
    BitmapInfo bi;
    bi.SetWidth(512);
    bi.SetHeight(512);
    bi.SetType(BMM_TRUE_32);
    bi.SetFlags(MAP_HAS_ALPHA);
    Bitmap* bm = TheManager->Create(&bi);
    std::vector<BMM_Color_64> row(512);
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            const float r = 0.5f + 0.5f * std::sin(float(x) * 0.05f + phase);
            const float g = 0.5f + 0.5f * std::cos(float(y) * 0.03f + phase);
            row[x] = BMM_Color_64{WORD(r * 65535.0f), WORD(g * 65535.0f), WORD(((x ^ y) & 255) * 257), 65535};
        }
        bm->PutPixels(0, y, 512, row.data());
    }
    map->SetBitmap(bm);
    return map;
}

struct Maps {
    RefHolder a{makeBitmapMap(0.0f)}, b{makeBitmapMap(1.0f)};
    RefHolder mix{new Nimbal::MixTex()};
    Maps() {
        IParamBlock2* pb = static_cast<Nimbal::MixTex*>(mix.Get())->pblock;
        pb->SetValue(Nimbal::MixTex::PB_TEXMAP_TOP, 0, a.Get());
        pb->SetValue(Nimbal::MixTex::PB_TEXMAP_BOTTOM, 0, b.Get());
        pb->SetValue(Nimbal::MixTex::PB_OPERATION, 0, int(Nimbal::MixTex::OP_OVERLAY));
        pb->SetValue(Nimbal::MixTex::PB_AMOUNT, 0, 0.7f);
    }
};

Maps& maps() {
    static Maps m;
    return m;
}

void preview(Texmap& map, TexHandleMaker& thmaker) {
    Interval valid = FOREVER;
    BITMAPINFO* dib = map.GetVPDisplayDIB(0, thmaker, valid, FALSE, 0, 0);
    benchmark::DoNotOptimize(dib);
    FreeDIB(dib);
}

void BM_MixOfTwoBitmaps(benchmark::State& state) {
    StdTexHandleMaker thmaker(64);
    auto& mix = *static_cast<Texmap*>(maps().mix.Get());
    for (auto _ : state) preview(mix, thmaker);
}

// The bitmap map's own image is a Size() square; the shared procedure
// gives it the mix's 1024 x 1024 grid.
void BM_TwoBitmapPreviews(benchmark::State& state) {
    StdTexHandleMaker thmaker(64);
    auto& a = *static_cast<Texmap*>(maps().a.Get());
    auto& b = *static_cast<Texmap*>(maps().b.Get());
    for (auto _ : state) {
        Interval valid = FOREVER;
        FreeDIB(NIMBAL_MAP_PREVIEW(a, 0, thmaker, valid, 0, 0, u"BenchTemp"));
        FreeDIB(NIMBAL_MAP_PREVIEW(b, 0, thmaker, valid, 0, 0, u"BenchTemp"));
    }
}

void BM_FractalPreview(benchmark::State& state) {
    static RefHolder holder(new Nimbal::FractalTex());
    auto* map = static_cast<Nimbal::FractalTex*>(holder.Get());
    map->pblock->SetValue(Nimbal::FractalTex::PB_TYPE, 0, int(state.range(0)));
    StdTexHandleMaker thmaker(64);
    for (auto _ : state) preview(*map, thmaker);
    static const char* names[] = {"Mandelbrot", "2D Mandelbox", "Julia"};
    state.SetLabel(names[state.range(0)]);
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_TwoBitmapPreviews)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", minimum);
BENCHMARK(BM_MixOfTwoBitmaps)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", minimum);
BENCHMARK(BM_FractalPreview)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ComputeStatistics("min", minimum);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")
                fastest[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> fastest;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& t = reporter.fastest;
    if (t.count("BM_MixOfTwoBitmaps") && t.count("BM_TwoBitmapPreviews"))
        std::printf("mix of two bitmaps / two bitmap previews: %.3f (goal <= 1.2)\n",
                    t.at("BM_MixOfTwoBitmaps") / t.at("BM_TwoBitmapPreviews"));
    benchmark::Shutdown();
    return 0;
}
