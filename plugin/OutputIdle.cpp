#include "OutputIdle.h"

#include "SilentBlock.h"

#include <JuceHeader.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

void OutputIdle::prepare (double sampleRate, float releaseMs) noexcept
{
    // The envelope follower's release factor, computed as the framework does.
    const double expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
    releaseCoef = (double) (float) std::exp (expFactor / releaseMs);
    level = 0.0f;
    unbounded = false;
    zeroRun = 0;
    compressorSkips = 0;
    limiterSkips = 0;
}

long long OutputIdle::samplesToSettle() const noexcept
{
    // In silence the envelope follows y = c * y, each step rounded up by at
    // most half an ulp, from a start no higher than the loudest input (four
    // times over, for rounding on the way up). Below the smallest normal float
    // the block's flush-to-zero makes it exactly zero.
    if (level <= 0.0f)
        return 0;
    const double perStep = releaseCoef * (1.0 + std::ldexp (1.0, -23));
    if (! (perStep < 1.0))
        return -1;
    return (long long) std::ceil (std::log (4.0 * level / FLT_MIN) / -std::log (perStep)) + 1;
}

bool OutputIdle::compressorCanSkip (const float* left, const float* right, int n) noexcept
{
    const bool silent = isSilentBlock (left, n) && (right == nullptr || isSilentBlock (right, n));
    if (! silent)
    {
        // Not a number would stay in the envelope for good: no skipping then.
        float m = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const float l = std::abs (left[i]);
            const float r = right != nullptr ? std::abs (right[i]) : 0.0f;
            if (! std::isfinite (l) || ! std::isfinite (r))
                unbounded = true;
            else
                m = std::max (m, std::max (l, r));
        }
        level = std::max (level, m);
        zeroRun = 0;
        return false;
    }

    const long long settle = samplesToSettle();
    const bool skip = enabled && ! unbounded && settle >= 0 && zeroRun >= settle
                      && juce::FloatVectorOperations::areDenormalsDisabled();
    zeroRun += n;
    if (skip)
        ++compressorSkips;
    return skip;
}

void OutputIdle::limit (OcaLimiter& limiter, float* left, float* right, int n) noexcept
{
    if (enabled && isSilentBlock (left, n) && (right == nullptr || isSilentBlock (right, n)) && limiter.atRest())
    {
        limiter.passSilence (left, right, n);
        ++limiterSkips;
        return;
    }
    limiter.process (left, right, n);
}
