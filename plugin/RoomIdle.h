// Lets the processor leave the room's convolution idle while its input is
// silent. Once the input has been exactly zero for longer than the loaded
// response (plus the convolution's own block), every buffer inside the
// convolution holds zeros, and its output is zeros whose signs depend only on
// the position inside its block; those zeros are learnt from the blocks it
// still runs and written in its place. Skipped samples are counted, and on
// the first block with sound the remainder of that count modulo the
// convolution's block is fed as zeros first, so its state is exactly what
// feeding all the silence would have left.
#pragma once

#include <JuceHeader.h>

#include <cstdint>
#include <vector>

class RoomIdle
{
public:
    // Off only for tests that render with and without the idle path.
    bool enabled = true;
    // Blocks that skipped the convolution since prepare; tests check that the
    // idle path is really taken.
    long long skippedBlocks = 0;

    // Sizes the buffers (allocates: call outside rendering). `roomBlock` is
    // the longest piece the convolution was prepared for, `crossfadeSeconds`
    // how long it crossfades to a new response.
    void prepare (double sampleRate, int roomBlock, double crossfadeSeconds);

    // Call just before a new response goes to the convolution: the silence
    // skipped so far belongs to the response loaded now, and the room must
    // keep running until the new one is installed and crossfaded to.
    void beforeHandOver (juce::dsp::Convolution& room) noexcept;

    // The response handed over is installed, in this block or at the
    // convolution's next call: its crossfade must pass before the room idles.
    void installed() noexcept;

    // Nothing is crossfading (the response was installed at preparation, or
    // the crossfade was fed elsewhere).
    void settled() noexcept;

    // True while a hand-over waits for its install or crossfade.
    bool handingOver() const noexcept { return awaiting || settleLeft > 0; }

    // Runs the convolution outside the block (on silence, in place): the
    // skipped silence is fed first and the learnt zeros are learnt again.
    void runElsewhere (juce::dsp::Convolution& room, float* const* channels, int n) noexcept;

    // The room's part of a block: both channels of `buffer` (the room's input,
    // replaced by its output) through the convolution in pieces of at most
    // `roomBlock`, or the learnt zeros when the room is idle.
    void process (juce::dsp::Convolution& room, juce::AudioBuffer<float>& buffer, int n) noexcept;

private:
    void runRoom (juce::dsp::Convolution& room, float* const* channels, int n) noexcept;
    void learn (const juce::AudioBuffer<float>& output, int n) noexcept;
    void catchUp (juce::dsp::Convolution& room) noexcept;
    void relearn() noexcept;

    juce::AudioBuffer<float> zeros;
    int roomBlock = 1;
    int period = 1;              // the convolution's block: a power of two
    int position = 0;            // samples passed (run or skipped) modulo period
    long long zeroRun = 0;       // silent input samples run through the room
    long long skipped = 0;       // samples skipped since the room last ran
    bool awaiting = false;       // a handed-over response is not installed yet
    long long settleLeft = 0;    // samples the room must still run for a hand-over
    long long crossfade = 0;     // the convolution's crossfade plus a block

    // The room's output in settled silence, per channel and position, and how
    // often each position was seen alike (two sightings confirm it).
    std::vector<std::uint32_t> quiet[2];
    std::vector<std::uint8_t> seen;
    int confirmed = 0;           // positions seen alike twice
    bool consistent = true;      // false once a position was seen to differ
};
