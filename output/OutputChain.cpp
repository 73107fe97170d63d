/*
 * Mixes the dry signal with the room, then compresses, scales and limits it in place. setWet aims
 * two ramps, which mixRoom advances once per sample, so both channels share the same gains.
 * process needs prepare first and gives each channel its own compressor envelope, but one limiter
 * gain.
 */
#include "OutputChain.h"

#include "OutputSettings.h"
#include "SilentBlock.h"

#include <initializer_list>

namespace
{
bool isSilent (const float* left, const float* right, int n) noexcept
{
    return isSilentBlock (left, n) && (right == nullptr || isSilentBlock (right, n));
}
} // namespace

void OcaOutputChain::prepare (double sampleRate)
{
    using namespace OcaOutput;
    compressor.prepare (sampleRate, compressorThresholdDb, compressorRatio, compressorAttackMs, compressorReleaseMs);
    limiter.prepare (sampleRate);
    dry.reset (sampleRate, roomGainRampSeconds);
    wet.reset (sampleRate, roomGainRampSeconds);
    compressorSkips = 0;
    limiterSkips = 0;
}

void OcaOutputChain::setWet (float w) noexcept
{
    // At w = 1 the dry gain heads for 0.6 and the wet for 0.9; at 0, for 1 and 0.
    dry.setTarget (1.0f - OcaOutput::roomDryDip * w);
    wet.setTarget (OcaOutput::roomWetLevel * w);
}

void OcaOutputChain::mixRoom (const float* in, const float* roomL, const float* roomR, float* left, float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float d = dry.next();
        const float g = wet.next();
        // Read before left[i] is written: both may be the same buffer, and the right channel still
        // needs it.
        const float x = in[i];
        left[i] = d * x + g * roomL[i];
        if (right != nullptr)
            right[i] = d * x + g * roomR[i];
    }
}

void OcaOutputChain::process (float* left, float* right, int n) noexcept
{
    using namespace OcaOutput;
    if (! isPrepared())
        return;

    if (idlePaths && compressor.isSilentAtRest (right != nullptr ? 2 : 1) && isSilent (left, right, n))
        ++compressorSkips;
    else
    {
        for (int i = 0; i < n; ++i)
            left[i] = compressor.processSample (0, left[i]);
        if (right != nullptr)
            for (int i = 0; i < n; ++i)
                right[i] = compressor.processSample (1, right[i]);
    }

    // Two roundings, one after the other, as the settings say.
    for (float* ch : { left, right })
    {
        if (ch == nullptr)
            continue;
        for (int i = 0; i < n; ++i)
            ch[i] *= compressorMakeup;
        for (int i = 0; i < n; ++i)
            ch[i] *= outputTrim;
    }

    // A silent block is not enough: the delay rings may still hold sound, which process must play
    // out.
    if (idlePaths && limiter.atRest() && isSilent (left, right, n))
    {
        limiter.passSilence (left, right, n);
        ++limiterSkips;
        return;
    }
    limiter.process (left, right, n);
}
