// The output stage's compressor: a peak envelope follower with separate attack
// and release and a hard-knee gain above the threshold, per channel, in single
// precision.
#pragma once

struct OcaCompressor
{
    static constexpr int maxChannels = 2;

    float threshold = 1.0f;
    float ratioInverse = 1.0f;
    float attackCoef = 0.0f, releaseCoef = 0.0f;
    float envelope[maxChannels] = {};

    // Times in milliseconds are the period of the follower's corner:
    // coefficient e^(-2 pi / (time * rate)). Clears the envelopes.
    void prepare (double sampleRate, float thresholdDb, float ratio, float attackMs, float releaseMs);

    float processSample (int channel, float x) noexcept;

    // With the envelope of each of the first `channels` exactly zero, silence
    // comes out as it went in (signs too) and leaves the envelope at zero.
    bool isSilentAtRest (int channels) const noexcept
    {
        for (int ch = 0; ch < channels; ++ch)
            if (envelope[ch] != 0.0f)
                return false;
        return true;
    }
};
