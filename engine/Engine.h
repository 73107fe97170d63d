// The monophonic instrument voice. Plain C++17, no heap, fixed arrays; runs on
// the audio thread only. Its state (VoiceState.h) is private: the processor and
// tests read it through view() and change it only through the operations
// below. The per-sample steps are spread over several files by topic:
//   Engine.cpp        init, setType, setParam, getViz
//   Process.cpp       process, block constants, breath/gate/vibrato/excitation,
//                     glide, pitch, amplitude, output
//   Timbre.cpp        per-note gains, updateBlock, tabAt, levAt, tone
//   Notes.cpp         note and controller operations, jumpTo, attack
//   Controllers.cpp   modulation wheel, expression, breath curve, MPE channels
//   Slurs.cpp         slurTo, finger transitions, sweeps
//   Register.cpp      regTo and its kinds of change, regFinish, release fall, wide drop
//   Noise.cpp         breath noise source and shaping
//   Incidentals.cpp   chiff, clicks, finger taps
//   Life.cpp          the player's unsteadiness and slow onsets
//   Idle.cpp          the silent call: what still moves when nothing sounds
#pragma once

#include "Display.h"
#include "TuningTable.h"
#include "VoiceState.h"

#include <cstdint>

namespace oca {

// The engine's note numbers sound an octave above the host's keys, and a
// tuning is a table of host keys: engine note n reads key n - KEY_SHIFT.
constexpr int KEY_SHIFT = 12;

// Where a register change starts from: the player (a slur or the release
// fall), or one of the two legs of a wide drop, which goes through the octave
// above the target.
enum class RegStage
{
    player,      // a slur or the release fall; may turn into a wide drop
    dropAbove,   // first leg: to the octave above the target
    dropLand,    // second leg: the octave down onto the target
};

class Engine : private VoiceState
{
public:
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

    // The idle path (Idle.cpp) renders a silent call cheaply and leaves every
    // sample and state as the full loop would. On by default; tests switch it
    // off to compare. idleSamples counts the samples it rendered since init.
    void setIdleFastPath(bool on) { idleOn = on; }
    std::uint64_t idleSamples() const { return idleCount; }

    // ch tells keys apart under MPE; without it every key is on channel 0.
    void noteOn(int n, double v, int ch = 0);   // Notes.cpp
    void noteOff(int n, int ch = 0);            // Notes.cpp
    void control(double v);         // Notes.cpp: cc, the breath controller
    void aftertouch(double v);      // Notes.cpp: at
    void modWheel(double v);        // Notes.cpp: mod
    void expression(double v);      // Notes.cpp: expr
    void bend(double v);            // Notes.cpp: bendV
    void sustain(bool on);          // Notes.cpp: pedal
    void panic();                   // Notes.cpp
    // Copies the table (no allocation); a held note whose key it moves
    // re-pitches at once, as with "Tuning A". init keeps the tuning.
    void setTuning(const TuningTable& t);   // Notes.cpp
    const TuningTable& tuning() const { return tuned; }
    // One MPE member channel's expression (Controllers.cpp); the sounding
    // note follows its own channel's.
    void channelBend(int ch, double v);       // -1..1, at "mpeBend"
    void channelPressure(int ch, double v);   // the breath, through the curve
    void channelTimbre(int ch, double v);     // CC74: the breath noise

    // The whole state, read-only: for the processor's checks and for tests.
    const VoiceState& view() const { return *this; }

    // ---- pure helpers, also used by tests ----

    // The tuning's offset is exactly 0 under equal temperament: the sum is then
    // the equal-tempered pitch itself, bit for bit.
    double noteLf(int n) const
    {
        return std::log2(p.tuneA * std::exp2((n - 69) / 12.0)) + tuned.centsAt(n - KEY_SHIFT, p.tuneA) / 1200;
    }
    // Where note n sounds, as a fractional equal-tempered note number: what
    // the type's range (whole note numbers) is measured against.
    double soundingNoteOf(int n) const { return n + tuned.centsAt(n - KEY_SHIFT, p.tuneA) / 100; }
    // A mapped key whose sound rounds into the type's range.
    bool inRange(int n) const
    {
        // No host key sounds outside these; also keeps n - KEY_SHIFT in int.
        if (n < KEY_SHIFT || n >= KEY_SHIFT + TuningTable::KEYS)
            return false;
        const double s = soundingNoteOf(n);
        return tuned.isMapped(n - KEY_SHIFT) && T.lo - 0.5 <= s && s < T.hi + 0.5;
    }
    // How many equal-tempered semitones note `to` sounds above `from`.
    int soundingStep(int from, int to) const;                  // Register.cpp
    // The mapped note an octave above (dir > 0) or below from n, nearest to a
    // pure octave, or -1 when the tuning has none.
    int octaveFrom(int n, int dir) const;                      // Register.cpp
    static double velBreath(double v) { return 0.26 + 0.58 * std::pow(clamp(v, 0, 1), 0.8); }
    double ctlBreath() const { return p.floor + (1 - p.floor) * shapeBreath(ctl.cc, p.breathCurve); }
    // The breath curve: x^(3^c), rising and smooth; at c = 0 x itself, exactly.
    static double shapeBreath(double x, double c) { return c == 0 ? x : std::pow(x, std::pow(3.0, c)); }
    bool mpeOn() const { return p.mpe >= 0.5; }
    // "noise", scaled under MPE by the sounding channel's timbre (neutral: 1).
    double airAmount() const { return mpeOn() ? p.noise * ctl.chTimbre[ctl.soundCh] / TIMBRE_NEUTRAL : p.noise; }
    // The breath follows the controller rather than the velocity; MPE
    // pressure is the breath from the first note.
    bool controllerMode() const { return p.breathSrc >= 0.5 || mpeOn(); }
    // At the engine's rate. Hides the two-argument oca::coef inside members: write oca::coef there.
    double coef(double tau) const { return oca::coef(tau, sr); }

private:
    friend struct EngineProbe;   // tests drive single steps and set up states through it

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

    // The second generator, for "life" alone: xorshift32 on life.seed.
    double rnd2()
    {
        std::uint32_t x = life.seed;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        life.seed = x;
        return x * (1.0 / 4294967296.0);
    }

    // ---- per process call (Process.cpp) ----
    void blockConstants();       // fills blk from sr, p, T, bendV
    void lifeConstants();        // Life.cpp: fills lifeK from p.life, p.vibWidth, p.onset

    // The sample loop, compiled twice: Shaped with the player options' work,
    // and without it for calls where none of them acts (lifeK.shaped).
    template <bool Shaped> void soundLoop(float* left, float* right, int n);
    void shapedLoop(float* left, float* right, int n);   // soundLoop<true>, flattened

    // ---- "life" and slow onsets (Life.cpp) ----
    void stepLife();             // control rate: NH + 3 rnd2 draws move the wanders
    void easeLife();             // per sample: the breath and vibrato drifts
    void scatterNote();          // one rnd2 draw: the new note's intonation
    double slowOnset(double v) const;   // seconds a tongued note's level takes to rise with "onset" up

    // ---- the silent call (Idle.cpp) ----
    void settle();                        // levels far below a float's reach, easing to 0, set to 0
    bool atRest() const;                  // every sample of this call is an exact zero
    template <bool Shaped> void processIdle(float* left, float* right, int n);

    // ---- per-sample steps, in the order process runs them ----
    void stepBreath();           // Process.cpp: breathS toward breathT or ctlBreath()
    void stepGate();             // Process.cpp: gate, tongue stop countdown (jumpTo, attack), sounding
    void stepTurbulence();       // Process.cpp: one rnd -> smp.w; the air's bands
    // Steps with a Shaped form also do the player options' work; the plain
    // form is what the probes and the loop without them call.
    template <bool Shaped = false>
    void stepVibrato();          // Process.cpp: age, vibEnv, vibPh -> smp.mod
    template <bool Shaped = false>
    double moveVibrato();        // Process.cpp: the vibrato's own state; returns the slow band it used
    template <bool Shaped = false>
    double vibratoMod(double slow) const;   // Process.cpp: smp.mod from the moved state
    void stepExcitation();       // Process.cpp: e, gsS -> smp.ep
    void stepFingers();          // Slurs.cpp: finger steps move lfT
    void stepReleaseFall();      // Register.cpp: rgFall and gate < 0.5 -> an octave down
    void stepWideDrop();         // Register.cpp: a wide drop's hold, then its second leg
    // Exactly one of the next three moves the base pitch: a register change,
    // else a sweep, else the glide.
    void stepRegister();         // Register.cpp: push, crossfade or handover; regFinish at the end
    void stepSweep();            // Slurs.cpp: lf along the finger segments, overC, sweepDip
    void stepGlide();            // Process.cpp: lf toward lfT with kCur
    template <bool Shaped = false>
    void stepPitch();            // Process.cpp: comp, overC decay -> f
    template <bool Shaped = false>
    void stepGains();            // Timbre.cpp: smp.u, smp.noteGain, smp.nz; block update
    double rangePos() const;     // Timbre.cpp: lf's place in the type's range, 0..1 (smp.u)
    bool blockDue();             // Timbre.cpp: counts the sample; true where the control-rate update runs
    void stepAmp();              // Process.cpp: amp from e, smp.holeS, dip, sweepDip; dip decay
    double ampTarget(double e) const;   // Process.cpp: amp's target before holes and dips
    void stepTone();             // Timbre.cpp: phase, smp.s1/c1, jitter, frozen voice -> smp.tone
    double advancePhase();       // Timbre.cpp: the oscillator's phase; returns its angle
    double stepJitter();         // Timbre.cpp: one rnd -> the partials' jitter
    void stepNoise();            // Noise.cpp: source, level, swell, puff, resonances -> smp.sig
    void stepChiff();            // Incidentals.cpp: smp.sig += chiff; puffEnv decay
    void stepClicks();           // Incidentals.cpp: clicks and taps -> smp.cl
    bool incidentalsAtRest() const;   // Incidentals.cpp: stepChiff and stepClicks move nothing and add nothing

    // ---- timbre (Timbre.cpp) ----
    template <bool Shaped = false>
    void updateBlock(double fr, double ex, double u);   // control-rate update of hA and resonator tunings
    void tuneResonators(double fr);                     // updateBlock's resonator tunings
    template <bool Shaped = false>
    void updatePartials(double fr, double ex, double u);// updateBlock's partial levels (hA, rgG)
    void tabAt(double m, double* out) const;            // T.tab at pitch m (MIDI units), first np entries
    double levAt(double l) const;                       // tone gain of T.lev at base pitch l (log2 Hz)

    // ---- controllers (Controllers.cpp) ----
    void followChannel(int ch);         // under MPE, the sounding key's channel

    // ---- player (Notes.cpp, Slurs.cpp, Register.cpp) ----
    void jumpTo(int n);                                 // Notes.cpp
    void attack(double v);                              // Notes.cpp: two rnd draws
    void slurTo(int n, double v);                       // Slurs.cpp
    void sweepSetup(double b, double semis, double v);  // Slurs.cpp: from slurTo
    void fingerSetup(double a, double b, double v);     // Slurs.cpp: from slurTo
    void forgetWideDrop();                              // Register.cpp: a waiting second leg goes
    void regTo(int n, double v, RegStage stage);        // Register.cpp
    void regFinish();                                   // Register.cpp

    // The kinds of register change (Register.cpp). The change's pitches are
    // set before; each kind sets its bends and dips and returns the push and
    // crossfade times in seconds.
    struct Leg
    {
        double push = 0, cross = 0;
    };
    void startWideDrop(int n, int above, double v, double vc);
    double pushUp(double vc);
    double pushDown(double vc);
    Leg octaveUp(double vc);
    Leg octaveDown(double vc, RegStage stage);
    Leg handover();
    Leg leapUp();
    Leg beyondOctaveUp(double vc);
    Leg leapDown(double vc);

    TuningTable tuned;
    bool idleOn = true;
    std::uint64_t idleCount = 0;
};

} // namespace oca
