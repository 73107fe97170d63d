#include "Compressor.h"

#include <cmath>

namespace
{
float cornerCoef (double sampleRate, float ms)
{
    // Below a microsecond the follower jumps straight to its input.
    if (ms < 1.0e-3f)
        return 0.0f;
    return (float) std::exp (-2.0 * 3.141592653589793238 * 1000.0 / sampleRate / ms);
}
} // namespace

void OcaCompressor::prepare (double sampleRate, float thresholdDb, float ratio, float attackMs, float releaseMs)
{
    threshold = std::pow (10.0f, thresholdDb * 0.05f);
    ratioInverse = 1.0f / (ratio < 1.0f ? 1.0f : ratio);
    attackCoef = cornerCoef (sampleRate, attackMs);
    releaseCoef = cornerCoef (sampleRate, releaseMs);
    for (float& e : envelope)
        e = 0.0f;
}

float OcaCompressor::processSample (int channel, float x) noexcept
{
    float& env = envelope[channel];
    const float level = std::abs (x);
    const float coef = level > env ? attackCoef : releaseCoef;
    env = level + coef * (env - level);

    // Above the threshold the level rises by 1/ratio dB per dB.
    const float gain = env < threshold ? 1.0f : std::pow (env / threshold, ratioInverse - 1.0f);
    return gain * x;
}
