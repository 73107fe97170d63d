// Small helpers shared by the processor tests: a prepared processor, MIDI
// buffers from raw bytes, parameter writes as a host makes them, and a
// stand-alone engine fed exactly as the processor feeds its own.
#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "ProcessorProbe.h"
#include "SavedState.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <vector>

namespace fixture
{
struct MidiEvent
{
    int sample;
    std::vector<juce::uint8> bytes;
};

inline juce::MidiBuffer midiOf (std::initializer_list<MidiEvent> events)
{
    juce::MidiBuffer midi;
    for (const auto& e : events)
        midi.addEvent (e.bytes.data(), (int) e.bytes.size(), e.sample);
    return midi;
}

inline std::unique_ptr<OcaProcessor> prepared (double rate = 48000.0, int block = 256)
{
    auto proc = std::make_unique<OcaProcessor>();
    proc->setRateAndBufferSizeDetails (rate, block);
    proc->prepareToPlay (rate, block);
    return proc;
}

// Sets a parameter's plain value the way a host or the editor does.
inline void setParam (OcaProcessor& proc, const char* id, float plain)
{
    auto* p = proc.getHostParameter (oca::paramIndex (id));
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

// One block of n samples on `channels` channels; returns the output.
inline juce::AudioBuffer<float> run (OcaProcessor& proc, int n, juce::MidiBuffer midi = {}, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, n);
    buffer.clear();
    proc.processBlock (buffer, midi);
    return buffer;
}

// The last `count` dry samples from the waveform ring, oldest first, read the
// way the editor reads them.
inline std::vector<float> lastDry (const OcaProcessor& proc, int count)
{
    std::array<float, oca::WAVE_SIZE> ring;
    proc.readWaveform (ring);
    return std::vector<float> (ring.end() - count, ring.end());
}

// An engine initialised and given the parameter defaults as the processor's
// first block gives them (float plain values widened to double).
inline oca::Engine referenceEngine (double rate)
{
    oca::Engine e;
    e.init (rate, 256);
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
        e.setParam (i, (double) (float) oca::PARAMS[i].def);
    return e;
}

// Between blocks: waits, at most 10 s, until the loader has finished the room
// response handed over, so that the next block installs it (the installed
// generation then follows). A timeout fails the test.
inline void awaitRoomLoader (OcaProcessor& proc)
{
    EXPECT_TRUE (OcaProcessor::Probe (proc).awaitRoomLoader (10000)) << "the room's loader did not finish within 10 s";
}

inline float peakOf (const juce::AudioBuffer<float>& b)
{
    float m = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        m = std::max (m, b.getMagnitude (ch, 0, b.getNumSamples()));
    return m;
}
} // namespace fixture
