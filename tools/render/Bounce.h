// The offline host: prepares the processor as a DAW does before playback and
// renders a score through it block by block into a WAV writer.
#pragma once

#include <JuceHeader.h>

#include "PluginProcessor.h"
#include "Score.h"

#include <atomic>
#include <functional>

struct BounceSettings
{
    double rate = 48000.0;
    int block = 512;
    bool mono = false;
    double tail = 3.5;
};

struct BounceResult
{
    juce::int64 samples = 0;  // per channel, as written
    int channels = 0;
    float peak = 0.0f;
    double sumSquares = 0.0;  // over every written sample of every channel
    int latency = 0;          // dropped from the start, as a DAW compensates it
    double wallSeconds = 0.0;
};

// Sets the bus layout and prepares the processor, waits for its room.
bool prepareForBounce (OcaProcessor& proc, const BounceSettings& settings, juce::String& error);

// Renders `score` plus the tail. `progress` gets the fraction done now and
// then; a set `cancel` stops the render (returns false).
bool bounce (OcaProcessor& proc, const Score& score, const BounceSettings& settings, juce::AudioFormatWriter& writer,
             BounceResult& result, juce::String& error, const std::function<void (double)>& progress,
             const std::atomic<bool>& cancel);
