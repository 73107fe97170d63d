// Everything after the voice and the room's convolution, the same in every
// build: the dry and room gains with their ramps, the compressor, its make-up
// gain and the trim, and the look-ahead limiter, with idle paths that pass
// exact silence without their per-sample loops where that changes nothing.
#pragma once

#include "Compressor.h"
#include "GainRamp.h"
#include "Limiter.h"

class OcaOutputChain
{
public:
    // Off only for tests that render with and without the idle paths.
    bool idlePaths = true;
    // Blocks each stage skipped since prepare, so tests can check that the
    // idle paths are really taken.
    long long compressorSkips = 0;
    long long limiterSkips = 0;

    // Allocates (the limiter's rings): call outside rendering.
    void prepare (double sampleRate);
    bool isPrepared() const noexcept { return limiter.ringSize >= 1; }
    // Samples the output lags its input by.
    int latency() const noexcept { return limiter.look; }

    // "wet" 0 to 1 sets the gains' targets; once per block.
    void setWet (float w) noexcept;
    // left and right (right may be null: mono) = the dry signal mixed with the
    // room's two channels. `dry` may be `left`.
    void mixRoom (const float* dry, const float* roomL, const float* roomR, float* left, float* right, int n) noexcept;
    // Compressor, gains and limiter in place. Does nothing before prepare.
    void process (float* left, float* right, int n) noexcept;

    const OcaGainRamp& dryGain() const noexcept { return dry; }
    const OcaGainRamp& wetGain() const noexcept { return wet; }
    const OcaLimiter& getLimiter() const noexcept { return limiter; }

private:
    OcaGainRamp dry, wet;
    OcaCompressor compressor;
    OcaLimiter limiter;
};
