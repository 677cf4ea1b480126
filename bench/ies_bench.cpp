// Photometric parsing of the largest shared file (ASA_15M_R2.ies, 16 KB,
// 37 x 73 candela values, CRLF, keyword header) against two references in
// the same run:
// - lines: the same bytes cut into lines by FileReader, nothing else (the
//   least any reader built on FileReader must do);
// - strtod: the C library's strtod over the same numbers, pre-cut into one
//   buffer (the conversion alone, with no lines, checks or storage).
// Reported: MB/s and files/s, and parse / reference time ratios. All from
// memory so the disk stays out; one pair also from the file, as the light
// reads it.
//
// Also the distribution's value() per direction against computing just the
// two angles of the direction (acos and atan2), which value() must do anyway.
//
// Run: cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIMBAL_BENCH=ON
//      cmake --build build-bench -j1 --target ies_bench && ./build-bench/bin/ies_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core-interface/FileReader.h"
#include "core-interface/Ies.h"

namespace {

const std::string kPath = std::string(NIMBAL_SHARED_DATA) + "/ies/ASA_15M_R2.ies";

const std::string& fileBytes() {
    static const std::string bytes = [] {
        std::ifstream in(kPath, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }();
    return bytes;
}

// The numbers after the TILT line, one blank between each.
const std::string& numberText() {
    static const std::string text = [] {
        const std::string& b = fileBytes();
        const size_t tilt = b.find("TILT=");
        std::string out = tilt == std::string::npos ? std::string() : b.substr(b.find('\n', tilt) + 1);
        for (char& c : out)
            if (c == '\r' || c == '\n' || c == ',') c = ' ';
        return out;
    }();
    return text;
}

bool haveFile(benchmark::State& state) {
    if (!fileBytes().empty()) return true;
    state.SkipWithError(("cannot read " + kPath).c_str());
    return false;
}

void count(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
    state.counters["files/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Parse(benchmark::State& state) {
    if (!haveFile(state)) return;
    const std::string& b = fileBytes();
    for (auto _ : state) {
        Nimbal::FileReader reader;
        reader.openMemory(b.data(), b.size());
        Nimbal::IesLight light = Nimbal::IesParser::parseIesLight(reader);
        benchmark::DoNotOptimize(light.candelaMax);
    }
    count(state);
}

void BM_Lines(benchmark::State& state) {
    if (!haveFile(state)) return;
    const std::string& b = fileBytes();
    Nimbal::String line;
    for (auto _ : state) {
        Nimbal::FileReader reader;
        reader.openMemory(b.data(), b.size());
        int64_t characters = 0;
        while (reader.nextLine(line)) characters += line.length();
        benchmark::DoNotOptimize(characters);
    }
    count(state);
}

void BM_Strtod(benchmark::State& state) {
    if (!haveFile(state)) return;
    const std::string& text = numberText();
    for (auto _ : state) {
        const char* p = text.c_str();
        double sum = 0.0;
        for (;;) {
            char* end = nullptr;
            const double v = std::strtod(p, &end);
            if (end == p) break;
            sum += v;
            p = end;
        }
        benchmark::DoNotOptimize(sum);
    }
    count(state);
}

void BM_ParseFile(benchmark::State& state) {
    if (!haveFile(state)) return;
    const Nimbal::String path = Nimbal::String::fromUtf8(kPath);
    for (auto _ : state) {
        Nimbal::FileReader reader(path);
        Nimbal::IesLight light = Nimbal::IesParser::parseIesLight(reader);
        benchmark::DoNotOptimize(light.candelaMax);
    }
    count(state);
}

void BM_LinesFile(benchmark::State& state) {
    if (!haveFile(state)) return;
    const Nimbal::String path = Nimbal::String::fromUtf8(kPath);
    Nimbal::String line;
    for (auto _ : state) {
        Nimbal::FileReader reader(path);
        int64_t characters = 0;
        while (reader.nextLine(line)) characters += line.length();
        benchmark::DoNotOptimize(characters);
    }
    count(state);
}

// Directions spread over the sphere, fixed.
const std::vector<Nimbal::Dir>& directions() {
    static const std::vector<Nimbal::Dir> dirs = [] {
        std::vector<Nimbal::Dir> out;
        uint32_t s = 12345;
        auto next = [&s] {
            s ^= s << 13, s ^= s >> 17, s ^= s << 5;
            return float(s >> 8) / float(1 << 24) * 2.0f - 1.0f;
        };
        for (int i = 0; i < 4096; ++i) out.emplace_back(next(), next(), next());
        return out;
    }();
    return dirs;
}

void BM_Value(benchmark::State& state) {
    if (!haveFile(state)) return;
    Nimbal::FileReader reader;
    reader.openMemory(fileBytes().data(), fileBytes().size());
    const Nimbal::IesLight light = Nimbal::IesParser::parseIesLight(reader);
    const auto& dirs = directions();
    for (auto _ : state) {
        float sum = 0.0f;
        for (const Nimbal::Dir& d : dirs) sum += light.distribution->value(d);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(dirs.size()));
}

void BM_AnglesOnly(benchmark::State& state) {
    const auto& dirs = directions();
    for (auto _ : state) {
        double sum = 0.0;
        for (const Nimbal::Dir& d : dirs) {
            const double x = d.x, y = d.y, z = d.z, length = std::sqrt(x * x + y * y + z * z);
            sum += std::acos(-z / length) + std::atan2(y, x);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(directions().size()));
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

#define NIMBAL_IES_BENCH(fn)                \
    BENCHMARK(fn)                           \
        ->Unit(benchmark::kMicrosecond)     \
        ->Repetitions(5)                    \
        ->ComputeStatistics("min", minimum) \
        ->ReportAggregatesOnly(true)
NIMBAL_IES_BENCH(BM_Lines);
NIMBAL_IES_BENCH(BM_Strtod);
NIMBAL_IES_BENCH(BM_Parse);
NIMBAL_IES_BENCH(BM_LinesFile);
NIMBAL_IES_BENCH(BM_ParseFile);
NIMBAL_IES_BENCH(BM_AnglesOnly);
NIMBAL_IES_BENCH(BM_Value);

// Keeps the fastest repetition of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
                fastest[run.run_name.function_name] = run.GetAdjustedRealTime();
                fastestCpu[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> fastest, fastestCpu;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Processor time as well as wall time: on a shared machine other work
    // stretches the wall clock of one benchmark and not of its reference.
    const auto& t = reporter.fastest;
    const auto& c = reporter.fastestCpu;
    auto ratio = [&](const char* a, const char* b) {
        if (t.count(a) && t.count(b))
            std::printf("%-14s / %-14s %.2f wall, %.2f cpu\n", a, b, t.at(a) / t.at(b), c.at(a) / c.at(b));
    };
    if (t.count("BM_Parse")) {
        const double wall = t.at("BM_Parse") * 1e-6, cpu = c.at("BM_Parse") * 1e-6;  // microseconds
        const double mb = double(fileBytes().size()) / 1e6;
        std::printf("parse from memory: %.1f MB/s, %.0f files/s wall; %.1f MB/s, %.0f files/s cpu\n", mb / wall,
                    1.0 / wall, mb / cpu, 1.0 / cpu);
    }
    ratio("BM_Parse", "BM_Lines");
    ratio("BM_Parse", "BM_Strtod");
    ratio("BM_ParseFile", "BM_LinesFile");
    ratio("BM_Value", "BM_AnglesOnly");
    benchmark::Shutdown();
    return 0;
}
