// Tone colour and level: partial levels against the measured tables, the
// breath-driven colour, the grow-in after an attack, the Nyquist guard, the
// oscillator's harmonic series and the output stage.
#include "Draws.h"
#include "VoiceMeasure.h"
#include "VoiceProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using oca::Engine;
using oca::EngineProbe;
using voicerig::Voice;
namespace vm = voicemeasure;
using voicemeasure::noteHz;

namespace {

// The measured row of a type at pitch m, interpolated between anchors as a
// player's half-holed note blends its neighbours.
std::vector<double> tableRow(const oca::Type& t, double m)
{
    const int c = t.tab.count, np = t.np;
    const double* a = t.tab.notes;
    int j0 = 0, j1 = 0;
    double w = 0;
    if (m >= a[c - 1]) {
        j0 = j1 = c - 1;
    } else if (m > a[0]) {
        for (j0 = 0; !(a[j0] <= m && m <= a[j0 + 1]); ++j0) {
        }
        j1 = j0 + 1;
        w = (m - a[j0]) / (a[j1] - a[j0]);
    }
    std::vector<double> row(np);
    for (int i = 0; i < np; ++i)
        row[i] = t.tab.lv[j0 * np + i] * (1 - w) + t.tab.lv[j1 * np + i] * w;
    return row;
}

// ---------------------------------------------------------------------------
// A note blown at breath 0.55 (tone level 0 dB, so the breath slope adds
// nothing) shows its table row; its fundamental has amp·noteGain·0.392.

struct RowCase
{
    int type;
    int note;
    double levelDb;              // per-note level from the level table; NAN: the general rise
    std::vector<double> literal; // the row written out by hand, where given; else taken from the table
};

std::string rowName(const testing::TestParamInfo<RowCase>& i)
{
    return "type" + std::to_string(i.param.type) + "_note" + std::to_string(i.param.note);
}

class TableRow : public testing::TestWithParam<RowCase> {};

TEST_P(TableRow, SpectrumFollowsTheRowOfTheSoundingPitch)
{
    const RowCase& c = GetParam();
    Voice v(c.type);
    v.blow(c.note, 0.55);
    const int n = 32768;
    const std::vector<float> x = v.render(v.samples(0.3) + n);
    const vm::Spectrum s = vm::spectrum(x, x.size() - n, n, v.sr());

    const double f0 = s.peakHz(noteHz(c.note) * 0.97, noteHz(c.note) * 1.03);
    const double m = 69 + 12 * std::log2(f0 / 440);
    const oca::Type& t = v->view().T;
    const std::vector<double> row = c.literal.empty() ? tableRow(t, m) : c.literal;

    int checked = 0;
    for (int k = 1; k < t.np; ++k) {
        if (row[k] <= -60 || (k + 1) * f0 >= 0.45 * v.sr())
            continue;
        EXPECT_NEAR(s.levelDb((k + 1) * f0, f0), row[k], 0.25) << "partial " << k + 1 << " at pitch " << m;
        ++checked;
    }
    EXPECT_GE(checked, 3) << "the case must exercise several partials";

    // The tone level follows breath^0.7 at full speaking, times the per-note gain.
    const double u = (c.note - t.lo) / double(t.hi - t.lo);
    const double noteGain = std::isnan(c.levelDb) ? 0.72 + 0.4 * u : 1.12 * std::pow(10, c.levelDb / 20);
    EXPECT_NEAR(vm::dB(s.amplitude(f0) / (std::pow(0.55, 0.7) * noteGain * 0.392)), 0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    EveryType, TableRow,
    testing::Values(
        RowCase{ 0, 77, NAN, { 0, -48.5, -32.6, -52.5, -56.2, -63.5, -66.1, -67.4 } },
        RowCase{ 0, 72, NAN, {} },
        RowCase{ 1, 62, -12, { 0, -23.3, -42.2, -47.8, -61.1, -57.3, -55.9, -59.8 } },
        RowCase{ 1, 70, -4.5, {} },
        RowCase{ 2, 72, -17.5,
                 { 0, -15.5, -9.5, -20.4, -17.6, -29.4, -31.2, -33.8, -48.7, -51.2, -58.8, -61.3, -64, -66.2, -66,
                   -67.4 } },
        RowCase{ 2, 88, -5.2, {} },
        RowCase{ 3, 81, -6.9, {} },
        RowCase{ 4, 79, -12.2, {} },
        RowCase{ 5, 77, -11, {} },
        RowCase{ 6, 86, -1, {} },
        RowCase{ 6, 67, -10, {} }),
    rowName);

// ---------------------------------------------------------------------------
// The colour at full breath: the ocarinas overblow their upper partials by
// (1 − 0.85)·120 = 18 dB. At the top of the range the slope has faded out and
// the last rows are equal, so only the overblowing is left to see.

TEST(ToneColour, FullBreathRaisesOcarinaUpperPartials18Db)
{
    const int n = 65536;
    auto levels = [&](double breath) {
        Voice v(0);
        v.blow(89, breath);
        const std::vector<float> x = v.render(v.samples(0.4) + n);
        const vm::Spectrum s = vm::spectrum(x, x.size() - n, n, v.sr());
        const double f0 = s.peakHz(noteHz(89) * 0.97, noteHz(89) * 1.06);
        std::vector<double> dbs;
        for (int k = 1; k < 5; ++k)
            dbs.push_back(s.levelDb((k + 1) * f0, f0, 0.4 * f0));
        return dbs;
    };
    const std::vector<double> soft = levels(0.55), full = levels(1.0);
    const double row[] = { -34.7, -46.7, -39.8, -58.7 };
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(soft[k], row[k], 0.25) << "partial " << k + 2;
        EXPECT_NEAR(full[k] - soft[k], 18, 0.6) << "partial " << k + 2;
    }
}

// The same rule at the control-rate update itself, where the breath is exact.
struct ColourCase
{
    const char* name;
    int type;
    double u;
    double e1, e2;
    double overblowDb;    // expected extra dB of every upper partial from e2 to e1, beyond the slope
    bool slopeFades;      // true: the slope term vanishes at u = 1
};

class UpdateColour : public testing::TestWithParam<ColourCase> {};

TEST_P(UpdateColour, UpperPartialsMoveByOverblowAndSlope)
{
    const ColourCase& c = GetParam();
    Voice v(c.type);
    Engine& g = *v;
    const double fr = 600;
    double a[oca::NH], b[oca::NH];
    EngineProbe::updateBlock(g, fr, c.e1, c.u);
    std::memcpy(a, g.view().timbre.hA, sizeof a);
    EngineProbe::updateBlock(g, fr, c.e2, c.u);
    std::memcpy(b, g.view().timbre.hA, sizeof b);

    const double toneDb1 = 14 * std::log10(std::fmax(c.e1, 0.05) / 0.55);
    const double toneDb2 = 14 * std::log10(std::fmax(c.e2, 0.05) / 0.55);
    const double s = c.slopeFades ? 1 - c.u : 1;
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(b[0], 1.0);
    for (int i = 1; i < g.view().T.np; ++i) {
        const double want = g.view().T.slope[i] * s * (toneDb1 - toneDb2) + c.overblowDb;
        EXPECT_NEAR(vm::dB(a[i] / b[i]), want, 1e-9) << c.name << " partial " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateColour,
    testing::Values(
        ColourCase{ "ocarinaTopFullBreath", 0, 1.0, 1.0, 0.55, 18, true },
        ColourCase{ "ocarinaMidFullBreath", 0, 0.4, 1.0, 0.55, 18, true },
        ColourCase{ "ocarinaJustUnderOverblow", 0, 0.4, 0.85, 0.55, 0, true },
        ColourCase{ "bassOcarinaFullBreath", 1, 0.0, 1.0, 0.7, 18, true },
        ColourCase{ "whistleFullBreathNoOverblow", 2, 0.5, 1.0, 0.55, 0, false },
        ColourCase{ "recorderSlopeHoldsAtTop", 6, 1.0, 0.9, 0.3, 0, false },
        // Below 0.05 the colour stops following the breath.
        ColourCase{ "whistleBreathFloor", 2, 0.5, 0.05, 0.001, 0, false }),
    [](const testing::TestParamInfo<ColourCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// After a hard attack the upper partials start growA under their level, hold
// it for 20 ms and fill in linearly by 65 ms.

TEST(ToneColour, GrowInHoldsThenFillsIn)
{
    Voice held(2), plain(2);
    held.blow(79, 0.7);
    plain.blow(79, 0.7);
    edit(*held).timbre.growA = 13;

    struct Stop { double t, wantDb, tol; };
    const Stop stops[] = {
        { 0.005, 13, 1e-9 },  { 0.019, 13, 1e-9 },
        { 0.0425, 6.5, 0.12 },  // the ramp moves 0.3 dB per 16-sample update
        { 0.066, 0, 1e-9 },   { 0.2, 0, 1e-9 },
    };
    int done = 0;
    for (const Stop& s : stops) {
        const int to = held.samples(s.t);
        held.render(to - done);
        plain.render(to - done);
        done = to;
        EXPECT_EQ(held->view().timbre.hA[0], plain->view().timbre.hA[0]) << "the fundamental never grows in";
        for (int i = 1; i < held->view().T.np; ++i)
            EXPECT_NEAR(vm::dB(plain->view().timbre.hA[i] / held->view().timbre.hA[i]), s.wantDb, s.tol) << "t " << s.t << " partial " << i + 1;
    }
}

// ---------------------------------------------------------------------------
// Nothing sounds at or above 0.45·sr: the guard removes partials there rather
// than letting them fold back. Notes are bent up an octave to put table
// partials above the guard.

struct GuardCase
{
    double sr;
    int type;
    int note;
    double tuneA;
    int firstAbsent;   // partial number (1-based) of the first partial at or above 0.45·sr
};

class NyquistGuard : public testing::TestWithParam<GuardCase> {};

TEST_P(NyquistGuard, PartialsAtOrAboveTheGuardAreAbsent)
{
    const GuardCase& c = GetParam();
    Voice v(c.type, c.sr);
    v->setParam("tuneA", c.tuneA);
    v->setParam("bendRange", 12);
    edit(*v).ctl.bendV = 1;
    v->setParam("skill", 0);
    v->setParam("sens", 0);
    v.blow(c.note, 0.55);
    const int n = 131072;   // narrow bins keep the wobble's noise skirts low against lines
    const std::vector<float> x = v.render(v.samples(0.2) + n);

    const double f0 = noteHz(c.note + 12, c.tuneA);
    ASSERT_LT((c.firstAbsent - 1) * f0, 0.45 * c.sr);
    ASSERT_GE(c.firstAbsent * f0, 0.45 * c.sr);
    for (int k = 0; k < oca::NH; ++k) {
        if (k + 1 >= c.firstAbsent) {
            EXPECT_EQ(v->view().timbre.hA[k], 0.0) << "partial " << k + 1;
        } else {
            EXPECT_GT(v->view().timbre.hA[k], 0.0) << "partial " << k + 1;
        }
    }

    // Every spectral line above -80 dB (re the fundamental) sits on an allowed
    // partial; the table puts the first forbidden ones well above that. The
    // margin of 500 Hz holds the skirts that the pitch and level wobble spread
    // around each line.
    const vm::Spectrum s = vm::spectrum(x, x.size() - n, n, c.sr);
    const double ref = s.power[s.peakBin(f0 * 0.98, f0 * 1.02)];
    const double hz = s.binHz();
    int strayBins = 0;
    for (std::size_t b = 2; b + 1 < s.power.size(); ++b) {
        const double fb = b * hz;
        bool near = false;
        for (int k = 1; k < c.firstAbsent; ++k)
            near = near || std::fabs(fb - k * f0) < 500;
        if (!near && s.powerDb(b, ref) > -80)
            ++strayBins;
    }
    EXPECT_EQ(strayBins, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, NyquistGuard,
    testing::Values(GuardCase{ 44100, 6, 86, 440, 9 },   // 2349 Hz: partial 9 (21.1 kHz, -58 dB) would sound
                    GuardCase{ 96000, 3, 98, 466, 9 }),  // 4977 Hz: partial 9 (44.8 kHz, -69 dB) would sound
    [](const testing::TestParamInfo<GuardCase>& i) {
        return "sr" + std::to_string(static_cast<int>(i.param.sr));
    });

// Eight-partial types never fill the upper half of the series; resonators
// above the guard are held at it.
TEST(ToneColour, EightPartialTypesAndResonatorTuningsStayInBounds)
{
    Voice v(0, 44100);
    Engine& g = *v;
    EngineProbe::updateBlock(g, 3000, 0.9, 0.5);
    for (int k = 8; k < oca::NH; ++k)
        EXPECT_EQ(g.view().timbre.hA[k], 0.0) << "partial " << k + 1;
    for (int k = 0; k < 6; ++k)
        EXPECT_GT(g.view().timbre.hA[k], 0.0) << "partial " << k + 1;   // 6·3000 Hz < 19845 Hz
    EXPECT_EQ(g.view().timbre.hA[6], 0.0);                            // 7·3000 Hz = 21 kHz: above the guard

    Voice w(2, 44100);
    EngineProbe::updateBlock(*w, 3000, 0.9, 0.5);
    oca::Svf capped;
    capped.set(0.45 * 44100, w->view().T.combQ, 44100);
    for (int i = 6; i < oca::NC; ++i)   // harmonics 7 and 8 lie above the guard
        EXPECT_EQ(w->view().noise.comb[i].a1, capped.a1) << "comb " << i;
    oca::Svf third;
    third.set(9000, w->view().T.combQ, 44100);
    EXPECT_EQ(w->view().noise.comb[2].a1, third.a1);
}

// ---------------------------------------------------------------------------
// The oscillator: harmonics come from one sine-cosine pair by recurrence and
// must equal true sines of the multiple phase.

struct OscRig
{
    Voice v{ 0 };
    Engine& g = *v;
    OscRig(double f, double amp, double gain)
    {
        edit(g).pitch.f = f;
        edit(g).timbre.amp = amp;
        edit(g).smp.noteGain = gain;
        for (double& h : edit(g).timbre.hA)
            h = 0;
    }
};

TEST(Oscillator, EachPartialIsTheTrueSineOfItsMultiple)
{
    for (int k : { 0, 1, 2, 4, 9, 15 }) {
        OscRig r(523.25, 0.8, 0.9);
        edit(r.g).timbre.hA[k] = 0.5;
        double ph = 0;
        for (int i = 0; i < 2000; ++i) {
            EngineProbe::stepTone(r.g);
            ph += 523.25 / 48000;
            ph -= std::floor(ph);
            const double want = 0.5 * 0.8 * 0.9 * std::sin((k + 1) * 2 * vm::PI * ph);
            ASSERT_NEAR(r.g.view().smp.tone, want, 1e-9) << "partial " << k + 1 << " sample " << i;
        }
    }
}

TEST(Oscillator, FullSeriesEqualsTheSumOfSines)
{
    OscRig r(1234.5, 1, 1);
    for (int k = 0; k < oca::NH; ++k)
        edit(r.g).timbre.hA[k] = 1.0 / (k + 1);
    double ph = 0;
    for (int i = 0; i < 5000; ++i) {
        EngineProbe::stepTone(r.g);
        ph += 1234.5 / 48000;
        ph -= std::floor(ph);
        double want = 0;
        for (int k = 0; k < oca::NH; ++k)
            want += std::sin((k + 1) * 2 * vm::PI * ph) / (k + 1);
        ASSERT_NEAR(r.g.view().smp.tone, want, 1e-9) << "sample " << i;
    }
}

TEST(Oscillator, PhaseWrapsByItsIntegerPart)
{
    for (double cycles : { 0.999, 1.0, 2.75, 7.3 }) {
        OscRig r(cycles * 48000, 1, 1);
        edit(r.g).timbre.hA[0] = 1;
        edit(r.g).timbre.phase = 0.5;
        EngineProbe::stepTone(r.g);
        const double want = 0.5 + cycles - std::floor(0.5 + cycles);
        EXPECT_GE(r.g.view().timbre.phase, 0.0);
        EXPECT_LT(r.g.view().timbre.phase, 1.0);
        EXPECT_NEAR(r.g.view().timbre.phase, want, 1e-12) << cycles;
    }
}

// Jitter roughens partials 2 and up only, and only its path draws a number.
TEST(Oscillator, JitterDrawsOnceAndSparesTheFundamental)
{
    using testdraws::drawsBetween;
    for (int partial : { 0, 1, 5 }) {
        OscRig plain(700, 1, 1), rough(700, 1, 1);
        edit(plain.g).timbre.hA[partial] = edit(rough.g).timbre.hA[partial] = 1;
        edit(rough.g).T.jit = 0.8;
        EngineProbe::blockConstants(rough.g);
        bool differs = false;
        for (int i = 0; i < 400; ++i) {
            const std::uint32_t s0 = plain.g.view().seed, s1 = rough.g.view().seed;
            EngineProbe::stepTone(plain.g);
            EngineProbe::stepTone(rough.g);
            ASSERT_EQ(drawsBetween(s0, plain.g.view().seed), 0);
            ASSERT_EQ(drawsBetween(s1, rough.g.view().seed), 1);
            differs = differs || plain.g.view().smp.tone != rough.g.view().smp.tone;
        }
        EXPECT_EQ(differs, partial != 0) << "partial " << partial + 1;
    }
}

// The frozen old note of a wide jump: heard only in the crossfade of a
// non-octave change, at its own frozen level, against the new note by rgW.
struct VoiceCase
{
    const char* name;
    int rgMode, rgT, rgN, rgP;
    double rgW;
    bool second;
};

class SecondVoice : public testing::TestWithParam<VoiceCase> {};

TEST_P(SecondVoice, MixesTheFrozenNoteOnlyInTheCrossfade)
{
    const VoiceCase& c = GetParam();
    OscRig r(500, 0.8, 0.6);
    Engine& g = r.g;
    edit(g).timbre.hA[0] = 1;
    oca::Register& frozen = edit(g).reg;
    frozen.hB[1] = 1;          // the old note: its second partial only
    frozen.oF = 700;
    frozen.oG = 0.3;
    frozen.oPh = 0.1;
    frozen.rgMode = c.rgMode;
    frozen.rgT = c.rgT;
    frozen.rgN = c.rgN;
    frozen.rgP = c.rgP;
    frozen.rgW = c.rgW;
    double ph = 0, oph = 0.1;
    for (int i = 0; i < 300; ++i) {
        EngineProbe::stepTone(g);
        ph += 500.0 / 48000;
        ph -= std::floor(ph);
        const double mainTone = 0.8 * 0.6 * std::sin(2 * vm::PI * ph);
        double want = mainTone;
        if (c.second) {
            oph += 700.0 / 48000;
            oph -= std::floor(oph);
            want = mainTone * c.rgW + std::sin(2 * 2 * vm::PI * oph) * 0.8 * 0.3 * (1 - c.rgW);
        }
        ASSERT_NEAR(g.view().smp.tone, want, 1e-9) << c.name << " sample " << i;
    }
    if (!c.second) {
        EXPECT_EQ(g.view().reg.oPh, 0.1) << "an idle second voice does not run";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Phases, SecondVoice,
    testing::Values(VoiceCase{ "crossfadeHalf", 1, 100, 50, 20, 0.5, true },
                    VoiceCase{ "crossfadeEarly", 1, 100, 21, 20, 0.1, true },
                    VoiceCase{ "pushPhase", 1, 100, 20, 20, 0.0, false },
                    VoiceCase{ "octaveMode", 0, 100, 50, 20, 1.0, false },
                    VoiceCase{ "noChange", 1, 0, 50, 20, 0.5, false }),
    [](const testing::TestParamInfo<VoiceCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Output: gain 0.8·vol², mono into one or two buffers.

TEST(Output, GainIsEightTenthsOfVolumeSquared)
{
    Voice ref(2, 48000, false);
    ref->setParam("vol", 1);
    ref.blow(79, 0.7);
    const std::vector<float> full = ref.render(4800);
    for (double vol : { 0.7, 0.5, 0.0 }) {
        Voice v(2, 48000, false);
        v->setParam("vol", vol);
        v.blow(79, 0.7);
        const std::vector<float> x = v.render(4800);
        double peak = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            ASSERT_NEAR(x[i], full[i] * vol * vol, 1e-6 * std::fabs(full[i]) + 1e-12) << "vol " << vol << " i " << i;
            peak = std::fmax(peak, std::fabs(full[i]));
        }
        ASSERT_GT(peak, 0.05);
        if (vol == 0) {
            for (float s : x)
                ASSERT_EQ(s, 0.0f);
        }
    }
}

TEST(Output, WritesLeftAloneOrBothBuffersAlike)
{
    const int n = 1000, guard = 16;
    Voice a(0, 48000, false), b(0, 48000, false);
    a.blow(80, 0.8);
    b.blow(80, 0.8);
    std::vector<float> monoL(n + guard, 12345.f), stL(n + guard, 12345.f), stR(n + guard, 12345.f);
    a->process(monoL.data(), nullptr, n);
    b->process(stL.data(), stR.data(), n);
    bool sound = false;
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(monoL[i], stL[i]);
        ASSERT_EQ(stL[i], stR[i]);
        sound = sound || monoL[i] != 0;
    }
    EXPECT_TRUE(sound);
    for (int i = n; i < n + guard; ++i) {
        EXPECT_EQ(monoL[i], 12345.f);
        EXPECT_EQ(stL[i], 12345.f);
        EXPECT_EQ(stR[i], 12345.f);
    }
}

// ---------------------------------------------------------------------------
// Table lookups.

TEST(Lookup, PartialTableHoldsItsEndsAndInterpolatesBetween)
{
    Voice v(2);
    const Engine& g = *v;
    const oca::Type& t = g.view().T;
    double out[oca::NH];
    struct Probe { double m; int j0, j1; double w; };
    const int last = t.tab.count - 1;
    const Probe probes[] = {
        { t.tab.notes[0] - 5, 0, 0, 0 },
        { t.tab.notes[0], 0, 0, 0 },
        { t.tab.notes[last] + 3, last, last, 0 },
        { t.tab.notes[2], 2, 2, 0 },
        { 0.25 * t.tab.notes[2] + 0.75 * t.tab.notes[3], 2, 3, 0.75 },
    };
    for (const Probe& p : probes) {
        EngineProbe::tabAt(g, p.m, out);
        for (int i = 0; i < t.np; ++i) {
            const double want = t.tab.lv[p.j0 * t.np + i] * (1 - p.w) + t.tab.lv[p.j1 * t.np + i] * p.w;
            EXPECT_NEAR(out[i], want, 1e-9) << "m " << p.m << " partial " << i + 1;
        }
    }
    // An eight-partial table writes nothing past its row.
    Voice o(0);
    double sentinel[oca::NH];
    for (double& s : sentinel)
        s = 7;
    EngineProbe::tabAt(*o, 80, sentinel);
    for (int i = 8; i < oca::NH; ++i)
        EXPECT_EQ(sentinel[i], 7);
}

// Per-note gains from the level tables' dB lists, held flat
// outside the table; the ocarina uses the general rise with noise gain 1.
struct GainCase
{
    const char* name;
    int type;
    double note;          // may be fractional
    double wantGain;
    double wantNz;        // NAN: not checked
};

class NoteGain : public testing::TestWithParam<GainCase> {};

TEST_P(NoteGain, FollowsTheLevelTable)
{
    const GainCase& c = GetParam();
    Voice v(c.type);
    Engine& g = *v;
    edit(g).pitch.lf = std::log2(440.0) + (c.note - 69) / 12;
    EngineProbe::blockConstants(g);
    EngineProbe::stepGains(g);
    EXPECT_NEAR(g.view().smp.noteGain, c.wantGain, 1e-9) << c.name;
    if (!std::isnan(c.wantNz)) {
        EXPECT_NEAR(g.view().smp.nz, c.wantNz, 1e-9) << c.name;
    }
    if (g.view().T.lev.count > 0) {
        EXPECT_NEAR(EngineProbe::levAt(g, g.view().pitch.lf), c.wantGain, 1e-9) << c.name;
    }
}

double lev(double db)
{
    return 1.12 * std::pow(10, db / 20);
}

INSTANTIATE_TEST_SUITE_P(
    Notes, NoteGain,
    testing::Values(
        GainCase{ "ocarinaBottom", 0, 69, 0.72, 1 },
        GainCase{ "ocarinaTop", 0, 89, 1.12, 1 },
        GainCase{ "ocarinaMid", 0, 79, 0.92, 1 },
        GainCase{ "ocarinaBelowRange", 0, 60, 0.72, 1 },
        GainCase{ "bassFirst", 1, 58, lev(-23), std::pow(lev(-23) / 1.12, 0.6) },
        GainCase{ "bassBelow", 1, 50, lev(-23), std::pow(lev(-23) / 1.12, 0.6) },
        GainCase{ "bassHalfway", 1, 58.5, 0.5 * (lev(-23) + lev(-19.5)), NAN },
        GainCase{ "bassLast", 1, 77, lev(0), 1 },
        GainCase{ "bassAbove", 1, 82, lev(0), 1 },
        GainCase{ "whistleBelowNoiseStep", 2, 83, lev(-6.2), std::pow(lev(-6.2) / 1.12, 0.8) },
        GainCase{ "whistleNoiseStep", 2, 84, lev(-5), std::pow(lev(-5) / 1.12, 0.8) * std::pow(10, 5.0 / 20) },
        GainCase{ "recorderTop", 6, 86, lev(-1), std::pow(lev(-1) / 1.12, 0.8) * std::pow(10, 9.0 / 20) }),
    [](const testing::TestParamInfo<GainCase>& i) { return std::string(i.param.name); });

// During a register change the upper note rides on the even partials:
// partial 2j carries the upper note's partial j, coloured by the table an
// octave up and scaled by the two notes' level ratio, while the lower note
// fades by 1 − r. Whistle in C, 76 to 88: levels -16.9 and -5.2 dB.
TEST(ToneColour, RegisterCrossfadeBuildsTheUpperNoteOnEvenPartials)
{
    for (double r : { 0.25, 1.0 }) {
        Voice v(2);
        Engine& g = *v;
        edit(g).pitch.lf = std::log2(440.0) + (76 - 69) / 12.0;
        edit(g).reg.rgR = r;
        const double fr = noteHz(76);
        EngineProbe::updateBlock(g, fr, 0.55, 0.2);
        const std::vector<double> low = tableRow(g.view().T, 76), up = tableRow(g.view().T, 88);
        const double ratio = std::pow(10, (-5.2 + 16.9) / 20);
        EXPECT_NEAR(g.view().reg.rgG, ratio, 1e-9);
        for (int i = 0; i < oca::NH; ++i) {
            double want = (1 - r) * std::pow(10, low[i] / 20);
            if (i % 2 == 1) {
                const int j = (i + 1) / 2;
                want += r * ratio * std::pow(10, (j == 1 ? 0 : up[j - 1]) / 20);
            }
            EXPECT_NEAR(g.view().timbre.hA[i], want, 1e-9 * (1 + want)) << "r " << r << " partial " << i + 1;
        }
    }
}

// A register change can outlive a switch to the ocarina, which has no level
// table: its levels count as 1 and the crossfade stays finite.
TEST(Lookup, MissingLevelTableCountsAsOne)
{
    Voice v(2);
    Engine& g = *v;
    edit(g).reg.rgR = 0.6;
    g.setParam("type", 0);
    ASSERT_EQ(g.view().T.lev.count, 0);
    for (double note : { 60.0, 75.5, 89.0 })
        EXPECT_EQ(EngineProbe::levAt(g, std::log2(440.0) + (note - 69) / 12), 1.0);
    EngineProbe::updateBlock(g, 880, 0.6, 0.5);
    EXPECT_EQ(g.view().reg.rgG, 1.0);
    for (double h : g.view().timbre.hA)
        EXPECT_TRUE(std::isfinite(h));
    EXPECT_NEAR(g.view().timbre.hA[0], 0.4, 1e-12);
    // Partial 2 carries the upper note's fundamental at ratio 1.
    double row[oca::NH];
    EngineProbe::tabAt(g, 69 + 12 * std::log2(880.0 / 440), row);
    const double toneDb = 14 * std::log10(0.6 / 0.55);
    const double own = 0.4 * std::pow(10, (row[1] + g.view().T.slope[1] * 0.5 * toneDb) / 20);
    EXPECT_NEAR(g.view().timbre.hA[1], own + 0.6, 1e-9);
}

} // namespace
