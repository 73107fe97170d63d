// A gain that glides linearly to each new target over a fixed number of
// samples; an unchanged target does nothing, a changed one starts afresh from
// where the gain is.
#pragma once

struct OcaGainRamp
{
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int steps = 0, countdown = 0;

    // Jumps to the target; later changes take `seconds`.
    void reset (double sampleRate, double seconds) noexcept;
    void setTarget (float v) noexcept;
    float next() noexcept;
    bool isGliding() const noexcept { return countdown > 0; }
};
