// The plug-in's costs: a whole block with a note sounding against the room's
// convolution alone on the same processor, the room's synthesis, and the
// editor's tick payload.
#include <JuceHeader.h>

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "Room.h"
#include "Common.h"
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
        ready = ready && proc->getEngine().sounding && proc->getEngine().nHeld == 1;
    }

    void block_() { proc->processBlock(buffer, midi); }

    // The room's part of a block on its own: silence in, both channels
    // through the convolution in the pieces the processor uses.
    void roomOnly()
    {
        juce::ScopedNoDenormals noDenormals;
        const int n = silence.getNumSamples();
        silence.clear();
        proc->convolveRoom(silence, n);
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
    for (auto _ : state) {
        h.block_();
        benchmark::DoNotOptimize(h.buffer.getReadPointer(0)[0]);
    }
    countSamples(state, block);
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
    std::printf("%d target(s) missed in this run\n", r.missed);
}

} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    for (double rate : RATES)
        for (int block : BLOCKS)
            for (double size : SIZES) {
                benchmark::RegisterBenchmark(configName("processBlock", rate, block, size).c_str(),
                                             processBlockBench, rate, block, size);
                benchmark::RegisterBenchmark(configName("convolution", rate, block, size).c_str(),
                                             convolutionBench, rate, block, size);
            }
    for (double size : SIZES)
        benchmark::RegisterBenchmark(buildName(size).c_str(), buildRoomBench, size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(TICK, tickBench)->Unit(benchmark::kMicrosecond);
    return runMain(argc, argv, summary);
}
