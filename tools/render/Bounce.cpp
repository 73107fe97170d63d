/*
 * Renders a MIDI score through the plug-in processor offline, block by block, into an audio
 * writer. prepareForBounce has to succeed first, with the same settings, because bounce relies on
 * the layout, rate and block size it sets up. bounce then feeds events, trims the latency,
 * measures level and calls the processor's timer callback by hand, paced by rendered audio and not
 * by the clock. Both return false with a message in error when they fail.
 */
#include "Bounce.h"

#include <algorithm>
#include <cmath>

bool prepareForBounce (OcaProcessor& proc, const BounceSettings& s, juce::String& error)
{
    // Works on a copy, so just the first output bus changes and the other buses are passed back as
    // they were.
    auto layout = proc.getBusesLayout();
    layout.outputBuses.getReference (0) = s.mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (! proc.setBusesLayout (layout))
    {
        error = "the processor refused the output layout";
        return false;
    }

    proc.setNonRealtime (true);
    proc.setRateAndBufferSizeDetails (s.rate, s.block);
    proc.prepareToPlay (s.rate, s.block);

    // The first note should already sound in its room.
    if (! proc.settleRoom (20000))
    {
        error = "the room's impulse response did not load";
        return false;
    }

    // The plug-in runs a moment before the transport starts, as in a DAW:
    // parameters reach the engine and the room gains finish their 50 ms ramp.
    juce::AudioBuffer<float> scratch (layout.getMainOutputChannels(), s.block);
    // Rounded up to whole blocks: at 48000 Hz and 512 samples, 5.625 becomes 6 blocks, or 64 ms,
    // which covers the ramp.
    const int warmUp = (int) std::ceil (0.06 * s.rate / s.block);
    for (int i = 0; i < warmUp; ++i)
    {
        juce::MidiBuffer none;
        scratch.clear();
        proc.processBlock (scratch, none);
    }
    proc.timerCallback();
    return true;
}

bool bounce (OcaProcessor& proc, const Score& score, const BounceSettings& s, juce::AudioFormatWriter& writer,
             BounceResult& r, juce::String& error, const std::function<void (double)>& progress,
             const std::atomic<bool>& cancel)
{
    const auto startTicks = juce::Time::getHighResolutionTicks();
    const int channels = proc.getTotalNumOutputChannels();
    const int n = s.block;
    const int look = proc.getLatencySamples();
    // The small subtraction stops rounding error from adding a sample: 0.1 + 0.2 seconds at 48000
    // Hz comes out just above 14400, and ceil alone would give 14401.
    const auto total = (juce::int64) std::ceil ((score.lastSeconds + s.tail) * s.rate - 1e-9);
    const auto timerPeriod = (juce::int64) std::llround (0.033 * s.rate);

    r = {};
    r.channels = channels;
    r.latency = look;

    juce::AudioBuffer<float> buffer (channels, n);
    juce::MidiBuffer midi;
    size_t next = 0;
    juce::int64 position = 0; // of the block's first sample on the score's timeline, before compensation
    juce::int64 sinceTimer = 0;
    int lastPercent = -1;

    // Counts samples written, not processed, so the loop runs on past the score's end until the
    // delayed tail is out.
    while (r.samples < total)
    {
        if (cancel.load())
        {
            error = "interrupted";
            return false;
        }

        midi.clear();
        // Events must be sorted by sample, as next never goes back. With 512-sample blocks, an
        // event at 1000 goes into the second block at offset 488.
        while (next < score.events.size() && score.events[next].sample < position + n)
        {
            const auto& e = score.events[next];
            midi.addEvent (e.message, (int) std::max<juce::int64> (0, e.sample - position));
            ++next;
        }
        buffer.clear();
        proc.processBlock (buffer, midi);

        // The first `look` samples are the limiter's delay: drop them so the
        // file lines up with the MIDI.
        const int from = (int) std::clamp<juce::int64> (look - position, 0, n);
        const int count = (int) std::min<juce::int64> (n - from, total - r.samples);
        if (count > 0)
        {
            const float* ptrs[2] = {};
            for (int ch = 0; ch < channels && ch < 2; ++ch)
            {
                ptrs[ch] = buffer.getReadPointer (ch, from);
                for (int i = 0; i < count; ++i)
                {
                    const float x = ptrs[ch][i];
                    r.peak = std::max (r.peak, std::abs (x));
                    // Summed over all written channels, so a mean must divide by samples times
                    // channels.
                    r.sumSquares += (double) x * x;
                }
            }
            if (! writer.writeFromFloatArrays (ptrs, std::min (channels, 2), count))
            {
                error = "writing the audio failed (disk full?)";
                return false;
            }
            r.samples += count;
        }
        position += n;

        // The message thread's work, about every 33 ms of audio.
        sinceTimer += n;
        // Checked once a block, so the period rounds up: at 48000 Hz, 1584 samples with 512-sample
        // blocks means a call every 2048.
        if (sinceTimer >= timerPeriod)
        {
            proc.timerCallback();
            sinceTimer = 0;
        }

        if (progress)
        {
            const int percent = (int) (100 * r.samples / std::max<juce::int64> (1, total));
            // Reports only when the whole percent changes. The final block brings it to 100, so
            // the last call passes 1.0.
            if (percent != lastPercent)
            {
                progress ((double) r.samples / (double) std::max<juce::int64> (1, total));
                lastPercent = percent;
            }
        }
    }
    // Covers the blocks rendered since the last periodic call.
    proc.timerCallback();
    r.wallSeconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
    return true;
}
