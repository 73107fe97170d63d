#include "RoomLoaderMark.h"

void RoomLoaderMark::prepare (double sampleRate)
{
    rate = sampleRate;
    convolution.prepare ({ sampleRate, 1, 1 });
    expected = convolution.getCurrentIRSize();
    waiting = false;
}

juce::AudioBuffer<float> RoomLoaderMark::make()
{
    // Four samples: the buffer rounds its storage to four when resized, so
    // either length later fits without a new allocation.
    juce::AudioBuffer<float> mark (1, 4);
    mark.clear();
    mark.setSample (0, 0, 1.0f);
    return mark;
}

void RoomLoaderMark::queue (juce::AudioBuffer<float>&& mark) noexcept
{
    expected = expected == 1 ? 2 : 1;
    // Shrinking keeps the storage: nothing is allocated here.
    mark.setSize (1, expected, false, false, true);
    convolution.loadImpulseResponse (std::move (mark), rate, juce::dsp::Convolution::Stereo::no,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    waiting = true;
}

bool RoomLoaderMark::arrived() noexcept
{
    if (! waiting)
        return true;
    // The convolution installs what its loader finished when it runs.
    sample = 0.0f;
    float* channels[] = { &sample };
    juce::dsp::AudioBlock<float> block (channels, 1, 1);
    convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
    if (convolution.getCurrentIRSize() != expected)
        return false;
    // Ends its crossfade, so the next mark installs as soon as it is built.
    convolution.reset();
    waiting = false;
    return true;
}
