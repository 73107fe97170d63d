// Look-ahead limiter of the output stage. Plain C++ so it can be tested and
// timed alone; the output chain runs it per sample at the end of a block.
#pragma once

#include <vector>

struct OcaLimiter
{
    int look = 0;        // look-ahead in samples (the latency the host compensates)
    int ringSize = 0;    // look + 1
    int pos = 0;         // ring index
    int below = 0;       // entries of gains under 1
    float ceiling = 1.0f;
    float releaseCoef = 0.0f;
    float gain = 1.0f;   // the smoothed gain
    std::vector<float> delayL, delayR, gains, mins;

    // Sizes the rings for a 1.5 ms look-ahead at this rate and clears them.
    // Allocates: call outside rendering.
    void prepare (double sampleRate);

    // Limits n samples in place; right may be null (mono). Output lags input by
    // `look` samples. Does nothing before prepare.
    void process (float* left, float* right, int n) noexcept;

    // True when silence in would leave every gain at 1 and the smoothed gain
    // where it is: the rings hold only zeros and the gain rests.
    bool atRest() const noexcept;
    // What process does to n samples of silence at rest: the zeros (with
    // their signs) go through the look-ahead delay untouched.
    void passSilence (float* left, float* right, int n) noexcept;
};
