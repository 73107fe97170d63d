// The voice's state, grouped by what it belongs to. Each group resets itself
// and carries the small operations that touch only its own fields; the
// per-sample steps that combine groups are the engine's (Engine.h).
//
// In silence (no key, gate shut, nothing pending) these still move every
// sample: the generator and the air; the vibrato phase and its fade; breathS
// and gsS on their way to their targets; the pitch correction, the overshoot's
// decay and the sounding frequency; the oscillator phase, the block counter
// and the amplitude's decay; the noise resonators, fed by the air; and the
// incidental envelopes while they decay. Everything else holds until a note.
#pragma once

#include "Dsp.h"
#include "Params.h"
#include "Types.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace oca {

constexpr int NC = 8;          // breath resonators of the comb bank
constexpr int BLOCK = 16;      // samples per timbre update
constexpr double BW = 0.8;     // common weight of the cavity modes
constexpr int MAX_HELD = 32;
constexpr int MAX_SEG = 5;     // finger segments of a sweep
constexpr int MAX_STEPS = 3;   // finger-transition steps
constexpr int NUM_BOWL = 3;    // cavity modes
constexpr int MIDI_CHANNELS = 16;
constexpr double TIMBRE_NEUTRAL = 0.5;   // an MPE channel's timbre before it sends one

// The parameters under their ids, in PARAMS order; indexable by ParamIndex.
struct ParamRec
{
    double type = PARAMS[P_TYPE].def;
    double breathSrc = PARAMS[P_BREATH_SRC].def;
    double floor = PARAMS[P_FLOOR].def;
    double sens = PARAMS[P_SENS].def;
    double skill = PARAMS[P_SKILL].def;
    double vib = PARAMS[P_VIB].def;
    double vibRate = PARAMS[P_VIB_RATE].def;
    double autoVib = PARAMS[P_AUTO_VIB].def;
    double legato = PARAMS[P_LEGATO].def;
    double tongue = PARAMS[P_TONGUE].def;
    double release = PARAMS[P_RELEASE].def;
    double slop = PARAMS[P_SLOP].def;
    double noise = PARAMS[P_NOISE].def;
    double chiff = PARAMS[P_CHIFF].def;
    double inc = PARAMS[P_INC].def;
    double bendRange = PARAMS[P_BEND_RANGE].def;
    double tuneA = PARAMS[P_TUNE_A].def;
    double vol = PARAMS[P_VOL].def;
    double wet = PARAMS[P_WET].def;
    double size = PARAMS[P_SIZE].def;
    double life = PARAMS[P_LIFE].def;
    double vibWidth = PARAMS[P_VIB_WIDTH].def;
    double onset = PARAMS[P_ONSET].def;
    double breathCC = PARAMS[P_BREATH_CC].def;
    double breathCurve = PARAMS[P_BREATH_CURVE].def;
    double mpe = PARAMS[P_MPE].def;
    double mpeBend = PARAMS[P_MPE_BEND].def;

    // Member of the parameter at index i, in PARAMS order.
    static double ParamRec::*field(int i)
    {
        static constexpr double ParamRec::*F[NUM_PARAMS] = {
            &ParamRec::type,   &ParamRec::breathSrc, &ParamRec::floor,   &ParamRec::sens,
            &ParamRec::skill,  &ParamRec::vib,       &ParamRec::vibRate, &ParamRec::autoVib,
            &ParamRec::legato, &ParamRec::tongue,    &ParamRec::release, &ParamRec::slop,
            &ParamRec::noise,  &ParamRec::chiff,     &ParamRec::inc,     &ParamRec::bendRange,
            &ParamRec::tuneA,  &ParamRec::vol,       &ParamRec::wet,     &ParamRec::size,
            &ParamRec::life,   &ParamRec::vibWidth,  &ParamRec::onset,   &ParamRec::breathCC,
            &ParamRec::breathCurve, &ParamRec::mpe,  &ParamRec::mpeBend,
        };
        return F[i];
    }

    double& operator[](int i) { return this->*field(i); }
    const double& operator[](int i) const { return this->*field(i); }

    void reset()
    {
        for (int i = 0; i < NUM_PARAMS; ++i)
            (*this)[i] = PARAMS[i].def;
    }
};

// Constants of one process call, from the rate, the parameters and the type.
struct BlockK
{
    double kB = 0;
    double kSlow = 0, kMid = 0, kFast = 0;
    double nSlow = 0, nMid = 0, nFast = 0;
    double dVibIn = 0;
    double kGs = 0;
    double kUp = 0, kDn = 0;
    double dDip = 0;
    double sensC = 0;
    double lfA = 0;
    double kComp = 0;
    double dOver = 0;
    double bendC = 0;
    double hole = 0;
    double kExpr = 0;
    double ny = 0;
    double kG = 0;
    double kAirA = 0, kAirR = 0;
    double kTg = 0, dTg = 0;
    double kJ = 0, nJ = 0;
    double kChR = 0, dChiff = 0, dPuff = 0;
    double dClick = 0, dClack = 0;
    double out = 0;
};

// Values one sample's steps hand to each other, named after the step that
// writes them. Nothing here outlives the sample.
struct Sample
{
    double w = 0;          // turbulence: white noise 2·rnd() − 1
    double mod = 1;        // vibrato: vibrato and turbulence factor on the breath
    double ep = 0;         // excitation: breath the pitch hears
    double holeS = 0;      // pitch mover: half-holing as amplitude and noise see it
    double u = 0;          // gains: position of lf in the type's range, 0..1
    double noteGain = 0;   // gains: per-note tone gain
    double nz = 1;         // gains: per-note noise gain
    double s1 = 0, c1 = 1; // tone: oscillator sine and cosine (s1 pulses the noise)
    double tone = 0;       // tone: this sample's tone, both voices
    double sig = 0;        // noise and chiff: breath noise plus chiff
    double cl = 0;         // clicks: clicks and finger taps
};

// The keys held down and the performance controllers.
struct Controllers
{
    int held[MAX_HELD] = {};   // in the order they went down; the newest sounds
    int heldCh[MAX_HELD] = {}; // each key's MIDI channel (0 without MPE)
    int nHeld = 0;
    bool pedal = false;
    double cc = 0.5, at = 0, bendV = 0;
    double mod = 0;            // modulation wheel: vibrato depth added to at
    double expr = 1, exprS = 1;   // expression level: target and eased
    double vel = 0.7;          // velocity of the latest key

    // Per MIDI channel, for MPE: each member channel's own bend (-1..1),
    // pressure and timbre (0..1). The sounding note follows soundCh's.
    double chBend[MIDI_CHANNELS] = {};
    double chPress[MIDI_CHANNELS] = {};
    double chTimbre[MIDI_CHANNELS] = {};
    int soundCh = 0;

    void reset()
    {
        for (int& h : held)
            h = 0;
        for (int& c : heldCh)
            c = 0;
        nHeld = 0;
        pedal = false;
        cc = 0.5;
        at = 0;
        bendV = 0;
        mod = 0;
        expr = exprS = 1;
        vel = 0.7;
        for (int c = 0; c < MIDI_CHANNELS; ++c) {
            chBend[c] = 0;
            chPress[c] = 0;
            chTimbre[c] = TIMBRE_NEUTRAL;
        }
        soundCh = 0;
    }

    // A 33rd key still sounds; it is just not remembered.
    void press(int n, int ch)
    {
        if (nHeld < MAX_HELD) {
            held[nHeld] = n;
            heldCh[nHeld] = ch;
            ++nHeld;
        }
    }

    // Forgets the latest press of n on channel ch. False when it is not held;
    // wasTop tells whether it was the sounding (newest) key.
    bool release(int n, int ch, bool& wasTop)
    {
        int idx = -1;
        for (int i = nHeld - 1; i >= 0; --i)
            if (held[i] == n && heldCh[i] == ch) {
                idx = i;
                break;
            }
        if (idx < 0)
            return false;
        wasTop = idx == nHeld - 1;
        for (int i = idx; i < nHeld - 1; ++i) {
            held[i] = held[i + 1];
            heldCh[i] = heldCh[i + 1];
        }
        --nHeld;
        return true;
    }

    int newest() const { return held[nHeld - 1]; }
    int newestCh() const { return heldCh[nHeld - 1]; }

    // Expression eases so a stepping controller does not click; it lands
    // exactly so that a settled level is recognisably settled.
    void easeExpression(double k)
    {
        exprS += (expr - exprS) * k;
        if (std::fabs(expr - exprS) < 1e-9)
            exprS = expr;
    }
};

// Breath, the tongue's gate on the windway and a pending tongue stop.
struct Breath
{
    double breathT = 0, breathS = 0;   // breath target and its smoothed value
    double gate = 0, gateT = 0;        // gate and its target
    double gateK = 0;                  // gate smoothing, set by attack and release
    double pendingAttack = 0;          // velocity the stopped note starts with
    int closure = 0;                   // samples left of a tongue stop
    int pendingNote = 0;               // note the stop resolves onto
    double gsS = 1;                    // 1 while blowing; eases to the type's release pitch
    double e = 0;                      // breath reaching the tube
    bool sounding = false;             // from the attack until the gate has shut

    void reset(double sr)
    {
        breathT = breathS = 0;
        gate = gateT = 0;
        gateK = coef(0.01, sr);
        pendingAttack = 0;
        closure = 0;
        pendingNote = 0;
        gsS = 1;
        e = 0;
        sounding = false;
    }

    // Everything off at once: no release, no pending note.
    void silence()
    {
        gate = gateT = 0;
        closure = 0;
        sounding = false;
    }
};

// The base pitch (log2 Hz), its glide, the player's correction and the
// sounding frequency.
struct Pitch
{
    int note = 72;
    double lfT = 0, lf = 0;   // target and current base pitch
    double kF0 = 0;           // glide coefficient between fingerings
    double kCur = 0;          // glide coefficient in use (a sweep's own, or kF0)
    double comp = 0;          // the player's pitch correction, cents
    double overC = 0;         // overshoot of a sweep's or a drop's landing, cents
    double f = 523.25;        // sounding frequency, Hz

    void reset(double sr)
    {
        note = 72;
        lfT = lf = std::log2(523.25);
        kF0 = kCur = coef(0.0022, sr);
        comp = 0;
        overC = 0;
        f = 523.25;
    }

    void glide() { lf += (lfT - lf) * kCur; }
};

// Vibrato: its phase, the fade-in on long notes and the note's age.
struct Vibrato
{
    double vibPh = 0, vibEnv = 0;
    double age = 0;   // samples since the attack, counted while sounding

    void reset() { vibPh = vibEnv = age = 0; }
};

// The player's air: turbulence bands and the noise source's low-pass. They
// run every sample, note or not, and panic leaves them be.
struct Air
{
    double tSlow = 0, tMid = 0, tFast = 0;
    double gLp = 0;

    void reset() { tSlow = tMid = tFast = gLp = 0; }

    void stir(double w, const BlockK& k)
    {
        tSlow += (w - tSlow) * k.kSlow;
        tMid += (w - tMid) * k.kMid;
        tFast += (w - tFast) * k.kFast;
    }
};

// Finger steps of a quick slur: in-between fingerings the target passes
// through, and the level dip of the fingers moving.
struct Fingers
{
    double tq[MAX_STEPS] = {};   // target pitch of each step
    int td[MAX_STEPS] = {};      // samples each step is held
    int tn = 0, ti = 0, tTimer = 0;
    double dip = 0;

    void reset()
    {
        for (int i = 0; i < MAX_STEPS; ++i) {
            tq[i] = 0;
            td[i] = 0;
        }
        tn = ti = tTimer = 0;
        dip = 0;
    }

    // The level dip of the fingers fades once per sample.
    void relax(double d) { dip *= d; }

    // Moves the target to the next step when the current one is done.
    void step(double& lfT)
    {
        if (tn <= 0)
            return;
        if (tTimer <= 0) {
            lfT = tq[ti];
            tTimer = td[ti];
            ++ti;
            if (ti >= tn)
                tn = 0;
        } else {
            --tTimer;
        }
    }
};

// A sweep: a wide or soft slur gliding finger by finger. sweepDip is the
// level dip of whichever transition runs (sweep, register change, wide drop).
struct Sweep
{
    double gA = 0, gB = 0;      // from and to, log2 Hz
    double gHole = 0;           // half-holing at the middle
    double gW[MAX_SEG] = {};    // share of each finger segment
    double gGam = 1;            // warp of the progress
    double gDip = 0;            // level dip at the middle
    double gK = 1;              // pitch smoothing while sweeping
    double gJq = 0, gJt = 0;    // the jump at the start: size and time, as fractions
    double gOver = 0;           // overshoot at the end, cents
    int gT = 0, gN = 0;         // length and progress, samples
    int gSeg = 1;
    double sweepDip = 0;

    void reset()
    {
        gA = gB = gHole = 0;
        for (double& x : gW)
            x = 0;
        gGam = 1;
        gDip = 0;
        gK = 1;
        gJq = gJt = gOver = 0;
        gT = gN = 0;
        gSeg = 1;
        sweepDip = 0;
    }

    void stop()
    {
        gT = 0;
        sweepDip = 0;
    }
};

// A register change of the duct flutes, a wide drop waiting for its second
// leg, the fall to the low octave on release, and the frozen old note that
// crossfades into the new one on wide jumps.
struct Register
{
    int rgN = 0, rgP = 0, rgT = 0;   // progress, end of the push, end of the change
    int rgDir = 1;
    double rgA = 0, rgB = 0;         // base pitch from and to
    double rgPushC = 0, rgC = 0;     // push bend and its current value, cents
    double rgDip = 0, rgSag = 0, rgRise = 0;
    double rgR = 0;                  // share of the upper register on even partials
    double rgG = 1;                  // level ratio of the upper to the lower note
    bool rgFall = false;             // fall to the low octave as the breath dies
    int rgNext = 0, rgWait = 0, rgHoldS = 0;   // a wide drop's target and its hold
    double rgHoldDip = 0;
    double rgLand = 0;               // overshoot the change leaves, cents
    int rgMode = 0;                  // 0: on the even partials, 1: handover to a frozen copy
    double rgW = 1;                  // weight of the new note in a handover
    double oPh = 0, oF = 0, oG = 0;  // frozen note: phase, frequency, level
    double hB[NH] = {};              // frozen note: partials

    void reset()
    {
        rgN = rgP = rgT = 0;
        rgDir = 1;
        rgA = rgB = rgPushC = rgC = rgDip = rgSag = rgRise = rgR = 0;
        rgG = 1;
        rgFall = false;
        rgNext = rgWait = rgHoldS = 0;
        rgHoldDip = rgLand = 0;
        rgMode = 0;
        rgW = 1;
        oPh = oF = oG = 0;
        for (double& x : hB)
            x = 0;
    }

    bool running() const { return rgT > 0; }

    // The change in progress ends where it is.
    void stop()
    {
        rgN = rgT = 0;
        rgR = 0;
        rgC = 0;
    }

    // Nothing of a change is left: none running, none waiting, none to come.
    void cancel()
    {
        stop();
        rgMode = 0;
        rgW = 1;
        rgFall = false;
        rgNext = 0;
        rgLand = 0;
    }
};

// The oscillator and its partial levels, updated every BLOCK samples.
struct Timbre
{
    double phase = 0;
    double amp = 0;
    double jN = 0;                   // partial jitter, smoothed noise
    double hA[NH] = {};              // partial amplitudes
    double tb[NH] = {}, tb2[NH] = {};// table rows of the note and the octave above, dB
    double growA = 0;                // a tongued attack's dB the upper partials grow in by
    double onsetG = 1, onsetD = 0;   // a slow onset: level factor rising to 1, and its step per update
    bool forceUpd = false;           // update at the next sample, not at the next block
    std::uint32_t cnt = 0;           // wraps modulo 2^32; unsigned so the wrap is defined

    void reset()
    {
        phase = amp = jN = 0;
        for (int i = 0; i < NH; ++i)
            hA[i] = tb[i] = tb2[i] = 0;
        growA = 0;
        onsetG = 1;
        onsetD = 0;
        forceUpd = false;
        cnt = 0;
    }
};

// Breath noise: its level and swell, the tongue's puff, and the resonances
// it rings through.
struct Noise
{
    double neA = 0, neB = 0;   // the two swell stages
    double tgEnv = 0, tgR = 1; // tongue puff and its rise
    Svf comb[NC];
    Svf jetA, jetB, jetC;
    Svf res, res2;
    Svf bowl[NUM_BOWL];
    Svf hissF;

    // Clears levels and filter state; tunings stay.
    void reset()
    {
        neA = neB = 0;
        tgEnv = 0;
        tgR = 1;
        for (Svf& s : comb)
            s.reset();
        for (Svf& s : bowl)
            s.reset();
        for (Svf* s : { &jetA, &jetB, &jetC, &res, &res2, &hissF })
            s->reset();
    }
};

// Short sounds around the notes: chiff, the slur's puff, tongue clicks and
// finger taps.
struct Incidentals
{
    double chiffEnv = 0, chR = 1;
    double puffEnv = 0, clickEnv = 0, clackEnv = 0;
    Svf chiffLP, chiffT;
    Svf clickF;
    Svf clackF;

    // Clears envelopes and filter state; tunings stay.
    void reset()
    {
        chiffEnv = 0;
        chR = 1;
        puffEnv = clickEnv = clackEnv = 0;
        for (Svf* s : { &chiffLP, &chiffT, &clickF, &clackF })
            s->reset();
    }
};

// The player's small unsteadiness: slow wanders of each partial's level, of
// the breath and of the vibrato, and each note's own intonation. Only moves
// while "life" is above 0, and draws from its own generator so the voice's
// draws stay as they are.
struct Life
{
    std::uint32_t seed = LIFE_SEED;
    double lvA[NH] = {}, lvB[NH] = {};   // partial level wanders: two low-pass stages, unit spread
    double brA = 0, brB = 0;             // breath waver, control rate
    double rateA = 0, rateB = 0;         // vibrato rate drift, control rate
    double depthA = 0, depthB = 0;       // vibrato depth drift, control rate
    double brT = 0, rateT = 0, depthT = 0;   // the three scaled, as factors − 1: targets per block
    double brS = 0, rateS = 0, depthS = 0;   // and eased per sample
    double swingF = 1;                   // the vibrato's swing: its width and depth drift
    double rateF = 1;                    // the vibrato's rate drift
    double noteT = 0, noteC = 0;         // this note's intonation, cents: target and eased

    static constexpr std::uint32_t LIFE_SEED = 0x6d2b79f5u;

    void reset()
    {
        seed = LIFE_SEED;
        for (int i = 0; i < NH; ++i)
            lvA[i] = lvB[i] = 0;
        brA = brB = rateA = rateB = depthA = depthB = 0;
        brT = rateT = depthT = 0;
        brS = rateS = depthS = 0;
        swingF = rateF = 1;
        noteT = noteC = 0;
    }
};

// Constants of "life" for one process call; all zero while it is off.
struct LifeK
{
    bool on = false;
    bool shaped = false;        // any player option acts in this call: the loop with their work runs
    double kW = 0, nW = 0;      // partial wander: control-rate low-pass and its spread
    double kV = 0, nV = 0;      // breath and vibrato drifts: slower low-pass and spread
    double kS = 0;              // per-sample easing of the drifts
    double kNote = 0;           // easing of a note's intonation
    double fundDb = 0, partDb = 0, breath = 0, rate = 0, depth = 0;
};

// The whole voice. The engine owns one and keeps it private; tests and the
// processor read it through Engine::view().
struct VoiceState
{
    ParamRec p;
    double sr = 48000;
    std::uint32_t seed = 7;
    Type T;

    Controllers ctl;
    Breath breath;
    Pitch pitch;
    Vibrato vibrato;
    Air air;
    Fingers fingers;
    Sweep sweep;
    Register reg;
    Timbre timbre;
    Noise noise;
    Incidentals inc;
    Life life;

    // Scratch of the current process call and sample.
    BlockK blk;
    LifeK lifeK;
    Sample smp;
};

} // namespace oca
