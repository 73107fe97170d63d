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

using testdraws::Draws;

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

TEST(PlayerSlurs, SweepSetupDrawsInOrder)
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

            const double sv = 0.55, sw = 0.45;
            const double a = lfOf(c.from), b = lfOf(c.to);
            const double semis = std::abs(c.to - c.from);
            const double tq = (0.022 + 0.018 * oca::clamp((semis - 6) / 6, 0, 1))
                              * (1 - 0.4 * oca::clamp((c.v - sv) / sw, 0, 1));
            const double ts = 0.9 * std::pow(std::max(semis, 1.0) / 12, 0.7);
            const double len = c.v >= sv ? tq : tq * std::pow(ts / tq, (sv - c.v) / sv);
            Draws d{ seed };
            const int nseg = 2 + static_cast<int>(3 * d.next());
            double w[4], sum = 0;
            for (int j = 0; j < nseg; ++j)
                sum += (w[j] = 0.35 + 1.3 * d.next());
            const double gam = 0.6 + 0.7 * d.next();
            double jq = 0, jt = 0;
            if (semis > 3) {
                jq = (0.8 + 1.2 * d.next()) / semis;
                jt = std::min(0.35, (0.012 + 0.012 * d.next()) / len);
            }
            const bool up = c.to > c.from;
            const double over = (up ? 1 : -1) * (8 + 17 * d.next());
            const double port = oca::clamp((sv - c.v) / sv, 0, 1);
            const double dipDb = up ? 0.5 + 4 * port + 2 * oca::clamp((semis - 9) / 3, 0, 1)
                                    : 6 + 3 * port;   // the ocarina's slurDip is 0
            const double clack = up ? 0 : 1.3 * (0.4 + 0.4 * d.next());

            EXPECT_EQ(g->view().fingers.tn, 0);
            EXPECT_DOUBLE_EQ(g->view().pitch.lfT, b);
            EXPECT_DOUBLE_EQ(g->view().sweep.gA, a);
            EXPECT_DOUBLE_EQ(g->view().sweep.gB, b);
            EXPECT_EQ(g->view().sweep.gT, static_cast<int>(std::floor(SR * len)));
            EXPECT_EQ(g->view().sweep.gN, 0);
            EXPECT_NEAR(g->view().sweep.gK, oca::coef(oca::clamp(0.12 * len, 0.003, 0.03), SR), 1e-15);
            EXPECT_EQ(g->view().pitch.kCur, g->view().sweep.gK);
            ASSERT_EQ(g->view().sweep.gSeg, nseg);
            for (int j = 0; j < nseg; ++j)
                EXPECT_NEAR(g->view().sweep.gW[j], w[j] / sum, 1e-15) << "segment " << j;
            EXPECT_NEAR(g->view().sweep.gGam, gam, 1e-15);
            EXPECT_NEAR(g->view().sweep.gJq, jq, 1e-15);
            EXPECT_NEAR(g->view().sweep.gJt, jt, 1e-15);
            EXPECT_NEAR(g->view().sweep.gHole, 0.6 * oca::clamp((sv - c.v) / 0.4, 0, 1), 1e-15);
            EXPECT_NEAR(g->view().sweep.gOver, over, 1e-12);
            EXPECT_NEAR(g->view().sweep.gDip, 1 - std::pow(10.0, -dipDb / 20), 1e-12);
            EXPECT_EQ(g->view().inc.puffEnv, 0.3);
            EXPECT_NEAR(g->view().inc.clackEnv, clack, 1e-15);
            EXPECT_EQ(g->view().pitch.note, c.to);
            EXPECT_EQ(g->view().seed, d.s);   // not one draw more or less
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

TEST(PlayerSlurs, FingerSetupDrawsInOrder)
{
    // Seeds are tried until each number of in-between fingerings has been seen
    // at each slop that allows it; every set-up is checked against the draws.
    for (double slop : { 0.0, 0.5, 1.0 }) {
        bool seen[3] = { false, false, false };
        for (std::uint32_t seed = 0x51ed2701u; seed < 0x51ed2701u + 200; ++seed) {
            for (int to : { 73, 71 }) {
                auto g = fresh(OCARINA);
                g->setParam("slop", slop);
                g->setParam("inc", 0.7);
                settle(*g, 72);
                edit(*g).sweep.gT = 500;
                edit(*g).sweep.sweepDip = 0.2;
                edit(*g).pitch.kCur = 0.5;
                Draws d{ edit(*g).seed = seed * 2654435761u };
                g->noteOn(to, 0.9);

                const double a = lfOf(72), b = lfOf(to);
                int k = 0;
                if (d.next() < 0.25 + 0.6 * slop)
                    k = d.next() < 0.55 * slop ? 2 : 1;
                double q[3];
                int hold[3];
                for (int i = 0; i < k; ++i) {
                    q[i] = a + (-0.3 + 1.6 * d.next()) * (b - a);
                    hold[i] = static_cast<int>(std::floor(SR * (0.002 + 0.016 * slop * d.next())));
                }
                const double clack = to < 72 ? 0.7 * (0.5 + 0.5 * d.next()) : 0;
                seen[k] = true;

                SCOPED_TRACE("slop " + std::to_string(slop) + " to " + std::to_string(to));
                EXPECT_EQ(g->view().sweep.gT, 0);
                EXPECT_EQ(g->view().sweep.sweepDip, 0);
                EXPECT_EQ(g->view().pitch.kCur, g->view().pitch.kF0);
                ASSERT_EQ(g->view().fingers.tn, k + 1);
                for (int i = 0; i < k; ++i) {
                    EXPECT_NEAR(g->view().fingers.tq[i], q[i], 1e-14);
                    EXPECT_EQ(g->view().fingers.td[i], hold[i]);
                }
                EXPECT_DOUBLE_EQ(g->view().fingers.tq[k], b);
                EXPECT_EQ(g->view().fingers.td[k], 0);
                EXPECT_EQ(g->view().fingers.ti, 0);
                EXPECT_EQ(g->view().fingers.tTimer, 0);
                EXPECT_NEAR(g->view().inc.clackEnv, clack, 1e-15);
                EXPECT_EQ(g->view().seed, d.s);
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
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        auto g = fresh(OCARINA);
        settle(*g, c.from);
        render(*g, 2000);
        g->noteOn(c.to, c.v);
        const int len = g->view().sweep.gT;
        const double gDip = g->view().sweep.gDip, gOver = g->view().sweep.gOver, a = g->view().sweep.gA, b = g->view().sweep.gB, gK = g->view().sweep.gK;
        const double gHole = g->view().sweep.gHole, gJq = g->view().sweep.gJq, gJt = g->view().sweep.gJt, gGam = g->view().sweep.gGam;
        const int gSeg = g->view().sweep.gSeg;
        const std::vector<double> gW(g->view().sweep.gW, g->view().sweep.gW + gSeg);
        ASSERT_GT(len, 100);
        const double up = b > a ? 1 : -1;
        const double decay = std::exp(-1 / (0.07 * SR));
        double last = g->view().pitch.lf, peakDip = 0, model = g->view().pitch.lf;
        int peakAt = 0;
        for (int i = 1; i <= len; ++i) {
            render(*g, 1);
            ASSERT_EQ(g->view().sweep.gT, i < len ? len : 0) << "sample " << i;
            // Share of the interval: an eased first finger, then equal steps
            // per finger in each finger's own share of the warped time.
            const double x = static_cast<double>(i) / len;
            double q;
            if (x < gJt) {
                const double u = x / gJt;
                q = gJq * u * u * (3 - 2 * u);
            } else {
                const double u = std::pow((x - gJt) / (1 - gJt), gGam);
                int seg = 0;
                double acc = 0;
                while (seg < gSeg - 1 && u > acc + gW[static_cast<size_t>(seg)])
                    acc += gW[static_cast<size_t>(seg++)];
                q = gJq + (1 - gJq) * (seg + std::min(1.0, (u - acc) / gW[static_cast<size_t>(seg)])) / gSeg;
            }
            model += (a + (b - a) * q - model) * gK;
            ASSERT_NEAR(g->view().pitch.lf, model, 1e-12) << "sample " << i;
            const double bow = std::sin(oca::PI * x);
            if (i < len) {
                ASSERT_NEAR(g->view().sweep.sweepDip, gDip * bow, 1e-12) << "sample " << i;
            }
            ASSERT_NEAR(g->view().smp.holeS, gHole * bow, 1e-12) << "sample " << i;
            ASSERT_NEAR(g->view().pitch.overC, gOver * x * x * x * x * decay, 1e-9) << "sample " << i;
            ASSERT_GE(up * (g->view().pitch.lf - last), -1e-15) << "sample " << i;   // never turns back
            ASSERT_LE(up * (g->view().pitch.lf - b), 1e-12);                           // never passes the target
            last = g->view().pitch.lf;
            if (g->view().sweep.sweepDip > peakDip) {
                peakDip = g->view().sweep.sweepDip;
                peakAt = i;
            }
        }
        EXPECT_NEAR(peakDip, gDip, gDip * 0.01);
        EXPECT_NEAR(static_cast<double>(peakAt) / len, 0.5, 0.02);
        EXPECT_EQ(g->view().sweep.sweepDip, 0);
        // The overshoot reached gOver at the last sample, then decayed once.
        EXPECT_NEAR(g->view().pitch.overC, gOver * std::exp(-1 / (0.07 * SR)), 1e-9);
        EXPECT_LT(std::abs(g->view().pitch.lf - b), std::abs(b - a) * 0.5);
        // The rest of the way closes with the sweep's own smoothing.
        EXPECT_EQ(g->view().pitch.kCur, gK);
        render(*g, 20000);
        EXPECT_NEAR(g->view().pitch.lf, b, 1e-6);
    }
}
