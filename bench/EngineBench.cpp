// The engine per sample on each instrument (sustained note, slurred run,
// silence, and the sustained note with "life" up) in process calls of 16 to 1024 samples, against two physical models
// of the same family from the Synthesis ToolKit in the same run.
#include "Report.h"
#include "Workloads.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace bench;

std::string engineName(int type, Scenario s, int n)
{
    return "engine/" + typeId(type) + "/" + scenarioId(s) + "/" + std::to_string(n);
}

std::string peerName(Peer p, int n)
{
    return std::string(peerId(p)) + "/sustained/" + std::to_string(n);
}

void engineBench(benchmark::State& state, int type, Scenario s, int n)
{
    // Built once per benchmark and kept: the voice plays on across repetitions
    // as it would across a host's blocks.
    static std::unique_ptr<EngineLoad> loads[oca::NUM_TYPES][4][4];
    int si = static_cast<int>(s), ni = 0;
    while (CALL_SIZES[ni] != n)
        ++ni;
    auto& load = loads[type][si][ni];
    if (!load)
        load = std::make_unique<EngineLoad>(type, s);
    if (!load->valid()) {
        state.SkipWithError("the scenario is not playing as set up");
        return;
    }
    for (auto _ : state) {
        load->render(n);
        benchmark::DoNotOptimize(load->lastSample());
    }
    countSamples(state, n);
}

void peerBench(benchmark::State& state, Peer p, int n)
{
    static std::unique_ptr<PeerLoad> loads[2][4];
    int ni = 0;
    while (CALL_SIZES[ni] != n)
        ++ni;
    auto& load = loads[static_cast<int>(p)][ni];
    if (!load)
        load = std::make_unique<PeerLoad>(p, n);
    if (!load->valid()) {
        state.SkipWithError("the peer is silent");
        return;
    }
    for (auto _ : state) {
        load->render();
        benchmark::DoNotOptimize(load->lastSample());
    }
    countSamples(state, n);
}

void summary(SummaryReporter& r)
{
    std::printf("\nEngine summary (medians, CPU time per sample)\n");
    std::printf("  %-24s %12s %12s %12s\n", "instrument, 256-sample calls", "sustained", "legato", "silence");
    for (int t = 0; t < oca::NUM_TYPES; ++t)
        std::printf("  %-24s %10.2f ns %10.2f ns %10.2f ns\n", typeId(t).c_str(),
                    1e9 * r.perSample(engineName(t, Scenario::sustained, 256)),
                    1e9 * r.perSample(engineName(t, Scenario::legato, 256)),
                    1e9 * r.perSample(engineName(t, Scenario::silence, 256)));
    const double rec = r.perSample(peerName(Peer::recorder, 256));
    const double flute = r.perSample(peerName(Peer::flute, 256));
    std::printf("  %-24s %10.2f ns\n  %-24s %10.2f ns\n", "stk-recorder", 1e9 * rec, "stk-flute", 1e9 * flute);

    std::printf("\nTargets (ratios within this run)\n");
    for (int t = 0; t < oca::NUM_TYPES; ++t)
        r.ratioLine(typeId(t) + " sustained / stk-recorder, 256",
                    r.perSample(engineName(t, Scenario::sustained, 256)), rec, 0.9);
    for (int t = 0; t < oca::NUM_TYPES; ++t)
        r.ratioLine(typeId(t) + " silence / sustained, 256",
                    r.perSample(engineName(t, Scenario::silence, 256)),
                    r.perSample(engineName(t, Scenario::sustained, 256)), 0.999);
    std::printf("  (for reference: stk-flute / stk-recorder, 256 = %.3f)\n", flute / rec);
    // A few percent apart, two timed figures swap places with the machine's
    // load; the target is held on instruction counts (bench/count-instructions).
    for (int t = 0; t < oca::NUM_TYPES; ++t)
        std::printf("  (for reference, timed: %s life 1 / life 0, sustained, 256 = %.3f)\n", typeId(t).c_str(),
                    r.perSample(engineName(t, Scenario::alive, 256)) / r.perSample(engineName(t, Scenario::sustained, 256)));
    std::printf("%d target(s) missed in this run\n", r.missed);
}

} // namespace

int main(int argc, char** argv)
{
    flushDenormals();
    for (int t = 0; t < oca::NUM_TYPES; ++t)
        for (Scenario s : { Scenario::sustained, Scenario::legato, Scenario::silence, Scenario::alive })
            for (int n : CALL_SIZES)
                benchmark::RegisterBenchmark(engineName(t, s, n).c_str(), engineBench, t, s, n);
    for (Peer p : { Peer::recorder, Peer::flute })
        for (int n : CALL_SIZES)
            benchmark::RegisterBenchmark(peerName(p, n).c_str(), peerBench, p, n);
    return runMain(argc, argv, summary);
}
