// The output stage's compressor for the browser build, where the framework is
// not available: a peak envelope follower with separate attack and release and
// a hard-knee gain above the threshold, per channel, in single precision. Its
// agreement with the plug-in's compressor is shown by test.
#pragma once

struct OcaCompressor
{
    static constexpr int maxChannels = 2;

    float threshold = 1.0f;
    float ratioInverse = 1.0f;
    float attackCoef = 0.0f, releaseCoef = 0.0f;
    float envelope[maxChannels] = {};

    // Times in milliseconds are the period of the follower's corner, as the
    // framework's are: coefficient e^(-2 pi / (time * rate)). Clears the envelopes.
    void prepare (double sampleRate, float thresholdDb, float ratio, float attackMs, float releaseMs);

    float processSample (int channel, float x) noexcept;
};
