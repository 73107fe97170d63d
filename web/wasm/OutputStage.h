// The plug-in's path after the engine, for the browser build: dry and room
// gains with their 50 ms ramps, the compressor, the two fixed gains and the
// look-ahead limiter, in the processor's order and precision. The room itself
// is convolved outside (the browser's convolver) and comes in as two channels.
#pragma once

#include "Compressor.h"
#include "Limiter.h"

// A linear ramp to each new target over a fixed number of samples; an
// unchanged target does nothing, a changed one starts afresh from where it is.
struct OcaRamp
{
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int steps = 0, countdown = 0;

    void reset (double sampleRate, double seconds) noexcept;
    void setTarget (float v) noexcept;
    float next() noexcept;
};

struct OcaOutputStage
{
    OcaRamp dryGain, wetGain;
    OcaCompressor compressor;
    OcaLimiter limiter;

    // Allocates (the limiter's rings): call outside rendering.
    void prepare (double sampleRate);
    // "wet" 0 to 1 sets the gains' targets, as the processor does per block.
    void setWet (float w) noexcept;
    // left/right = dry mixed with the room, then compressed, scaled and
    // limited; the output lags by limiter.look samples.
    void process (const float* dry, const float* roomL, const float* roomR, float* left, float* right, int n) noexcept;
};
