#include "RoomIdle.h"

#include "SilentBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void RoomIdle::prepare (double sampleRate, int roomBlockToUse, double crossfadeSeconds)
{
    roomBlock = std::max (1, roomBlockToUse);
    period = juce::nextPowerOfTwo (roomBlock);
    zeros.setSize (2, roomBlock);
    for (auto& q : quiet)
        q.assign ((size_t) period, 0);
    seen.assign ((size_t) period, 0);
    crossfade = (long long) std::ceil (crossfadeSeconds * sampleRate) + period;
    awaiting = false;
    settleLeft = 0;
    skippedBlocks = 0;
    // prepare may keep the convolution's engine with its history.
    zeroRun = 0;
    skipped = 0;
    relearn();
}

void RoomIdle::relearn() noexcept
{
    position = 0;
    std::fill (seen.begin(), seen.end(), (std::uint8_t) 0);
    confirmed = 0;
    consistent = true;
}

void RoomIdle::runRoom (juce::dsp::Convolution& room, float* const* channels, int n) noexcept
{
    // The convolution cannot take more than it was prepared for in one call.
    for (int pos = 0; pos < n; pos += roomBlock)
    {
        const int len = std::min (roomBlock, n - pos);
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) pos, (size_t) len);
        room.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
}

void RoomIdle::catchUp (juce::dsp::Convolution& room) noexcept
{
    // Whole blocks of zeros leave a silent convolution as it was; the
    // remainder moves it on inside its block.
    const int rest = (int) (skipped & (period - 1));
    skipped = 0;
    for (int fed = 0; fed < rest;)
    {
        const int len = std::min (roomBlock, rest - fed);
        zeros.clear();
        runRoom (room, zeros.getArrayOfWritePointers(), len);
        fed += len;
    }
}

void RoomIdle::beforeHandOver (juce::dsp::Convolution& room) noexcept
{
    // Before the load call, so that no new response can be installed by it.
    catchUp (room);
    relearn(); // the new response's engine starts at its own position
    awaiting = true;
    settleLeft = 0;
}

void RoomIdle::installed() noexcept
{
    // Counted from the next block, which covers an install at its first call.
    awaiting = false;
    settleLeft = crossfade;
}

void RoomIdle::settled() noexcept
{
    awaiting = false;
    settleLeft = 0;
}

void RoomIdle::runElsewhere (juce::dsp::Convolution& room, float* const* channels, int n) noexcept
{
    catchUp (room);
    relearn();
    runRoom (room, channels, n);
}

void RoomIdle::learn (const juce::AudioBuffer<float>& output, int n) noexcept
{
    for (int i = 0, p = position; i < n && consistent; ++i, p = (p + 1) & (period - 1))
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            std::uint32_t bits;
            std::memcpy (&bits, output.getReadPointer (ch) + i, sizeof bits);
            auto& q = quiet[ch][(size_t) p];
            if (seen[(size_t) p] == 0)
                q = bits;
            else if (q != bits)
                consistent = false;
        }
        if (seen[(size_t) p] < 2 && ++seen[(size_t) p] == 2)
            ++confirmed;
    }
}

void RoomIdle::process (juce::dsp::Convolution& room, juce::AudioBuffer<float>& buffer, int n) noexcept
{
    // Both channels carry the same input.
    const bool silent = isSilentBlock (buffer.getReadPointer (0), n);
    const long long history = (long long) room.getCurrentIRSize() + 8LL * period;
    const bool settled = silent && ! handingOver() && zeroRun >= history;

    if (enabled && settled && consistent && confirmed == period)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            float* const out = buffer.getWritePointer (ch);
            for (int i = 0, p = position; i < n; ++i, p = (p + 1) & (period - 1))
                std::memcpy (out + i, &quiet[ch][(size_t) p], sizeof (float));
        }
        position = (int) ((position + (long long) n) & (period - 1));
        skipped += n;
        ++skippedBlocks;
        return;
    }

    catchUp (room);
    runRoom (room, buffer.getArrayOfWritePointers(), n);
    if (settled)
        learn (buffer, n);
    position = (int) ((position + (long long) n) & (period - 1));

    zeroRun = silent ? zeroRun + n : 0;
    if (! awaiting && settleLeft > 0)
        settleLeft -= n;
}
