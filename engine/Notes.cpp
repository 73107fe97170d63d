// The front of the player: which note sounds, tongued or slurred, how it ends,
// and the performance controllers.
#include "Engine.h"

#include <algorithm>
#include <cmath>

namespace oca {

void Engine::noteOn(int n, double v, int ch)
{
    if (!inRange(n) || std::isnan(v) || ch < 0 || ch >= MIDI_CHANNELS)
        return;
    const bool anyHeld = ctl.nHeld > 0;
    ctl.press(n, ch);
    followChannel(ch);
    ctl.vel = v;
    if (p.breathSrc < 0.5)
        breath.breathT = velBreath(v);

    // The tongue is already on the windway for a pending note: a player moves the
    // fingers to the newest key and lets the tongue go on that, so the pending stop
    // resolves onto this note. The countdown runs on unchanged (no second stop, no
    // second click); a slur or direct attack now would only be undone when it ends.
    if (breath.closure > 0) {
        breath.pendingNote = n;
        breath.pendingAttack = v;
        return;
    }

    if (anyHeld && (p.legato >= 0.5 || ctl.pedal)) {
        slurTo(n, v);
        vibrato.age = std::min(vibrato.age, 0.25 * sr);
        return;
    }

    if (breath.gate > 0.03) {
        // Re-tongue: stop the air first; the fingers move when the closure ends.
        breath.gateT = 0;
        breath.gateK = coef(0.003);
        breath.closure = static_cast<int>(std::floor(sr * (0.01 + 0.01 * (1 - p.tongue))));
        breath.pendingAttack = v;
        breath.pendingNote = n;
        inc.clickEnv = std::max(inc.clickEnv, 0.4 * p.inc);
        return;
    }

    jumpTo(n);
    breath.breathS = controllerMode() ? ctlBreath() : breath.breathT;
    attack(v);
}

void Engine::jumpTo(int n)
{
    pitch.note = n;
    pitch.lfT = pitch.lf = noteLf(n);
    pitch.overC = 0;
    pitch.kCur = pitch.kF0;
    fingers.tn = 0;
    sweep.stop();
    reg.cancel();
}

void Engine::attack(double v)
{
    const double h = clamp(v * (0.35 + 1.1 * p.tongue), 0, 1);
    const double ta = 0.032 * (1 - h) + 0.003 * h;
    breath.gateT = 1;
    breath.gateK = coef(ta / 2.2);

    inc.chiffEnv = p.chiff * T.chK * (0.25 + 0.75 * h);
    if (T.chAtk > 0)
        inc.chR = 0;
    if (T.airAtk > 0) {
        noise.tgEnv = p.chiff * T.chK * 1.5 * h * h;
        noise.tgR = 0;
    }
    inc.clickEnv = p.inc * h * h;

    const double r1 = rnd();
    const double r2 = rnd();
    inc.chiffLP.set(T.chFc * (0.85 + 0.3 * r1), 0.7, sr);
    inc.chiffT.set(T.chTf * (0.8 + 0.4 * r2), T.chQ, sr);

    timbre.growA = T.grow * h;
    if (p.onset > 0) {
        timbre.onsetG = 0;
        timbre.onsetD = BLOCK / (slowOnset(v) * sr);
    }
    reg.rgFall = false;
    breath.gsS = 1;

    vibrato.age = 0;
    vibrato.vibEnv = 0;
    pitch.comp = 0.5 * pitch.comp;
    breath.sounding = true;
    scatterNote();
}

void Engine::noteOff(int n, int ch)
{
    bool wasTop = false;
    if (!ctl.release(n, ch, wasTop))
        return;

    if (ctl.nHeld > 0) {
        if (wasTop) {
            followChannel(ctl.newestCh());
            // During a tongue stop the air is off, so there is nothing to slur:
            // the stop resolves onto the key the player still holds.
            if (breath.closure > 0) {
                breath.pendingNote = ctl.newest();
                breath.pendingAttack = ctl.vel;
            } else {
                slurTo(ctl.newest(), ctl.vel);
            }
        }
        return;
    }

    if (breath.closure > 0) {
        // The pending note never sounds. The tongue is already stopping the air,
        // so the stop simply completes: no breath release, no octave fall, no
        // second click.
        breath.closure = 0;
        breath.pendingAttack = 0;
        return;
    }

    const double dur = vibrato.age / sr;
    const double r = p.release;
    double tau;
    if (dur < 0.18 || r < 0.05) {
        tau = 0.004;
        inc.clickEnv = std::max(inc.clickEnv, 0.5 * p.inc);
    } else {
        tau = 0.01 + 0.13 * r * std::min(1.0, dur / 0.6);
    }
    breath.gateT = 0;
    breath.gateK = coef(tau);

    if (T.oct && tau > 0.005 && soundingNoteOf(pitch.note) >= T.reg - 0.5) {
        const int below = octaveFrom(pitch.note, -1);
        if (below >= 0 && inRange(below))
            reg.rgFall = true;
    }
}

void Engine::control(double v)
{
    if (!std::isnan(v))
        ctl.cc = clamp(v, 0, 1);
}

void Engine::aftertouch(double v)
{
    if (!std::isnan(v))
        ctl.at = clamp(v, 0, 1);
}

void Engine::bend(double v)
{
    if (!std::isnan(v))
        ctl.bendV = clamp(v, -1, 1);
}

void Engine::sustain(bool on)
{
    ctl.pedal = on;
}

void Engine::setTuning(const TuningTable& t)
{
    const double before = noteLf(pitch.note);
    tuned = t;
    const double after = noteLf(pitch.note);
    // As with "Tuning A": a pending finger step would land on the old tuning.
    if (after != before) {
        pitch.lfT = pitch.lf = after;
        fingers.tn = 0;
    }
}

void Engine::panic()
{
    ctl.nHeld = 0;
    breath.silence();
    timbre.amp = 0;
    fingers.tn = 0;
    pitch.overC = 0;
    sweep.stop();
    reg.cancel();
    noise.reset();
    inc.reset();
}

} // namespace oca
