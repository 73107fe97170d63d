#include "Limiter.h"

#include <algorithm>
#include <cmath>

void OcaLimiter::prepare (double sampleRate)
{
    // 1.5 ms: 66 samples at 44.1 kHz, 72 at 48 kHz.
    look = std::max (1, (int) std::lround (sampleRate * 0.0015));
    ringSize = look + 1;
    ceiling = 0.8912509f; // -1 dBFS
    releaseCoef = 1.0f - std::exp (-1.0f / (float) (sampleRate * 0.1));
    delayL.assign ((size_t) ringSize, 0.0f);
    delayR.assign ((size_t) ringSize, 0.0f);
    gains.assign ((size_t) ringSize, 1.0f);
    mins.assign ((size_t) ringSize, 1.0f);
    pos = 0;
    below = 0;
    gain = 1.0f;
}

void OcaLimiter::process (float* left, float* right, int n) noexcept
{
    const int size = ringSize;
    if (size < 1 || (int) gains.size() != size)
        return;

    float* const dl = delayL.data();
    float* const dr = delayR.data();
    float* const g = gains.data();
    float* const mn = mins.data();

    // Running sum of the ring of minima, re-summed each block so rounding
    // cannot drift.
    double sum = 0.0;
    for (int k = 0; k < size; ++k)
        sum += mn[k];

    for (int i = 0; i < n; ++i)
    {
        const float xL = left[i];
        const float xR = right != nullptr ? right[i] : xL;

        const float peak = std::max (std::abs (xL), std::abs (xR));
        const float t = peak > ceiling ? ceiling / peak : 1.0f;

        below += (t < 1.0f ? 1 : 0) - (g[pos] < 1.0f ? 1 : 0);
        g[pos] = t;
        dl[pos] = xL;
        dr[pos] = xR;

        float m = 1.0f;
        if (below != 0)
            for (int k = 0; k < size; ++k)
                m = std::min (m, g[k]);

        sum += (double) (m - mn[pos]);
        mn[pos] = m;

        const float a = std::min (1.0f, (float) (sum / size));
        if (a < gain)
            gain = a;
        else
            gain += (a - gain) * releaseCoef;

        if (++pos == size)
            pos = 0;

        left[i] = std::clamp (gain * dl[pos], -ceiling, ceiling);
        if (right != nullptr)
            right[i] = std::clamp (gain * dr[pos], -ceiling, ceiling);
    }
}

bool OcaLimiter::atRest() const noexcept
{
    const int size = ringSize;
    if (size < 1 || (int) gains.size() != size || below != 0)
        return false;
    for (size_t k = 0; k < (size_t) size; ++k)
        if (delayL[k] != 0.0f || delayR[k] != 0.0f || gains[k] != 1.0f || mins[k] != 1.0f)
            return false;
    // With every minimum at 1 the target is exactly 1; the release step must
    // leave the gain where it is (it stops a rounding step short of 1).
    const float a = 1.0f;
    float next = gain;
    if (a < next)
        next = a;
    else
        next += (a - next) * releaseCoef;
    return next == gain && gain > 0.0f;
}

void OcaLimiter::passSilence (float* left, float* right, int n) noexcept
{
    // The gain times a zero is that zero, and the clamp passes it.
    const int size = ringSize;
    if (size < 1)
        return;
    for (int i = 0; i < n; ++i)
    {
        delayL[(size_t) pos] = left[i];
        delayR[(size_t) pos] = right != nullptr ? right[i] : left[i];
        if (++pos == size)
            pos = 0;
        left[i] = delayL[(size_t) pos];
        if (right != nullptr)
            right[i] = delayR[(size_t) pos];
    }
}
