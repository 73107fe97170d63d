// The room's convolution alone, as the processor runs it: the room's
// two-channel response for a size, the framework's convolution prepared for
// the block (uniform partitions, or non-uniform with a head), a sounding
// signal in. Measures the average block (CPU time) and the worst block (the
// longest of all blocks timed in one repetition, in CPU time). Shared by the plug-in's
// benchmarks (FFTW) and the baseline program (the framework's own FFT).
#pragma once

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include "Report.h"
#include "RoomBuild.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>

#include <time.h>
#include <string>

namespace bench {

inline std::string convolutionName(const std::string& fft, int head, double rate, int block, double size)
{
    char s[128];
    std::snprintf(s, sizeof s, "convolution/%s/%s/%gk/%d/size:%g", fft.c_str(),
                  head == 0 ? "uniform" : ("head" + std::to_string(head)).c_str(), rate / 1000, block, size);
    return s;
}

struct RoomConvolution
{
    std::unique_ptr<juce::dsp::Convolution> conv;
    juce::AudioBuffer<float> buffer;
    double phase = 0.0;
    bool ready = false;

    RoomConvolution(double rate, int block, double size, int head) : buffer(2, block)
    {
        conv = head == 0 ? std::make_unique<juce::dsp::Convolution>()
                         : std::make_unique<juce::dsp::Convolution>(juce::dsp::Convolution::NonUniform { head });
        juce::AudioBuffer<float> ir;
        if (!OcaRoom::build(size, rate, ir))
            return;
        const int length = ir.getNumSamples();
        conv->loadImpulseResponse(std::move(ir), rate, juce::dsp::Convolution::Stereo::yes,
                                  juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        // prepare installs the response at once, with no crossfade.
        conv->prepare({ rate, static_cast<juce::uint32>(block), 2 });
        ready = conv->getCurrentIRSize() == length;
        // Past the response's length, so every partition holds sound.
        juce::ScopedNoDenormals noDenormals;
        for (int i = 0; i < length / block + 2; ++i)
            this->block();
    }

    void block()
    {
        // A quiet sine: sound, so nothing can be skipped, and no denormals.
        const int n = buffer.getNumSamples();
        for (int i = 0; i < n; ++i) {
            const float x = static_cast<float>(0.3 * std::sin(phase));
            phase += 0.0577;
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, x);
        }
        juce::dsp::AudioBlock<float> b(buffer);
        conv->process(juce::dsp::ProcessContextReplacing<float>(b));
    }
};

// The calling thread's CPU time in microseconds: on a shared machine a block
// that was preempted is not a slow block.
inline double threadMicros()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e6 * static_cast<double>(t.tv_sec) + 1e-3 * static_cast<double>(t.tv_nsec);
}

// Times `run` once per iteration; reports per-sample time and the worst block.
template <typename Run>
void timeBlocks(benchmark::State& state, int block, Run&& run)
{
    double worst = 0.0;
    for (auto _ : state) {
        const double t0 = threadMicros();
        run();
        worst = std::max(worst, threadMicros() - t0);
    }
    countSamples(state, block);
    state.counters[WORST_COUNTER] = worst;
}

// One per configuration for the whole run: built and filled once.
inline RoomConvolution& roomConvolution(double rate, int block, double size, int head)
{
    static std::map<std::tuple<double, int, double, int>, std::unique_ptr<RoomConvolution>> rooms;
    auto& r = rooms[{ rate, block, size, head }];
    if (!r)
        r = std::make_unique<RoomConvolution>(rate, block, size, head);
    return *r;
}

inline void convolutionBlocks(benchmark::State& state, double rate, int block, double size, int head)
{
    juce::ScopedNoDenormals noDenormals;
    RoomConvolution& room = roomConvolution(rate, block, size, head);
    if (!room.ready) {
        state.SkipWithError("the response was not installed");
        return;
    }
    timeBlocks(state, block, [&] {
        room.block();
        benchmark::DoNotOptimize(room.buffer.getReadPointer(0)[0]);
    });
}

} // namespace bench
