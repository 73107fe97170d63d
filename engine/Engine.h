// The monophonic instrument voice. Plain C++17, no heap, fixed arrays; runs on
// the audio thread only. The state is public: the processor writes a few
// controller fields directly and tests read it. The per-sample steps are
// private and spread over several files by topic:
//   Engine.cpp        init, setType, setParam, getViz
//   Process.cpp       process, block constants, breath/gate/vibrato/excitation,
//                     glide, pitch, amplitude, output
//   Timbre.cpp        per-note gains, updateBlock, tabAt, levAt, tone
//   Notes.cpp         note and controller operations, jumpTo, attack
//   Slurs.cpp         slurTo, finger transitions, sweeps
//   Register.cpp      regTo, regFinish, release fall, wide drop, register progression
//   Noise.cpp         breath noise source and shaping
//   Incidentals.cpp   chiff, clicks, finger taps
#pragma once

#include "Display.h"
#include "Dsp.h"
#include "Params.h"
#include "Types.h"

#include <cstdint>

namespace oca {

constexpr int NC = 8;          // breath resonators of the comb bank
constexpr int BLOCK = 16;      // samples per timbre update
constexpr double BW = 0.8;     // common weight of the cavity modes
constexpr int MAX_HELD = 32;
constexpr int MAX_SEG = 5;     // finger segments of a sweep
constexpr int MAX_STEPS = 3;   // finger-transition steps
constexpr int NUM_BOWL = 3;    // cavity modes

// The twenty parameters under their ids, in PARAMS order; indexable by ParamIndex.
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

    // Member of the parameter at index i, in PARAMS order.
    static double ParamRec::*field(int i)
    {
        static constexpr double ParamRec::*F[NUM_PARAMS] = {
            &ParamRec::type,   &ParamRec::breathSrc, &ParamRec::floor,   &ParamRec::sens,
            &ParamRec::skill,  &ParamRec::vib,       &ParamRec::vibRate, &ParamRec::autoVib,
            &ParamRec::legato, &ParamRec::tongue,    &ParamRec::release, &ParamRec::slop,
            &ParamRec::noise,  &ParamRec::chiff,     &ParamRec::inc,     &ParamRec::bendRange,
            &ParamRec::tuneA,  &ParamRec::vol,       &ParamRec::wet,     &ParamRec::size,
        };
        return F[i];
    }

    double& operator[](int i) { return this->*field(i); }
    double operator[](int i) const { return this->*field(i); }
};

class Engine
{
public:
    // Constants of one process call, from sr, p and T (filled by blockConstants).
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
        double ny = 0;
        double kG = 0;
        double kAirA = 0, kAirR = 0;
        double kTg = 0, dTg = 0;
        double kJ = 0, nJ = 0;
        double kChR = 0, dChiff = 0, dPuff = 0;
        double dClick = 0, dClack = 0;
        double out = 0;
    };

    // Values one sample's steps hand to each other. `e` and `f` are engine
    // fields, not here, because they outlive the sample.
    struct Sample
    {
        double w = 0;          // step 3: white noise 2·rnd() − 1
        double mod = 1;        // step 4: vibrato and turbulence factor on the breath
        double ep = 0;         // step 5: breath the pitch hears
        double holeS = 0;      // step 9: half-holing as amplitude and noise see it
        double u = 0;          // step 11: position of lf in the type's range, 0..1
        double noteGain = 0;   // step 11: per-note tone gain
        double nz = 1;         // step 11: per-note noise gain
        double s1 = 0, c1 = 1; // step 13: oscillator sine and cosine (s1 pulses the noise)
        double tone = 0;       // step 13: tone of this sample, both voices
        double sig = 0;        // steps 14-16: breath noise plus chiff
        double cl = 0;         // step 17: clicks and finger taps
    };

    // ---- operations the processor calls (audio thread) ----

    // Back to the start state at this rate; the block size is not used.
    void init(double sampleRate, int blockSize);
    // T = TYPES[round(p.type)], and the type's fixed filter tunings.
    void setType();
    // Stores the clamped value; unknown keys and indexes are ignored.
    void setParam(const char* key, double value);
    void setParam(int index, double value);
    // The VIZ_SIZE display values (Display.h); VIZ_LOAD is always 0 here.
    void getViz(double* out) const;

    // Renders n samples into left (and the same into right when not null).
    void process(float* left, float* right, int n);

    void noteOn(int n, double v);   // Notes.cpp
    void noteOff(int n);            // Notes.cpp
    void control(double v);         // Notes.cpp: cc
    void aftertouch(double v);      // Notes.cpp: at
    void bend(double v);            // Notes.cpp: bendV
    void sustain(bool on);          // Notes.cpp: pedal
    void panic();                   // Notes.cpp

    // ---- helpers shared by every engine file ----

    // The engine's only noise source: xorshift32 on seed, in [0, 1).
    double rnd()
    {
        std::uint32_t x = seed;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        seed = x;
        return x * (1.0 / 4294967296.0);
    }
    double noteLf(int n) const { return std::log2(p.tuneA * std::exp2((n - 69) / 12.0)); }
    bool inRange(int n) const { return T.lo <= n && n <= T.hi; }
    static double velBreath(double v) { return 0.26 + 0.58 * std::pow(clamp(v, 0, 1), 0.8); }
    double ctlBreath() const { return p.floor + (1 - p.floor) * cc; }
    // At the engine's rate. Hides the two-argument oca::coef inside members: write oca::coef there.
    double coef(double tau) const { return oca::coef(tau, sr); }

    // ---- state, in the documented order ----
    ParamRec p;
    double sr = 48000;
    std::uint32_t seed = 7;
    Type T;
    int held[MAX_HELD] = {};
    int nHeld = 0;
    bool pedal = false;
    double cc = 0.5, at = 0, bendV = 0;
    double vel = 0.7;
    double breathT = 0, breathS = 0;
    double gate = 0, gateT = 0;
    double gateK = 0;
    double pendingAttack = 0;
    int closure = 0;
    int pendingNote = 0, note = 72;
    double lfT = 0, lf = 0;
    double tq[MAX_STEPS] = {};
    int td[MAX_STEPS] = {};
    int tn = 0, ti = 0, tTimer = 0;
    double amp = 0, dip = 0;
    double phase = 0;
    double comp = 0;
    double vibPh = 0, vibEnv = 0;
    double age = 0;
    bool sounding = false;
    double tSlow = 0, tMid = 0, tFast = 0;
    double chiffEnv = 0, chR = 1;
    double neA = 0, neB = 0;
    double tgEnv = 0, tgR = 1;
    double puffEnv = 0, clickEnv = 0, clackEnv = 0;
    Svf comb[NC];
    Svf jetA, jetB, jetC;
    Svf res, res2;
    Svf bowl[NUM_BOWL];
    Svf hissF;
    Svf chiffLP, chiffT;
    Svf clickF;
    Svf clackF;
    double gA = 0, gB = 0, gHole = 0;
    double gW[MAX_SEG] = {};
    double gGam = 1, gDip = 0, gK = 1;
    double kF0 = 0, kCur = 0;
    double gJq = 0, gJt = 0, gOver = 0;
    double overC = 0;
    double sweepDip = 0;
    int gT = 0, gN = 0, gSeg = 1;
    double gLp = 0;
    double hA[NH] = {}, tb[NH] = {};
    double tb2[NH] = {};
    int rgN = 0, rgP = 0, rgT = 0;
    int rgDir = 1;
    double rgA = 0, rgB = 0, rgPushC = 0, rgC = 0, rgDip = 0, rgR = 0;
    double rgG = 1;
    bool rgFall = false;
    bool forceUpd = false;
    double growA = 0;
    double rgSag = 0;
    double gsS = 1;
    double jN = 0;
    int rgNext = 0, rgWait = 0, rgHoldS = 0;
    double rgHoldDip = 0, rgLand = 0, rgRise = 0;
    int rgMode = 0;
    double rgW = 1;
    double oPh = 0, oF = 0, oG = 0;
    double hB[NH] = {};
    std::uint32_t cnt = 0;   // wraps modulo 2^32; unsigned so the wrap is defined
    double f = 523.25;
    double e = 0;

    // Scratch of the current process call and sample.
    BlockK blk;
    Sample smp;

private:
    friend struct EngineProbe;   // lets tests drive single steps

    // ---- per process call (Process.cpp) ----
    void blockConstants();       // fills blk from sr, p, T, bendV

    // ---- per-sample loop, in loop order; each reads/writes engine fields and smp ----
    void stepBreath();           // 1  Process.cpp: breathS toward breathT or ctlBreath()
    void stepGate();             // 2  Process.cpp: gate, closure countdown (calls jumpTo, attack), sounding
    void stepTurbulence();       // 3  Process.cpp: one rnd -> smp.w; tSlow, tMid, tFast
    void stepVibrato();          // 4  Process.cpp: age, vibEnv, vibPh -> smp.mod
    void stepExcitation();       // 5  Process.cpp: e, gsS -> smp.ep
    void stepFingers();          // 6  Slurs.cpp: tn/ti/tTimer step lfT
    void stepReleaseFall();      // 7  Register.cpp: rgFall and gate < 0.5 -> regTo(note - 12, 0, 0)
    void stepWideDrop();         // 8  Register.cpp: rgNext hold (rgWait, sweepDip), then regTo(.., 2)
    // 9: exactly one of the next three, chosen by the loop: rgT > 0, else gT > 0, else glide.
    void stepRegister();         // 9a Register.cpp: rgN, rgC, rgR/rgW, lf, freeze, sweepDip; regFinish at end; smp.holeS
    void stepSweep();            // 9b Slurs.cpp: gN, lf, overC, sweepDip; smp.holeS
    void stepGlide();            // 9c Process.cpp: lf toward lfT with kCur; smp.holeS
    void stepPitch();            // 10 Process.cpp: comp, overC decay -> f
    void stepGains();            // 11 Timbre.cpp: smp.u, smp.noteGain, smp.nz; cnt, forceUpd -> updateBlock
    void stepAmp();              // 12 Process.cpp: amp from e, smp.holeS, dip, sweepDip; dip decay
    void stepTone();             // 13 Timbre.cpp: phase, smp.s1/c1, jN, second voice -> smp.tone
    void stepNoise();            // 14-15 Noise.cpp: source, gLp, level, neA/neB, tgEnv/tgR, filters -> smp.sig
    void stepChiff();            // 16 Incidentals.cpp: smp.sig += chiff; chiffEnv, chR; puffEnv decay
    void stepClicks();           // 17 Incidentals.cpp: clickEnv, clackEnv -> smp.cl
    // 18 (output mix and store) is written inline in process.

    // ---- timbre (Timbre.cpp) ----
    void updateBlock(double fr, double ex, double u);   // control-rate update of hA and resonator tunings
    void tabAt(double m, double* out) const;            // T.tab at pitch m (MIDI units), first np entries
    double levAt(double l) const;                       // tone gain of T.lev at base pitch l (log2 Hz)

    // ---- player (Notes.cpp, Slurs.cpp, Register.cpp) ----
    void jumpTo(int n);                                 // Notes.cpp
    void attack(double v);                              // Notes.cpp: two rnd draws
    void slurTo(int n, double v);                       // Slurs.cpp
    void sweepSetup(double b, double semis, double v);  // Slurs.cpp: from slurTo
    void fingerSetup(double a, double b, double v);     // Slurs.cpp: from slurTo
    void regTo(int n, double v, int stage);             // Register.cpp
    void regFinish();                                   // Register.cpp
};

} // namespace oca
