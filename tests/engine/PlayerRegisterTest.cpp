// Register changes of the duct flutes: the six kinds of change with their
// random draws, their timing, wide drops, the release fall, and how a change
// plays out in the render loop.
#include "Draws.h"
#include "Engine.h"
#include "Tables.h"
#include "VoiceProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using oca::Engine;

namespace {

constexpr double SR = 48000;
// The values index oca::TYPES and are also what the "type" parameter takes, so one name serves
// both expectChange's table lookup and fresh().
enum TypeIx { OCARINA = 0, WHISTLE_C = 2, WHISTLE_D = 3, RECORDER = 6 };

std::unique_ptr<Engine> fresh(int type = WHISTLE_C)
{
    auto g = std::make_unique<Engine>();
    g->init(SR, 256);
    g->setParam("type", type);
    return g;
}

using testdraws::Draws;

// Pitch as the base-2 logarithm of the frequency in Hz. Note 69 gives log2(440) and note 81 gives
// exactly 1 more, so an octave is a step of 1 and the tests can write an octave shift as plus or
// minus 1.
double lfOf(double n)
{
    return std::log2(440.0) + (n - 69) / 12.0;
}

// Turns an attenuation in dB into the fraction taken off the level: 0 dB gives 0, 6 dB about 0.5,
// 20 dB gives 0.9. TimingRanges applies the inverse to get back to dB.
double dipOf(double db)
{
    return 1 - std::pow(10.0, -db / 20);
}

// Wraps a phase into 0 to 1. Because it uses floor, a negative value wraps upward too: -0.25 gives
// 0.75.
double fracOf(double x)
{
    return x - std::floor(x);
}

// The sound is thrown away; callers want the engine state after n samples. Rendering one sample at
// a time lets a test look at the state between samples.
void render(Engine& g, int n)
{
    std::vector<float> buf(static_cast<size_t>(n));
    g.process(buf.data(), nullptr, n);
}

// A note tongued and blown for a while, so breath and gate are steady.
void blow(Engine& g, int n, double v = 0.8, int samples = 4800)
{
    g.noteOn(n, v);
    render(g, samples);
}

// What one change should set, worked out from its own draws.
struct Want
{
    // The defaults describe a change without push, sag, dip or landing offset. Each case in
    // expectChange fills in just what it uses, so expectMatches also checks that the remaining
    // values stay neutral.
    int mode = 0, dir = 1;
    double a = 0, b = 0, pushC = 0, sag = 0, dip = 0, r = 0, w = 1, land = 0;
    double push = 0, cross = 0;   // seconds
};

// The change from `from` to `to` at velocity v as one of the cases A to F.
// `lf` is the base pitch when it starts; draws come from d in the engine's order.
Want expectChange(int from, int to, double v, int stage, double lf, double holdDip, Draws& d)
{
    // Reads sagDb and leapLo from the C whistle's row, so the engine under test must be of that
    // type. Stage 0 is a plain change, 1 the first half of a wide drop and 2 its second half; just
    // stage 2 is treated differently here.
    const oca::Type& T = oca::TYPES[WHISTLE_C];
    const double vc = oca::clamp(v, 0, 1);
    const bool up = to > from;
    const int iv = std::abs(to - from);
    const double b = lfOf(to);
    Want w;
    // An exact octave is mode 0, where one oscillator changes register and the weight stays at 1.
    // Any other interval is mode 1, a handover between two voices, where the new voice's weight
    // starts at 0.
    w.mode = iv != 12 ? 1 : 0;
    w.w = w.mode ? 0 : 1;
    w.dir = up ? 1 : -1;
    w.a = lf;
    w.b = b;
    if (iv == 12 && up) {   // E
        // Each statement takes one draw, so statement order is draw order. Push, crossfade, cents
        // is the order here, while case C has the same formulas but draws cents before the
        // crossfade; swapping lines would give each value another's draw. At velocity 1 the push
        // is 0.008 s times 0.7 to 1.3, or 5.6 to 10.4 ms.
        w.push = (0.008 + 0.045 * (1 - vc)) * (0.7 + 0.6 * d.next());
        w.cross = 0.025 + 0.015 * d.next();
        w.pushC = 30 + 30 * d.next();
        // The oscillator stays on the lower note while the octave grows out of its second partial,
        // so the pitch aimed for during the change is one octave below the target. For 72 to 84
        // that is the pitch of 72.
        w.b = b - 1;
    } else if (iv == 12) {  // F
        // The number of draws depends on this flag and on v. A plain octave down takes four (push,
        // crossfade, cents, dip), velocity 0 takes just the crossfade, and the second half of a
        // wide drop at v above 0 takes three (crossfade, dip, landing).
        const bool sag = v > 0 && stage != 2;
        if (sag)
            w.push = (0.012 + 0.08 * (1 - vc)) * (0.7 + 0.6 * d.next());
        // Velocity 0 shortens the range from 30 to 45 ms down to 24 to 36 ms, which is also the
        // range the release fall test expects.
        w.cross = (0.03 + 0.015 * d.next()) * (v > 0 ? 1 : 0.8);
        // The reverse of an octave up: the oscillator drops an octave at once, and r = 1 starts
        // with the upper octave at full strength, so the sound begins where the old note left off.
        w.a = lf - 1;
        w.r = 1;
        if (sag)
            w.pushC = -(25 + 25 * d.next());
        // The second half of a wide drop starts at the fade the hold left behind. Starting from 0
        // or from the table's sag would make the level jump when the hold ends.
        w.sag = sag ? dipOf(T.sagDb) : stage == 2 ? holdDip : 0;
        if (v > 0)
            w.dip = dipOf(stage == 2 ? 2 + 3 * d.next() : 3 + 3 * d.next());
        if (stage == 2)
            w.land = -(30 + 60 * d.next());
    } else if (iv < T.leapLo) {   // A
        // Covers intervals below leapLo in both directions. It has no push, so w.push stays 0, and
        // the dip is drawn before the crossfade time.
        w.dip = dipOf(6 + 4 * d.next());
        w.cross = 0.008 + 0.006 * d.next();
    } else if (up && iv < 12) {   // B
        // The push is a fixed 15 ms and takes no draw, which leaves three draws for this case:
        // cents, dip and crossfade.
        w.push = 0.015;
        w.pushC = 4 + 5 * d.next();
        w.dip = dipOf(4 + 3 * d.next());
        w.cross = 0.015 + 0.025 * d.next();
    } else if (up) {              // C
        w.push = (0.008 + 0.045 * (1 - vc)) * (0.7 + 0.6 * d.next());
        w.pushC = 30 + 30 * d.next();
        w.cross = 0.025 + 0.015 * d.next();
    } else {                      // D
        // Reached by a drop of at least leapLo that is not an octave. In these tests that happens
        // when the octave above the target is out of the whistle's range, as for 96 to 87;
        // otherwise the engine takes the two-part route and the first half falls under A or F.
        w.push = (0.012 + 0.08 * (1 - vc)) * (0.7 + 0.6 * d.next());
        w.pushC = -(25 + 25 * d.next());
        w.sag = dipOf(T.sagDb);
        w.dip = dipOf(3 + 3 * d.next());
        w.cross = 0.025 + 0.015 * d.next();
    }
    return w;
}

void expectMatches(const Engine& g, const Want& w, int to)
{
    EXPECT_EQ(g.view().reg.rgMode, w.mode);
    EXPECT_EQ(g.view().reg.rgW, w.w);
    EXPECT_EQ(g.view().reg.rgDir, w.dir);
    EXPECT_NEAR(g.view().reg.rgA, w.a, 1e-12);
    EXPECT_NEAR(g.view().reg.rgB, w.b, 1e-12);
    EXPECT_NEAR(g.view().reg.rgPushC, w.pushC, 1e-12);
    EXPECT_NEAR(g.view().reg.rgSag, w.sag, 1e-12);
    EXPECT_NEAR(g.view().reg.rgDip, w.dip, 1e-12);
    EXPECT_EQ(g.view().reg.rgR, w.r);
    EXPECT_NEAR(g.view().reg.rgLand, w.land, 1e-12);
    // Times become whole samples by rounding down, so 15 ms at 48 kHz is 720 samples. Push and
    // crossfade are rounded separately before they are added; rounding their sum could come out
    // one sample longer. The crossfade lasts at least one sample.
    const int p = static_cast<int>(std::floor(SR * w.push));
    EXPECT_EQ(g.view().reg.rgP, p);
    EXPECT_EQ(g.view().reg.rgT, p + std::max(1, static_cast<int>(std::floor(SR * w.cross))));
    EXPECT_EQ(g.view().reg.rgN, 0);
    EXPECT_EQ(g.view().reg.rgC, 0);
    // lfT holds the pitch of the note itself from the start, even for an octave up, where rgB lies
    // an octave lower.
    EXPECT_DOUBLE_EQ(g.view().pitch.lfT, lfOf(to));
    EXPECT_EQ(g.view().pitch.note, to);
}

} // namespace

TEST(PlayerRegister, SixKindsOfChangeDrawInOrder)
{
    struct Case
    {
        const char* name;
        int from, to;
        double v;
    };
    const Case cases[] = {
        { "A fifth up", 72, 79, 0.5 },
        { "A fifth down", 79, 72, 0.9 },
        { "A third up at slideV", 72, 75, 0.3 },
        { "B sixth up", 72, 81, 0.5 },
        { "B seventh up", 72, 83, 1.0 },
        { "C ninth up", 72, 86, 1.0 },
        { "C two octaves less a fifth up, soft", 72, 91, 0.3 },
        { "D sixth down, octave above out of range", 96, 87, 1.0 },
        { "D seventh down, octave above out of range", 95, 85, 0.6 },
        { "E octave up", 72, 84, 1.0 },
        { "E octave up, soft", 74, 86, 0.3 },
        { "F octave down", 84, 72, 1.0 },
        { "F octave down, softer", 86, 74, 0.4 },
        { "F octave down at velocity 0", 84, 72, 0.0 },
    };
    for (std::uint32_t seed : { 3u, 0xdeadbeefu, 0x0badf00du }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
            auto g = fresh(WHISTLE_C);
            g->noteOn(c.from, 0.8);
            // The offset separates a change that starts from the current pitch from one that
            // starts at the note's nominal pitch. The values planted below are not at rest, so the
            // later checks prove that the change resets them.
            edit(*g).pitch.lf += 0.001;   // a little off the note, as after a glide
            edit(*g).timbre.phase = 0.62;
            edit(*g).fingers.tn = 2;
            edit(*g).sweep.gT = 100;
            edit(*g).pitch.overC = 7;
            edit(*g).pitch.kCur = 0.3;
            const double lf0 = g->view().pitch.lf;
            // Set last, right before the change, so that draws made while starting the first note
            // cannot shift the sequence being replayed.
            edit(*g).seed = seed;
            g->noteOn(c.to, c.v);

            Draws d{ seed };
            const Want w = expectChange(c.from, c.to, c.v, 0, lf0, 0, d);
            expectMatches(*g, w, c.to);
            EXPECT_EQ(g->view().reg.rgNext, 0);
            EXPECT_EQ(g->view().fingers.tn, 0);
            EXPECT_EQ(g->view().sweep.gT, 0);
            EXPECT_EQ(g->view().pitch.overC, 0);
            EXPECT_EQ(g->view().pitch.kCur, g->view().pitch.kF0);
            if (w.r == 1) {   // an octave down drops the oscillator and halves its phase
                EXPECT_NEAR(g->view().pitch.lf, lf0 - 1, 1e-12);
                // Exact comparison works because halving a binary floating-point number loses
                // nothing: 0.62 / 2 is the same double as 0.31.
                EXPECT_EQ(g->view().timbre.phase, 0.31);
                EXPECT_TRUE(g->view().timbre.forceUpd);
            } else {
                EXPECT_EQ(g->view().pitch.lf, lf0);
                EXPECT_EQ(g->view().timbre.phase, 0.62);
            }
            // Catches a draw too many or too few, even when the values compared above all match.
            EXPECT_EQ(g->view().seed, d.s);
        }
    }
}

// The change in progress leads to the target plus 12, and the real target waits in rgNext. From 84
// to 75 the first half goes up to 87 as case A; from 96 to 72 it goes down to 84 as case F.
TEST(PlayerRegister, WideDropsGoThroughTheOctaveAbove)
{
    struct Case
    {
        const char* name;
        int from, to;
        double v;
    };
    const Case cases[] = {
        { "sixth down", 84, 75, 1.0 },
        { "seventh down, soft", 86, 75, 0.3 },
        { "drop of a ninth", 86, 72, 0.8 },
        { "two octaves down", 96, 72, 0.8 },
        { "two octaves down at velocity 0", 96, 72, 0.0 },
    };
    for (std::uint32_t seed : { 11u, 0x7f4a7c15u }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
            auto g = fresh(WHISTLE_C);
            g->noteOn(c.from, 0.8);
            const double lf0 = g->view().pitch.lf;
            edit(*g).seed = seed;
            g->noteOn(c.to, c.v);

            Draws d{ seed };
            // The hold's fade is drawn before the first half's own values and the hold's length
            // after them. 10 to 14 dB is a dip of about 0.68 to 0.80.
            const double holdDip = dipOf(10 + 4 * d.next());
            const Want w = expectChange(c.from, c.to + 12, c.v, 1, lf0, 0, d);
            // At velocity 1 the hold lasts 12 ms times 0.7 to 1.3, or 8.4 to 15.6 ms; at velocity
            // 0 it lasts 22.4 to 41.6 ms.
            const int hold = static_cast<int>(
                std::floor(SR * (0.012 + 0.02 * (1 - oca::clamp(c.v, 0, 1))) * (0.7 + 0.6 * d.next())));
            expectMatches(*g, w, c.to + 12);
            EXPECT_NEAR(g->view().reg.rgHoldDip, holdDip, 1e-12);
            EXPECT_EQ(g->view().reg.rgRise, g->view().reg.rgHoldDip);
            EXPECT_EQ(g->view().reg.rgNext, c.to);
            EXPECT_EQ(g->view().reg.rgWait, 0);
            EXPECT_EQ(g->view().reg.rgHoldS, hold);
            EXPECT_EQ(g->view().seed, d.s);
        }
    }
}

TEST(PlayerRegister, TimingRanges)
{
    struct Case
    {
        const char* name;
        int from, to;
        double v;
        double pushLo, pushHi, crossLo, crossHi;   // ms
        double centsLo, centsHi;                   // push or sag reached
        double dipLo, dipHi;                       // dB at mid-crossfade
        bool fades;                                // sagDb during the push
    };
    const Case cases[] = {
        { "octave up at velocity 1", 72, 84, 1.0, 5.6, 10.4, 25, 40, 30, 60, 0, 0, false },
        // (0.008 + 0.045·0.7)·(0.7 to 1.3): about 28 to 51 ms
        { "octave up at velocity 0.3", 72, 84, 0.3, 27.65, 51.35, 25, 40, 30, 60, 0, 0, false },
        { "octave down at velocity 1", 84, 72, 1.0, 8.4, 15.6, 30, 45, -50, -25, 3, 6, true },
        { "fifth", 72, 79, 0.3, 0, 0, 8, 14, 0, 0, 6, 10, false },
        { "sixth up", 72, 81, 0.3, 15, 15, 15, 40, 4, 9, 4, 7, false },
        { "sixth down, octave above out of range", 96, 87, 1.0, 8.4, 15.6, 25, 40, -50, -25, 3, 6, true },
    };
    const double sample = 1000 / SR;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double pMin = 1e9, pMax = -1e9, xMin = 1e9, xMax = -1e9, cMin = 1e9, cMax = -1e9, dMin = 1e9,
               dMax = -1e9;
        // This generator supplies starting seeds: each pass steps it once and hands its state to a
        // new engine. The starting value is fixed, so the extremes found are the same on every
        // run.
        Draws seeds{ 0x6a09e667u };
        for (int i = 0; i < 3000; ++i) {
            auto g = fresh(WHISTLE_C);
            g->noteOn(c.from, 0.8);
            seeds.next();
            edit(*g).seed = seeds.s;
            g->noteOn(c.to, c.v);
            const double push = g->view().reg.rgP * 1000 / SR;
            const double cross = (g->view().reg.rgT - g->view().reg.rgP) * 1000 / SR;
            pMin = std::min(pMin, push);
            pMax = std::max(pMax, push);
            xMin = std::min(xMin, cross);
            xMax = std::max(xMax, cross);
            cMin = std::min(cMin, g->view().reg.rgPushC);
            cMax = std::max(cMax, g->view().reg.rgPushC);
            const double dipDb = -20 * std::log10(1 - g->view().reg.rgDip);
            dMin = std::min(dMin, dipDb);
            dMax = std::max(dMax, dipDb);
            // Compared on every pass and not as a range, because the sag comes from the type table
            // and takes no draw.
            EXPECT_EQ(g->view().reg.rgSag, c.fades ? dipOf(5) : 0.0);
        }
        // Inside the stated ranges (floor to whole samples) and spread over them.
        const auto within = [&](double lo, double hi, double mn, double mx, const char* what) {
            // Rounding down can take up to one sample (about 0.02 ms) off the low end but can
            // never exceed the high end, so just the low bound gets slack. The last two checks
            // need values in the outer 5 percent: for a push of 5.6 to 10.4 ms, the smallest must
            // be below about 5.86 and the largest above about 10.14.
            EXPECT_GE(mn, lo - sample) << what;
            EXPECT_LE(mx, hi) << what;
            EXPECT_LE(mn, lo + 0.05 * (hi - lo) + sample) << what;
            EXPECT_GE(mx, hi - 0.05 * (hi - lo) - sample) << what;
        };
        within(c.pushLo, c.pushHi, pMin, pMax, "push ms");
        within(c.crossLo, c.crossHi, xMin, xMax, "crossfade ms");
        within(c.centsLo, c.centsHi, cMin, cMax, "cents");
        within(c.dipLo, c.dipHi, dMin, dMax, "dip dB");
    }
}

TEST(PlayerRegister, OctaveUpPlaysOut)
{
    auto g = fresh(WHISTLE_C);
    blow(*g, 72, 1.0);
    edit(*g).timbre.phase = 0.3;
    g->noteOn(84, 1.0);
    const int p = g->view().reg.rgP, t = g->view().reg.rgT;
    const double pushC = g->view().reg.rgPushC, lower = g->view().pitch.lf;
    ASSERT_GT(p, 0);
    double lastR = 0;
    for (int k = 1; k <= t; ++k) {
        const double phaseBefore = g->view().timbre.phase;
        render(*g, 1);
        if (k <= p) {
            const double x = static_cast<double>(k) / p;
            // The push follows a smooth curve with no slope at either end: half of pushC at the
            // halfway point, and all of it at sample p.
            EXPECT_NEAR(g->view().reg.rgC, pushC * x * x * (3 - 2 * x), 1e-9) << k;
            EXPECT_EQ(g->view().reg.rgR, 0);
            EXPECT_EQ(g->view().pitch.lf, lower);   // same fingering, only pushed
        } else if (k < t) {
            ASSERT_GE(g->view().reg.rgR, lastR) << k;   // the octave grows out of the second partial
            lastR = g->view().reg.rgR;
            EXPECT_LT(std::abs(g->view().reg.rgC), std::abs(pushC) + 1e-9);
        } else {
            // The end: the oscillator moves up and its phase doubles.
            EXPECT_EQ(g->view().reg.rgT, 0);
            EXPECT_DOUBLE_EQ(g->view().pitch.lf, lfOf(84));
            // The second partial of a tone at phase p is at phase 2p, so doubling lets the upper
            // note take over without a jump. The final sample then also advances at the new
            // frequency: from 0.4 the phase goes to 0.8 plus about 0.022 for note 84.
            EXPECT_NEAR(g->view().timbre.phase, fracOf(2 * phaseBefore + g->view().pitch.f / SR), 1e-9);
        }
    }
    EXPECT_GT(lastR, 0.99);
    EXPECT_EQ(g->view().reg.rgC, 0);
    EXPECT_EQ(g->view().sweep.sweepDip, 0);
    EXPECT_EQ(g->view().pitch.note, 84);
}

TEST(PlayerRegister, FifthIsAHandoverToAFrozenOldNote)
{
    auto g = fresh(WHISTLE_C);
    blow(*g, 72, 0.8);
    const double old = g->view().pitch.lf;
    double hA[oca::NH];
    // Saved before the slur, because the freeze happens in the first sample rendered after it and
    // hB must match the colour from before.
    std::copy(g->view().timbre.hA, g->view().timbre.hA + oca::NH, hA);
    const double phase = g->view().timbre.phase;
    g->noteOn(79, 0.8);
    ASSERT_EQ(g->view().reg.rgMode, 1);
    ASSERT_EQ(g->view().reg.rgP, 0);
    const int t = g->view().reg.rgT;
    render(*g, 1);
    // Frozen at the first sample: the old pitch, level and colour.
    EXPECT_NEAR(g->view().reg.oF, std::exp2(old), 1e-9);
    // The old voice carries on from the main oscillator's phase, moved one sample at the old
    // pitch, so the old note continues unbroken beneath the new one.
    EXPECT_NEAR(g->view().reg.oPh, fracOf(phase + g->view().reg.oF / SR), 1e-9);
    EXPECT_NEAR(g->view().reg.oG, oca::WHISTLE_LEV_G[0], 1e-9);   // 72 is the table's first note
    EXPECT_TRUE(std::equal(hA, hA + oca::NH, g->view().reg.hB));
    EXPECT_DOUBLE_EQ(g->view().pitch.lf, lfOf(79));
    double lastW = g->view().reg.rgW;
    // One sample is already rendered, so this loop stops just before the last one. The sample
    // after it ends the handover and restores mode 0 with full weight, as for a single voice.
    for (int k = 2; k < t; ++k) {
        render(*g, 1);
        ASSERT_GE(g->view().reg.rgW, lastW) << k;
        lastW = g->view().reg.rgW;
    }
    render(*g, 1);
    EXPECT_EQ(g->view().reg.rgT, 0);
    EXPECT_EQ(g->view().reg.rgMode, 0);
    EXPECT_EQ(g->view().reg.rgW, 1);
    EXPECT_EQ(g->view().sweep.sweepDip, 0);
}

// The sixth down: up a minor third to the octave above the target, quietly,
// a short hold, then the octave drop landing flat and rising to pitch.
TEST(PlayerRegister, WideDropPlaysOut)
{
    struct Case
    {
        const char* name;
        int from, to;
        double v;
        bool firstIsOctave;
    };
    const Case cases[] = {
        { "sixth down", 84, 75, 1.0, false },
        { "two octaves down", 96, 72, 0.8, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = fresh(WHISTLE_C);
        blow(*g, c.from, c.v);
        g->noteOn(c.to, c.v);
        ASSERT_EQ(g->view().pitch.note, c.to + 12);
        EXPECT_EQ(g->view().reg.rgMode, c.firstIsOctave ? 0 : 1);
        EXPECT_EQ(g->view().reg.rgPushC != 0, c.firstIsOctave);   // only an octave drop sags
        const double holdDip = g->view().reg.rgHoldDip;
        const int holdS = g->view().reg.rgHoldS;

        enum Phase { FIRST, HOLD, SECOND, DONE } ph = FIRST;
        int holdCount = 0, secondLen = 0;
        double lastDip = g->view().sweep.sweepDip, maxStep = 0, land = 0;
        for (int i = 0; i < 48000 && ph != DONE; ++i) {
            const int rgTBefore = g->view().reg.rgT;
            render(*g, 1);
            maxStep = std::max(maxStep, std::abs(g->view().sweep.sweepDip - lastDip));
            lastDip = g->view().sweep.sweepDip;
            // The sample that ends the first half is not counted as hold, and neither is the one
            // that starts the second half. That is why holdCount must equal holdS exactly.
            if (ph == FIRST && g->view().reg.rgT == 0) {
                ph = HOLD;
                EXPECT_NEAR(g->view().sweep.sweepDip, holdDip, 1e-12);   // the first half ends faded
                continue;
            }
            if (ph == HOLD) {
                if (g->view().reg.rgT == 0) {
                    ++holdCount;
                    EXPECT_EQ(g->view().sweep.sweepDip, holdDip);
                } else {
                    ph = SECOND;
                    EXPECT_EQ(g->view().pitch.note, c.to);
                    EXPECT_EQ(g->view().reg.rgP, 0);          // no sag on the second half
                    EXPECT_EQ(g->view().reg.rgPushC, 0);
                    EXPECT_EQ(g->view().reg.rgSag, holdDip);  // carries on from the hold's fade
                    EXPECT_EQ(g->view().reg.rgMode, 0);
                    EXPECT_GE(g->view().reg.rgDip, dipOf(2) - 1e-12);
                    EXPECT_LE(g->view().reg.rgDip, dipOf(5));
                    land = g->view().reg.rgLand;
                    EXPECT_GE(land, -90);
                    EXPECT_LE(land, -30);
                    secondLen = g->view().reg.rgT;
                }
                continue;
            }
            if (ph == SECOND && rgTBefore > 0 && g->view().reg.rgT == 0)
                ph = DONE;
        }
        ASSERT_EQ(ph, DONE);
        EXPECT_EQ(holdCount, holdS);
        EXPECT_GE(secondLen, static_cast<int>(0.03 * SR));
        EXPECT_LE(secondLen, static_cast<int>(0.045 * SR));
        EXPECT_LT(maxStep, 0.02);   // the fades join up without a step
        EXPECT_EQ(g->view().sweep.sweepDip, 0);
        EXPECT_DOUBLE_EQ(g->view().pitch.lf, lfOf(c.to));
        EXPECT_EQ(g->view().reg.rgNext, 0);
        // Lands flat by rgLand, then rises with the 70 ms overshoot decay.
        const double decay = std::exp(-1 / (0.07 * SR));
        // The sample that ends the change already applies one step of decay to the landing offset.
        EXPECT_NEAR(g->view().pitch.overC, land * decay, 1e-9);
        // This is one time constant, so about 37 percent of the offset should be left: a landing
        // 60 cents flat is then about 22 cents flat.
        render(*g, static_cast<int>(0.07 * SR));
        EXPECT_NEAR(g->view().pitch.overC, land * std::exp(-1.0), 0.01 * std::abs(land));
    }
}

TEST(PlayerRegister, SlurDuringTheHoldCancelsTheSecondHalf)
{
    struct Case
    {
        const char* name;
        int to;
        double v;
        bool isRegister;
    };
    const Case cases[] = {
        { "soft slur, a sweep", 85, 0.2, false },
        { "finger slur", 86, 0.8, false },
        { "another register change", 80, 0.8, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = fresh(WHISTLE_C);
        blow(*g, 84, 0.9);
        g->noteOn(75, 0.9);   // to 87, then down
        while (g->view().reg.rgT > 0)
            render(*g, 1);
        // Ten samples are surely inside the hold, which at velocity 0.9 lasts at least 9.8 ms, or
        // about 470 samples.
        render(*g, 10);
        ASSERT_NE(g->view().reg.rgNext, 0);
        ASSERT_GT(g->view().sweep.sweepDip, 0.5);
        // The interval counts from 87, where the detour has arrived, and not from 84 or 75. So 80
        // is a fifth down and a register change, while 85 and 86 are small steps.
        g->noteOn(c.to, c.v);
        EXPECT_EQ(g->view().reg.rgNext, 0);
        if (!c.isRegister) {
            EXPECT_EQ(g->view().sweep.sweepDip, 0);
            EXPECT_EQ(g->view().reg.rgT, 0);
        } else {
            EXPECT_GT(g->view().reg.rgT, 0);
        }
        EXPECT_EQ(g->view().pitch.note, c.to);
        // 100 ms is longer than the rest of the hold and the second half together, so a drop that
        // was still pending would have changed the note to 75 by now.
        render(*g, 4800);
        EXPECT_EQ(g->view().pitch.note, c.to);
        EXPECT_EQ(g->view().reg.rgT, 0);
    }
}

TEST(PlayerRegister, ChangeInProgressFinishesBeforeTheNext)
{
    auto g = fresh(WHISTLE_C);
    blow(*g, 72, 1.0);
    g->noteOn(84, 1.0);   // octave up
    // Lands 200 samples into the crossfade, whose shortest length is 25 ms or 1200 samples, so the
    // octave is surely unfinished when the next slur comes.
    render(*g, g->view().reg.rgP + 200);
    ASSERT_GT(g->view().reg.rgT, 0);
    const double phase = g->view().timbre.phase;
    g->noteOn(91, 0.8);   // a fifth on from the upper note
    EXPECT_NEAR(g->view().reg.rgA, lfOf(84), 1e-12);   // the octave was completed at once
    // No sample is rendered in between, so the phase is doubled without any advance. This is the
    // same step that normally ends an octave up, taken early.
    EXPECT_EQ(g->view().timbre.phase, fracOf(2 * phase));
    EXPECT_EQ(g->view().reg.rgMode, 1);
    EXPECT_EQ(g->view().pitch.note, 91);
}

TEST(PlayerRegister, SlurThatIsNotARegisterChangeWaitsForIt)
{
    struct Case
    {
        const char* name;
        int via, to;
        double v;
        bool sweep;
    };
    const Case cases[] = {
        { "sweep during an octave change", 84, 86, 0.1, true },
        { "finger slur during a handover", 79, 80, 0.9, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = fresh(WHISTLE_C);
        blow(*g, 72, 1.0);
        g->noteOn(c.via, 1.0);
        render(*g, 10);
        const int rgT = g->view().reg.rgT;
        // During the octave change this is still the lower note, since the oscillator moves up at
        // the very end. In the handover it is already the new note, which takes over at the first
        // sample.
        const double held = g->view().pitch.lf;
        g->noteOn(c.to, c.v);
        EXPECT_EQ(g->view().reg.rgT, rgT);   // still running
        EXPECT_EQ(g->view().sweep.gT > 0, c.sweep);
        EXPECT_EQ(g->view().fingers.tn > 0, !c.sweep);
        // Stops with one sample of the change left, so that the checks after the next sample see
        // the state just as the change completes.
        while (g->view().reg.rgN < g->view().reg.rgT - 1) {
            render(*g, 1);
            ASSERT_EQ(g->view().sweep.gN, 0);      // a sweep waits
            ASSERT_EQ(g->view().pitch.lf, held);   // the change alone moves the pitch
        }
        render(*g, 1);
        EXPECT_DOUBLE_EQ(g->view().pitch.lf, lfOf(c.via));
        EXPECT_EQ(g->view().fingers.tn, 0);          // the finger steps were taken meanwhile
        // From there straight on to the new note, never back toward where the
        // pitch was when the slur came.
        for (int i = 0; i < 36000; ++i) {
            render(*g, 1);
            ASSERT_GE(g->view().pitch.lf, lfOf(c.via) - 1e-12) << i;
            ASSERT_LE(g->view().pitch.lf, lfOf(c.to) + 1e-12) << i;
        }
        EXPECT_NEAR(g->view().pitch.lf, lfOf(c.to), 1e-6);
    }
}

TEST(PlayerRegister, ReleaseFallsAnOctaveUnlessTongueStopped)
{
    struct Case
    {
        const char* name;
        int type, note;
        double release, heldSec;
        bool falls;
    };
    const Case cases[] = {
        { "breath release from the second register", WHISTLE_C, 86, 0.5, 1.0, true },
        { "recorder", RECORDER, 76, 1.0, 0.7, true },
        { "tongue stop after a short note", WHISTLE_C, 86, 0.5, 0.1, false },
        { "release 0 is a tongue stop", WHISTLE_C, 86, 0.0, 1.0, false },
        { "first register", WHISTLE_D, 85, 0.5, 1.0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = fresh(c.type);
        g->setParam("release", c.release);
        blow(*g, c.note, 0.8, static_cast<int>(c.heldSec * SR));
        g->noteOff(c.note);
        bool fell = false;
        for (int i = 0; i < 24000 && !fell; ++i) {
            const double gateBefore = g->view().breath.gate;
            render(*g, 1);
            if (g->view().reg.rgT > 0) {
                fell = true;
                EXPECT_LT(g->view().breath.gate, 0.5);
                EXPECT_GE(gateBefore, 0.5);   // as soon as it passed half
                EXPECT_EQ(g->view().pitch.note, c.note - 12);
                EXPECT_EQ(g->view().reg.rgMode, 0);
                EXPECT_EQ(g->view().reg.rgP, 0);      // no push
                EXPECT_EQ(g->view().reg.rgPushC, 0);
                EXPECT_EQ(g->view().reg.rgSag, 0);    // no sag
                EXPECT_EQ(g->view().reg.rgDip, 0);    // no dip
                const double ms = g->view().reg.rgT * 1000 / SR;
                // The lower bound allows for rounding down to whole samples; the upper needs no
                // allowance.
                EXPECT_GE(ms, 24 - 1000 / SR);
                EXPECT_LE(ms, 36);
            }
        }
        EXPECT_EQ(fell, c.falls);
        if (!c.falls) {
            EXPECT_EQ(g->view().pitch.note, c.note);
        }
    }
}

// Register activity that outlives a switch to the ocarina, which has no level
// table, runs on to its end.
TEST(PlayerRegister, TypeSwitchToTheOcarinaMidChange)
{
    struct Case
    {
        const char* name;
        int from, to;
        bool release;   // a release fall rather than a slur
    };
    const Case cases[] = {
        { "octave up", 72, 84, false },
        { "fifth, second voice frozen after the switch", 72, 79, false },
        { "wide drop", 84, 75, false },
        { "release fall", 86, 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = fresh(WHISTLE_C);
        // The release fall needs the long note: in the release test a note held for 0.1 s ends as
        // a tongue stop and does not fall.
        blow(*g, c.from, 0.9, c.release ? 48000 : 4800);
        if (c.release)
            g->noteOff(c.from);
        else
            g->noteOn(c.to, 0.9);
        // A release fall is just flagged in rgFall at this point; its change starts later, once
        // the gate has dropped below half.
        ASSERT_TRUE(g->view().reg.rgT > 0 || g->view().reg.rgFall);
        // No sample has been rendered since the slur, so the fifth's old voice is frozen after the
        // switch. Its level is therefore 1.0 and not the whistle table's value.
        g->setParam("type", OCARINA);
        std::vector<float> out(9600);
        g->process(out.data(), nullptr, static_cast<int>(out.size()));
        for (float x : out)
            ASSERT_TRUE(std::isfinite(x));
        EXPECT_EQ(g->view().reg.rgT, 0);
        EXPECT_EQ(g->view().reg.rgNext, 0);
        EXPECT_FALSE(g->view().reg.rgFall);
        EXPECT_TRUE(std::isfinite(g->view().pitch.f));
        if (c.to == 79) {
            EXPECT_EQ(g->view().reg.oG, 1.0);   // the frozen level of a note without a table
        }
    }
}

// A change the loop starts itself (the release fall, or the second leg of a
// wide drop) starts before the pitch moves, so its draws come right after the
// sample's turbulence draw.
TEST(PlayerRegister, ChangesStartedInTheLoopDrawAfterTheTurbulence)
{
    struct Case
    {
        const char* name;
        bool fall;
    };
    for (const Case& c : { Case{ "release fall", true }, Case{ "second half of a wide drop", false } }) {
        SCOPED_TRACE(c.name);
        auto g = fresh(WHISTLE_C);
        g->setParam("release", 0.5);
        blow(*g, 86, 0.7, 48000);
        if (c.fall)
            g->noteOff(86);
        else
            g->noteOn(77, 0.7);   // a ninth down: to 89, hold, then the octave
        const double holdDip = g->view().reg.rgHoldDip;
        // The first change to start from here on (a wide drop's first half
        // is already running).
        std::uint32_t seed = g->view().seed;
        bool started = false;
        for (int i = 0; i < 48000 && !started; ++i) {
            // Taken before every sample, so when the loop ends it holds the state from the start
            // of the very sample in which the change began.
            seed = g->view().seed;
            const int before = g->view().reg.rgT;
            render(*g, 1);
            // Requires rgT to go from 0 to running. For the wide drop this skips the first half,
            // which is already under way, and waits through the hold.
            started = g->view().reg.rgT > 0 && before == 0;
        }
        ASSERT_TRUE(started);
        Draws d{ seed };
        d.next();   // the turbulence
        // An octave down stores its starting pitch one octave lower in rgA, so adding 1 gives back
        // the pitch before the change. The fall counts as velocity 0 at stage 0, the second half
        // of the drop as stage 2 with the slur's own velocity.
        const Want w = expectChange(c.fall ? 86 : 89, c.fall ? 74 : 77, c.fall ? 0.0 : 0.7, c.fall ? 0 : 2,
                                    g->view().reg.rgA + 1, holdDip, d);
        // Neither change has a push, so the whole length is the crossfade.
        EXPECT_EQ(g->view().reg.rgT, static_cast<int>(std::floor(SR * w.cross)));
        EXPECT_NEAR(g->view().reg.rgDip, w.dip, 1e-12);
        EXPECT_NEAR(g->view().reg.rgLand, w.land, 1e-12);
        EXPECT_NEAR(g->view().reg.rgSag, w.sag, 1e-12);
    }
}
