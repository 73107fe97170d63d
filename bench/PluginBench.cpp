// The plug-in's costs: a whole block with a note sounding against the room's
// convolution alone on the same processor, a block of an idle instance, the
// convolution's partitioning choices on FFTW against the framework's own FFT
// (run by a second program, see ConvolutionBaseline.cpp), the room's
// synthesis, and the editor's tick payload.
#include <JuceHeader.h>

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ProcessorProbe.h"
#include "RoomBuild.h"
#include "Common.h"
#include "ConvolutionWorkload.h"
#include "Report.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace {

using namespace bench;

constexpr double RATES[] = { 44100.0, 48000.0 };
constexpr int BLOCKS[] = { 64, 256, 1024 };
constexpr double SIZES[] = { 0.0, 0.4, 1.0 };

std::string fmt(double x)
{
    char s[32];
    std::snprintf(s, sizeof s, "%g", x);
    return s;
}

std::string configName(const char* what, double rate, int block, double size)
{
    return std::string(what) + "/" + fmt(rate / 1000) + "k/" + std::to_string(block) + "/size:" + fmt(size);
}

void setPlain(OcaProcessor& proc, const char* id, float plain)
{
    auto* p = proc.getHostParameter(oca::paramIndex(id));
    p->setValueNotifyingHost(p->convertTo0to1(plain));
}

// A processor as a host runs it: prepared, its room installed and settled,
// a note held from the first block and played on for a while.
struct Host
{
    std::unique_ptr<OcaProcessor> proc = std::make_unique<OcaProcessor>();
    juce::AudioBuffer<float> buffer;
    juce::AudioBuffer<float> silence;
    juce::MidiBuffer midi;
    bool ready = false;

    Host(double rate, int block, double size) : buffer(2, block), silence(2, block)
    {
        setPlain(*proc, "size", static_cast<float>(size));
        proc->setRateAndBufferSizeDetails(rate, block);
        proc->prepareToPlay(rate, block);
        ready = proc->settleRoom(20000);

        juce::MidiBuffer on;
        on.addEvent(juce::MidiMessage::noteOn(1, NOTE - 12, static_cast<juce::uint8>(100)), 0);
        buffer.clear();
        proc->processBlock(buffer, on);
        for (int i = 0; i < static_cast<int>(0.6 * rate / block); ++i)
            block_();
        ready = ready && OcaProcessor::Probe (*proc).engine().view().breath.sounding && OcaProcessor::Probe (*proc).engine().view().ctl.nHeld == 1;
    }

    void block_() { proc->processBlock(buffer, midi); }

    // The room's part of a block on its own: silence in, both channels
    // through the convolution in the pieces the processor uses.
    void roomOnly()
    {
        juce::ScopedNoDenormals noDenormals;
        const int n = silence.getNumSamples();
        silence.clear();
        OcaProcessor::Probe (*proc).convolveRoom(silence, n);
    }
};

Host& host(double rate, int block, double size)
{
    static std::map<std::tuple<double, int, double>, std::unique_ptr<Host>> hosts;
    auto& h = hosts[{ rate, block, size }];
    if (!h)
        h = std::make_unique<Host>(rate, block, size);
    return *h;
}

void processBlockBench(benchmark::State& state, double rate, int block, double size)
{
    Host& h = host(rate, block, size);
    if (!h.ready) {
        state.SkipWithError("the room did not settle or the note is not sounding");
        return;
    }
    timeBlocks(state, block, [&] {
        h.block_();
        benchmark::DoNotOptimize(h.buffer.getReadPointer(0)[0]);
    });
}

// An instance with nothing to play: default settings, ten seconds of blocks
// without a note before the measured ones; with the idle paths of the room
// and the output stage, and without them (every stage run in full).
const char* const IDLE = "processBlock-idle/48k/256/size:0.4";
const char* const IDLE_FULL = "processBlock-idle-full/48k/256/size:0.4";

struct IdleHost
{
    OcaProcessor proc;
    juce::AudioBuffer<float> buffer { 2, 256 };
    juce::MidiBuffer midi;
    bool silent = false;

    explicit IdleHost(bool idlePaths)
    {
        OcaProcessor::Probe (proc).setIdlePaths (idlePaths);
        proc.setRateAndBufferSizeDetails(48000.0, 256);
        proc.prepareToPlay(48000.0, 256);
        proc.settleRoom(20000);
        for (int i = 0; i < 10 * 48000 / 256; ++i)
            proc.processBlock(buffer, midi);
        silent = !idlePaths || OcaProcessor::Probe (proc).roomSkippedBlocks() > 0;
    }
};

void idleBench(benchmark::State& state, bool idlePaths)
{
    static std::map<bool, std::unique_ptr<IdleHost>> hosts;
    auto& h = hosts[idlePaths];
    if (!h)
        h = std::make_unique<IdleHost>(idlePaths);
    if (!h->silent) {
        state.SkipWithError("the room never went idle");
        return;
    }
    timeBlocks(state, 256, [&] {
        h->proc.processBlock(h->buffer, h->midi);
        benchmark::DoNotOptimize(h->buffer.getReadPointer(0)[0]);
    });
}

// The convolution's partitioning on the plug-in's FFT: uniform (what the room
// uses) and non-uniform with each head size.
constexpr int HEADS[] = { 0, 256, 512, 1024 };
#if BREZZO_FFTW
const char* const FFT = "fftw";
#else
const char* const FFT = "juce-fft";
#endif

// The baseline program's figures, from its run within this one.
struct Baseline
{
    std::map<std::string, std::vector<double>> perSample, worst;

    double median(const std::map<std::string, std::vector<double>>& m, const std::string& name) const
    {
        const auto it = m.find(name);
        return it == m.end() ? NAN : medianOf(it->second);
    }

    // Without a program of its own the plug-in runs on the framework's FFT:
    // its own uniform figures are the baseline.
    double perSampleOf(const SummaryReporter& r, const std::string& name) const
    {
        return perSample.empty() ? r.perSample(name) : median(perSample, name);
    }
    double worstOf(const SummaryReporter& r, const std::string& name) const
    {
        return worst.empty() ? r.worst(name) : median(worst, name);
    }
};

Baseline& baseline()
{
    static Baseline b;
    return b;
}

// Runs the baseline program with this run's repetition and time flags and
// reads its JSON output.
void runBaseline([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
{
#ifdef BREZZO_BENCH_BASELINE
    const juce::File out = juce::File::createTempFile(".json");
    juce::StringArray args { BREZZO_BENCH_BASELINE, "--benchmark_out=" + out.getFullPathName(),
                             "--benchmark_out_format=json" };
    for (int i = 1; i < argc; ++i) {
        const juce::String a(argv[i]);
        if (a.startsWith("--benchmark_repetitions") || a.startsWith("--benchmark_min_time"))
            args.add(a);
    }
    juce::ChildProcess child;
    if (!child.start(args, 0) || !child.waitForProcessToFinish(30 * 60 * 1000)) {
        std::printf("baseline program did not run: %s\n", BREZZO_BENCH_BASELINE);
        return;
    }
    const auto json = juce::JSON::parse(out);
    out.deleteFile();
    if (const auto* runs = json["benchmarks"].getArray())
        for (const auto& r : *runs) {
            if (r["run_type"].toString() != "iteration")
                continue;
            const auto name = r["run_name"].toString().toStdString();
            baseline().perSample[name].push_back(static_cast<double>(r[PER_SAMPLE]));
            baseline().worst[name].push_back(static_cast<double>(r[WORST_COUNTER]));
        }
    std::printf("baseline program: %d configurations read\n", static_cast<int>(baseline().worst.size()));
#endif
}

void convolutionBench(benchmark::State& state, double rate, int block, double size)
{
    Host& h = host(rate, block, size);
    if (!h.ready) {
        state.SkipWithError("the room did not settle");
        return;
    }
    for (auto _ : state) {
        h.roomOnly();
        benchmark::DoNotOptimize(h.silence.getReadPointer(0)[0]);
    }
    countSamples(state, block);
}

std::string buildName(double size)
{
    return "buildRoom/48k/size:" + fmt(size);
}

// What a move of the size slider costs the message thread: the response's
// synthesis, for the "size" value as the parameter stores it. (Its hand-over
// to the audio thread is a move and two atomic stores.)
void buildRoomBench(benchmark::State& state, double size)
{
    const double stored = static_cast<double>(static_cast<float>(size));
    juce::AudioBuffer<float> ir;
    bool built = true;
    for (auto _ : state) {
        built = OcaRoom::build(stored, 48000.0, ir) && built;
        benchmark::DoNotOptimize(ir.getReadPointer(0));
    }
    if (!built)
        state.SkipWithError("no response was built");
    state.counters["samples"] = ir.getNumSamples();
}

const char* const TICK = "sendTick/payload";

// What sendTick sends: the tick object built from the published values, as
// the JSON text that crosses to the page.
void tickBench(benchmark::State& state)
{
    Host& h = host(48000.0, 256, 0.4);
    if (!h.ready) {
        state.SkipWithError("no sounding processor");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        const auto tick = OcaEditor::makeTick(*h.proc);
        const auto text = juce::JSON::toString(juce::var(tick.get()), true);
        bytes = text.getNumBytesAsUTF8();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void summary(SummaryReporter& r)
{
    std::printf("\nBlock summary (medians, CPU time per sample; ratio = processBlock / convolution alone)\n");
    std::printf("  %-22s %14s %14s %8s\n", "rate/block/size", "processBlock", "convolution", "ratio");
    for (double rate : RATES)
        for (int block : BLOCKS)
            for (double size : SIZES) {
                const double pb = r.perSample(configName("processBlock", rate, block, size));
                const double cv = r.perSample(configName("convolution", rate, block, size));
                std::printf("  %-22s %11.2f ns %11.2f ns %8.3f\n",
                            (fmt(rate / 1000) + "k/" + std::to_string(block) + "/" + fmt(size)).c_str(), 1e9 * pb,
                            1e9 * cv, pb / cv);
            }
    std::printf("\n  buildRoom at 48 kHz:");
    for (double size : SIZES)
        std::printf("  size %g %.1f ms", size, 1e3 * r.seconds(buildName(size)));
    std::printf("\n  sendTick payload: %.1f us per tick\n", 1e6 * r.seconds(TICK));

    std::printf("\nTargets (ratios within this run)\n");
    r.ratioLine("processBlock / convolution alone, 48k/256/size 0.4",
                r.perSample(configName("processBlock", 48000.0, 256, 0.4)),
                r.perSample(configName("convolution", 48000.0, 256, 0.4)), 1.3);
    std::printf("\nThe convolution alone at 48 kHz on %s: ns/sample average / worst block in us\n", FFT);
    std::printf("  %-14s %22s", "block/size", "JUCE FFT uniform");
    for (int head : HEADS)
        std::printf(" %22s", (std::string(head == 0 ? "uniform" : "head ") + (head == 0 ? "" : std::to_string(head))).c_str());
    std::printf("\n");
    std::map<int, bool> headHolds;
    for (int block : BLOCKS)
        for (double size : SIZES) {
            const auto base = convolutionName("juce-fft", 0, 48000.0, block, size);
            std::printf("  %-14s %12.1f / %7.1f", (std::to_string(block) + "/" + fmt(size)).c_str(),
                        1e9 * baseline().perSampleOf(r, base), baseline().worstOf(r, base));
            const double uniformWorst = r.worst(convolutionName(FFT, 0, 48000.0, block, size));
            for (int head : HEADS) {
                const auto name = convolutionName(FFT, head, 48000.0, block, size);
                std::printf(" %12.1f / %7.1f", 1e9 * r.perSample(name), r.worst(name));
                if (head != 0 && !headHolds.count(head))
                    headHolds[head] = true;
                if (head != 0 && !(r.worst(name) <= uniformWorst))
                    headHolds[head] = false;
            }
            std::printf("\n");
        }
    for (const auto& [head, holds] : headHolds)
        std::printf("  head %d: worst block %s\n", head,
                    holds ? "no worse than the uniform one's at every setting"
                          : "worse than the uniform one's at some setting (the room stays uniform)");

    const auto sounding = configName("processBlock", 48000.0, 256, 0.4);
    const auto base = convolutionName("juce-fft", 0, 48000.0, 256, 0.4);
    std::printf("\n  idle processBlock %.2f ns/sample (without the idle paths %.2f), worst block %.1f us\n",
                1e9 * r.perSample(IDLE), 1e9 * r.perSample(IDLE_FULL), r.worst(IDLE));
    std::printf("  sounding processBlock 48k/256/0.4: worst block %.1f us\n", r.worst(sounding));
    r.ratioLine("idle processBlock / sounding processBlock, 48k/256/0.4", r.perSample(IDLE), r.perSample(sounding), 0.03);
    r.ratioLine("sounding processBlock / JUCE-FFT convolution alone", r.perSample(sounding),
                baseline().perSampleOf(r, base), 1.0);
    r.ratioLine("worst sounding processBlock / worst JUCE-FFT convolution", r.worst(sounding),
                baseline().worstOf(r, base), 1.0);
    std::printf("%d target(s) missed in this run\n", r.missed);
}

} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    runBaseline(argc, argv);
    for (double rate : RATES)
        for (int block : BLOCKS)
            for (double size : SIZES) {
                benchmark::RegisterBenchmark(configName("processBlock", rate, block, size).c_str(),
                                             processBlockBench, rate, block, size);
                benchmark::RegisterBenchmark(configName("convolution", rate, block, size).c_str(),
                                             convolutionBench, rate, block, size);
            }
    for (int block : BLOCKS)
        for (double size : SIZES)
            for (int head : HEADS)
                benchmark::RegisterBenchmark(convolutionName(FFT, head, 48000.0, block, size).c_str(),
                                             convolutionBlocks, 48000.0, block, size, head);
    benchmark::RegisterBenchmark(IDLE, idleBench, true);
    benchmark::RegisterBenchmark(IDLE_FULL, idleBench, false);
    for (double size : SIZES)
        benchmark::RegisterBenchmark(buildName(size).c_str(), buildRoomBench, size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(TICK, tickBench)->Unit(benchmark::kMicrosecond);
    return runMain(argc, argv, summary);
}
