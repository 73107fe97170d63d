// The output chain has no framework: its compressor and its room-gain ramps
// are our own, written to behave as the framework's objects do. These tests
// run both on the same inputs.
#include "Compressor.h"
#include "OutputChain.h"
#include "OutputSettings.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
// The largest difference our compressor may show from the framework's, in
// linear full-scale units. Both run the same follower and gain law in single
// precision; what is left is rounding inside the gain law (1.2e-7, one step
// of a float near full scale, on these signals).
constexpr float compressorTolerance = 1.0e-6f;

struct Signal
{
    const char* name;
    std::function<float (int i, double rate)> sample;
};

float sine (int i, double rate, double hz, double gain)
{
    return (float) (gain * std::sin (2.0 * 3.141592653589793 * hz * i / rate));
}

std::vector<Signal> signals()
{
    return {
        { "below threshold", [] (int i, double r) { return sine (i, r, 440.0, 0.3); } },
        { "well above threshold", [] (int i, double r) { return sine (i, r, 220.0, 1.8); } },
        // Attack and release: a loud burst between quiet stretches.
        { "level steps", [] (int i, double r) {
              const double t = i / r;
              return sine (i, r, 330.0, t > 0.1 && t < 0.35 ? 2.0 : 0.05);
          } },
        { "noise around threshold", [] (int i, double) {
              std::uint32_t x = (std::uint32_t) i * 2654435761u + 12345u;
              x ^= x >> 15;
              x *= 2246822519u;
              x ^= x >> 13;
              return (float) (1.2 * ((x & 0xffffff) / 8388608.0 - 1.0));
          } },
        { "silence", [] (int, double) { return 0.0f; } },
    };
}
} // namespace

TEST (OutputChainCompressor, AgreesWithTheFrameworkCompressor)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        for (const auto& s : signals())
        {
            juce::dsp::Compressor<float> ref;
            ref.prepare ({ rate, 512, 2 });
            ref.setThreshold (OcaOutput::compressorThresholdDb);
            ref.setRatio (OcaOutput::compressorRatio);
            ref.setAttack (OcaOutput::compressorAttackMs);
            ref.setRelease (OcaOutput::compressorReleaseMs);

            OcaCompressor ours;
            ours.prepare (rate, OcaOutput::compressorThresholdDb, OcaOutput::compressorRatio, OcaOutput::compressorAttackMs,
                          OcaOutput::compressorReleaseMs);

            float worst = 0.0f, reduced = 1.0f;
            const int n = (int) (0.6 * rate);
            for (int i = 0; i < n; ++i)
            {
                const float x = s.sample (i, rate);
                for (int ch = 0; ch < 2; ++ch)
                {
                    const float a = ref.processSample (ch, ch == 0 ? x : -0.5f * x);
                    const float b = ours.processSample (ch, ch == 0 ? x : -0.5f * x);
                    worst = std::max (worst, std::abs (a - b));
                    if (ch == 0 && std::abs (x) > 1e-3f)
                        reduced = std::min (reduced, std::abs (a / x));
                }
            }
            SCOPED_TRACE (testing::Message() << s.name << " at " << rate);
            EXPECT_LE (worst, compressorTolerance);
            std::printf ("  %-24s at %.0f Hz: largest difference %.3g\n", s.name, rate, (double) worst);
            // The signals above the threshold must really be compressed, or
            // agreement would say nothing about the gain law.
            if (std::string (s.name) == "well above threshold")
            {
                EXPECT_LT (reduced, 0.7f);
            }
        }
    }
}

TEST (OutputChainGains, RoomGainRampsFollowTheFrameworkRamp)
{
    // Targets as "wet" moves: unchanged, changed mid-ramp, back, and at once.
    const std::vector<std::pair<int, float>> moves { { 0, 0.3f }, { 500, 0.3f }, { 1200, 1.0f }, { 3000, 0.0f },
                                                     { 3001, 0.5f }, { 7000, 0.5f } };
    for (const double rate : { 44100.0, 48000.0 })
    {
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> refDry { 0.0f }, refWet { 0.0f };
        refDry.reset (rate, OcaOutput::roomGainRampSeconds);
        refWet.reset (rate, OcaOutput::roomGainRampSeconds);
        // The mix shows each gain alone: a dry signal of 1 with a silent
        // room gives the dry gain, a silent dry signal with a room of 1 the wet one.
        OcaOutputChain dryOnly, wetOnly;
        dryOnly.prepare (rate);
        wetOnly.prepare (rate);
        const float one = 1.0f, zero = 0.0f;

        size_t next = 0;
        for (int i = 0; i < 9000; ++i)
        {
            if (next < moves.size() && moves[next].first == i)
            {
                const float w = moves[next++].second;
                refDry.setTargetValue (1.0f - OcaOutput::roomDryDip * w);
                refWet.setTargetValue (OcaOutput::roomWetLevel * w);
                dryOnly.setWet (w);
                wetOnly.setWet (w);
            }
            float d = -1.0f, g = -1.0f;
            dryOnly.mixRoom (&one, &zero, &zero, &d, nullptr, 1);
            wetOnly.mixRoom (&zero, &one, &one, &g, nullptr, 1);
            ASSERT_EQ (refDry.getNextValue(), d) << "sample " << i << " at " << rate;
            ASSERT_EQ (refWet.getNextValue(), g) << "sample " << i << " at " << rate;
        }
    }
}
