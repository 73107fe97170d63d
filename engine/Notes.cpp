// The front of the player: which note sounds, tongued or slurred, how it ends,
// and the performance controllers.
#include "Engine.h"

#include <algorithm>
#include <cmath>

namespace oca {

void Engine::noteOn(int n, double v)
{
    if (!inRange(n) || std::isnan(v))
        return;
    const bool anyHeld = nHeld > 0;
    if (nHeld < MAX_HELD)
        held[nHeld++] = n;   // a 33rd note still sounds, it is just not remembered
    vel = v;
    if (p.breathSrc < 0.5)
        breathT = velBreath(v);

    // The tongue is already on the windway for a pending note: a player moves the
    // fingers to the newest key and lets the tongue go on that, so the pending stop
    // resolves onto this note. The countdown runs on unchanged (no second stop, no
    // second click); a slur or direct attack now would only be undone when it ends.
    if (closure > 0) {
        pendingNote = n;
        pendingAttack = v;
        return;
    }

    if (anyHeld && (p.legato >= 0.5 || pedal)) {
        slurTo(n, v);
        age = std::min(age, 0.25 * sr);
        return;
    }

    if (gate > 0.03) {
        // Re-tongue: stop the air first; the fingers move when the closure ends.
        gateT = 0;
        gateK = coef(0.003);
        closure = static_cast<int>(std::floor(sr * (0.01 + 0.01 * (1 - p.tongue))));
        pendingAttack = v;
        pendingNote = n;
        clickEnv = std::max(clickEnv, 0.4 * p.inc);
        return;
    }

    jumpTo(n);
    breathS = p.breathSrc < 0.5 ? breathT : ctlBreath();
    attack(v);
}

void Engine::jumpTo(int n)
{
    note = n;
    lfT = lf = noteLf(n);
    tn = 0;
    gT = 0;
    sweepDip = 0;
    overC = 0;
    kCur = kF0;
    rgN = rgT = 0;
    rgR = 0;
    rgC = 0;
    rgMode = 0;
    rgW = 1;
    rgFall = false;
    rgNext = 0;
    rgLand = 0;
}

void Engine::attack(double v)
{
    const double h = clamp(v * (0.35 + 1.1 * p.tongue), 0, 1);
    const double ta = 0.032 * (1 - h) + 0.003 * h;
    gateT = 1;
    gateK = coef(ta / 2.2);

    chiffEnv = p.chiff * T.chK * (0.25 + 0.75 * h);
    if (T.chAtk > 0)
        chR = 0;
    if (T.airAtk > 0) {
        tgEnv = p.chiff * T.chK * 1.5 * h * h;
        tgR = 0;
    }
    clickEnv = p.inc * h * h;

    const double r1 = rnd();
    const double r2 = rnd();
    chiffLP.set(T.chFc * (0.85 + 0.3 * r1), 0.7, sr);
    chiffT.set(T.chTf * (0.8 + 0.4 * r2), T.chQ, sr);

    growA = T.grow * h;
    rgFall = false;
    gsS = 1;

    age = 0;
    vibEnv = 0;
    comp = 0.5 * comp;
    sounding = true;
}

void Engine::noteOff(int n)
{
    int idx = -1;
    for (int i = nHeld - 1; i >= 0; --i)
        if (held[i] == n) {
            idx = i;
            break;
        }
    if (idx < 0)
        return;
    const bool wasTop = idx == nHeld - 1;
    for (int i = idx; i < nHeld - 1; ++i)
        held[i] = held[i + 1];
    --nHeld;

    if (nHeld > 0) {
        if (wasTop) {
            // During a tongue stop the air is off, so there is nothing to slur:
            // the stop resolves onto the key the player still holds.
            if (closure > 0) {
                pendingNote = held[nHeld - 1];
                pendingAttack = vel;
            } else {
                slurTo(held[nHeld - 1], vel);
            }
        }
        return;
    }

    if (closure > 0) {
        // The pending note never sounds. The tongue is already stopping the air,
        // so the stop simply completes: no breath release, no octave fall, no
        // second click.
        closure = 0;
        pendingAttack = 0;
        return;
    }

    const double dur = age / sr;
    const double r = p.release;
    double tau;
    if (dur < 0.18 || r < 0.05) {
        tau = 0.004;
        clickEnv = std::max(clickEnv, 0.5 * p.inc);
    } else {
        tau = 0.01 + 0.13 * r * std::min(1.0, dur / 0.6);
    }
    gateT = 0;
    gateK = coef(tau);

    if (T.oct && tau > 0.005 && note >= T.reg && note - 12 >= T.lo)
        rgFall = true;
}

void Engine::control(double v)
{
    if (!std::isnan(v))
        cc = clamp(v, 0, 1);
}

void Engine::aftertouch(double v)
{
    if (!std::isnan(v))
        at = clamp(v, 0, 1);
}

void Engine::bend(double v)
{
    if (!std::isnan(v))
        bendV = clamp(v, -1, 1);
}

void Engine::sustain(bool on)
{
    pedal = on;
}

void Engine::panic()
{
    nHeld = 0;
    gate = gateT = 0;
    amp = 0;
    closure = 0;
    tn = 0;
    sounding = false;

    chiffEnv = puffEnv = clickEnv = clackEnv = 0;
    chR = 1;
    neA = neB = 0;
    tgEnv = 0;
    tgR = 1;

    res.reset();
    res2.reset();
    for (Svf& s : bowl)
        s.reset();
    for (Svf& s : comb)
        s.reset();
    jetA.reset();
    jetB.reset();
    jetC.reset();
    hissF.reset();
    chiffLP.reset();
    chiffT.reset();
    clickF.reset();
    clackF.reset();

    gT = 0;
    sweepDip = 0;
    overC = 0;
    rgN = rgT = 0;
    rgR = 0;
    rgC = 0;
    rgFall = false;
    rgNext = 0;
}

} // namespace oca
