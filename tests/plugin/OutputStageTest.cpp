// Output stage: the look-ahead limiter, the room gains and the channel handling.
#include "ProcessorFixture.h"

#include <cmath>
#include <random>

namespace
{
// 10^(-1/20) = 0.89125.
constexpr float kCeiling = 0.8912509f; // -1 dBFS

OcaLimiter preparedLimiter (double rate)
{
    OcaLimiter lim;
    lim.prepare (rate);
    return lim;
}

// Builds `n` samples of the named test signal. The generator has a fixed seed, so "bursts" is the
// same on every call; a name that matches no branch gives silence.
std::vector<float> fullScale (const char* kind, int n)
{
    std::vector<float> x ((size_t) n, 0.0f);
    std::mt19937 rng (5);
    for (int i = 0; i < n; ++i)
    {
        // Made a string so that == compares the text; on two `const char*` it would compare
        // addresses.
        const std::string k (kind);
        if (k == "dc")
            x[(size_t) i] = 1.0f;
        else if (k == "square")
            x[(size_t) i] = (i / 40) % 2 == 0 ? 1.0f : -1.0f;
        else if (k == "alternating")
            x[(size_t) i] = i % 2 == 0 ? 1.0f : -1.0f;
        else if (k == "sine")
            x[(size_t) i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 48000.0);
        else if (k == "bursts") // isolated full-scale clicks over silence
            x[(size_t) i] = rng() % 97 == 0 ? 1.0f : 0.0f;
        else if (k == "hot") // well over full scale, as a sum of loud sources can be
            x[(size_t) i] = 4.0f * (float) std::sin (0.05 * i);
    }
    return x;
}
} // namespace

// Runs each signal through in blocks of 1, 64 and 4800 samples, since the delay line and gain must
// carry over from call to call whatever the block size. The ceiling is checked without tolerance.
TEST (Limiter, FullScaleInputNeverLeavesAboveTheCeiling)
{
    for (const char* kind : { "dc", "square", "alternating", "sine", "bursts", "hot" })
        for (int block : { 1, 64, 4800 })
        {
            SCOPED_TRACE (testing::Message() << kind << ", blocks of " << block);
            auto lim = preparedLimiter (48000.0);
            auto left = fullScale (kind, 48000);
            auto right = left;
            for (auto& r : right)
                r = -0.5f * r;
            // The limiter works in place and keeps its state between calls. The `min` keeps the
            // last piece inside the buffer should a block size not divide 48000.
            for (int pos = 0; pos < 48000; pos += block)
                lim.process (left.data() + pos, right.data() + pos, std::min (block, 48000 - pos));
            for (size_t i = 0; i < left.size(); ++i)
            {
                ASSERT_LE (std::abs (left[i]), kCeiling) << i;
                ASSERT_LE (std::abs (right[i]), kCeiling) << i;
            }
        }
}

// The look-ahead is 1.5 ms in whole samples: 72 at 48 kHz, 66 at 44.1 kHz (from 66.15) and 144 at
// 96 kHz. Below the ceiling the gain stays exactly 1, so the output must equal the delayed input
// bit for bit.
TEST (Limiter, OutputLagsByTheLookAheadAndPassesQuietSignalUnchanged)
{
    struct Case { double rate; int look; };
    for (const auto c : { Case { 48000.0, 72 }, Case { 44100.0, 66 }, Case { 96000.0, 144 } })
    {
        SCOPED_TRACE (c.rate);
        auto lim = preparedLimiter (c.rate);
        ASSERT_EQ (lim.look, c.look);
        std::vector<float> left (1000, 0.0f), right (1000, 0.0f);
        // One click per channel, at different places and with different signs, so that swapped or
        // mixed channels would show. At 48 kHz the left one leaves at 100 + 72 = 172.
        left[100] = 0.5f;
        right[200] = -0.25f;
        // Copied first, because processing overwrites the input.
        const auto inL = left, inR = right;
        lim.process (left.data(), right.data(), 1000);
        for (int i = 0; i < 1000; ++i)
        {
            // The first `look` samples come out of a delay line that is still empty, hence 0.
            const float expectL = i >= c.look ? inL[(size_t) (i - c.look)] : 0.0f;
            const float expectR = i >= c.look ? inR[(size_t) (i - c.look)] : 0.0f;
            ASSERT_EQ (left[(size_t) i], expectL) << i;
            ASSERT_EQ (right[(size_t) i], expectR) << i;
        }
    }
}

TEST (Limiter, LoudSignalIsTurnedDownByAGainNotClipped)
{
    // A steady sine at full scale: once the gain has settled, the output is the
    // delayed input times one gain, so its shape is kept and its peak sits at
    // the ceiling.
    auto lim = preparedLimiter (48000.0);
    auto x = fullScale ("sine", 48000);
    auto y = x;
    lim.process (y.data(), nullptr, 48000);
    // Half a second in, five times the 100 ms release, the gain has settled. Starting here also
    // keeps `i - look` from going below 0.
    for (int i = 24000; i < 48000; ++i)
    {
        const float in = x[(size_t) (i - lim.look)];
        // Near the zero crossings the quotient would magnify rounding, so small inputs are left
        // out.
        if (std::abs (in) > 0.2f)
        {
            // Output over input is the gain itself. Clipping would leave an input of 0.5 untouched
            // and give 1 here instead of 0.891.
            ASSERT_NEAR (y[(size_t) i] / in, kCeiling, 2e-3) << i;
        }
    }
}

TEST (Limiter, GainReachesWhatTheLoudSampleNeedsAndRecoversWithTheRelease)
{
    // One loud sample: the averaged gain has fallen all the way to what it
    // needs by the time it leaves the delay line, then climbs back with a
    // 100 ms time constant. A quiet probe 100 ms later sees the gain about
    // 1 − e^(−1) of the way back.
    auto lim = preparedLimiter (48000.0);
    // With a look-ahead of 72 the window is 73 samples, which puts the probe at 1000 + 73 + 4800 =
    // 5873. It leaves at 5945, well inside the 8000 rendered.
    const int loud = 1000, window = lim.look + 1;
    const int probe = loud + window + 4800;
    std::vector<float> x (8000, 0.0f);
    x[(size_t) loud] = 2.0f;
    x[(size_t) probe] = 0.1f;
    lim.process (x.data(), nullptr, 8000);

    // The loud sample leaves at 1072, by which time the gain must be down to 0.8913 / 2 = 0.4456.
    EXPECT_NEAR (x[(size_t) (loud + lim.look)], kCeiling, 1e-5f);
    const float deepest = kCeiling / 2.0f;
    // Recovery is counted from half a window after the loud sample leaves, as averaging delays the
    // curve by about that much: 5945 - (1072 + 36.5) = 4836.5 samples. The expected gain is then 1
    // - 0.5544 * exp(-4836.5 / 4800), about 0.798. This is a model of the curve, hence the wider
    // tolerance.
    const double elapsed = (probe + lim.look) - (loud + lim.look + window / 2.0);
    const double expected = 1.0 - (1.0 - deepest) * std::exp (-elapsed / 4800.0);
    EXPECT_NEAR (x[(size_t) (probe + lim.look)] / 0.1f, expected, 0.01);
}

// Two separate limiters, because each carries its own delay and gain. The stereo one gets the same
// signal twice, so its louder channel is the mono signal and both must apply the same gain.
TEST (Limiter, MonoUsesTheLeftChannelForBoth)
{
    auto a = preparedLimiter (48000.0);
    auto b = preparedLimiter (48000.0);
    auto mono = fullScale ("hot", 4800);
    auto left = mono, right = mono;
    a.process (mono.data(), nullptr, 4800);
    b.process (left.data(), right.data(), 4800);
    EXPECT_EQ (mono, left);
}

TEST (OutputStage, RoomGainsSettleAfterTheRamp)
{
    struct Case { float wet; float dry, room; };
    // The targets follow dry = 1 - 0.4 * wet and room = 0.9 * wet; for 0.3 that gives 0.88 and
    // 0.27.
    for (const auto c : { Case { 0.0f, 1.0f, 0.0f }, Case { 1.0f, 0.6f, 0.9f }, Case { 0.3f, 0.88f, 0.27f } })
    {
        SCOPED_TRACE (c.wet);
        auto proc = fixture::prepared (48000.0, 480);
        fixture::setParam (*proc, "wet", c.wet);
        fixture::run (*proc, 480);
        // 50 ms at 48 kHz is 2400 samples: still moving after 480.
        EXPECT_TRUE (OcaProcessor::Probe (*proc).dryGain().isGliding());
        // Four more blocks make 5 * 480 = 2400 samples, exactly the length of the ramp, so one
        // that ran even a sample too long would still be gliding below.
        for (int i = 0; i < 4; ++i)
            fixture::run (*proc, 480);
        EXPECT_FALSE (OcaProcessor::Probe (*proc).dryGain().isGliding());
        EXPECT_FALSE (OcaProcessor::Probe (*proc).wetGain().isGliding());
        EXPECT_FLOAT_EQ (OcaProcessor::Probe (*proc).dryGain().current, c.dry);
        EXPECT_FLOAT_EQ (OcaProcessor::Probe (*proc).wetGain().current, c.room);
    }
}

namespace
{
// A held note rendered for `blocks` blocks, after the room has loaded.
juce::AudioBuffer<float> heldNote (OcaProcessor& proc, int blocks, int channels, int n = 256)
{
    // Waiting first keeps the room from arriving in a different block on each run, which would
    // spoil the bitwise comparisons. It is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    EXPECT_TRUE (proc.settleRoom (5000));
    juce::AudioBuffer<float> out (channels, n * blocks);
    for (int b = 0; b < blocks; ++b)
    {
        // Only the first block carries the note on and no release follows, so the note sounds
        // through the whole record.
        auto block = fixture::run (proc, n, b == 0 ? fixture::midiOf ({ { 0, { 0x90, 60, 100 } } }) : juce::MidiBuffer(), channels);
        for (int ch = 0; ch < channels; ++ch)
            out.copyFrom (ch, b * n, block, ch, 0, n);
    }
    return out;
}
} // namespace

TEST (OutputStage, WithoutRoomBothChannelsCarryTheDrySignal)
{
    auto dryOnly = fixture::prepared();
    fixture::setParam (*dryOnly, "wet", 0.0f);
    const auto a = heldNote (*dryOnly, 40, 2);
    // Two silent channels would also be equal, so there must be sound first.
    ASSERT_GT (a.getMagnitude (0, 0, a.getNumSamples()), 0.01f);
    EXPECT_EQ (0, std::memcmp (a.getReadPointer (0), a.getReadPointer (1), sizeof (float) * (size_t) a.getNumSamples()));

    // With the room the two channels differ: each has its own response.
    auto wet = fixture::prepared();
    fixture::setParam (*wet, "wet", 1.0f);
    const auto b = heldNote (*wet, 40, 2);
    EXPECT_NE (0, std::memcmp (b.getReadPointer (0), b.getReadPointer (1), sizeof (float) * (size_t) b.getNumSamples()));
}

TEST (OutputStage, MonoBusWritesChannelZeroAsStereoWouldOnTheLeft)
{
    auto stereo = fixture::prepared();
    // Built by hand because the layout has to be set before `prepareToPlay`, and the fixture's
    // processor comes already prepared.
    auto mono = std::make_unique<OcaProcessor>();
    auto layout = mono->getBusesLayout();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (mono->setBusesLayout (layout));
    mono->prepareToPlay (48000.0, 256);
    // With wet at 0.5 the room is part of the mix; at 0 the test would compare only the dry
    // signal.
    for (auto* p : { stereo.get(), mono.get() })
        fixture::setParam (*p, "wet", 0.5f);

    const auto s = heldNote (*stereo, 40, 2);
    const auto m = heldNote (*mono, 40, 1);
    ASSERT_EQ (m.getNumChannels(), 1);
    ASSERT_GT (m.getMagnitude (0, 0, m.getNumSamples()), 0.01f);
    // The room still runs in two channels and its first one is mixed.
    EXPECT_EQ (0, std::memcmp (s.getReadPointer (0), m.getReadPointer (0), sizeof (float) * (size_t) m.getNumSamples()));
}

TEST (OutputStage, ChannelsFromTheThirdOnAreCleared)
{
    auto proc = fixture::prepared();
    juce::AudioBuffer<float> buffer (4, 256);
    // Filled with a nonzero value beforehand, so a channel that was merely left alone would show
    // up as 0.75.
    for (int ch = 0; ch < 4; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.75f, 256);
    juce::MidiBuffer midi;
    proc->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (2, 0, 256), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (3, 0, 256), 0.0f);
}

TEST (OutputStage, ABlockLongerThanPreparedIsRenderedWhole)
{
    // Hosts may exceed the announced size; the room then runs in pieces.
    auto small = fixture::prepared (48000.0, 64);
    auto large = fixture::prepared (48000.0, 4096);
    // Nothing here waits for the room to load, so it is kept out of the mix and the comparison
    // rests on the dry path alone.
    for (auto* p : { small.get(), large.get() })
        fixture::setParam (*p, "wet", 0.0f);
    const auto a = fixture::run (*small, 4096, fixture::midiOf ({ { 10, { 0x90, 60, 100 } } }));
    const auto b = fixture::run (*large, 4096, fixture::midiOf ({ { 10, { 0x90, 60, 100 } } }));
    // The room's buffer has to hold the whole block although only 64 samples were announced.
    EXPECT_GE (OcaProcessor::Probe (*small).roomBuffer().getNumSamples(), 4096);
    EXPECT_GT (a.getMagnitude (0, 0, 4096), 0.0f);
    EXPECT_EQ (0, std::memcmp (a.getReadPointer (0), b.getReadPointer (0), sizeof (float) * 4096));
}

// `prepareToPlay` is never called here. The block must still come back at full length with finite
// samples, even with a note in it.
TEST (OutputStage, ABlockBeforePrepareDoesNotCrash)
{
    OcaProcessor proc;
    auto out = fixture::run (proc, 128, fixture::midiOf ({ { 0, { 0x90, 60, 100 } } }));
    EXPECT_EQ (out.getNumSamples(), 128);
    for (int i = 0; i < 128; ++i)
        EXPECT_TRUE (std::isfinite (out.getSample (0, i)));
}

TEST (OutputStage, ZeroLengthBlockKeepsTheLoadFinite)
{
    auto proc = fixture::prepared();
    // A normal block first, so there is a real load reading for the empty block to preserve.
    fixture::run (*proc, 256);
    const float before = proc->getAudioLoad();
    fixture::run (*proc, 0, fixture::midiOf ({ { 0, { 0x90, 60, 100 } } }));
    // A block of no samples lasts no time to measure a load against, so the earlier reading must
    // stand exactly. This comparison already fails on NaN, which equals nothing; the next one also
    // rules out infinity.
    EXPECT_EQ (proc->getAudioLoad(), before);
    EXPECT_TRUE (std::isfinite (proc->getAudioLoad()));
    EXPECT_EQ (OcaProcessor::Probe (*proc).engine().view().ctl.nHeld, 1) << "its MIDI still counts";
}
