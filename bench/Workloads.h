// What the engine benchmarks play, shared by the timed runs and the instruction
// counter so that both measure the same thing: the engine on a sustained note,
// on a slurred run with register changes and in silence, and the peer models on
// a sustained note of the same pitch.
#pragma once

#include "Common.h"
#include "Engine.h"
#include "Params.h"

#include <Flute.h>
#include <Recorder.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace bench {

// alive: the sustained note with "life" at 1, to weigh what it costs.
enum class Scenario { sustained, legato, silence, alive };

inline const char* scenarioId(Scenario s)
{
    switch (s) {
    case Scenario::sustained: return "sustained";
    case Scenario::legato: return "legato";
    case Scenario::silence: return "silence";
    case Scenario::alive: return "alive";
    }
    return "";
}

// One engine playing one scenario; render(n) is one process call as the
// processor makes it (the run's notes land inside a call, which is then split
// at the note exactly as the processor splits a block at a MIDI event).
class EngineLoad
{
public:
    EngineLoad(int type, Scenario s) : scenario(s), engine(std::make_unique<oca::Engine>())
    {
        oca::Engine& e = *engine;
        e.init(RATE, 256);
        // As the processor's first block pushes them: float plain values.
        for (int i = 0; i < oca::NUM_PARAMS; ++i)
            e.setParam(i, static_cast<double>(static_cast<float>(oca::PARAMS[i].def)));
        e.setParam(oca::P_TYPE, type);

        switch (s) {
        case Scenario::sustained:
            e.noteOn(NOTE, VELOCITY);
            warm(0.6);   // past the attack and into the long-note vibrato
            break;
        case Scenario::alive:
            e.setParam(oca::P_LIFE, 1);
            e.noteOn(NOTE, VELOCITY);
            warm(0.6);
            break;
        case Scenario::legato:
            current = e.view().T.lo + RUN[0];
            e.noteOn(current, VELOCITY);
            untilNext = STEP;
            warm(0.6);
            break;
        case Scenario::silence:
            e.noteOn(NOTE, VELOCITY);
            warm(0.3);
            e.noteOff(NOTE);
            warm(3.0);   // release, chiff, clicks and filters all died away
            break;
        }
    }

    // Whether the scenario is what it claims: a note sounding, or a closed gate.
    bool valid() const
    {
        const oca::VoiceState& v = engine->view();
        switch (scenario) {
        case Scenario::sustained:
        case Scenario::alive: return v.breath.sounding && v.timbre.amp > 0.01 && v.ctl.nHeld == 1;
        case Scenario::legato: return v.breath.sounding && v.ctl.nHeld == 1;
        case Scenario::silence:
            return !v.breath.sounding && v.breath.gate == 0 && v.breath.gateT == 0 && v.ctl.nHeld == 0;
        }
        return false;
    }

    void render(int n)
    {
        oca::Engine& e = *engine;
        if (scenario != Scenario::legato) {
            e.process(left.data(), right.data(), n);
            return;
        }
        int done = 0;
        while (done < n) {
            const int len = std::min(n - done, untilNext);
            if (len > 0) {
                e.process(left.data() + done, right.data() + done, len);
                done += len;
                untilNext -= len;
            }
            if (untilNext == 0) {
                nextNote();
                untilNext = STEP;
            }
        }
    }

    oca::Engine& voice() { return *engine; }
    float lastSample() const { return left[0]; }
    const float* leftOut() const { return left.data(); }
    const float* rightOut() const { return right.data(); }

private:
    // Offsets from the instrument's lowest note (every range spans at least 19
    // semitones): steps, thirds, fifths and octave leaps up and down, so the run
    // has finger transitions, sweeps and, on the duct flutes, register changes.
    static constexpr int RUN[] = { 0, 2, 4, 5, 7, 9, 12, 14, 16, 12, 7, 19, 7, 17, 14, 12, 5 };
    static constexpr int RUN_LEN = sizeof(RUN) / sizeof(RUN[0]);
    // Fast and slow slurs: above and below every instrument's slide threshold.
    static constexpr double RUN_VEL[] = { 0.9, 0.6, 0.2, 0.75 };
    static constexpr int STEP = static_cast<int>(0.15 * RATE);

    void nextNote()
    {
        oca::Engine& e = *engine;
        step = (step + 1) % RUN_LEN;
        const int next = e.view().T.lo + RUN[step];
        // The new key goes down before the old one comes up: a slur.
        e.noteOn(next, RUN_VEL[step % 4]);
        e.noteOff(current);
        current = next;
    }

    void warm(double seconds)
    {
        for (int left = static_cast<int>(seconds * RATE); left > 0; left -= 256)
            render(std::min(left, 256));
    }

    Scenario scenario;
    std::unique_ptr<oca::Engine> engine;
    std::vector<float> left = std::vector<float>(MAX_CALL);
    std::vector<float> right = std::vector<float>(MAX_CALL);
    int step = 0;
    int current = 0;
    int untilNext = 0;
};

enum class Peer { recorder, flute };

inline const char* peerId(Peer p)
{
    return p == Peer::recorder ? "stk-recorder" : "stk-flute";
}

// A physical model of the same family from the Synthesis ToolKit, blowing a
// sustained note of the same pitch; render(n) is one block tick of n frames.
class PeerLoad
{
public:
    PeerLoad(Peer p, int n) : frames(static_cast<unsigned int>(n), 1)
    {
        stk::Stk::setSampleRate(RATE);
        stk::Stk::showWarnings(false);
        if (p == Peer::recorder)
            inst = std::make_unique<stk::Recorder>();
        else
            inst = std::make_unique<stk::Flute>(100.0);
        inst->noteOn(noteHz(NOTE), VELOCITY);
        stk::StkFrames warmUp(256, 1);
        for (int i = 0; i < static_cast<int>(0.6 * RATE / 256); ++i)
            inst->tick(warmUp);
        double sum = 0;
        for (unsigned int i = 0; i < warmUp.frames(); ++i)
            sum += warmUp[i] * warmUp[i];
        rms = std::sqrt(sum / warmUp.frames());
    }

    // The peer is blowing: a finite, audible output after its attack.
    bool valid() const { return std::isfinite(rms) && rms > 1e-4; }

    void render() { inst->tick(frames); }
    double lastSample() const { return frames[0]; }
    const stk::StkFrames& out() const { return frames; }

private:
    std::unique_ptr<stk::Instrmnt> inst;
    stk::StkFrames frames;
    double rms = 0;
};

} // namespace bench
