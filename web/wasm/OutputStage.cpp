/*
 * Mixes dry and room sound under two gain ramps, then compresses, scales and limits it in place in
 * the caller's output buffers. setWet only moves the ramps' targets; process advances both ramps
 * once per sample, so a ramp carries on across blocks.
 */
#include "OutputStage.h"

#include "OutputSettings.h"

#include <cmath>
#include <initializer_list>

void OcaRamp::reset (double sampleRate, double seconds) noexcept
{
    steps = (int) std::floor (seconds * sampleRate);
    current = target;
    countdown = 0;
}

void OcaRamp::setTarget (float v) noexcept
{
    if (v == target)
        return;
    if (steps <= 0)
    {
        current = target = v;
        countdown = 0;
        return;
    }
    target = v;
    countdown = steps;
    // Measured from current, so a change mid-ramp makes no jump: 0.5 to 1 over 4 steps adds 0.125
    // each.
    step = (target - current) / (float) countdown;
}

float OcaRamp::next() noexcept
{
    if (countdown <= 0)
        return target;
    --countdown;
    // The last step lands on target itself, dropping accumulated rounding error.
    current = countdown > 0 ? current + step : target;
    return current;
}

void OcaOutputStage::prepare (double sampleRate)
{
    using namespace OcaOutput;
    compressor.prepare (sampleRate, compressorThresholdDb, compressorRatio, compressorAttackMs, compressorReleaseMs);
    limiter.prepare (sampleRate);
    dryGain.reset (sampleRate, roomGainRampSeconds);
    wetGain.reset (sampleRate, roomGainRampSeconds);
}

void OcaOutputStage::setWet (float w) noexcept
{
    dryGain.setTarget (1.0f - OcaOutput::roomDryDip * w);
    wetGain.setTarget (OcaOutput::roomWetLevel * w);
}

void OcaOutputStage::process (const float* dry, const float* roomL, const float* roomR, float* left, float* right, int n) noexcept
{
    using namespace OcaOutput;
    for (int i = 0; i < n; ++i)
    {
        const float d = dryGain.next();
        const float g = wetGain.next();
        // dry[i] is read again for right, so left must not share its buffer.
        left[i] = d * dry[i] + g * roomL[i];
        right[i] = d * dry[i] + g * roomR[i];
    }
    // Each channel keeps its own envelope; left and right must differ, or both passes would use
    // channel 0.
    for (float* ch : { left, right })
        for (int i = 0; i < n; ++i)
            ch[i] = compressor.processSample (ch == left ? 0 : 1, ch[i]);
    for (float* ch : { left, right })
    {
        for (int i = 0; i < n; ++i)
            ch[i] *= compressorMakeup;
        for (int i = 0; i < n; ++i)
            ch[i] *= outputTrim;
    }
    limiter.process (left, right, n);
}
