// Slurs: which kind of transition a slur becomes, sweep lengths, finger
// transitions and their spread, overshoot, finger taps, the order of random
// draws, and how sweeps and finger steps play out in the render loop.
#include "Draws.h"
#include "Engine.h"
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
enum TypeIx { OCARINA = 0, WHISTLE_C = 2, RECORDER = 6 };

std::unique_ptr<Engine> fresh(int type = OCARINA)
{
    auto g = std::make_unique<Engine>();
    g->init(SR, 256);
    g->setParam("type", type);
    return g;
}

double lfOf(double n)
{
    return std::log2(440.0) + (n - 69) / 12.0;
}

// A note blown and settled at its pitch, with nothing in progress.
void settle(Engine& g, int n, double v = 0.8)
{
    g.noteOn(n, v);
    edit(g).pitch.lf = g.view().pitch.lfT;
}

enum Kind { FINGER, SWEEP, REGISTER };

Kind kindOf(const Engine& g)
{
    if (g.view().reg.rgT > 0 || g.view().reg.rgNext != 0)
        return REGISTER;
    return g.view().sweep.gT > 0 ? SWEEP : FINGER;
}

const char* kindName(Kind k)
{
    return k == FINGER ? "finger" : k == SWEEP ? "sweep" : "register";
}

void render(Engine& g, int n)
{
    std::vector<float> buf(static_cast<size_t>(n));
    g.process(buf.data(), nullptr, n);
}

} // namespace

TEST(PlayerSlurs, IntervalAndVelocityChooseTheTransition)
{
    struct Case
    {
        int type, from, to;
        double v;
        Kind want;
    };
    const Case cases[] = {
        { OCARINA, 72, 73, 0.55, FINGER },     // semitone at slideV
        { OCARINA, 72, 73, 0.54, SWEEP },      // any slur below slideV sweeps
        { OCARINA, 72, 74, 1.0, SWEEP },       // a whole tone is more than 1.5 semitones
        { OCARINA, 72, 84, 1.0, SWEEP },       // the ocarina never changes register
        { OCARINA, 72, 72, 0.8, FINGER },      // to the note already sounding
        { WHISTLE_C, 72, 73, 0.3, FINGER },
        { WHISTLE_C, 72, 74, 0.3, SWEEP },
        { WHISTLE_C, 72, 75, 0.3, REGISTER },  // a third at slideV
        { WHISTLE_C, 72, 75, 0.29, SWEEP },
        { WHISTLE_C, 72, 83, 0.29, SWEEP },
        { WHISTLE_C, 72, 84, 0.0, REGISTER },  // octaves at any velocity
        { WHISTLE_C, 84, 72, 0.0, REGISTER },
        { WHISTLE_C, 74, 96, 0.1, REGISTER },
        { RECORDER, 62, 70, 0.9, REGISTER },
    };
    for (const Case& c : cases) {
        auto g = fresh(c.type);
        settle(*g, c.from);
        g->noteOn(c.to, c.v);
        const Kind got = kindOf(*g);
        EXPECT_EQ(got, c.want) << "type " << c.type << " " << c.from << " -> " << c.to << " v " << c.v
                               << ": got " << kindName(got);
        if (c.want != REGISTER) {
            EXPECT_EQ(g->view().pitch.note, c.to);
        }
        if (c.want == FINGER) {
            EXPECT_DOUBLE_EQ(g->view().fingers.tq[g->view().fingers.tn - 1], lfOf(c.to));
        }
    }
}

TEST(PlayerSlurs, SweepLengths)
{
    struct Case
    {
        int type, semis;
        double v, ms;
    };
    const Case cases[] = {
        { OCARINA, 2, 0, 257 },    { OCARINA, 2, 0.2, 105 },  { OCARINA, 2, 0.4, 43 },
        { OCARINA, 2, 0.55, 22 },  { OCARINA, 2, 1, 13.2 },   { OCARINA, 7, 0, 617 },
        { OCARINA, 7, 0.2, 192 },  { OCARINA, 7, 0.4, 60 },   { OCARINA, 7, 0.55, 25 },
        { OCARINA, 7, 1, 15 },     { OCARINA, 12, 0, 900 },   { OCARINA, 12, 0.2, 290 },
        { OCARINA, 12, 0.4, 94 },  { OCARINA, 12, 0.55, 40 }, { OCARINA, 12, 1, 24 },
        { WHISTLE_C, 2, 0, 257 },  { WHISTLE_C, 2, 0.2, 29 }, { WHISTLE_C, 2, 0.4, 9.3 },
        { WHISTLE_C, 2, 0.3, 9.9 }, { WHISTLE_C, 2, 1, 5.9 },
        { OCARINA, 1, 0, 158 },    // a semitone below slideV still sweeps
    };
    for (const Case& c : cases) {
        for (int dir : { 1, -1 }) {
            auto g = fresh(c.type);
            const int from = dir > 0 ? 75 : 75 + c.semis;
            settle(*g, from);
            g->noteOn(from + dir * c.semis, c.v);
            ASSERT_GT(g->view().sweep.gT, 0);
            const double ms = g->view().sweep.gT / SR * 1000;
            EXPECT_NEAR(ms, c.ms, std::max(0.6, 0.012 * c.ms))
                << "type " << c.type << " " << c.semis << " semitones " << (dir > 0 ? "up" : "down")
                << " v " << c.v;
        }
    }
}

TEST(PlayerSlurs, SweepOfAbsurdVelocityStaysBounded)
{
    // Only 0..1 arrives from the processor; anything else counts as its end.
    const struct
    {
        double v, asV;
    } cases[] = { { -1, 0 }, { 3, 1 } };
    for (const auto& c : cases) {
        auto g = fresh(OCARINA);
        auto h = fresh(OCARINA);
        settle(*g, 72);
        settle(*h, 72);
        g->noteOn(84, c.v);
        h->noteOn(84, c.asV);
        EXPECT_EQ(g->view().sweep.gT, h->view().sweep.gT) << "v " << c.v;
    }
}

// What a sweep sets up, as properties of each draw's range, and the number
// of draws it takes: one for the segment count, one per segment, one for the
// warp, two for the quick first step of a wide one, one for the overshoot
// and one for the tap of a falling one.
TEST(PlayerSlurs, SweepSetupRangesAndDraws)
{
    struct Case
    {
        int from, to;
        double v;
    };
    // Up and down, with and without the quick first step (over 3 semitones).
    const Case cases[] = { { 72, 74, 0.3 }, { 74, 72, 0.3 }, { 72, 75, 0.1 },
                           { 72, 79, 0.7 }, { 84, 72, 0.9 }, { 72, 88, 0.0 } };
    for (std::uint32_t seed : { 1u, 0x9e3779b9u, 0x12345678u }) {
        for (const Case& c : cases) {
            auto g = fresh(OCARINA);
            g->setParam("inc", 1.3);
            settle(*g, c.from);
            edit(*g).inc.puffEnv = 0.1;
            edit(*g).fingers.tn = 2;
            edit(*g).seed = seed;
            g->noteOn(c.to, c.v);
            SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + " seed "
                         + std::to_string(seed));
            const oca::Sweep& sw = g->view().sweep;
            const double a = lfOf(c.from), b = lfOf(c.to);
            const int semis = std::abs(c.to - c.from);
            const bool up = c.to > c.from;

            EXPECT_EQ(g->view().fingers.tn, 0);
            EXPECT_DOUBLE_EQ(g->view().pitch.lfT, b);
            EXPECT_DOUBLE_EQ(sw.gA, a);
            EXPECT_DOUBLE_EQ(sw.gB, b);
            EXPECT_GT(sw.gT, 0);
            EXPECT_EQ(sw.gN, 0);
            // The sweep's own smoothing lies between 3 and 30 ms and is in use.
            EXPECT_GE(sw.gK, oca::coef(0.03, SR));
            EXPECT_LE(sw.gK, oca::coef(0.003, SR));
            EXPECT_EQ(g->view().pitch.kCur, sw.gK);

            ASSERT_GE(sw.gSeg, 2);
            ASSERT_LE(sw.gSeg, 4);
            double sum = 0;
            for (int j = 0; j < sw.gSeg; ++j) {
                EXPECT_GT(sw.gW[j], 0) << "segment " << j;
                sum += sw.gW[j];
            }
            EXPECT_NEAR(sum, 1, 1e-12);
            // No segment more than 0.35..1.65 apart from another.
            const double wMax = *std::max_element(sw.gW, sw.gW + sw.gSeg);
            const double wMin = *std::min_element(sw.gW, sw.gW + sw.gSeg);
            EXPECT_LE(wMax / wMin, 1.65 / 0.35);
            EXPECT_GE(sw.gGam, 0.6);
            EXPECT_LT(sw.gGam, 1.3);
            if (semis > 3) {
                EXPECT_GE(sw.gJq * semis, 0.8);
                EXPECT_LT(sw.gJq * semis, 2.0);
                EXPECT_GT(sw.gJt, 0);
                EXPECT_LE(sw.gJt, 0.35);
            } else {
                EXPECT_EQ(sw.gJq, 0);
                EXPECT_EQ(sw.gJt, 0);
            }
            EXPECT_GE(std::abs(sw.gOver), 8);
            EXPECT_LT(std::abs(sw.gOver), 25);
            EXPECT_EQ(sw.gOver > 0, up);
            EXPECT_GT(sw.gDip, 0);
            EXPECT_LT(sw.gDip, 1);
            EXPECT_EQ(sw.gHole == 0, c.v >= 0.55);
            EXPECT_EQ(g->view().inc.puffEnv, 0.3);
            if (up) {
                EXPECT_EQ(g->view().inc.clackEnv, 0);
            } else {
                EXPECT_GE(g->view().inc.clackEnv, 1.3 * 0.4);
                EXPECT_LT(g->view().inc.clackEnv, 1.3 * 0.8);
            }
            EXPECT_EQ(g->view().pitch.note, c.to);
            const int draws = 1 + sw.gSeg + 1 + (semis > 3 ? 2 : 0) + 1 + (up ? 0 : 1);
            EXPECT_EQ(testdraws::drawsBetween(seed, g->view().seed), draws);
        }
    }
}

TEST(PlayerSlurs, DuctFluteSweepDipGrowsWithTheLeap)
{
    // slurDip 8 dB on the duct flutes, faded in between 1.5 and 3.5 semitones
    // and out as the slur gets softer.
    struct Case
    {
        int from, to;
        double v, dipDb;
    };
    const Case cases[] = {
        { 72, 74, 0.3, 0.5 + 8 * 0.25 },             // up a tone at slideV: port 0
        { 74, 72, 0.3, 6 + 0.5 * 8 * 0.25 },
        { 72, 74, 0.15, 0.5 + 4 * 0.5 + 8 * 0.5 * 0.25 },
        { 72, 75, 0.0, 0.5 + 4 },                    // at velocity 0 the leap adds nothing
        { 77, 72, 0.2, 6 + 3 * (1.0 / 3) + 0.5 * 8 * (2.0 / 3) },
    };
    for (const Case& c : cases) {
        auto g = fresh(WHISTLE_C);
        settle(*g, c.from);
        g->noteOn(c.to, c.v);
        ASSERT_GT(g->view().sweep.gT, 0);
        EXPECT_NEAR(g->view().sweep.gDip, 1 - std::pow(10.0, -c.dipDb / 20), 1e-12)
            << c.from << " -> " << c.to << " v " << c.v;
    }
}

// What a finger transition sets up, and the draws it takes: one to decide
// on in-between fingerings and, if there are any, one for how many and two
// for each (where and how long); one more for the tap of a falling one.
TEST(PlayerSlurs, FingerSetupRangesAndDraws)
{
    // Seeds are tried until each number of in-between fingerings has been seen
    // at each slop that allows it.
    for (double slop : { 0.0, 0.5, 1.0 }) {
        bool seen[3] = { false, false, false };
        const int holdMin = static_cast<int>(std::floor(SR * 0.002));
        const int holdMax = static_cast<int>(std::floor(SR * (0.002 + 0.016 * slop)));
        for (std::uint32_t seed = 0x51ed2701u; seed < 0x51ed2701u + 200; ++seed) {
            for (int to : { 73, 71 }) {
                auto g = fresh(OCARINA);
                g->setParam("slop", slop);
                g->setParam("inc", 0.7);
                settle(*g, 72);
                edit(*g).sweep.gT = 500;
                edit(*g).sweep.sweepDip = 0.2;
                edit(*g).pitch.kCur = 0.5;
                const std::uint32_t start = edit(*g).seed = seed * 2654435761u;
                g->noteOn(to, 0.9);
                SCOPED_TRACE("slop " + std::to_string(slop) + " to " + std::to_string(to));
                const oca::Fingers& fg = g->view().fingers;
                const double a = lfOf(72), b = lfOf(to);

                EXPECT_EQ(g->view().sweep.gT, 0);
                EXPECT_EQ(g->view().sweep.sweepDip, 0);
                EXPECT_EQ(g->view().pitch.kCur, g->view().pitch.kF0);
                const int k = fg.tn - 1;
                ASSERT_GE(k, 0);
                ASSERT_LE(k, 2);
                seen[k] = true;
                for (int i = 0; i < k; ++i) {
                    const double u = (fg.tq[i] - a) / (b - a);
                    EXPECT_GE(u, -0.3 - 1e-12);
                    EXPECT_LT(u, 1.3 + 1e-12);
                    EXPECT_GE(fg.td[i], holdMin);
                    EXPECT_LE(fg.td[i], holdMax);
                }
                EXPECT_DOUBLE_EQ(fg.tq[k], b);
                EXPECT_EQ(fg.td[k], 0);
                EXPECT_EQ(fg.ti, 0);
                EXPECT_EQ(fg.tTimer, 0);
                if (to < 72) {
                    EXPECT_GE(g->view().inc.clackEnv, 0.7 * 0.5);
                    EXPECT_LT(g->view().inc.clackEnv, 0.7 * 1.0);
                } else {
                    EXPECT_EQ(g->view().inc.clackEnv, 0);
                }
                const int draws = (k == 0 ? 1 : 2 + 2 * k) + (to < 72 ? 1 : 0);
                EXPECT_EQ(testdraws::drawsBetween(start, g->view().seed), draws);
            }
        }
        EXPECT_TRUE(seen[0] && seen[1]) << "slop " << slop;
        EXPECT_EQ(seen[2], slop > 0) << "slop " << slop;
    }
}

TEST(PlayerSlurs, FingerTransitionSpread)
{
    struct Case
    {
        double slop;
        double withBetween;   // share of slurs with in-between fingerings
        double twoOfThose;    // share of those with two
        int holdMin, holdMax; // samples
    };
    const Case cases[] = {
        { 0, 0.25, 0.0, 96, 96 },   // one quarter of the time, 2 ms, never two
        { 1, 0.85, 0.55, 96, 864 }, // 2 to 18 ms
    };
    const int N = 6000;
    for (const Case& c : cases) {
        auto g = fresh(OCARINA);
        g->setParam("slop", c.slop);
        settle(*g, 72);
        int with = 0, two = 0;
        int hMin = 1 << 30, hMax = 0;
        double uMin = 9, uMax = -9;
        for (int i = 0; i < N; ++i) {
            const int to = i % 2 ? 72 : 73;
            const double a = g->view().pitch.lfT;
            g->noteOn(to, 0.9);
            const double b = g->view().fingers.tq[g->view().fingers.tn - 1];
            const int k = g->view().fingers.tn - 1;
            with += k > 0;
            two += k == 2;
            for (int j = 0; j < k; ++j) {
                hMin = std::min(hMin, g->view().fingers.td[j]);
                hMax = std::max(hMax, g->view().fingers.td[j]);
                const double u = (g->view().fingers.tq[j] - a) / (b - a);
                uMin = std::min(uMin, u);
                uMax = std::max(uMax, u);
            }
            g->noteOff(i % 2 ? 73 : 72);   // keep one key held
            edit(*g).fingers.tn = 0;
            edit(*g).pitch.lf = edit(*g).pitch.lfT = b;
        }
        SCOPED_TRACE("slop " + std::to_string(c.slop));
        EXPECT_NEAR(static_cast<double>(with) / N, c.withBetween, 0.025);
        EXPECT_NEAR(with ? static_cast<double>(two) / with : 0, c.twoOfThose, 0.025);
        EXPECT_GE(hMin, c.holdMin);
        EXPECT_LE(hMax, c.holdMax);
        EXPECT_LE(hMin, c.holdMin + (c.holdMax - c.holdMin) / 20);   // the whole range is used
        EXPECT_GE(hMax, c.holdMax - (c.holdMax - c.holdMin) / 20);
        // In-between fingerings lie from a little short of the start to a little past the target.
        EXPECT_GE(uMin, -0.3 - 1e-9);
        EXPECT_LT(uMax, 1.3 + 1e-9);
        EXPECT_LT(uMin, -0.25);
        EXPECT_GT(uMax, 1.25);
    }
}

TEST(PlayerSlurs, FingerSlurDipAndPuff)
{
    struct Case
    {
        double slop;
        int semis;
        double dip, puff;
    };
    const Case cases[] = {
        { 0.5, 1, 0.1075, 0.7 },   // a semitone at slop 0.5
        { 0, 1, 0.08, 0.4 },
        { 1, 1, 0.135, 1.0 },
        { 1, 0, 0.08, 1.0 },
    };
    for (const Case& c : cases) {
        auto g = fresh(OCARINA);
        g->setParam("slop", c.slop);
        settle(*g, 72);
        edit(*g).fingers.dip = 0;
        edit(*g).inc.puffEnv = 0;
        g->noteOn(72 + c.semis, 0.9);
        EXPECT_NEAR(g->view().fingers.dip, c.dip, 1e-12) << "slop " << c.slop << " semis " << c.semis;
        EXPECT_NEAR(g->view().inc.puffEnv, c.puff, 1e-12);
        // Neither lowers a bigger value already there.
        edit(*g).fingers.dip = 0.9;
        edit(*g).inc.puffEnv = 1.5;
        g->noteOn(72, 0.9);
        EXPECT_EQ(g->view().fingers.dip, 0.9);
        EXPECT_EQ(g->view().inc.puffEnv, 1.5);
    }
}

TEST(PlayerSlurs, FingerSlurFarFromTheTargetDipsNoDeeperThanSilence)
{
    // A finger slur that starts while a long sweep has barely begun: the old
    // target is 20 semitones away.
    auto g = fresh(OCARINA);
    g->setParam("slop", 1);
    settle(*g, 69);
    g->noteOn(89, 0.3);
    g->noteOn(70, 0.9);
    ASSERT_EQ(g->view().sweep.gT, 0);
    EXPECT_LE(g->view().fingers.dip, 1.0);
    EXPECT_GT(g->view().fingers.dip, 0.9);
}

TEST(PlayerSlurs, OvershootFollowsTheDirection)
{
    auto g = fresh(OCARINA);
    double upMin = 99, upMax = -99, dnMin = 99, dnMax = -99;
    int from = 72;
    settle(*g, from);
    for (int i = 0; i < 3000; ++i) {
        const int to = 70 + (i * 7) % 19;
        if (to == from)
            continue;
        g->noteOn(to, 0.2);   // soft: always a sweep
        g->noteOff(from);
        ASSERT_GT(g->view().sweep.gT, 0);
        if (to > from) {
            upMin = std::min(upMin, g->view().sweep.gOver);
            upMax = std::max(upMax, g->view().sweep.gOver);
        } else {
            dnMin = std::min(dnMin, g->view().sweep.gOver);
            dnMax = std::max(dnMax, g->view().sweep.gOver);
        }
        edit(*g).pitch.lf = g->view().pitch.lfT;
        from = to;
    }
    EXPECT_GE(upMin, 8);
    EXPECT_LT(upMax, 25);
    EXPECT_GT(dnMin, -25);
    EXPECT_LE(dnMax, -8);
    EXPECT_LT(upMin, 8.5);
    EXPECT_GT(upMax, 24.5);
    EXPECT_LT(dnMin, -24.5);
    EXPECT_GT(dnMax, -8.5);
}

TEST(PlayerSlurs, FingerTapOnlyGoingDown)
{
    // A sweep taps when it goes below the sounding pitch, a finger transition
    // when it goes below the previous target.
    struct Case
    {
        const char* name;
        double lf, lfT;   // note numbers before the slur
        int to;
        double v;
        Kind kind;
        bool tap;
        double lo, hi;    // tap range as a share of inc
    };
    const Case cases[] = {
        { "finger up", 72, 72, 73, 0.9, FINGER, false, 0, 0 },
        { "finger down", 72, 72, 71, 0.9, FINGER, true, 0.5, 1.0 },
        { "sweep up", 72, 72, 76, 0.9, SWEEP, false, 0, 0 },
        { "sweep down", 76, 76, 72, 0.9, SWEEP, true, 0.4, 0.8 },
        { "sweep up from mid-way, below the old target", 72, 76, 74, 0.3, SWEEP, false, 0, 0 },
        { "finger up from the sounding pitch, below the old target", 73.5, 76, 74, 0.9, FINGER, true, 0.5, 1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = fresh(OCARINA);
        g->setParam("inc", 1.6);
        g->noteOn(72, 0.9);
        edit(*g).pitch.lf = lfOf(c.lf);
        edit(*g).pitch.lfT = lfOf(c.lfT);
        edit(*g).inc.clackEnv = 0;
        edit(*g).inc.clackF.ic1 = 0.5;
        g->noteOn(c.to, c.v);
        ASSERT_EQ(kindOf(*g), c.kind);
        if (c.tap) {
            EXPECT_GE(g->view().inc.clackEnv, 1.6 * c.lo);
            EXPECT_LT(g->view().inc.clackEnv, 1.6 * c.hi);
            EXPECT_EQ(g->view().inc.clackF.ic1, 0);   // the body rings from silence
        } else {
            EXPECT_EQ(g->view().inc.clackEnv, 0);
            EXPECT_EQ(g->view().inc.clackF.ic1, 0.5);
        }
    }
}

TEST(PlayerSlurs, QuickFingerSlurCancelsASweepAndItsDip)
{
    auto g = fresh(OCARINA);
    settle(*g, 72);
    g->noteOn(79, 0.2);
    render(*g, 1000);
    ASSERT_GT(g->view().sweep.gT, 0);
    ASSERT_GT(g->view().sweep.sweepDip, 0.05);
    const int nearest = static_cast<int>(std::lround(69 + 12 * (g->view().pitch.lf - std::log2(440.0))));
    g->noteOn(nearest, 0.9);   // within half a semitone of the sounding pitch
    EXPECT_EQ(kindOf(*g), FINGER);
    EXPECT_EQ(g->view().sweep.gT, 0);
    EXPECT_EQ(g->view().sweep.sweepDip, 0);
    EXPECT_EQ(g->view().pitch.kCur, g->view().pitch.kF0);
    render(*g, 1);
    EXPECT_EQ(g->view().sweep.sweepDip, 0);
    EXPECT_EQ(g->view().sweep.gT, 0);
}

// Finger steps: the first in the first sample, each in-between fingering the
// target for its hold + 1 samples, then the note itself.
TEST(PlayerSlurs, FingerStepsInTheLoop)
{
    for (std::uint32_t seed = 1; seed < 400; ++seed) {
        auto g = fresh(OCARINA);
        g->setParam("slop", 1);
        settle(*g, 72);
        edit(*g).seed = seed * 2246822519u;
        g->noteOn(73, 0.9);
        if (g->view().fingers.tn != 3)
            continue;
        const double q0 = g->view().fingers.tq[0], q1 = g->view().fingers.tq[1], q2 = g->view().fingers.tq[2];
        const int d0 = g->view().fingers.td[0], d1 = g->view().fingers.td[1];
        std::vector<double> targets;
        for (int i = 0; i < d0 + d1 + 10; ++i) {
            render(*g, 1);
            targets.push_back(g->view().pitch.lfT);
        }
        for (int i = 0; i < static_cast<int>(targets.size()); ++i) {
            const double want = i < d0 + 1 ? q0 : i < d0 + d1 + 2 ? q1 : q2;
            ASSERT_EQ(targets[static_cast<size_t>(i)], want) << "sample " << i;
        }
        EXPECT_EQ(g->view().fingers.tn, 0);
        // With no sweep the plain glide follows with 2.2 ms.
        const double before = g->view().pitch.lf;
        render(*g, 1);
        EXPECT_NEAR(g->view().pitch.lf - before, (q2 - before) * g->view().pitch.kF0, 1e-12);
        return;
    }
    FAIL() << "no seed gave two in-between fingerings";
}

TEST(PlayerSlurs, SweepPlaysOutInTheLoop)
{
    struct Case
    {
        int from, to;
        double v;
    };
    const Case cases[] = { { 72, 84, 0.2 }, { 84, 72, 0.0 }, { 72, 74, 0.3 }, { 80, 77, 0.5 } };
    const double decay = std::exp(-1 / (0.07 * SR));   // the overshoot's 70 ms fall
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        auto g = fresh(OCARINA);
        settle(*g, c.from);
        render(*g, 2000);
        g->noteOn(c.to, c.v);
        const oca::Sweep sw = g->view().sweep;
        const int len = sw.gT;
        const double a = sw.gA, b = sw.gB;
        ASSERT_GT(len, 100);
        const double up = b > a ? 1 : -1;
        double last = g->view().pitch.lf, peakDip = 0, peakHole = 0, lastOver = 0;
        int peakAt = 0, holeAt = 0;
        for (int i = 1; i <= len; ++i) {
            render(*g, 1);
            const oca::VoiceState& s = g->view();
            ASSERT_EQ(s.sweep.gT, i < len ? len : 0) << "sample " << i;
            ASSERT_GE(up * (s.pitch.lf - last), -1e-15) << "sample " << i;   // never turns back
            ASSERT_LE(up * (s.pitch.lf - b), 1e-12);                         // never passes the target
            last = s.pitch.lf;
            // The level dip and the half-holing swell to the middle and back.
            ASSERT_GE(s.sweep.sweepDip, 0);
            ASSERT_LE(s.sweep.sweepDip, sw.gDip + 1e-15);
            ASSERT_LE(s.smp.holeS, sw.gHole + 1e-15);
            if (s.sweep.sweepDip > peakDip) {
                peakDip = s.sweep.sweepDip;
                peakAt = i;
            }
            if (s.smp.holeS > peakHole) {
                peakHole = s.smp.holeS;
                holeAt = i;
            }
            // The overshoot grows toward its end value on the sweep's side.
            ASSERT_GE(up * s.pitch.overC, up * lastOver) << "sample " << i;
            lastOver = s.pitch.overC;
        }
        EXPECT_NEAR(peakDip, sw.gDip, sw.gDip * 0.01);
        EXPECT_NEAR(static_cast<double>(peakAt) / len, 0.5, 0.02);
        if (sw.gHole > 0) {
            EXPECT_NEAR(peakHole, sw.gHole, sw.gHole * 0.01);
            EXPECT_NEAR(static_cast<double>(holeAt) / len, 0.5, 0.02);
        }
        EXPECT_EQ(g->view().sweep.sweepDip, 0);
        // The overshoot reached gOver at the last sample, then decayed once.
        EXPECT_NEAR(g->view().pitch.overC, sw.gOver * decay, 1e-9);
        EXPECT_LT(std::abs(g->view().pitch.lf - b), std::abs(b - a) * 0.5);
        // The rest of the way closes with the sweep's own smoothing.
        EXPECT_EQ(g->view().pitch.kCur, sw.gK);
        render(*g, 20000);
        EXPECT_NEAR(g->view().pitch.lf, b, 1e-6);
    }
}
