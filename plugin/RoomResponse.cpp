#include "RoomResponse.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace OcaRoom
{
double decayTime (double size)
{
    return 0.4 + 2.6 * size * size;
}

long long length (double size, double sampleRate)
{
    const double len = std::floor ((1.2 * decayTime (size) + 0.05) * sampleRate);
    if (! (len >= 1.0) || len > (double) std::numeric_limits<int>::max())
        return -1;
    return (long long) len;
}

void addTail (float* x, int len, double size, double sampleRate, Random& rng)
{
    const double T = decayTime (size);
    const double twoPi = 2.0 * 3.141592653589793238;

    // Tail: one-pole low-passed noise whose cut-off falls as the tail decays.
    double y = 0.0;
    for (int j = 0; j < len; ++j)
    {
        const double t = j / sampleRate;
        const double white = 2.0 * rng.next() - 1.0;
        const double fc = 600.0 + 9000.0 * std::exp (-2.2 * t / T);
        const double k = std::exp (-twoPi * fc / sampleRate);
        y = y + (white - y) * (1.0 - k);
        const double envelope = std::exp (-6.9 * t / T);
        const double onset = 1.0 - std::exp (-t / 0.012);
        x[j] += (float) (envelope * y * onset * 0.5);
    }
}

void addReflections (float* x, int len, double size, double sampleRate, Random& rng)
{
    // Early reflections. A reflection past the end takes one draw less, which
    // shifts the rest of the sequence: keep the draws in this order.
    for (int r = 0; r < 12; ++r)
    {
        const double u1 = rng.next();
        const double u2 = rng.next();
        const double u3 = rng.next();
        const double w = 0.004 + 0.05 * size * u1 + 0.01 * u2;
        const double index = std::floor (sampleRate * w);
        if (index < len)
        {
            const double u4 = rng.next();
            double amplitude = (0.25 + 0.5 * u4) * std::exp (-w / 0.04);
            if (u3 < 0.5)
                amplitude = -amplitude;
            x[(int) index] += (float) amplitude;
        }
    }
}

void normalise (float* x, int len)
{
    // Unit energy, so the room's loudness does not depend on its size.
    double energy = 0.0;
    for (int j = 0; j < len; ++j)
        energy += (double) x[j] * (double) x[j];
    const double g = energy > 0.0 ? 1.0 / std::sqrt (energy) : 1.0;
    for (int j = 0; j < len; ++j)
        x[j] = (float) (x[j] * g);
}

void synthesise (float* left, float* right, int len, double size, double sampleRate)
{
    // One sequence for both channels: continuing it is what makes them differ.
    Random rng;
    rng.a = 99;
    for (float* x : { left, right })
    {
        addTail (x, len, size, sampleRate, rng);
        addReflections (x, len, size, sampleRate, rng);
        normalise (x, len);
    }
}
} // namespace OcaRoom
