// The room's impulse response, one channel at a time: decaying, darkening
// filtered noise with a soft onset and twelve early reflections, normalised to
// unit energy. Plain C++ so the plug-in and the browser build make the same
// samples from the same code.
#pragma once

#include <cstdint>

namespace OcaRoom
{
// The generator the room is made from: a 32-bit linear congruential sequence.
struct Random
{
    std::uint32_t a = 99;

    double next() noexcept
    {
        a = a * 1664525u + 1013904223u;
        return a * (1.0 / 4294967296.0);
    }
};

// Decay time to -60 dB, in seconds, for a "size" of 0 to 1.
double decayTime (double size);

// Samples per channel for this size and rate; -1 when the response could not
// be held in one buffer.
long long length (double size, double sampleRate);

// The three stages of one channel, in the order the build runs them on a
// continuing generator: the tail (one draw per sample), twelve reflections
// added onto it (three draws each, a fourth for one that lands inside), then
// scaling to unit energy.
void addTail (float* x, int len, double size, double sampleRate, Random& rng);
void addReflections (float* x, int len, double size, double sampleRate, Random& rng);
void normalise (float* x, int len);

// Both channels of `len` samples (length() of the same size and rate) into
// zeroed `left` and `right`, from one sequence seeded afresh.
void synthesise (float* left, float* right, int len, double size, double sampleRate);
} // namespace OcaRoom
