/*
 * Runs a linear glide by countdown; reset must come first, since with steps at zero a new target
 * is reached at once.
 */
#include "GainRamp.h"

#include <cmath>

void OcaGainRamp::reset (double sampleRate, double seconds) noexcept
{
    steps = (int) std::floor (seconds * sampleRate);
    current = target;
    countdown = 0;
}

void OcaGainRamp::setTarget (float v) noexcept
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
    step = (target - current) / (float) countdown;
}

float OcaGainRamp::next() noexcept
{
    if (countdown <= 0)
        return target;
    --countdown;
    // The last step assigns the target itself, dropping rounding from the additions.
    current = countdown > 0 ? current + step : target;
    return current;
}
