// The render loop: constants of one call, then the per-sample steps in their
// fixed order. Steps owned by other files are called at their places; the
// breath, gate, excitation, glide, pitch and amplitude steps live here.
#include "Engine.h"

#include <cmath>

namespace oca {

#if defined(__GNUC__)
#define LOOP_FLATTEN [[gnu::flatten, gnu::noinline]]
#else
#define LOOP_FLATTEN
#endif

namespace {

// Factor that makes a value fall by 1/e in t seconds when applied once per sample.
inline double decay(double t, double sr)
{
    return std::exp(-1.0 / (t * sr));
}

// std::fmax(0.0, x) and std::fmin(1.0, x) for every x, NaN and signed zeros
// included, without the library call they compile to.
inline double atLeast0(double x)
{
    return x > 0.0 ? x : 0.0;
}

inline double atMost1(double x)
{
    return x < 1.0 ? x : 1.0;
}

// Restores the standard deviation a one-pole smoother of coefficient k takes
// from unit-range white noise, so each band wobbles alike at every rate.
inline double bandScale(double k, double g)
{
    return std::sqrt((2.0 - k) / k) * g;
}

} // namespace

void Engine::blockConstants()
{
    BlockK& b = blk;
    b.kB = coef(controllerMode() ? 0.012 : 0.05);
    b.kSlow = coef(1.0 / (TWO_PI * 3));
    b.kMid = coef(1.0 / (TWO_PI * 18));
    b.kFast = coef(1.0 / (TWO_PI * 90));
    b.nSlow = bandScale(b.kSlow, 0.58);
    b.nMid = bandScale(b.kMid, 0.58);
    b.nFast = bandScale(b.kFast, 0.58);
    b.dVibIn = coef(0.7);
    b.kGs = coef(0.004);
    b.kUp = coef(0.004);
    b.kDn = coef(0.006);
    b.dDip = decay(0.018, sr);
    b.sensC = 110 * p.sens * T.sens;
    b.lfA = std::log2(p.tuneA);
    b.kComp = coef(0.16);
    b.dOver = decay(0.07, sr);
    b.bendC = ctl.bendV * 100 * p.bendRange;
    if (mpeOn())
        b.bendC += ctl.chBend[ctl.soundCh] * 100 * p.mpeBend;
    b.hole = std::fmin(1.0, std::fabs(b.bendC) / 200);
    b.kExpr = coef(0.005);
    b.ny = 0.45 * sr;
    b.kG = coef(1.0 / (TWO_PI * T.glp));
    b.kAirA = coef(T.airAtk / 3.36);
    b.kAirR = coef(0.003);
    b.kTg = coef(0.0015 / 2.2);
    b.dTg = std::exp(-1.0 / (T.tgD * sr + 1));
    b.kJ = coef(1.0 / (TWO_PI * T.jitHz));
    b.nJ = bandScale(b.kJ, 1.73);
    b.kChR = coef(T.chAtk / 2.2);
    b.dChiff = decay(0.02, sr);
    b.dPuff = decay(0.025, sr);
    b.dClick = decay(0.0018, sr);
    b.dClack = decay(0.006, sr);
    b.out = 0.8 * p.vol * p.vol;
    lifeConstants();
}

void Engine::process(float* left, float* right, int n)
{
    if (n < 1)
        return;
    blockConstants();
    settle();
    const bool idle = idleOn && atRest();
    if (lifeK.shaped) {
        if (idle)
            processIdle<true>(left, right, n);
        else
            shapedLoop(left, right, n);
        return;
    }
    if (idle) {
        processIdle<false>(left, right, n);
        return;
    }
    soundLoop<false>(left, right, n);
}

// The loop with the player options gets its own inlined copies of the steps,
// so each step keeps the plain loop as its only caller and that loop is
// inlined as it would be alone.
LOOP_FLATTEN void Engine::shapedLoop(float* left, float* right, int n)
{
    soundLoop<true>(left, right, n);
}

template <bool Shaped>
void Engine::soundLoop(float* left, float* right, int n)
{
    for (int i = 0; i < n; ++i) {
        smp.sig = 0;
        smp.cl = 0;

        stepBreath();
        stepGate();
        stepTurbulence();
        stepVibrato<Shaped>();
        stepExcitation();
        stepFingers();
        // Changes the loop starts itself, before anything moves the pitch.
        stepReleaseFall();
        stepWideDrop();

        // Exactly one mover of the base pitch; the sweep overrides the
        // half-holing, the other two leave it at the bend's.
        smp.holeS = blk.hole;
        if (reg.running())
            stepRegister();
        else if (sweep.gT > 0)
            stepSweep();
        else
            stepGlide();

        stepPitch<Shaped>();
        stepGains<Shaped>();
        stepAmp();
        stepTone();
        stepNoise();
        stepChiff();
        stepClicks();

        // Mono mix, in double until the store.
        if (ctl.exprS != ctl.expr)
            ctl.easeExpression(blk.kExpr);
        const float x = static_cast<float>((smp.tone + smp.sig + smp.cl * T.incG) * blk.out * ctl.exprS);
        left[i] = x;
        if (right != nullptr)
            right[i] = x;
    }
}

void Engine::stepBreath()
{
    // The controller is read every sample so a breath controller acts at once.
    const double target = controllerMode() ? ctlBreath() : breath.breathT;
    breath.breathS += (target - breath.breathS) * blk.kB;
}

void Engine::stepGate()
{
    if (breath.closure > 0) {
        // The tongue holds the windway shut whatever the target says; the
        // pending note starts in this very sample when the count runs out.
        breath.gate += (0 - breath.gate) * breath.gateK;
        if (--breath.closure == 0) {
            jumpTo(breath.pendingNote);
            attack(breath.pendingAttack);
        }
    } else {
        breath.gate += (breath.gateT - breath.gate) * breath.gateK;
    }
    // Only a closing gate snaps, so it never hangs at a denormal level.
    if (breath.gate < 0.00001 && breath.gateT == 0) {
        breath.gate = 0;
        breath.sounding = false;
    }
}

void Engine::stepTurbulence()
{
    const double w = 2 * rnd() - 1;
    smp.w = w;
    air.stir(w, blk);
}

template <bool Shaped>
void Engine::stepVibrato()
{
    smp.mod = vibratoMod<Shaped>(moveVibrato<Shaped>());
}

template <bool Shaped>
double Engine::moveVibrato()
{
    if (breath.sounding)
        vibrato.age += 1;
    const double target = vibrato.age > 0.3 * sr ? p.autoVib : 0.0;
    vibrato.vibEnv += (target - vibrato.vibEnv) * blk.dVibIn;

    const double slow = air.tSlow * blk.nSlow;
    double rate = p.vibRate * (1 + 0.06 * slow);
    if constexpr (Shaped) {
        if (lifeK.on)
            easeLife();
        rate *= life.rateF;
    }
    vibrato.vibPh += rate / sr;
    if (vibrato.vibPh >= 1)
        vibrato.vibPh -= 1;
    else if (vibrato.vibPh < 0)   // only under an absurd turbulence excursion; keeps the phase in range
        vibrato.vibPh += 1;
    return slow;
}

template <bool Shaped>
double Engine::vibratoMod(double slow) const
{
    const double depth = atMost1(p.vib + ctl.at + ctl.mod + 0.6 * vibrato.vibEnv);
    const double vib = (depth + (T.vibK - 1) * depth * depth * depth) * std::sin(TWO_PI * vibrato.vibPh);
    double swing = 0.09 * vib;
    if constexpr (Shaped)
        swing *= life.swingF;
    const double mod = 1 + swing + 0.018 * slow + 0.006 * air.tMid * blk.nMid;
    if constexpr (Shaped)
        return mod + life.brS;
    return mod;
}

void Engine::stepExcitation()
{
    breath.e = atLeast0(breath.breathS * breath.gate * smp.mod);
    const double g = breath.gateT > 0 ? 1.0 : T.relPitch;
    breath.gsS += (g - breath.gsS) * blk.kGs;
    // The exact test keeps ep bit-equal to e on every type while blowing.
    smp.ep = breath.gsS == 1 ? breath.e : atLeast0(breath.breathS * (1 - breath.gsS * (1 - breath.gate)) * smp.mod);
}

void Engine::stepGlide()
{
    pitch.glide();
}

template <bool Shaped>
void Engine::stepPitch()
{
    double sc = blk.sensC;
    const TypeSens& st = T.sensTab;
    if (st.count > 0) {
        const double sm = 69 + 12 * (pitch.lf - blk.lfA);
        double fac;
        if (sm <= st.notes[0]) {
            fac = st.values[0];
        } else if (sm >= st.notes[st.count - 1]) {
            fac = st.values[st.count - 1];
        } else {
            int j = 0;
            while (j < st.count - 2 && sm > st.notes[j + 1])
                ++j;
            const double w = (sm - st.notes[j]) / (st.notes[j + 1] - st.notes[j]);
            fac = st.values[j] + (st.values[j + 1] - st.values[j]) * w;
        }
        sc *= fac;
    }

    // The player corrects the steady breath only: neither the tongue nor the
    // vibrato reaches the correction.
    pitch.comp += (-sc * (breath.breathS - T.bRef) * p.skill * 0.85 - pitch.comp) * blk.kComp;
    double c = sc * (smp.ep - T.bRef) + pitch.comp + blk.bendC + pitch.overC + reg.rgC;
    pitch.overC *= blk.dOver;
    if (breath.e > T.obE) {
        const double over = breath.e - T.obE;
        c += 900 * over * over + 25 * blk.nFast * air.tFast * over;
    }
    c += 1.2 * blk.nMid * air.tMid;
    if constexpr (Shaped)
        c += life.noteC;
    pitch.f = std::exp2(pitch.lf + c / 1200);
}

template void Engine::stepVibrato<false>();
template double Engine::moveVibrato<false>();
template double Engine::moveVibrato<true>();
template double Engine::vibratoMod<false>(double) const;
template double Engine::vibratoMod<true>(double) const;
template void Engine::stepPitch<false>();
template void Engine::stepPitch<true>();

double Engine::ampTarget(double e) const
{
    const double x = (e - T.thr) / T.thrW;
    if (!(x > 0))
        return 0;
    const double s = x >= 1 ? 1.0 : x * x * (3 - 2 * x);
    return s * std::pow(e, 0.7 * T.dyn);
}

void Engine::stepAmp()
{
    double aT = ampTarget(breath.e);
    aT *= (1 - 0.25 * smp.holeS) * (1 - fingers.dip) * (1 - sweep.sweepDip);
    timbre.amp += (aT - timbre.amp) * (aT > timbre.amp ? blk.kUp : blk.kDn);
    fingers.relax(blk.dDip);
}

} // namespace oca
