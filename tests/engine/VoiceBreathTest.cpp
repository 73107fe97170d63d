// Breath smoothing, the tongue gate, the tone threshold and amplitude, and
// the vibrato that pulses the breath.
#include "Draws.h"
#include "VoiceProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using oca::Engine;
using oca::EngineProbe;
using testdraws::drawsBetween;
using testdraws::xorshift;
using voicerig::Voice;

namespace {

// Samples until a quantity read after each sample first reaches the 1 − 1/e
// point of its way from `from` to `to`.
template <typename Read>
double timeToE(Voice& v, double from, double to, Read read)
{
    const double mark = from + (to - from) * (1 - std::exp(-1.0));
    for (int i = 1; i < v.samples(1.0); ++i) {
        v.render(1);
        const double x = read(*v);
        if ((to > from && x >= mark) || (to < from && x <= mark))
            return i / v.sr();
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Breath target and smoothing.

struct SettleCase
{
    const char* name;
    double breathSrc, floor, cc, breathT;
    double want;
};

class BreathSettles : public testing::TestWithParam<SettleCase> {};

TEST_P(BreathSettles, AtItsTarget)
{
    const SettleCase& c = GetParam();
    Voice v(0);
    v->setParam("breathSrc", c.breathSrc);
    v->setParam("floor", c.floor);
    edit(*v).ctl.cc = c.cc;
    edit(*v).breath.breathT = c.breathT;
    v.render(v.samples(0.6));
    EXPECT_NEAR(v->view().breath.breathS, c.want, 1e-5) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BreathSettles,
    testing::Values(SettleCase{ "controllerAtZeroGivesFloor", 1, 0.2, 0, 0.9, 0.2 },
                    SettleCase{ "controllerFullGivesOne", 1, 0.2, 1, 0.1, 1.0 },
                    SettleCase{ "controllerMidway", 1, 0.6, 0.5, 0.1, 0.8 },
                    SettleCase{ "velocityModeIgnoresController", 0, 0.2, 1, 0.42, 0.42 }),
    [](const testing::TestParamInfo<SettleCase>& i) { return std::string(i.param.name); });

// Time constants are per second, not per sample: the same at every rate.
struct TimingCase
{
    const char* name;
    double tau;
};

class Timing : public testing::TestWithParam<TimingCase> {};

TEST_P(Timing, SameAtEveryRate)
{
    const std::string what = GetParam().name;
    const double tau = GetParam().tau;
    for (double sr : { 44100.0, 48000.0, 96000.0 }) {
        Voice v(0, sr);
        double t = -1;
        if (what == "breathVelocity50ms") {
            edit(*v).breath.breathT = 0.8;
            t = timeToE(v, 0, 0.8, [](Engine& g) { return g.view().breath.breathS; });
        } else if (what == "breathController12ms") {
            v->setParam("breathSrc", 1);
            v->setParam("floor", 0);
            edit(*v).ctl.cc = 1;
            t = timeToE(v, 0, 1, [](Engine& g) { return g.view().breath.breathS; });
        } else if (what == "amplitudeRise4ms") {
            v.blow(77, 0.6);
            edit(*v).breath.gate = 1;
            // The target wobbles a little with the turbulence; its mean is the level.
            t = timeToE(v, 0, std::pow(0.6, 0.7), [](Engine& g) { return g.view().timbre.amp; });
        } else if (what == "amplitudeFall6ms") {
            v.blow(77, 0.6);
            edit(*v).breath.gate = 1;
            v.render(v.samples(0.2));
            const double a0 = v->view().timbre.amp;
            edit(*v).breath.breathS = edit(*v).breath.breathT = 0;
            t = timeToE(v, a0, 0, [](Engine& g) { return g.view().timbre.amp; });
        }
        const double tol = what == "amplitudeRise4ms" ? 0.0001 + 1.5 / sr : 1.5 / sr;
        EXPECT_NEAR(t, tau, tol) << what << " at " << sr;
    }
}

INSTANTIATE_TEST_SUITE_P(Constants, Timing,
                         testing::Values(TimingCase{ "breathVelocity50ms", 0.05 },
                                         TimingCase{ "breathController12ms", 0.012 },
                                         TimingCase{ "amplitudeRise4ms", 0.004 },
                                         TimingCase{ "amplitudeFall6ms", 0.006 }),
                         [](const testing::TestParamInfo<TimingCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Tone amplitude: nothing at the threshold, a smooth onset over its width,
// e^(0.7·dyn) above it, then the half-holing and dip factors.

struct AmpCase
{
    const char* name;
    int type;
    double e, holeS, dip, sweepDip;
    double want;
};

class AmpTarget : public testing::TestWithParam<AmpCase> {};

TEST_P(AmpTarget, FollowsThresholdPowerAndDips)
{
    const AmpCase& c = GetParam();
    Voice v(c.type);
    Engine& g = *v;
    EngineProbe::blockConstants(g);
    edit(g).breath.e = c.e;
    edit(g).smp.holeS = c.holeS;
    edit(g).fingers.dip = c.dip;
    edit(g).sweep.sweepDip = c.sweepDip;
    edit(g).timbre.amp = 0;
    EngineProbe::stepAmp(g);
    // From rest one step moves the amplitude by the rise coefficient.
    EXPECT_NEAR(g.view().timbre.amp / v->coef(0.004), c.want, 1e-12) << c.name;
    EXPECT_NEAR(g.view().fingers.dip, c.dip * std::exp(-1 / (0.018 * 48000)), 1e-15) << c.name;
}

double smooth(double x)
{
    return x * x * (3 - 2 * x);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AmpTarget,
    testing::Values(
        // Ocarina: threshold 0.07, width 0.22.
        AmpCase{ "ocarinaBelowThreshold", 0, 0.05, 0, 0, 0, 0 },
        AmpCase{ "ocarinaAtThreshold", 0, 0.07, 0, 0, 0, 0 },
        AmpCase{ "ocarinaQuarterOnset", 0, 0.125, 0, 0, 0, smooth(0.25) * std::pow(0.125, 0.7) },
        AmpCase{ "ocarinaHalfOnset", 0, 0.18, 0, 0, 0, 0.5 * std::pow(0.18, 0.7) },
        AmpCase{ "ocarinaOnsetComplete", 0, 0.29, 0, 0, 0, std::pow(0.29, 0.7) },
        AmpCase{ "ocarinaFullBreath", 0, 1.0, 0, 0, 0, 1.0 },
        // Duct flutes: threshold 0.17, width 0.02.
        AmpCase{ "whistleAtThreshold", 2, 0.17, 0, 0, 0, 0 },
        AmpCase{ "whistleOnsetComplete", 2, 0.19, 0, 0, 0, std::pow(0.19, 0.7) },
        AmpCase{ "whistleAboveOnset", 2, 0.8, 0, 0, 0, std::pow(0.8, 0.7) },
        // Factors.
        AmpCase{ "halfHoled", 0, 0.6, 1, 0, 0, 0.75 * std::pow(0.6, 0.7) },
        AmpCase{ "partlyHalfHoled", 0, 0.6, 0.4, 0, 0, 0.9 * std::pow(0.6, 0.7) },
        AmpCase{ "slurDip", 0, 0.6, 0, 0.2, 0, 0.8 * std::pow(0.6, 0.7) },
        AmpCase{ "sweepDip", 6, 0.6, 0, 0, 0.5, 0.5 * std::pow(0.6, 0.7) },
        AmpCase{ "allTogether", 6, 0.6, 1, 0.2, 0.5, 0.75 * 0.8 * 0.5 * std::pow(0.6, 0.7) }),
    [](const testing::TestParamInfo<AmpCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The gate.

struct GateCase
{
    const char* name;
    double gate, gateT, gateK;
    bool snaps;
};

class GateStep : public testing::TestWithParam<GateCase> {};

TEST_P(GateStep, SnapsOnlyWhenClosingBelowTheFloor)
{
    const GateCase& c = GetParam();
    Voice v(0);
    Engine& g = *v;
    edit(g).breath.sounding = true;
    edit(g).breath.gate = c.gate;
    edit(g).breath.gateT = c.gateT;
    edit(g).breath.gateK = c.gateK;
    EngineProbe::stepGate(g);
    if (c.snaps) {
        EXPECT_EQ(g.view().breath.gate, 0.0) << c.name;
        EXPECT_FALSE(g.view().breath.sounding) << c.name;
    } else {
        EXPECT_EQ(g.view().breath.gate, c.gate + (c.gateT - c.gate) * c.gateK) << c.name;
        EXPECT_TRUE(g.view().breath.sounding) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GateStep,
    testing::Values(GateCase{ "closingFallsBelowFloor", 1.05e-5, 0, 0.1, true },
                    GateCase{ "closingStaysAboveFloor", 2e-5, 0, 0.1, false },
                    GateCase{ "closingFrozenBelowFloor", 5e-6, 0, 0, true },
                    GateCase{ "risingFromZeroNeverSnaps", 0, 1, 1e-7, false },
                    GateCase{ "risingBelowFloorNeverSnaps", 2e-6, 1, 1e-6, false }),
    [](const testing::TestParamInfo<GateCase>& i) { return std::string(i.param.name); });

// A release closes the gate sample by sample; in the first sample it falls
// below the floor it is exactly 0 and the note stops sounding, and the tone
// dies away after it.
TEST(Gate, ClosingGateSnapsToZeroInTheSampleItCrossesTheFloor)
{
    Voice v(2);
    v.blow(79, 0.7);
    v.render(v.samples(0.2));
    edit(*v).breath.gateT = 0;
    edit(*v).breath.gateK = v->coef(0.004);
    bool snapped = false;
    for (int i = 0; i < v.samples(0.5) && !snapped; ++i) {
        const double before = v->view().breath.gate;
        const double next = before + (0 - before) * v->view().breath.gateK;
        v.render(1);
        if (next < 1e-5) {
            ASSERT_EQ(v->view().breath.gate, 0.0);
            ASSERT_FALSE(v->view().breath.sounding);
            snapped = true;
        } else {
            ASSERT_EQ(v->view().breath.gate, next);
            ASSERT_TRUE(v->view().breath.sounding);
        }
    }
    ASSERT_TRUE(snapped);
    const double ageAtSnap = v->view().vibrato.age;
    const std::vector<float> tail = v.render(v.samples(0.3));
    EXPECT_EQ(v->view().breath.gate, 0.0);
    EXPECT_EQ(v->view().breath.e, 0.0);
    EXPECT_EQ(v->view().vibrato.age, ageAtSnap) << "age runs only while sounding";
    EXPECT_LT(std::fabs(tail.back()), 1e-6);
}

// A re-tongued note: the tongue holds the windway shut for the countdown,
// then the new note starts in the very sample the count runs out, its two
// draws made before that sample's turbulence draw.
TEST(Gate, ClosureEndsWithTheAttackInsideTheSample)
{
    Voice v(2);   // duct flute: exactly one noise draw per sample
    v->setParam("legato", 0);
    v->noteOn(79, 0.8);
    v.render(v.samples(0.1));
    const double open = v->view().breath.gate;
    ASSERT_GT(open, 0.03);
    v->noteOn(81, 0.9);
    ASSERT_GT(v->view().breath.closure, 0);
    const int count = v->view().breath.closure;
    const double kClose = v->view().breath.gateK;

    for (int i = 1; i < count; ++i) {
        const double before = v->view().breath.gate;
        const std::uint32_t s0 = v->view().seed;
        v.render(1);
        ASSERT_EQ(v->view().pitch.note, 79);
        ASSERT_EQ(v->view().breath.closure, count - i);
        const double next = before + (0 - before) * kClose;
        ASSERT_EQ(v->view().breath.gate, next < 1e-5 ? 0.0 : next);
        ASSERT_EQ(drawsBetween(s0, v->view().seed), 2) << "turbulence and noise";
    }

    const double before = v->view().breath.gate;
    const std::uint32_t s0 = v->view().seed;
    v.render(1);
    EXPECT_EQ(v->view().breath.closure, 0);
    EXPECT_EQ(v->view().pitch.note, 81);
    EXPECT_EQ(v->view().breath.gateT, 1.0);
    EXPECT_TRUE(v->view().breath.sounding);
    EXPECT_EQ(v->view().breath.gate, before + (0 - before) * kClose) << "this sample still closes";
    EXPECT_EQ(drawsBetween(s0, v->view().seed), 4) << "attack's two, turbulence, noise";
    // The attack's first draw tuned the chiff low-pass.
    const double r1 = testdraws::value(xorshift(s0));
    oca::Svf want;
    want.set(v->view().T.chFc * (0.85 + 0.3 * r1), 0.7, 48000);
    EXPECT_EQ(v->view().inc.chiffLP.a1, want.a1);

    const double reduced = v->view().breath.gate, kOpen = v->view().breath.gateK;
    v.render(1);
    EXPECT_EQ(v->view().breath.gate, reduced + (1 - reduced) * kOpen) << "rises from where it was, at the new speed";
}

// ---------------------------------------------------------------------------
// The breath the pitch hears: all of it while blowing; on a release the
// duct flutes pass on only a twentieth of the gate's closing.

struct EpCase
{
    const char* name;
    int type;
    double gateT, gate;
    double want;   // ep / (breathS·mod) once gsS has settled
};

class PitchBreath : public testing::TestWithParam<EpCase> {};

TEST_P(PitchBreath, FollowsTheGateByRelPitch)
{
    const EpCase& c = GetParam();
    Voice v(c.type);
    Engine& g = *v;
    EngineProbe::blockConstants(g);
    edit(g).breath.breathS = 0.7;
    edit(g).breath.gateT = c.gateT;
    edit(g).breath.gate = c.gate;
    edit(g).breath.gsS = 1;
    edit(g).smp.mod = 1.01;
    for (int i = 0; i < 20000; ++i)
        EngineProbe::stepExcitation(g);
    EXPECT_NEAR(g.view().smp.ep / (0.7 * 1.01), c.want, 1e-9) << c.name;
    EXPECT_EQ(g.view().breath.e, 0.7 * c.gate * 1.01) << c.name;
    if (c.gateT > 0) {
        EXPECT_EQ(g.view().smp.ep, g.view().breath.e) << c.name << ": identical while blowing";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PitchBreath,
                         testing::Values(EpCase{ "ocarinaReleaseFollowsGate", 0, 0, 0.1, 0.1 },
                                         EpCase{ "whistleReleaseKeepsPitch", 2, 0, 0.1, 1 - 0.05 * 0.9 },
                                         EpCase{ "recorderReleaseClosed", 6, 0, 0.0, 0.95 },
                                         EpCase{ "whistleBlowing", 2, 1, 0.4, 0.4 },
                                         EpCase{ "ocarinaBlowing", 0, 1, 0.9, 0.9 }),
                         [](const testing::TestParamInfo<EpCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Vibrato: a pulsing of the breath, depth capped at 1, with the recorder's
// extra swing near the top of the depth range.

// Least-squares amplitude of the vibrato in the breath factor e/breathS,
// against the sine of the vibrato phase, over `seconds` of steady blowing.
double vibratoSwing(Voice& v, double seconds)
{
    v.blow(77, 0.6);
    edit(*v).breath.gate = 1;
    double sxy = 0, sxx = 0;
    for (int i = 0; i < v.samples(seconds); ++i) {
        v.render(1);
        const double s = std::sin(2 * 3.14159265358979323846 * v->view().vibrato.vibPh);
        sxy += (v->view().breath.e / v->view().breath.breathS - 1) * s;
        sxx += s * s;
    }
    return sxy / sxx / 0.09;
}

struct VibCase
{
    const char* name;
    int type;
    double vib, at;
    double wantSwing;
};

class Vibrato : public testing::TestWithParam<VibCase> {};

TEST_P(Vibrato, SwingFollowsDepthAndShape)
{
    const VibCase& c = GetParam();
    Voice v(c.type);
    v->setParam("vib", c.vib);
    edit(*v).ctl.at = c.at;
    EXPECT_NEAR(vibratoSwing(v, 3), c.wantSwing, 0.04) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Vibrato,
                         testing::Values(VibCase{ "ocarinaFull", 0, 1, 0, 1 },
                                         VibCase{ "ocarinaLight", 0, 0.3, 0, 0.3 },
                                         VibCase{ "ocarinaCapped", 0, 0.9, 0.5, 1 },
                                         VibCase{ "recorderFull", 6, 1, 0, 1.5 },
                                         VibCase{ "recorderCapped", 6, 0.9, 0.5, 1.5 },
                                         VibCase{ "recorderLight", 6, 0.3, 0, 0.3135 },
                                         VibCase{ "none", 0, 0, 0, 0 }),
                         [](const testing::TestParamInfo<VibCase>& i) { return std::string(i.param.name); });

// The extra swing of vibK in isolation: two whistles alike but for vibK draw
// the same numbers (their smooth noise takes one draw a sample whatever the
// breath), so their breath factors differ by the cube term only.
TEST(VibratoShape, ExtraSwingGrowsWithTheCubeOfDepth)
{
    for (double depth : { 0.3, 0.6, 1.0 }) {
        Voice a(2), b(2);
        a->setParam("vib", depth);
        b->setParam("vib", depth);
        edit(*b).T.vibK = 1.5;
        const double extra = vibratoSwing(b, 1) - vibratoSwing(a, 1);
        EXPECT_NEAR(extra, 0.5 * depth * depth * depth, 1e-6) << "depth " << depth;
    }
}

TEST(VibratoShape, DepthOverOneSoundsLikeOne)
{
    Voice a(0, 48000, false), b(0, 48000, false);
    a->setParam("vib", 0.9);
    edit(*a).ctl.at = 0.5;
    b->setParam("vib", 1);
    a.blow(80, 0.7);
    b.blow(80, 0.7);
    EXPECT_EQ(a.render(24000), b.render(24000));
}

// Automatic vibrato waits 0.3 s of sounding, then swells in over 0.7 s.
TEST(VibratoShape, AutomaticVibratoSwellsInAfterThreeTenths)
{
    Voice v(0);
    v->setParam("autoVib", 1);
    v.blow(77, 0.6);
    v.render(v.samples(0.29));
    EXPECT_EQ(v->view().vibrato.vibEnv, 0.0);
    v.render(v.samples(0.71));
    EXPECT_NEAR(v->view().vibrato.vibEnv, 1 - std::exp(-0.7 / 0.7), 0.01);
}

} // namespace
