// How the benchmarks report against their references: a console reporter that
// keeps, for each benchmark ("BM_Count/100000", "BM_Lines"), its fastest
// repetition where it repeats (the "min" aggregate) or else its one run: wall
// and processor time per iteration and its counters. The ratios are printed
// from those after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

struct Result {
    double wall = 0.0;
    double cpu = 0.0;
    std::map<std::string, double> counters;
    bool fastestOfRepetitions = false;
};

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (!fastest && run.run_type != Run::RT_Iteration) continue;
            Result& r = results_[nameOf(run)];
            if (r.fastestOfRepetitions && !fastest) continue;
            r.wall = run.GetAdjustedRealTime();
            r.cpu = run.GetAdjustedCPUTime();
            r.counters.clear();
            for (const auto& [name, counter] : run.counters) r.counters[name] = counter.value;
            r.fastestOfRepetitions = fastest;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    bool has(const std::string& name) const { return results_.count(name) != 0; }
    bool has(const std::string& a, const std::string& b) const { return has(a) && has(b); }
    const Result& at(const std::string& name) const { return results_.at(name); }
    double wall(const std::string& name) const { return at(name).wall; }
    double cpu(const std::string& name) const { return at(name).cpu; }
    double counter(const std::string& name, const std::string& counterName) const {
        return at(name).counters.at(counterName);
    }
    const std::map<std::string, Result>& results() const { return results_; }

private:
    static std::string nameOf(const Run& run) {
        const std::string& args = run.run_name.args;
        return run.run_name.function_name + (args.empty() ? "" : "/" + args);
    }

    std::map<std::string, Result> results_;
};

// One line: what, the ratio and the goal it is held to, the label padded to `width`.
inline void printRatio(int width, const char* what, double ratio, const char* goal) {
    std::printf("%-*s %6.2fx  (goal %s)\n", width, what, ratio, goal);
}

}  // namespace benchratio
