// Tells when the convolution's loader thread has finished a response. The
// framework shows no sign of it but the installed response's length, which
// two responses may share; so a one-sample convolution shares the loader
// thread, and a mark queued for it right after the room's response can only
// arrive once that response is built (the loader runs its queue in order).
// The mark's length alternates between 1 and 2 so that each arrival shows.
#pragma once

#include <JuceHeader.h>

class RoomLoaderMark
{
public:
    explicit RoomLoaderMark (juce::dsp::ConvolutionMessageQueue& loader) : convolution (juce::dsp::Convolution::Latency { 0 }, loader) {}

    // Allocates: call outside rendering. Whatever was queued is installed.
    void prepare (double sampleRate);

    // A mark to queue later, made off the audio thread.
    static juce::AudioBuffer<float> make();

    // Audio thread, right after the room's response was queued.
    void queue (juce::AudioBuffer<float>&& mark) noexcept;

    // Audio thread: true once the mark queued last has arrived.
    bool arrived() noexcept;

private:
    juce::dsp::Convolution convolution;
    double rate = 48000.0;
    int expected = 1; // the framework starts from a one-sample response
    bool waiting = false;
    float sample = 0.0f;
};
