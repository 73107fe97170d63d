// The player's character options on rendered audio, on every instrument:
// "life" makes partial levels, intonation and breath wander without a step,
// "vibWidth" widens the vibrato's pulsing of the breath, "onset" slows a
// tongued note's rise, more on low notes and less when blown hard. Each case
// prints what it measured: the figures in the docs come from these lines.
#include <gtest/gtest.h>

#include "CharacterMeasure.h"
#include "Engine.h"
#include "Params.h"
#include "Tables.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace character;

namespace {

int midNote(int type)
{
    return (oca::TYPES[type].lo + oca::TYPES[type].hi) / 2;
}

double nominalHz(int note)
{
    return voicemeasure::noteHz(note);
}

const char* typeName(int type)
{
    return oca::TYPES[type].name;
}

} // namespace

TEST(CharacterLife, PartialLevelsWanderWithinAPlayersSpreadAndWithoutAStep)
{
    for (int type = 0; type < oca::NUM_TYPES; ++type) {
        const int n = midNote(type);
        const double hz = nominalHz(n);
        const std::vector<float> alive = heldNote(type, n, 90.0 / 127, 4.0, { { oca::P_LIFE, 1 } });
        const std::vector<float> still = heldNote(type, n, 90.0 / 127, 4.0, {});
        const Frames fa = frames(alive, hz, 0.4, 8);
        const Frames fs = frames(still, hz, 0.4, 8);

        const double fund = spread(fa.db[0]);
        std::printf("%-24s life 1: fundamental %.2f dB (life 0: %.2f); partials 3-8", typeName(type), fund,
                    spread(fs.db[0]));
        EXPECT_GE(fund, 0.5) << typeName(type);
        EXPECT_LE(fund, 1.5) << typeName(type);
        for (int k = 2; k < 8; ++k) {
            const double s = spread(fa.db[static_cast<std::size_t>(k)]);
            std::printf(" %.2f", s);
            EXPECT_GE(s, 1.0) << typeName(type) << " partial " << k + 1;
            EXPECT_LE(s, 4.0) << typeName(type) << " partial " << k + 1;
        }

        // Smooth: the whole level moves from frame to frame no more than the
        // still note's does plus half a dB, and no sample jumps further
        // than the still note's largest jump.
        auto frameSteps = [&](const std::vector<float>& x) {
            double worst = 0, prev = 0;
            for (std::size_t at = static_cast<std::size_t>(0.4 * SR), i = 0; at + FRAME <= x.size(); at += FRAME, ++i) {
                const double db = voicemeasure::dB(voicemeasure::rms(x, at, FRAME));
                if (i > 0)
                    worst = std::fmax(worst, std::fabs(db - prev));
                prev = db;
            }
            return worst;
        };
        auto sampleJump = [&](const std::vector<float>& x) {
            double worst = 0;
            for (std::size_t i = static_cast<std::size_t>(0.4 * SR) + 2; i < x.size(); ++i)
                worst = std::fmax(worst, std::fabs(x[i] - 2.0 * x[i - 1] + x[i - 2]));
            return worst;
        };
        const double stepA = frameSteps(alive), stepS = frameSteps(still);
        std::printf("; largest frame step %.2f dB (life 0: %.2f)\n", stepA, stepS);
        EXPECT_LE(stepA, stepS + 0.5) << typeName(type);
        EXPECT_LE(sampleJump(alive), 1.25 * sampleJump(still)) << typeName(type);
    }
}

TEST(CharacterLife, EachNotesIntonationScattersAFewCents)
{
    for (int type = 0; type < oca::NUM_TYPES; ++type) {
        const int n = midNote(type);
        auto g = std::make_unique<oca::Engine>();
        g->init(SR, 256);
        g->setParam(oca::P_TYPE, type);
        g->setParam(oca::P_LIFE, 1);
        std::vector<double> medians, still;
        for (int rep = 0; rep < 8; ++rep) {
            const std::vector<float> x = heldNote(type, n, 90.0 / 127, 1.2, {}, g.get());
            medians.push_back(median(cents(frames(x, nominalHz(n), 0.35, 1).hz, nominalHz(n))));
            g->noteOff(n);
            std::vector<float> gap(static_cast<std::size_t>(0.3 * SR));
            g->process(gap.data(), nullptr, static_cast<int>(gap.size()));
        }
        const double s = spread(medians);
        std::printf("%-24s life 1: median pitch of 8 notes spreads %.2f cents\n", typeName(type), s);
        EXPECT_GE(s, 2.0) << typeName(type);
        EXPECT_LE(s, 5.0) << typeName(type);
    }
}

TEST(CharacterVibrato, WidthFourSwingsPitchAndLevelTogetherWithinBounds)
{
    for (int type = 0; type < oca::NUM_TYPES; ++type) {
        const int n = midNote(type);
        const std::vector<float> x =
            heldNote(type, n, 90.0 / 127, 3.0, { { oca::P_VIB, 1 }, { oca::P_VIB_WIDTH, 4 } });
        // Short frames so the swing is not averaged away.
        const std::size_t size = 1024, hop = 128;
        const Frames f = frames(x, nominalHz(n), 1.0, 1, size, hop);
        const std::vector<double> c = cents(f.hz, nominalHz(n));
        const double pitchSwing = 0.5 * (percentile(c, 0.97) - percentile(c, 0.03));
        std::vector<double> lv;
        for (std::size_t at = static_cast<std::size_t>(1.0 * SR); at + size <= x.size(); at += hop)
            lv.push_back(voicemeasure::dB(voicemeasure::rms(x, at, size)));
        const double levelSwing = 0.5 * (percentile(lv, 0.97) - percentile(lv, 0.03));
        std::printf("%-24s vib 1, width 4: pitch ±%.1f cents, level ±%.2f dB\n", typeName(type), pitchSwing,
                    levelSwing);
        EXPECT_GE(pitchSwing, 10.0) << typeName(type);
        EXPECT_LE(pitchSwing, 40.0) << typeName(type);
        EXPECT_GE(levelSwing, 2.0) << typeName(type);
        EXPECT_LE(levelSwing, 5.0) << typeName(type);
    }
}

TEST(CharacterOnset, SlowerOnLowNotesFasterWhenBlownHard)
{
    // Vibrato off so the level it rises to is steady.
    const std::vector<Setting> slow = { { oca::P_ONSET, 1 }, { oca::P_VIB, 0 }, { oca::P_AUTO_VIB, 0 } };
    for (int type = 0; type < oca::NUM_TYPES; ++type) {
        const oca::Type& t = oca::TYPES[type];
        std::vector<double> rises;
        for (int n = t.lo; n <= t.hi; ++n)
            rises.push_back(riseTime(heldNote(type, n, 64.0 / 127, 0.7, slow), 0.5, 0.7));
        const double low = rises.front(), high = rises.back();

        const double hard = riseTime(heldNote(type, t.lo, 1.0, 0.7, slow), 0.5, 0.7);
        std::printf("%-24s onset 1, velocity 64: lowest note %.0f ms, highest %.0f ms; lowest at 127: %.0f ms\n",
                    typeName(type), 1000 * low, 1000 * high, 1000 * hard);
        EXPECT_GE(low, 0.060) << typeName(type);
        EXPECT_LE(low, 0.200) << typeName(type);
        EXPECT_GE(high, 0.025) << typeName(type);
        EXPECT_LE(high, 0.080) << typeName(type);
        EXPECT_LT(hard, 0.8 * low) << typeName(type);
        // Smooth with pitch: no semitone changes it by more than a fifth of the
        // span (the vessels' grains make the measure itself wobble a little).
        for (std::size_t i = 1; i < rises.size(); ++i)
            EXPECT_LE(std::fabs(rises[i] - rises[i - 1]), 0.2 * (low - high) + 0.003)
                << typeName(type) << " note " << t.lo + static_cast<int>(i);
    }
}

TEST(CharacterOnset, ARampUnderWayFinishesAfterOnsetGoesToZero)
{
    // The calls after the switch run the loop for no options; the note must
    // still reach its full level rather than stay where the ramp stopped.
    auto g = std::make_unique<oca::Engine>();
    g->init(SR, 256);
    g->setParam(oca::P_ONSET, 1);
    std::vector<float> x(256);
    g->noteOn(72, 0.5);
    for (int i = 0; i < 8; ++i)
        g->process(x.data(), nullptr, 256);
    ASSERT_GT(g->view().timbre.onsetG, 0.0);
    ASSERT_LT(g->view().timbre.onsetG, 1.0);
    g->setParam(oca::P_ONSET, 0);
    for (int i = 0; i < 100; ++i)
        g->process(x.data(), nullptr, 256);
    EXPECT_EQ(g->view().timbre.onsetG, 1.0);
}

TEST(CharacterOptions, SameInputSameSamples)
{
    const std::vector<Setting> all = { { oca::P_LIFE, 1 }, { oca::P_VIB_WIDTH, 3 }, { oca::P_ONSET, 1 } };
    for (int type : { 0, 3, 6 }) {
        const std::vector<float> a = heldNote(type, midNote(type), 0.7, 1.0, all);
        const std::vector<float> b = heldNote(type, midNote(type), 0.7, 1.0, all);
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << typeName(type);
    }
}

TEST(CharacterOptions, LifeDrawsFromItsOwnGeneratorOnly)
{
    // With "life" up the voice's own generator takes the same draws as with it
    // off for the same note: nothing here follows the breath or pitch while
    // the note is held and the noise is off.
    auto seedAfter = [](double life) {
        auto g = std::make_unique<oca::Engine>();
        g->init(SR, 256);
        g->setParam(oca::P_LIFE, life);
        std::vector<float> x(4096);
        g->noteOn(72, 0.7);
        g->process(x.data(), nullptr, 4096);
        return std::make_pair(g->view().seed, g->view().life.seed);
    };
    const auto off = seedAfter(0), on = seedAfter(1);
    EXPECT_EQ(off.first, on.first);
    EXPECT_EQ(off.second, oca::Life::LIFE_SEED) << "off draws nothing";
    EXPECT_NE(on.second, oca::Life::LIFE_SEED);
}
