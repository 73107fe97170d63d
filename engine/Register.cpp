// Register changes of the duct flutes: octaves on the same fingering through
// the even partials of one running oscillator, other wide intervals as a
// handover to a frozen copy of the old note, wide drops through the octave
// above, and the fall back to the low octave as a high note's breath dies.
#include "Engine.h"
#include "SoundingPitch.h"

#include <algorithm>
#include <cmath>

namespace oca {

namespace {

// A level dip given in dB, as the fraction the level loses.
double dipOf(double db)
{
    return 1 - std::pow(10.0, -db / 20);
}

} // namespace

// Under a tuning the keys' distance says nothing about the sound's: every
// kind of change goes by the interval as it sounds.
int Engine::soundingStep(int from, int to) const
{
    const double cents = 100.0 * (to - from)
                       + (tuned.centsAt(to - KEY_SHIFT, p.tuneA) - tuned.centsAt(from - KEY_SHIFT, p.tuneA));
    return soundingSemitones(cents);
}

int Engine::octaveFrom(int n, int dir) const
{
    int best = -1;
    double bestErr = 0;
    const double pure = dir > 0 ? 1200.0 : -1200.0;
    for (int k = KEY_SHIFT; k < KEY_SHIFT + TuningTable::KEYS; ++k) {
        if (k == n || !tuned.isMapped(k - KEY_SHIFT))
            continue;
        const double cents = 100.0 * (k - n)
                           + (tuned.centsAt(k - KEY_SHIFT, p.tuneA) - tuned.centsAt(n - KEY_SHIFT, p.tuneA));
        if (!isOctave(cents) || (cents > 0) != (dir > 0))
            continue;
        const double err = std::fabs(cents - pure);
        if (best < 0 || err < bestErr) {
            best = k;
            bestErr = err;
        }
    }
    return best;
}

void Engine::regFinish()
{
    if (reg.rgT == 0)
        return;
    if (reg.rgMode == 1) {
        pitch.lf = reg.rgB;
        reg.rgMode = 0;
        reg.rgW = 1;
    } else if (reg.rgDir > 0) {
        // The old second partial becomes the fundamental, in phase.
        pitch.lf = reg.rgB + 1;
        const double ph = 2 * timbre.phase;
        timbre.phase = ph - std::floor(ph);
    } else {
        pitch.lf = reg.rgB;
    }
    // A sweep set up while the change ran has waited for it; it starts from
    // where the change leaves the pitch, not from where the pitch was then
    // (an octave below, after an octave up), or it would dive and come back.
    if (sweep.gT > 0 && sweep.gN == 0)
        sweep.gA = pitch.lf;
    reg.stop();
    sweep.sweepDip = reg.rgNext != 0 ? reg.rgHoldDip : 0;
    timbre.forceUpd = true;
    if (reg.rgLand != 0) {
        pitch.overC = reg.rgLand;
        reg.rgLand = 0;
    }
}

void Engine::forgetWideDrop()
{
    if (reg.rgNext != 0) {
        reg.rgNext = 0;
        sweep.sweepDip = 0;
    }
}

void Engine::regTo(int n, double v, RegStage stage)
{
    const double vc = clamp(v, 0, 1);
    const double b = noteLf(n);
    const int step = soundingStep(pitch.note, n);
    const bool up = step > 0 || (step == 0 && n > pitch.note);
    const int iv = std::abs(step);

    regFinish();
    forgetWideDrop();
    fingers.tn = 0;
    sweep.gT = 0;
    pitch.kCur = pitch.kF0;
    pitch.overC = 0;
    reg.rgLand = 0;
    reg.rgRise = 0;

    if (stage == RegStage::player && !up && iv >= T.leapLo && iv != 12) {
        const int above = octaveFrom(n, 1);
        if (above >= 0 && inRange(above) && above != pitch.note) {
            startWideDrop(n, above, v, vc);
            return;
        }
    }

    reg.rgMode = iv != 12 ? 1 : 0;
    reg.rgW = reg.rgMode == 1 ? 0 : 1;
    reg.rgDir = up ? 1 : -1;
    reg.rgA = pitch.lf;
    reg.rgB = b;
    reg.rgR = 0;
    reg.rgSag = 0;
    reg.rgDip = 0;
    reg.rgPushC = 0;

    Leg leg;
    if (iv == 12)
        leg = up ? octaveUp(vc) : octaveDown(vc, stage);
    else if (iv < T.leapLo)
        leg = handover();
    else if (up)
        leg = iv < 12 ? leapUp() : beyondOctaveUp(vc);
    else
        leg = leapDown(vc);

    reg.rgP = static_cast<int>(std::floor(sr * leg.push));
    reg.rgT = reg.rgP + std::max(1, static_cast<int>(std::floor(sr * leg.cross)));
    reg.rgN = 0;
    reg.rgC = 0;
    pitch.lfT = b;
    pitch.note = n;
}

// The fingers move first while the tube is still overblown: go to the octave
// above the target, hold it quietly, then drop the octave (stepWideDrop).
void Engine::startWideDrop(int n, int above, double v, double vc)
{
    reg.rgHoldDip = dipOf(10 + 4 * rnd());
    regTo(above, v, RegStage::dropAbove);
    reg.rgRise = reg.rgHoldDip;
    reg.rgNext = n;
    reg.rgWait = 0;
    reg.rgHoldS = static_cast<int>(std::floor(sr * (0.012 + 0.02 * (1 - vc)) * (0.7 + 0.6 * rnd())));
}

// The push before an upward change: longer the softer it is played, one draw.
double Engine::pushUp(double vc)
{
    return (0.008 + 0.045 * (1 - vc)) * (0.7 + 0.6 * rnd());
}

// The sag before a downward change, one draw.
double Engine::pushDown(double vc)
{
    return (0.012 + 0.08 * (1 - vc)) * (0.7 + 0.6 * rnd());
}

// Same fingering, overblown: the upper note grows out of the even partials.
Engine::Leg Engine::octaveUp(double vc)
{
    Leg leg;
    leg.push = pushUp(vc);
    leg.cross = 0.025 + 0.015 * rnd();
    reg.rgPushC = 30 + 30 * rnd();
    reg.rgB -= 1;   // the oscillator stays an octave below; regFinish lifts it
    return leg;
}

// The oscillator drops at once; the upper note goes on as its even partials
// and fades. A soft one sags first, except as a wide drop's landing.
Engine::Leg Engine::octaveDown(double vc, RegStage stage)
{
    const bool landing = stage == RegStage::dropLand;
    const bool sag = vc > 0 && !landing;
    Leg leg;
    if (sag)
        leg.push = pushDown(vc);
    leg.cross = (0.03 + 0.015 * rnd()) * (vc > 0 ? 1 : 0.8);
    pitch.lf -= 1;
    timbre.phase = 0.5 * timbre.phase;
    reg.rgA = pitch.lf;
    reg.rgR = 1;
    if (sag)
        reg.rgPushC = -(25 + 25 * rnd());
    reg.rgSag = sag ? dipOf(T.sagDb) : (landing ? reg.rgHoldDip : 0);
    if (vc > 0)
        reg.rgDip = dipOf(landing ? 2 + 3 * rnd() : 3 + 3 * rnd());
    if (landing)
        reg.rgLand = -(30 + 60 * rnd());
    timbre.forceUpd = true;
    return leg;
}

// Below the type's leap: a quick crossfade to the new fingering.
Engine::Leg Engine::handover()
{
    Leg leg;
    reg.rgDip = dipOf(6 + 4 * rnd());
    leg.cross = 0.008 + 0.006 * rnd();
    return leg;
}

// A sixth or seventh up: a short fixed push, then the crossfade.
Engine::Leg Engine::leapUp()
{
    Leg leg;
    leg.push = 0.015;
    reg.rgPushC = 4 + 5 * rnd();
    reg.rgDip = dipOf(4 + 3 * rnd());
    leg.cross = 0.015 + 0.025 * rnd();
    return leg;
}

// Beyond an octave up: pushed like the octave, then handed over.
Engine::Leg Engine::beyondOctaveUp(double vc)
{
    Leg leg;
    leg.push = pushUp(vc);
    reg.rgPushC = 30 + 30 * rnd();
    leg.cross = 0.025 + 0.015 * rnd();
    return leg;
}

// A wide drop the octave above cannot take: it sags flat, then hands over.
Engine::Leg Engine::leapDown(double vc)
{
    Leg leg;
    leg.push = pushDown(vc);
    reg.rgPushC = -(25 + 25 * rnd());
    reg.rgSag = dipOf(T.sagDb);
    reg.rgDip = dipOf(3 + 3 * rnd());
    leg.cross = 0.025 + 0.015 * rnd();
    return leg;
}

void Engine::stepReleaseFall()
{
    if (reg.rgFall && reg.rgT == 0 && breath.gateT == 0 && breath.gate < 0.5) {
        reg.rgFall = false;
        const int below = octaveFrom(pitch.note, -1);
        if (below >= 0)
            regTo(below, 0, RegStage::player);
    }
}

void Engine::stepWideDrop()
{
    if (reg.rgNext == 0 || reg.rgT != 0)
        return;
    if (reg.rgWait < reg.rgHoldS) {
        ++reg.rgWait;
        sweep.sweepDip = reg.rgHoldDip;
    } else {
        const int k = reg.rgNext;
        reg.rgNext = 0;
        regTo(k, ctl.vel, RegStage::dropLand);
    }
}

void Engine::stepRegister()
{
    smp.holeS = blk.hole;
    const int k = ++reg.rgN;
    if (k <= reg.rgP) {
        const double x = static_cast<double>(k) / reg.rgP;
        const double s = x * x * (3 - 2 * x);
        reg.rgC = reg.rgPushC * s;
        sweep.sweepDip = reg.rgSag * s;
    } else {
        if (reg.rgMode == 1 && k == reg.rgP + 1) {
            // Freeze the old note as the second voice, then move the
            // oscillator to the new one. After a switch to a type without a
            // level table levAt counts the level as 1, so the change runs on.
            reg.oPh = timbre.phase;
            reg.oF = std::exp2(pitch.lf + reg.rgC / 1200);
            reg.oG = levAt(pitch.lf);
            for (int i = 0; i < NH; ++i)
                reg.hB[i] = timbre.hA[i];
            pitch.lf = reg.rgB;
            reg.rgC = 0;
            timbre.forceUpd = true;
        }
        const double x = static_cast<double>(k - reg.rgP) / (reg.rgT - reg.rgP);
        const double s = x * x * (3 - 2 * x);
        if (reg.rgMode == 1) {
            reg.rgW = s;
        } else {
            reg.rgR = reg.rgDir > 0 ? s : 1 - s;
            reg.rgC = reg.rgPushC * (1 - s);
            pitch.lf = reg.rgA + (reg.rgB - reg.rgA) * s;
        }
        sweep.sweepDip = 1 - (1 - reg.rgDip * std::sin(PI * x)) * (1 - reg.rgSag * (1 - s)) * (1 - reg.rgRise * s);
    }
    if (k >= reg.rgT)
        regFinish();
}

} // namespace oca
