// Lets the output stage pass exact silence without running its per-sample
// loops when doing so would write the same zeros and leave the same state: the
// compressor once its envelope has provably decayed to zero, the limiter once
// its rings are empty and its gain rests.
#pragma once

#include "Limiter.h"

class OutputIdle
{
public:
    // Off only for tests that render with and without the idle path.
    bool enabled = true;
    // Blocks that skipped each stage since prepare; tests check that the idle
    // path is really taken.
    long long compressorSkips = 0;
    long long limiterSkips = 0;

    // The compressor's release time (ms) and rate; forgets everything seen.
    void prepare (double sampleRate, float releaseMs) noexcept;

    // Called with the compressor's input before it runs: true when running it
    // on this block would return the input unchanged and keep its envelope at
    // zero. Also records the block's level for later blocks.
    bool compressorCanSkip (const float* left, const float* right, int n) noexcept;

    // The limiter's part of the block: its per-sample loop, or only the move
    // of its ring index when the block is silence and the limiter rests.
    void limit (OcaLimiter& limiter, float* left, float* right, int n) noexcept;

private:
    long long samplesToSettle() const noexcept;

    double releaseCoef = 0.0;  // the envelope's per-sample factor in silence
    float level = 0.0f;        // largest magnitude the compressor has been given
    bool unbounded = false;    // it was given a value that is not finite
    long long zeroRun = 0;     // silent samples the compressor has run on
};
