// The benchmarks' console output plus a closing summary: medians over the
// repetitions and the ratios that the speed targets are stated in. Ratios are
// taken within one run only, so a busy machine slows both sides alike.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace bench {

// Counter name of the time per sample (CPU seconds per rendered sample).
inline const char* const PER_SAMPLE = "per_sample";
// Counter name of the longest block of a repetition (CPU microseconds).
inline const char* const WORST_COUNTER = "worst_us";

inline double medianOf(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

inline void countSamples(benchmark::State& state, int samplesPerIteration)
{
    state.counters[PER_SAMPLE] = benchmark::Counter(
        samplesPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    using Summary = std::function<void(SummaryReporter&)>;

    // Colour only on a terminal: a custom reporter does not see --benchmark_color.
    explicit SummaryReporter(Summary s)
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular), summary(std::move(s))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            const std::string key = r.run_name.function_name;
            const double cpu = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            const auto c = r.counters.find(PER_SAMPLE);
            const double perSample = c == r.counters.end() ? NAN : c->second.value;
            const auto w = r.counters.find(WORST_COUNTER);
            if (w != r.counters.end() && r.run_type != Run::RT_Aggregate)
                worstOf[key].push_back(w->second.value);
            else if (w != r.counters.end() && r.aggregate_name == "median")
                worstMedian[key] = w->second.value;
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median")
                    medians[key] = { cpu, perSample };
            } else {
                runsOf[key].push_back({ cpu, perSample });
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (summary)
            summary(*this);
        std::fflush(stdout);
    }

    // Median CPU seconds per iteration of a benchmark, NaN if it did not run.
    double seconds(const std::string& name) const { return pick(name, false); }
    // Median CPU seconds per sample, NaN if it did not run.
    double perSample(const std::string& name) const { return pick(name, true); }
    // Median over the repetitions of the longest block, in microseconds.
    double worst(const std::string& name) const
    {
        const auto m = worstMedian.find(name);
        if (m != worstMedian.end())
            return m->second;
        const auto it = worstOf.find(name);
        return it == worstOf.end() ? NAN : medianOf(it->second);
    }

    // One line of the summary: a ratio and its target (a ratio at or below
    // `limit` meets it). Figures only; nothing here fails the run.
    void ratioLine(const std::string& what, double num, double den, double limit)
    {
        const double r = num / den;
        const char* verdict = !std::isfinite(r) ? "not measured" : (r <= limit ? "ok" : "MISSED");
        std::printf("  %-58s %8.3f   target <= %.2f   %s\n", what.c_str(), r, limit, verdict);
        if (std::isfinite(r) && r > limit)
            ++missed;
    }

    int missed = 0;

private:
    struct Figures
    {
        double cpu;
        double perSample;
    };

    double pick(const std::string& name, bool perSample) const
    {
        const auto m = medians.find(name);
        if (m != medians.end())
            return perSample ? m->second.perSample : m->second.cpu;
        // Without repetitions there is no aggregate: the median of the runs seen.
        const auto it = runsOf.find(name);
        if (it == runsOf.end() || it->second.empty())
            return NAN;
        std::vector<double> v;
        for (const Figures& f : it->second)
            v.push_back(perSample ? f.perSample : f.cpu);
        return medianOf(v);
    }

    Summary summary;
    std::map<std::string, Figures> medians;
    std::map<std::string, std::vector<Figures>> runsOf;
    std::map<std::string, std::vector<double>> worstOf;
    std::map<std::string, double> worstMedian;
};

// Runs the registered benchmarks with this project's defaults in front of the
// command line (so any flag given there wins): many short repetitions in
// random interleaved order, so a busy spell of a shared machine lands on all
// benchmarks alike, medians shown, then the summary.
inline int runMain(int argc, char** argv, SummaryReporter::Summary summary)
{
    std::vector<char*> args;
    args.push_back(argv[0]);
    static char reps[] = "--benchmark_repetitions=15";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_display_aggregates_only=true";
    static char minTime[] = "--benchmark_min_time=0.05";
    args.push_back(reps);
    args.push_back(interleave);
    args.push_back(aggregates);
    args.push_back(minTime);
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);

    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 1;
    SummaryReporter reporter(std::move(summary));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
