// Breath noise, chiff, clicks and taps, driven one step at a time on an engine
// whose breath, pitch and resonator tunings are set by hand.
#include "Draws.h"
#include "Engine.h"
#include "VoiceProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using oca::Engine;
using oca::EngineProbe;
using oca::Svf;
using testdraws::xorshift;

using testdraws::Lcg;

namespace {

std::unique_ptr<Engine> rig(int type, double sr = 48000)
{
    auto g = std::make_unique<Engine>();
    g->init(sr, 512);
    g->setParam(oca::P_TYPE, type);
    EngineProbe::blockConstants(*g);
    edit(*g).smp.nz = 1;
    edit(*g).smp.holeS = 0;
    edit(*g).smp.s1 = 0;
    edit(*g).smp.w = 0;
    return g;
}

std::unique_ptr<Engine> copyOf(const Engine& g)
{
    return std::make_unique<Engine>(g);
}

// The resonator tunings the control-rate update gives a note at fr.
void tuneTo(Engine& g, double fr)
{
    edit(g).pitch.f = fr;
    edit(g).noise.res.set(fr, 1.6 * g.view().T.q, g.view().sr);
    edit(g).noise.res2.set(2 * fr, 0.7 * g.view().T.q, g.view().sr);
    for (int i = 0; i < oca::NC; ++i)
        edit(g).noise.comb[i].set(std::min((i + 1) * fr, 0.45 * g.view().sr), g.view().T.combQ, g.view().sr);
}

bool sameState(const Svf& a, const Svf& b)
{
    return a.ic1 == b.ic1 && a.ic2 == b.ic2;
}

// One pole per stage, cascaded: the rise of the second stage to a unit step
// is 1 − (1 + x)·e^−x at x = t/τ. Solved for the level by bisection.
double cascadeTime(double level)
{
    double lo = 0, hi = 50;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (1 - (1 + mid) * std::exp(-mid) < level)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

// First sample index (counted from 1) at which v(i) passes the level going up.
template <typename Fn>
int firstAbove(Fn step, double level, int limit)
{
    for (int i = 1; i <= limit; ++i)
        if (step() >= level)
            return i;
    return -1;
}

} // namespace

// ---------------------------------------------------------------- source ----

// The vessel's grains: prob = (350 + 2400·e)·exp(1.4·tMid·nMid)/sr per sample.
// tMid·nMid is the one-pole-smoothed uniform noise scaled to a variance of
// 0.58²/3 and close to Gaussian, so the turbulence lifts the mean rate by
// E[exp(1.4·X)] = exp(0.98·0.58²/3) ≈ 1.116. A grain costs a second draw,
// so the grains are counted from how far the generator moved.
TEST(NoiseGrains, RateFollowsBreathAndTheTurbulenceLift)
{
    const struct
    {
        double e, sr;
    } cases[] = { { 0.5, 48000 }, { 0.0, 48000 }, { 1.0, 48000 }, { 0.5, 96000 }, { 0.5, 44100 } };
    const double lift = std::exp(0.5 * 1.4 * 1.4 * 0.58 * 0.58 / 3);
    for (const auto& c : cases) {
        auto g = rig(0, c.sr);
        edit(*g).breath.e = c.e;
        const int warm = static_cast<int>(c.sr);
        const int n = static_cast<int>(30 * c.sr);
        long grains = 0;
        bool drawsOk = true;
        for (int i = 0; i < warm + n; ++i) {
            EngineProbe::stepTurbulence(*g);
            const std::uint32_t s = g->view().seed;
            EngineProbe::stepNoise(*g);
            const bool grain = g->view().seed == xorshift(xorshift(s));
            drawsOk = drawsOk && (grain || g->view().seed == xorshift(s));
            if (i >= warm && grain)
                ++grains;
        }
        EXPECT_TRUE(drawsOk) << "a step took neither one nor two draws";
        const double base = (350 + 2400 * c.e) / c.sr;
        const double measured = static_cast<double>(grains) / n;
        EXPECT_NEAR(measured / (base * lift), 1.0, 0.05)
            << "e " << c.e << " sr " << c.sr << ": " << measured << " per sample, base " << base;
    }
}

// The source before its low-pass (kG forced to 1), with the draws chosen
// through the seed: the grain is (2·r2 − 1)/√prob when r1 < prob, else 0,
// and g = (0.8·grain + 0.2·w)·(1 + 0.75·s1).
TEST(NoiseGrains, SourceFollowsItsDraws)
{
    const double sr = 48000;
    const struct
    {
        const char* what;
        double e, turb;    // turb = tMid·nMid, held
        bool wantGrain;    // pick a seed whose first draw fires (or not)
        double w, s1;
    } cases[] = {
        { "grain at e 0.5", 0.5, 0.0, true, 0.3, 0.0 },
        { "no grain at e 0.5", 0.5, 0.0, false, 0.3, 0.0 },
        { "grain at e 0, pulsed by the tone", 0.0, 0.0, true, -0.7, 0.8 },
        { "grain with turbulence", 1.0, 0.4, true, 0.1, -0.5 },
        { "capped: a grain every sample", 1.0, 6.0, true, 0.2, 0.3 },
        { "turbulence shuts the grains", 1.0, -30.0, false, 0.5, 0.4 },
    };
    for (const auto& c : cases) {
        auto g = rig(0, sr);
        edit(*g).blk.kG = 1;
        edit(*g).breath.e = c.e;
        edit(*g).air.tMid = c.turb / g->view().blk.nMid;
        edit(*g).smp.w = c.w;
        edit(*g).smp.s1 = c.s1;
        const double prob = std::min(1.0, (350 + 2400 * c.e) * std::exp(1.4 * c.turb) / sr);
        std::uint32_t seed = 1;
        while ((xorshift(seed) * testdraws::SCALE < prob) != c.wantGrain)
            ++seed;
        edit(*g).seed = seed;
        EngineProbe::stepNoise(*g);
        const std::uint32_t r1 = xorshift(seed), r2 = xorshift(r1);
        const double grain = c.wantGrain ? (2 * (r2 * testdraws::SCALE) - 1) / std::sqrt(prob) : 0.0;
        EXPECT_EQ(g->view().seed, c.wantGrain ? r2 : r1) << c.what;
        EXPECT_NEAR(g->view().air.gLp, (0.8 * grain + 0.2 * c.w) * (1 + 0.75 * c.s1), 1e-12) << c.what;
    }
}

// Scaling by 1/√prob keeps the grain power at E[(0.8·u)²] = 0.64/3 whatever
// the density (s1 and w held at 0, no low-pass).
TEST(NoiseGrains, PowerStaysEvenAsTheDensityMoves)
{
    for (double e : { 0.0, 0.3, 1.0 }) {
        auto g = rig(0);
        edit(*g).blk.kG = 1;
        edit(*g).breath.e = e;
        const int n = 1000000;
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            EngineProbe::stepNoise(*g);
            sum += g->view().air.gLp * g->view().air.gLp;
        }
        EXPECT_NEAR(sum / n / (0.64 / 3), 1.0, 0.05) << "e " << e;
    }
}

// The duct's jet: one draw per sample, g = (2·r − 1)·(1 + smoothMod·s1).
TEST(NoiseSmooth, OneDrawPulsedByTheTone)
{
    for (int type : { 2, 6 }) {
        for (double s1 : { -1.0, 0.0, 0.5, 1.0 }) {
            auto g = rig(type);
            edit(*g).blk.kG = 1;
            edit(*g).breath.e = 0.6;
            edit(*g).smp.s1 = s1;
            for (int i = 0; i < 50; ++i) {
                const std::uint32_t r = xorshift(g->view().seed);
                EngineProbe::stepNoise(*g);
                ASSERT_EQ(g->view().seed, r) << "type " << type;
                ASSERT_NEAR(g->view().air.gLp, (2 * (r * testdraws::SCALE) - 1) * (1 + 0.3 * s1), 1e-15)
                    << "type " << type << " s1 " << s1;
            }
        }
    }
}

// ----------------------------------------------------------------- level ----

// With the air attack's first stage starting from 0, one step moves neA by
// ne·kAirA, which shows the level ne = e^1.3·noise·T.noise·nz·(1 + 1.5·holeS
// + 2.5·puffEnv) itself.
TEST(NoiseLevel, FollowsBreathHalfHolingAndSlurPuff)
{
    const double sr = 48000;
    const double kAirA = 1 - std::exp(-1 / (0.04 / 3.36 * sr));
    const struct
    {
        int type;
        double typeNoise;   // T.noise of that instrument
        double e, noise, nz, holeS, puff;
    } cases[] = {
        { 2, 0.03, 0.5, 1, 1, 0, 0 },       { 2, 0.03, 0.8, 2, 0.7, 0.5, 0 },
        { 6, 0.021945, 0.6, 1, 1.3, 0, 0.4 }, { 5, 0.03135, 0.9, 0.5, 1, 1, 0.3 },
        { 3, 0.03, 0, 1, 1, 1, 1 },           { 4, 0.03135, 1, 0, 1, 0, 0 },
    };
    for (const auto& c : cases) {
        auto g = rig(c.type, sr);
        g->setParam(oca::P_NOISE, c.noise);
        edit(*g).breath.e = c.e;
        edit(*g).smp.nz = c.nz;
        edit(*g).smp.holeS = c.holeS;
        edit(*g).inc.puffEnv = c.puff;
        EngineProbe::stepNoise(*g);
        const double ne = std::pow(c.e, 1.3) * c.noise * c.typeNoise * c.nz
                          * (1 + 1.5 * c.holeS + 2.5 * c.puff);
        EXPECT_NEAR(g->view().noise.neA, ne * kAirA, 1e-15) << "type " << c.type << " e " << c.e;
        EXPECT_NEAR(g->view().noise.neB, ne * kAirA * kAirA, 1e-15) << "type " << c.type << " e " << c.e;
    }
}

// The two-stage swell: a step of the target reaches 10 % and 90 % at the
// cascade's times for τ = 40 ms/3.36 (6.3 and 46.3 ms, 40 ms apart); a drop
// follows the 3 ms constant in each stage.
TEST(NoiseLevel, AirAttackSwellsInAndFallsQuickly)
{
    const double tau = 0.04 / 3.36;
    const double t10 = cascadeTime(0.1) * tau, t90 = cascadeTime(0.9) * tau;
    for (int type : { 2, 6 }) {
        for (double sr : { 44100.0, 48000.0, 96000.0 }) {
            auto g = rig(type, sr);
            tuneTo(*g, 1000);
            edit(*g).breath.e = 0.7;
            const double target = std::pow(0.7, 1.3) * g->view().T.noise;
            // The same engine with the swell already settled: the air heard
            // while swelling is that one's scaled by neB/target.
            auto settled = copyOf(*g);
            edit(*settled).noise.neA = edit(*settled).noise.neB = target;
            bool heardNeB = true;
            auto stepNeB = [&] {
                EngineProbe::stepNoise(*g);
                EngineProbe::stepNoise(*settled);
                heardNeB = heardNeB
                           && std::abs(g->view().smp.sig - settled->view().smp.sig * g->view().noise.neB / target)
                                  <= 1e-9 * std::abs(settled->view().smp.sig);
                return g->view().noise.neB;
            };
            const int i10 = firstAbove(stepNeB, 0.1 * target, 10 * static_cast<int>(sr));
            const int i90 = i10 + firstAbove(stepNeB, 0.9 * target, 10 * static_cast<int>(sr));
            EXPECT_NEAR(i10 / sr, t10, 0.3e-3) << "type " << type << " sr " << sr;
            EXPECT_NEAR(i90 / sr, t90, 0.3e-3) << "type " << type << " sr " << sr;
            EXPECT_NEAR((i90 - i10) / sr, 0.040, 0.3e-3) << "type " << type << " sr " << sr;
            EXPECT_TRUE(heardNeB) << "type " << type << " sr " << sr;

            for (int i = 0; i < sr; ++i)
                EngineProbe::stepNoise(*g);
            ASSERT_NEAR(g->view().noise.neB / target, 1.0, 1e-9);
            // Drop: neA falls by 1/e in 3 ms, neB reaches 10 % at the cascade's
            // 90 % time for τ = 3 ms.
            edit(*g).breath.e = 0;
            const int n3 = static_cast<int>(std::lround(0.003 * sr));
            for (int i = 0; i < n3; ++i)
                EngineProbe::stepNoise(*g);
            EXPECT_NEAR(g->view().noise.neA / target, std::exp(-1.0), 0.01) << "type " << type << " sr " << sr;
            auto fallNeB = [&] {
                EngineProbe::stepNoise(*g);
                return -g->view().noise.neB;
            };
            const int iFall = n3 + firstAbove(fallNeB, -0.1 * target, static_cast<int>(sr));
            EXPECT_NEAR(iFall / sr, cascadeTime(0.9) * 0.003, 0.1e-3) << "type " << type << " sr " << sr;
        }
    }
}

// Only the types with an air attack move neA/neB and the tongue puff.
TEST(NoiseLevel, SwellStagesMoveOnlyWithAnAirAttack)
{
    for (int type = 0; type < oca::NUM_TYPES; ++type) {
        auto g = rig(type);
        edit(*g).breath.e = 0.7;
        edit(*g).noise.tgEnv = 0.5;
        edit(*g).noise.tgR = 0;
        for (int i = 0; i < 100; ++i)
            EngineProbe::stepNoise(*g);
        const bool swells = type >= 2;
        EXPECT_EQ(g->view().noise.neA > 0, swells) << "type " << type;
        EXPECT_EQ(g->view().noise.neB > 0, swells) << "type " << type;
        EXPECT_EQ(g->view().noise.tgEnv < 0.5, swells) << "type " << type;
        EXPECT_EQ(g->view().noise.tgR > 0, swells) << "type " << type;
    }
}

// The tongue puff adds √e·noise·T.noise·nz·tgK·tgEnv·tgR to the level after
// the swell: with the swell settled, the puffed engine's signal is the plain
// one times (Z + puff)/Z sample by sample, and the swell stages never see it.
TEST(NoiseLevel, TonguePuffBypassesTheSwell)
{
    const double sr = 48000, ex = 0.64;
    auto plain = rig(2, sr);
    tuneTo(*plain, 700);
    edit(*plain).breath.e = ex;
    const double z = std::pow(ex, 1.3) * 0.03;
    edit(*plain).noise.neA = edit(*plain).noise.neB = z;
    auto puffed = copyOf(*plain);
    edit(*puffed).noise.tgEnv = 0.375;
    edit(*puffed).noise.tgR = 0;
    const double kTg = 1 - std::exp(-1 / (0.0015 / 2.2 * sr));
    const double dTg = std::exp(-1 / (0.04 * sr + 1));
    double env = 0.375, rise = 0;
    int i10 = -1, i90 = -1;
    for (int i = 1; env > 0.0001; ++i) {
        EngineProbe::stepNoise(*plain);
        EngineProbe::stepNoise(*puffed);
        const double want = (z + std::sqrt(ex) * 0.03 * 16 * env * rise) / z;
        ASSERT_NEAR(puffed->view().smp.sig / plain->view().smp.sig, want, 1e-9 * want) << "sample " << i;
        ASSERT_EQ(puffed->view().noise.neA, plain->view().noise.neA);
        ASSERT_EQ(puffed->view().noise.neB, plain->view().noise.neB);
        env *= dTg;
        rise += (1 - rise) * kTg;
        ASSERT_DOUBLE_EQ(puffed->view().noise.tgEnv, env);
        ASSERT_DOUBLE_EQ(puffed->view().noise.tgR, rise);
        if (i10 < 0 && rise >= 0.1)
            i10 = i;
        if (i90 < 0 && rise >= 0.9)
            i90 = i;
    }
    EXPECT_NEAR((i90 - i10) / sr, 0.0015, 2 / sr) << "puff rise 10 to 90 %";
    // Idle below 1e-4: the envelope and its rise stay put.
    const double idleEnv = puffed->view().noise.tgEnv, idleRise = puffed->view().noise.tgR;
    for (int i = 0; i < 100; ++i)
        EngineProbe::stepNoise(*puffed);
    EXPECT_EQ(puffed->view().noise.tgEnv, idleEnv);
    EXPECT_EQ(puffed->view().noise.tgR, idleRise);
}

// --------------------------------------------------------------- shaping ----

// The resonators above the guard 0.45·sr are not run: their state stays as
// it was, while those below advance.
TEST(NoiseShaping, CombRunsOnlyTheHarmonicsBelowTheGuard)
{
    const double sr = 48000;   // guard 21600 Hz
    const struct
    {
        double fr;
        int running;
    } cases[] = { { 1000, 8 }, { 2699, 8 }, { 2800, 7 }, { 4500, 4 }, { 5400, 3 },
                  { 10000, 2 }, { 21000, 1 }, { 21600, 0 }, { 22000, 0 } };
    // The shipped duct flute (jet chain) and the comb-only option of the type record.
    oca::Type combOnly = oca::TYPES[2];
    combOnly.jet = 0;
    for (bool jet : { true, false }) {
        for (const auto& c : cases) {
            auto g = rig(2, sr);
            if (!jet)
                edit(*g).T = combOnly;
            tuneTo(*g, c.fr);
            edit(*g).breath.e = 0.5;
            for (int k = 0; k < oca::NC; ++k)   // a state to keep
                edit(*g).noise.comb[k].ic1 = edit(*g).noise.comb[k].ic2 = 0.25 * (k + 1);
            auto before = copyOf(*g);
            for (int i = 0; i < 64; ++i)
                EngineProbe::stepNoise(*g);
            for (int k = 0; k < oca::NC; ++k)
                EXPECT_EQ(sameState(g->view().noise.comb[k], before->view().noise.comb[k]), k >= c.running)
                    << (jet ? "jet" : "comb only") << " f " << c.fr << " resonator " << k + 1;
        }
    }
}

// Each path's signal as the sum of its filters' outputs with their weights,
// evaluated on copies of the engine's filters fed with the same low-passed source.
TEST(NoiseShaping, PathsSumTheirWeightedFilters)
{
    struct Case
    {
        const char* what;
        oca::Type type;
        double fr, e, noise, nz, puff;
    };
    oca::Type jetWeights = oca::TYPES[3];
    jetWeights.jetG = 0.7;
    jetWeights.combG = 0.5;
    jetWeights.combA = 0.8;
    oca::Type combOnly = oca::TYPES[2];
    combOnly.jet = 0;
    combOnly.combA = 0.8;
    combOnly.combG = 0.6;
    oca::Type ocarinaNoHissNz = oca::TYPES[0];
    oca::Type ocarinaHissNz = oca::TYPES[0];
    ocarinaHissNz.hissNz = 1;
    const Case cases[] = {
        { "tin whistle", oca::TYPES[2], 1046.5, 0.8, 1, 1.1, 0 },
        { "jet weights, top resonators above the guard", jetWeights, 4500, 0.7, 1.5, 0.9, 0.2 },
        { "comb without jet", combOnly, 3000, 0.6, 1, 0.8, 0.3 },
        { "ocarina", ocarinaNoHissNz, 880, 0.5, 1, 0.7, 0.5 },
        { "bass ocarina", oca::TYPES[1], 300, 0.9, 2, 1, 0 },
        { "ocarina, hiss follows nz", ocarinaHissNz, 700, 0.4, 1, 0.6, 0 },
    };
    const double sr = 48000;
    for (const auto& c : cases) {
        auto g = rig(0, sr);
        edit(*g).T = c.type;
        // The type's fixed tunings, then the note's.
        g->setType();
        edit(*g).T = c.type;
        if (c.type.jet) {
            edit(*g).noise.jetA.set(c.type.jetHp, c.type.jetHpQ, sr);
            edit(*g).noise.jetB.set(c.type.jetHp2, 0.6, sr);
            edit(*g).noise.jetC.set(c.type.jetLp, c.type.jetLpQ, sr);
        }
        edit(*g).noise.hissF.set(c.type.hissFc, 0.7, sr);
        const double ratio[] = { 3.4, 5.3, 7.6 };
        for (int j = 0; j < 3; ++j)
            edit(*g).noise.bowl[j].set(c.type.body * ratio[j], 14, sr);
        EngineProbe::blockConstants(*g);
        tuneTo(*g, c.fr);
        g->setParam(oca::P_NOISE, c.noise);
        edit(*g).breath.e = c.e;
        edit(*g).smp.nz = c.nz;
        edit(*g).inc.puffEnv = c.puff;
        const double ne = std::pow(c.e, 1.3) * c.noise * c.type.noise * c.nz * (1 + 2.5 * c.puff);
        edit(*g).noise.neA = edit(*g).noise.neB = ne;   // the swell settled, where there is one
        auto ref = copyOf(*g);
        Lcg tone{2024};
        double peak = 0, worst = 0;
        for (int i = 0; i < 4000; ++i) {
            edit(*g).smp.s1 = tone.next();
            EngineProbe::stepNoise(*g);
            const double x = g->view().air.gLp;
            double want = 0;
            if (c.type.jet) {
                const double gj = edit(*ref).noise.jetC.lp(edit(*ref).noise.jetB.hp(edit(*ref).noise.jetA.bp(x)));
                want = gj * c.type.jetG;
                double w = 1;
                for (int k = 0; k < oca::NC; ++k, w *= c.type.combA)
                    if ((k + 1) * c.fr < 0.45 * sr)
                        want += edit(*ref).noise.comb[k].bp(gj) * c.type.combG * w;
                want *= ne;
            } else if (c.type.comb) {
                double w = 1;
                for (int k = 0; k < oca::NC; ++k, w *= c.type.combA)
                    if ((k + 1) * c.fr < 0.45 * sr)
                        want += edit(*ref).noise.comb[k].bp(x) * w;
                want *= c.type.combG * ne;
            } else {
                want = edit(*ref).noise.res.bp(x) * 1.3 * ne + edit(*ref).noise.res2.bp(x) * 0.025 * ne;
            }
            if (c.type.bowl)
                want += (edit(*ref).noise.bowl[0].bp(x) * 0.12 + edit(*ref).noise.bowl[1].bp(x) * 0.07 + edit(*ref).noise.bowl[2].bp(x) * 0.04)
                        * oca::BW * ne;
            if (!c.type.jet)
                want += edit(*ref).noise.hissF.bp(x) * 0.003 * c.noise * c.type.hiss * c.e * c.e * (1 + c.puff)
                        * (c.type.hissNz ? c.nz : 1.0);
            peak = std::max(peak, std::abs(want));
            worst = std::max(worst, std::abs(g->view().smp.sig - want));
        }
        EXPECT_GT(peak, 0) << c.what;
        EXPECT_LT(worst, 1e-9 * peak) << c.what;
    }
}

// No breath, or the noise parameter at 0: no breath noise and no hiss, while
// the source and every filter keep running.
TEST(NoiseShaping, SilentWithoutBreathOrNoise)
{
    const struct
    {
        int type;
        double e, noise, tgEnv;
    } cases[] = { { 0, 0, 1, 0 }, { 0, 0.7, 0, 0 }, { 1, 0.9, 0, 0 },
                  { 2, 0, 1, 0 }, { 2, 0.7, 0, 0.8 }, { 6, 1, 0, 0.8 } };
    for (const auto& c : cases) {
        auto g = rig(c.type);
        tuneTo(*g, 900);
        g->setParam(oca::P_NOISE, c.noise);
        edit(*g).breath.e = c.e;
        edit(*g).inc.puffEnv = 0.5;
        edit(*g).noise.tgEnv = c.tgEnv;
        edit(*g).noise.tgR = 0.5;
        Lcg tone{2024};
        double loudest = 0;
        for (int i = 0; i < 2000; ++i) {
            edit(*g).smp.s1 = tone.next();
            EngineProbe::stepNoise(*g);
            loudest = std::max(loudest, std::abs(g->view().smp.sig));
        }
        EXPECT_EQ(loudest, 0.0) << "type " << c.type << " e " << c.e << " noise " << c.noise;
        const Svf& running = c.type >= 2 ? g->view().noise.comb[0] : g->view().noise.res;
        EXPECT_NE(running.ic1, 0.0) << "type " << c.type;
    }
}

// ------------------------------------------------------------------ chiff ----

// The chiff is chiffT.bp(chiffLP.lp(w))·chB·chiffEnv·chR·min(1, 2e): silent
// at e = 0 and full from e = 0.5, while its envelope, rise and filters move
// the same whatever the breath.
TEST(NoiseChiff, NeedsBreathButDecaysRegardless)
{
    for (int type : { 0, 2 }) {
        auto ref = rig(type);
        edit(*ref).inc.chiffEnv = 0.9;
        edit(*ref).inc.chR = type >= 2 ? 0 : 1;
        edit(*ref).inc.chiffLP.set(ref->view().T.chFc, 0.7, ref->view().sr);
        edit(*ref).inc.chiffT.set(ref->view().T.chTf, ref->view().T.chQ, ref->view().sr);
        edit(*ref).breath.e = 1;
        auto model = copyOf(*ref);
        const double breaths[] = { 0, 0.1, 0.25, 0.5, 0.9 };
        std::vector<std::unique_ptr<Engine>> g;
        for (double b : breaths) {
            g.push_back(copyOf(*ref));
            edit(*g.back()).breath.e = b;
        }
        Lcg noise{2024};
        double env = 0.9, rise = ref->view().inc.chR;
        double peak = 0;
        for (int i = 0; i < 2000; ++i) {
            const double w = noise.next();
            edit(*ref).smp.w = w;
            edit(*ref).smp.sig = 0;
            EngineProbe::stepChiff(*ref);
            const double want = edit(*model).inc.chiffT.bp(edit(*model).inc.chiffLP.lp(w)) * ref->view().T.chB * env * rise;
            ASSERT_NEAR(ref->view().smp.sig, want, 1e-12) << "type " << type << " sample " << i;
            peak = std::max(peak, std::abs(want));
            env *= std::exp(-1 / (0.02 * ref->view().sr));
            rise += (1 - rise) * (ref->view().T.chAtk > 0 ? 1 - std::exp(-1 / (ref->view().T.chAtk / 2.2 * ref->view().sr)) : 1.0);
            for (size_t j = 0; j < g.size(); ++j) {
                edit(*g[j]).smp.w = w;
                edit(*g[j]).smp.sig = 0;
                EngineProbe::stepChiff(*g[j]);
                ASSERT_EQ(g[j]->view().smp.sig, ref->view().smp.sig * std::min(1.0, 2 * breaths[j])) << "e " << breaths[j];
                ASSERT_EQ(g[j]->view().inc.chiffEnv, ref->view().inc.chiffEnv);
                ASSERT_EQ(g[j]->view().inc.chR, ref->view().inc.chR);
                ASSERT_TRUE(sameState(g[j]->view().inc.chiffT, ref->view().inc.chiffT));
            }
        }
        EXPECT_GT(peak, 1e-3) << "type " << type;
        EXPECT_NEAR(ref->view().inc.chiffEnv, env, 1e-12);
    }
}

// chR rises 10 to 90 % in chAtk (6 ms on the duct flutes); with chAtk 0 it
// is at 1 after one sample.
TEST(NoiseChiff, RiseTakesTheTypesAttackTime)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 }) {
        for (int type = 0; type < oca::NUM_TYPES; ++type) {
            auto g = rig(type, sr);
            edit(*g).inc.chiffEnv = 1;
            edit(*g).inc.chR = 0;
            if (g->view().T.chAtk == 0) {
                EngineProbe::stepChiff(*g);
                EXPECT_EQ(g->view().inc.chR, 1.0) << "type " << type;
                continue;
            }
            auto step = [&] {
                EngineProbe::stepChiff(*g);
                return g->view().inc.chR;
            };
            const int i10 = firstAbove(step, 0.1, static_cast<int>(sr));
            const int i90 = i10 + firstAbove(step, 0.9, static_cast<int>(sr));
            EXPECT_NEAR((i90 - i10) / sr, 0.006, 1.5 / sr) << "type " << type << " sr " << sr;
        }
    }
}

// An envelope at or below 1e-4 is idle: its filters keep their state. The
// chiff goes idle after 20 ms·ln(env/1e-4).
TEST(NoiseChiff, GoesIdleAndLeavesItsFiltersAlone)
{
    for (double start : { 1.0, 0.1 }) {
        auto g = rig(0);
        edit(*g).breath.e = 0.8;
        edit(*g).inc.chiffEnv = start;
        edit(*g).inc.chiffLP.set(800, 0.7, g->view().sr);
        edit(*g).inc.chiffT.set(350, 1.5, g->view().sr);
        Lcg noise{2024};
        int active = 0;
        while (g->view().inc.chiffEnv > 0.0001) {
            edit(*g).smp.w = noise.next();
            EngineProbe::stepChiff(*g);
            ++active;
        }
        EXPECT_NEAR(active / g->view().sr, 0.02 * std::log(start / 0.0001), 1.5 / g->view().sr) << "start " << start;
        const Svf lp = g->view().inc.chiffLP, bp = g->view().inc.chiffT;
        const double env = g->view().inc.chiffEnv;
        for (int i = 0; i < 500; ++i) {
            edit(*g).smp.w = noise.next();
            edit(*g).smp.sig = 0.125;
            EngineProbe::stepChiff(*g);
            ASSERT_EQ(g->view().smp.sig, 0.125);
        }
        EXPECT_TRUE(sameState(g->view().inc.chiffLP, lp));
        EXPECT_TRUE(sameState(g->view().inc.chiffT, bp));
        EXPECT_EQ(g->view().inc.chiffEnv, env);
    }
}

// The slur puff decays by 1/e every 25 ms, chiff or not, and once spent it
// stays at exactly 0.
TEST(NoiseChiff, SlurPuffDecaysEverySample)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 }) {
        auto g = rig(2, sr);
        edit(*g).inc.puffEnv = 1;
        const int n = static_cast<int>(std::lround(0.025 * sr));
        for (int i = 0; i < n; ++i)
            EngineProbe::stepChiff(*g);
        EXPECT_NEAR(g->view().inc.puffEnv, std::exp(-n / (0.025 * sr)), 1e-12) << "sr " << sr;
        for (int i = 0; i < 3 * sr; ++i)
            EngineProbe::stepChiff(*g);
        EXPECT_EQ(g->view().inc.puffEnv, 0.0) << "sr " << sr;
    }
}

// ---------------------------------------------------------- clicks, taps ----

// The click is clickF.bp(w)·0.05·clickEnv, the tap clackF.bp(w·clackEnv)·0.25;
// both sum into cl and neither depends on the breath.
TEST(NoiseClicks, ClickAndTapFollowTheirFilters)
{
    const struct
    {
        int type;
        double click, clack, e;
    } cases[] = { { 0, 1, 0, 0.6 }, { 2, 0, 0.8, 0 }, { 6, 0.5, 0.5, 0.9 }, { 1, 0.3, 0.9, 0 } };
    for (const auto& c : cases) {
        auto g = rig(c.type);
        edit(*g).inc.clickEnv = c.click;
        edit(*g).inc.clackEnv = c.clack;
        edit(*g).breath.e = c.e;
        edit(*g).inc.clackF.ic1 = 0.01;   // a ringing body
        Svf click = g->view().inc.clickF, clack = g->view().inc.clackF;
        double ce = c.click, ke = c.clack;
        const double dClick = std::exp(-1 / (0.0018 * g->view().sr)), dClack = std::exp(-1 / (0.006 * g->view().sr));
        Lcg noise{2024};
        double peak = 0;
        for (int i = 0; i < 3000; ++i) {
            const double w = noise.next();
            edit(*g).smp.w = w;
            EngineProbe::stepClicks(*g);
            double want = 0;
            if (ce > 0.0001) {
                want += click.bp(w) * 0.05 * ce;
                ce *= dClick;
            }
            if (ke > 0.0001) {
                want += clack.bp(w * ke) * 0.25;
                ke *= dClack;
            }
            ASSERT_NEAR(g->view().smp.cl, want, 1e-15) << "type " << c.type << " sample " << i;
            peak = std::max(peak, std::abs(want));
        }
        EXPECT_GT(peak, 1e-3) << "type " << c.type;
        EXPECT_LE(g->view().inc.clickEnv, 0.0001);
        EXPECT_LE(g->view().inc.clackEnv, 0.0001);
    }
}

// A click envelope of 1 falls below 1e-4 after 1.8 ms·ln(10⁴) ≈ 16.6 ms; the
// click filter stops there and the tap's likewise after 6 ms·ln(env/1e-4).
TEST(NoiseClicks, IdleEnvelopesStopTheirFilters)
{
    const struct
    {
        bool tap;
        double env, decay;
    } cases[] = { { false, 1, 0.0018 }, { false, 0.25, 0.0018 }, { true, 1, 0.006 }, { true, 0.4, 0.006 } };
    for (double sr : { 44100.0, 48000.0, 96000.0 }) {
        for (const auto& c : cases) {
            auto g = rig(2, sr);
            double& env = c.tap ? edit(*g).inc.clackEnv : edit(*g).inc.clickEnv;
            const Svf& flt = c.tap ? g->view().inc.clackF : g->view().inc.clickF;
            env = c.env;
            Lcg noise{2024};
            int active = 0;
            while (env > 0.0001) {
                edit(*g).smp.w = noise.next();
                EngineProbe::stepClicks(*g);
                ++active;
            }
            EXPECT_NEAR(active / sr, c.decay * std::log(c.env / 0.0001), 1.5 / sr)
                << (c.tap ? "tap " : "click ") << c.env << " sr " << sr;
            const Svf held = flt;
            for (int i = 0; i < 500; ++i) {
                edit(*g).smp.w = noise.next();
                EngineProbe::stepClicks(*g);
                ASSERT_EQ(g->view().smp.cl, 0.0);
            }
            EXPECT_TRUE(sameState(flt, held));
        }
    }
}
