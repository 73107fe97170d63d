// Pitch as heard in the rendered audio: the rise with breath and the player's
// late, partial correction, per-note sensitivity, bend and half-holing,
// overblowing, re-tuning and the plain glide.
#include "VoiceMeasure.h"
#include "VoiceProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using oca::Engine;
using voicerig::Voice;
namespace vm = voicemeasure;
using voicemeasure::noteHz;

namespace {

// Pitch of the last `n` samples, in cents against note `ref`.
double settledCents(const std::vector<float>& x, int n, double sr, double ref)
{
    const vm::Spectrum s = vm::spectrum(x, x.size() - n, n, sr);
    const double f = noteHz(ref);
    return vm::cents(s.peakHz(f * 0.85, f * 1.2), f);
}

// A reading worked by hand: an ocarina at sens 1 and skill 0.75 blown at
// velocity 1 (breath 0.84, 0.29 over the in-tune breath) sounds about 32 cents
// sharp at once; the correction then takes back 0.75·0.85 of it over about
// half a second, leaving about 11.5 cents.
TEST(Pitch, WorkedReadingOnTheOcarina)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 }) {
        Voice v(0, sr);
        v->setParam("sens", 1);
        v->setParam("skill", 0.75);
        v->noteOn(81, 1.0);
        ASSERT_NEAR(v->view().breath.breathS, 0.84, 1e-12);
        const std::vector<float> x = v.render(v.samples(1.7));

        // 10 to 20 ms in, the gate is open and the correction has barely
        // started: its mean over the window, from its 160 ms approach.
        const double rise = 0.29 * 110;
        const double full = -rise * 0.75 * 0.85;
        const double tau = 0.16, a = 0.010, b = 0.020;
        const double meanLag = tau / (b - a) * (std::exp(-a / tau) - std::exp(-b / tau));
        const double early = vm::cents(vm::zeroCrossHz(x, v.samples(a), v.samples(b - a), sr), noteHz(81));
        EXPECT_NEAR(early, rise + full * (1 - meanLag), 2.0) << "sr " << sr;
        EXPECT_GT(early, 29.0) << "about +32 cents at once";

        const int n = sr > 50000 ? 65536 : 32768;
        EXPECT_NEAR(settledCents(x, n, sr, 81), rise + full, 1.0) << "sr " << sr;
    }
}

// Settled pitch for a steady breath, against the expected offset in cents.
struct PitchCase
{
    const char* name;
    int type;
    double note;
    double breath;
    double sens, skill;
    double wantCents;
};

class SettledPitch : public testing::TestWithParam<PitchCase> {};

TEST_P(SettledPitch, MatchesTheBreathOffsetAndCorrection)
{
    const PitchCase& c = GetParam();
    Voice v(c.type);
    v->setParam("sens", c.sens);
    v->setParam("skill", c.skill);
    v.blow(static_cast<int>(c.note), c.breath);
    // A fractional note is set on the base pitch directly.
    edit(*v).pitch.lf = edit(*v).pitch.lfT = std::log2(440.0) + (c.note - 69) / 12;
    const std::vector<float> x = v.render(v.samples(1.7));
    EXPECT_NEAR(settledCents(x, 32768, v.sr(), c.note), c.wantCents, 1.0) << c.name;
}

// Offsets worked out by hand: 110 cents per unit breath from the in-tune
// breath (0.55 on the ocarinas, 0.8 on the duct flutes), times the per-note
// factor of the duct flutes (0.22, 0.62, 0.86, 0.36 at their four notes), of
// which skill·0.85 is corrected.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettledPitch,
    testing::Values(
        PitchCase{ "skillZeroStaysSharp", 0, 81, 0.84, 1, 0, 31.9 },
        PitchCase{ "skillOneLeaves15Percent", 0, 81, 0.84, 1, 1, 31.9 * 0.15 },
        PitchCase{ "sensZeroIgnoresBreath", 0, 81, 0.84, 0, 0.75, 0 },
        PitchCase{ "sensTwoFlatBreath", 0, 75, 0.26, 2, 0, 2 * 110 * (0.26 - 0.55) },
        PitchCase{ "inTuneAtReference", 1, 66, 0.55, 1, 0.75, 0 },
        // Overblowing: 900·(1 − 0.85)² = 20.25 cents with sensitivity off.
        PitchCase{ "overblowing", 0, 81, 1.0, 0, 0, 20.25 },
        // Whistle in C, factors at 72, 77, 83, 86.
        PitchCase{ "whistleBelowFirstNote", 2, 70, 0.26, 1, 0, -0.54 * 110 * 0.22 },
        PitchCase{ "whistleAtFirstNote", 2, 72, 0.26, 1, 0, -0.54 * 110 * 0.22 },
        PitchCase{ "whistleBetween", 2, 74, 0.26, 1, 0, -0.54 * 110 * (0.22 + 0.40 * 2 / 5) },
        PitchCase{ "whistleBetweenFalling", 2, 84, 0.26, 1, 0, -0.54 * 110 * (0.86 - 0.50 / 3) },
        PitchCase{ "whistleFractional", 2, 80.5, 0.26, 1, 0, -0.54 * 110 * (0.62 + 0.24 * 3.5 / 6) },
        PitchCase{ "whistleAtLastNote", 2, 86, 0.26, 1, 0, -0.54 * 110 * 0.36 },
        PitchCase{ "whistleAboveLastNote", 2, 93, 0.26, 1, 0, -0.54 * 110 * 0.36 },
        // Whistle in D (74, 79, 85, 88) and recorder (60, 65, 71, 74).
        PitchCase{ "whistleDTop", 3, 98, 0.26, 1, 0, -0.54 * 110 * 0.36 },
        PitchCase{ "whistleDBetween", 3, 76.5, 0.26, 1, 0, -0.54 * 110 * (0.22 + 0.40 * 2.5 / 5) },
        PitchCase{ "recorderBottom", 6, 60, 0.26, 1, 0, -0.54 * 110 * 0.22 },
        PitchCase{ "recorderTop", 6, 86, 0.26, 1, 0, -0.54 * 110 * 0.36 },
        PitchCase{ "recorderCorrected", 6, 68, 0.26, 1, 0.75,
                   -0.54 * 110 * (0.62 + 0.24 * 3 / 6) * (1 - 0.75 * 0.85) }),
    [](const testing::TestParamInfo<PitchCase>& i) { return std::string(i.param.name); });

// Every instrument blown at its in-tune breath sounds in tune and steady.
TEST(Pitch, EveryTypeInTuneAtItsReferenceBreath)
{
    const int notes[oca::NUM_TYPES] = { 79, 68, 84, 86, 85, 84, 72 };
    for (int t = 0; t < oca::NUM_TYPES; ++t) {
        Voice v(t);
        v.blow(notes[t], v->view().T.bRef);
        const std::vector<float> x = v.render(v.samples(1.5));
        const int n = 16384;
        double lo = 1e9, hi = -1e9;
        for (int w = 0; w < 4; ++w) {
            const vm::Spectrum s = vm::spectrum(x, x.size() - (w + 1) * n, n, v.sr());
            const double f = noteHz(notes[t]);
            const double c = vm::cents(s.peakHz(f * 0.95, f * 1.05), f);
            lo = std::fmin(lo, c);
            hi = std::fmax(hi, c);
        }
        EXPECT_LT(std::fmax(std::fabs(lo), std::fabs(hi)), 1.0) << v->view().T.name;
        EXPECT_LT(hi - lo, 1.0) << v->view().T.name << ": steady";
    }
}

// Pitch bend adds bendV·100·range cents and half-holes the note: the tone
// drops by a quarter at 200 cents of bend and more.
struct BendCase
{
    const char* name;
    double bendV, range;
    double wantCents;
    double wantLevel;   // fundamental amplitude against the unbent note
};

class Bend : public testing::TestWithParam<BendCase> {};

TEST_P(Bend, ShiftsPitchAndHalfHoles)
{
    const BendCase& c = GetParam();
    auto play = [&](double bendV) {
        Voice v(0);
        v->setParam("bendRange", c.range);
        edit(*v).ctl.bendV = bendV;
        v.blow(77, 0.55);
        return v.render(v.samples(0.5) + 32768);
    };
    const std::vector<float> bent = play(c.bendV), flat = play(0);
    const vm::Spectrum sb = vm::spectrum(bent, bent.size() - 32768, 32768, 48000);
    const vm::Spectrum sf = vm::spectrum(flat, flat.size() - 32768, 32768, 48000);
    const double f = noteHz(77), fb = f * std::exp2(c.wantCents / 1200);
    EXPECT_NEAR(vm::cents(sb.peakHz(fb * 0.97, fb * 1.03), f), c.wantCents, 1.0) << c.name;
    EXPECT_NEAR(sb.amplitude(fb) / sf.amplitude(f), c.wantLevel, 0.003) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Bend,
    testing::Values(BendCase{ "fullUpRange2", 1, 2, 200, 0.75 },
                    BendCase{ "halfDownRange2", -0.5, 2, -100, 0.875 },
                    BendCase{ "quarterUpRange4", 0.25, 4, 100, 0.875 },
                    BendCase{ "fullUpRange12", 1, 12, 1200, 0.75 },
                    BendCase{ "fullDownRange12", -1, 12, -1200, 0.75 }),
    [](const testing::TestParamInfo<BendCase>& i) { return std::string(i.param.name); });

// A new tuning moves the sounding note in the very next sample, with no glide.
TEST(Pitch, TuningChangeJumpsWithoutGlide)
{
    Voice v(0);
    v->setParam("sens", 0);
    v.blow(81, 0.6);
    v.render(v.samples(0.3));
    const double before = v->view().pitch.f;
    v->setParam("tuneA", 445);
    v.render(1);
    EXPECT_NEAR(vm::cents(v->view().pitch.f, before), vm::cents(445, 440), 0.15);
    EXPECT_EQ(v->view().pitch.lf, v->view().pitch.lfT);

    const std::vector<float> x = v.render(v.samples(0.3));
    const vm::Spectrum s = vm::spectrum(x, x.size() - 8192, 8192, 48000);
    EXPECT_NEAR(vm::cents(s.peakHz(800, 1000), noteHz(81, 445)), 0, 1.5);
}

// With sensitivity 0 the correction no longer has anything to follow and
// lets go with its 160 ms lag.
TEST(Pitch, CorrectionDecaysWhenSensitivityIsOff)
{
    Voice v(0);
    v->setParam("sens", 0);
    v.blow(81, 0.84);
    edit(*v).pitch.comp = -20;
    v.render(v.samples(0.16));
    EXPECT_NEAR(v->view().pitch.comp, -20 / std::exp(1.0), 0.01);
    v.render(v.samples(0.64));
    EXPECT_NEAR(v->view().pitch.comp, -20 * std::exp(-0.8 / 0.16), 0.002);
}

// The plain glide follows a new target with whatever coefficient is in use:
// 2.2 ms normally, a sweep's own after one. Same time at every rate.
TEST(Pitch, PlainGlideTimeConstant)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 }) {
        for (double tau : { 0.0022, 0.01 }) {
            Voice v(0, sr);
            v.blow(77, 0.6);
            edit(*v).pitch.kCur = v->coef(tau);
            const double from = v->view().pitch.lf, to = from + 1.0 / 12;
            edit(*v).pitch.lfT = to;
            int i = 0;
            while ((v->view().pitch.lf - from) / (to - from) < 1 - std::exp(-1.0) && i < sr)
                v.render(1), ++i;
            EXPECT_NEAR(i / sr, tau, 1.5 / sr) << "sr " << sr << " tau " << tau;
        }
    }
}

// One pitch step on hand-set inputs (turbulence at rest): the correction
// chases the steady breath, never the gated or vibrato-pulsed one, and the
// offsets add up in cents.
struct StepCase
{
    const char* name;
    int type;
    double breathS, ep, e;
    double bendV, overC, rgC;
    double wantTarget;   // where the correction heads, cents
    double wantCents;    // total offset with the correction still at 0
};

class PitchStep : public testing::TestWithParam<StepCase> {};

TEST_P(PitchStep, CorrectionTargetAndOffsets)
{
    const StepCase& c = GetParam();
    Voice v(c.type);
    Engine& g = *v;
    edit(g).pitch.lf = std::log2(440.0) + (81 - 69) / 12.0;
    edit(g).ctl.bendV = c.bendV;
    oca::EngineProbe::blockConstants(g);
    edit(g).air.tMid = edit(g).air.tFast = 0;
    edit(g).pitch.comp = 0;
    edit(g).breath.breathS = c.breathS;
    edit(g).smp.ep = c.ep;
    edit(g).breath.e = c.e;
    edit(g).pitch.overC = c.overC;
    edit(g).reg.rgC = c.rgC;
    oca::EngineProbe::stepPitch(g);
    const double k = v->coef(0.16);
    EXPECT_NEAR(g.view().pitch.comp / k, c.wantTarget, 1e-9) << c.name;
    EXPECT_NEAR(vm::cents(g.view().pitch.f, 880) - g.view().pitch.comp, c.wantCents, 1e-9) << c.name;
    EXPECT_NEAR(g.view().pitch.overC, c.overC * std::exp(-1 / (0.07 * 48000)), 1e-12) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PitchStep,
    testing::Values(
        // Default skill 0.75: the target is −110·(breathS − 0.55)·0.75·0.85.
        StepCase{ "steady", 0, 0.84, 0.84, 0.84, 0, 0, 0, -110 * 0.29 * 0.6375, 110 * 0.29 },
        StepCase{ "gateClosingNotCorrected", 0, 0.84, 0.2, 0.2, 0, 0, 0, -110 * 0.29 * 0.6375, 110 * (0.2 - 0.55) },
        StepCase{ "vibratoPeakNotCorrected", 0, 0.6, 0.66, 0.66, 0, 0, 0, -110 * 0.05 * 0.6375, 110 * 0.11 },
        StepCase{ "offsetsAdd", 0, 0.55, 0.55, 0.55, 0.5, 12, -30, 0, 100 + 12 - 30 },
        StepCase{ "overblowing", 0, 0.55, 0.55, 0.95, 0, 0, 0, 0, 900 * 0.1 * 0.1 },
        StepCase{ "whistleAtObENoOverblow", 2, 0.8, 0.8, 0.97, 0, 0, 0, 0, 0 }),
    [](const testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

} // namespace
