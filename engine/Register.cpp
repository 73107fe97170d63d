// Register changes of the duct flutes: octaves on the same fingering through
// the even partials of one running oscillator, other wide intervals as a
// handover to a frozen copy of the old note, wide drops through the octave
// above, and the fall back to the low octave as a high note's breath dies.
#include "Engine.h"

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

void Engine::regFinish()
{
    if (rgT == 0)
        return;
    if (rgMode == 1) {
        lf = rgB;
        rgMode = 0;
        rgW = 1;
    } else if (rgDir > 0) {
        // The old second partial becomes the fundamental, in phase.
        lf = rgB + 1;
        const double ph = 2 * phase;
        phase = ph - std::floor(ph);
    } else {
        lf = rgB;
    }
    // A sweep set up while the change ran has waited for it; it starts from
    // where the change leaves the pitch, not from where the pitch was then
    // (an octave below, after an octave up), or it would dive and come back.
    if (gT > 0 && gN == 0)
        gA = lf;
    rgN = rgT = 0;
    rgR = 0;
    rgC = 0;
    sweepDip = rgNext != 0 ? rgHoldDip : 0;
    forceUpd = true;
    if (rgLand != 0) {
        overC = rgLand;
        rgLand = 0;
    }
}

void Engine::regTo(int n, double v, int stage)
{
    const double vc = clamp(v, 0, 1);
    const double b = noteLf(n);
    const bool up = n > note;
    const int iv = std::abs(n - note);

    regFinish();
    if (rgNext != 0) {
        rgNext = 0;
        sweepDip = 0;
    }
    tn = 0;
    gT = 0;
    kCur = kF0;
    overC = 0;
    rgLand = 0;
    rgRise = 0;

    if (stage == 0 && !up && iv >= T.leapLo && iv != 12 && n + 12 <= T.hi && n + 12 != note) {
        // The fingers move first while the tube is still overblown: go to the
        // octave above the target, hold it quietly, then drop the octave.
        rgHoldDip = dipOf(10 + 4 * rnd());
        regTo(n + 12, v, 1);
        rgRise = rgHoldDip;
        rgNext = n;
        rgWait = 0;
        rgHoldS = static_cast<int>(std::floor(sr * (0.012 + 0.02 * (1 - vc)) * (0.7 + 0.6 * rnd())));
        return;
    }

    rgMode = iv != 12 ? 1 : 0;
    rgW = rgMode == 1 ? 0 : 1;

    double push = 0, cross = 0;
    rgDir = up ? 1 : -1;
    rgR = 0;
    rgSag = 0;
    rgDip = 0;
    rgPushC = 0;
    if (iv == 12 && up) {                             // E: octave up
        push = (0.008 + 0.045 * (1 - vc)) * (0.7 + 0.6 * rnd());
        cross = 0.025 + 0.015 * rnd();
        rgPushC = 30 + 30 * rnd();
        rgA = lf;
        rgB = b - 1;
    } else if (iv == 12) {                            // F: octave down
        const bool sag = vc > 0 && stage != 2;
        if (sag)
            push = (0.012 + 0.08 * (1 - vc)) * (0.7 + 0.6 * rnd());
        cross = (0.03 + 0.015 * rnd()) * (vc > 0 ? 1 : 0.8);
        // Drop the oscillator now; the upper note goes on as its even partials.
        lf -= 1;
        phase = 0.5 * phase;
        rgA = lf;
        rgB = b;
        rgR = 1;
        if (sag)
            rgPushC = -(25 + 25 * rnd());
        rgSag = sag ? dipOf(T.sagDb) : (stage == 2 ? rgHoldDip : 0);
        if (vc > 0)
            rgDip = dipOf(stage == 2 ? 2 + 3 * rnd() : 3 + 3 * rnd());
        if (stage == 2)
            rgLand = -(30 + 60 * rnd());
        forceUpd = true;
    } else if (iv < T.leapLo) {                       // A: handover
        rgDip = dipOf(6 + 4 * rnd());
        cross = 0.008 + 0.006 * rnd();
        rgA = lf;
        rgB = b;
    } else if (up && iv < 12) {                       // B: sixth or seventh up
        push = 0.015;
        rgPushC = 4 + 5 * rnd();
        rgDip = dipOf(4 + 3 * rnd());
        cross = 0.015 + 0.025 * rnd();
        rgA = lf;
        rgB = b;
    } else if (up) {                                  // C: beyond an octave up
        push = (0.008 + 0.045 * (1 - vc)) * (0.7 + 0.6 * rnd());
        rgPushC = 30 + 30 * rnd();
        cross = 0.025 + 0.015 * rnd();
        rgA = lf;
        rgB = b;
    } else {                                          // D: drop not through the octave above
        push = (0.012 + 0.08 * (1 - vc)) * (0.7 + 0.6 * rnd());
        rgPushC = -(25 + 25 * rnd());
        rgSag = dipOf(T.sagDb);
        rgDip = dipOf(3 + 3 * rnd());
        cross = 0.025 + 0.015 * rnd();
        rgA = lf;
        rgB = b;
    }

    rgP = static_cast<int>(std::floor(sr * push));
    rgT = rgP + std::max(1, static_cast<int>(std::floor(sr * cross)));
    rgN = 0;
    rgC = 0;
    lfT = b;
    note = n;
}

void Engine::stepReleaseFall()
{
    if (rgFall && rgT == 0 && gateT == 0 && gate < 0.5) {
        rgFall = false;
        regTo(note - 12, 0, 0);
    }
}

void Engine::stepWideDrop()
{
    if (rgNext == 0 || rgT != 0)
        return;
    if (rgWait < rgHoldS) {
        ++rgWait;
        sweepDip = rgHoldDip;
    } else {
        const int k = rgNext;
        rgNext = 0;
        regTo(k, vel, 2);
    }
}

void Engine::stepRegister()
{
    smp.holeS = blk.hole;
    const int k = ++rgN;
    if (k <= rgP) {
        const double x = static_cast<double>(k) / rgP;
        const double s = x * x * (3 - 2 * x);
        rgC = rgPushC * s;
        sweepDip = rgSag * s;
    } else {
        if (rgMode == 1 && k == rgP + 1) {
            // Freeze the old note as the second voice, then move the
            // oscillator to the new one. After a switch to a type without a
            // level table levAt counts the level as 1, so the change runs on.
            oPh = phase;
            oF = std::exp2(lf + rgC / 1200);
            oG = levAt(lf);
            for (int i = 0; i < NH; ++i)
                hB[i] = hA[i];
            lf = rgB;
            rgC = 0;
            forceUpd = true;
        }
        const double x = static_cast<double>(k - rgP) / (rgT - rgP);
        const double s = x * x * (3 - 2 * x);
        if (rgMode == 1) {
            rgW = s;
        } else {
            rgR = rgDir > 0 ? s : 1 - s;
            rgC = rgPushC * (1 - s);
            lf = rgA + (rgB - rgA) * s;
        }
        sweepDip = 1 - (1 - rgDip * std::sin(PI * x)) * (1 - rgSag * (1 - s)) * (1 - rgRise * s);
    }
    if (k >= rgT)
        regFinish();
}

} // namespace oca
