// Test access to the engine's private steps and to its state for setting up a
// case by hand (edit), and a small rig that starts a note as a tongued attack
// leaves it, so the sound path can be tested apart from the note logic.
// Reading needs none of this: Engine::view() is public.
//
// EngineProbe is the one friend the engine grants; define it only here and
// include this header wherever a test needs it, so every test file sees the
// same definition.
#pragma once

#include "Engine.h"
#include "Tables.h"

#include <memory>
#include <vector>

namespace oca {

struct EngineProbe
{
    static VoiceState& state(Engine& g) { return g; }
    static double rnd(Engine& g) { return g.rnd(); }
    static TuningTable& tuning(Engine& g) { return g.tuned; }
    static void blockConstants(Engine& g) { g.blockConstants(); }
    static void stepBreath(Engine& g) { g.stepBreath(); }
    static void stepGate(Engine& g) { g.stepGate(); }
    static void stepTurbulence(Engine& g) { g.stepTurbulence(); }
    static void stepVibrato(Engine& g) { g.stepVibrato(); }
    static void stepExcitation(Engine& g) { g.stepExcitation(); }
    static void stepFingers(Engine& g) { g.stepFingers(); }
    static void stepReleaseFall(Engine& g) { g.stepReleaseFall(); }
    static void stepWideDrop(Engine& g) { g.stepWideDrop(); }
    static void stepRegister(Engine& g) { g.stepRegister(); }
    static void stepSweep(Engine& g) { g.stepSweep(); }
    static void stepGlide(Engine& g) { g.stepGlide(); }
    static void stepPitch(Engine& g) { g.stepPitch(); }
    static void stepGains(Engine& g) { g.stepGains(); }
    static void stepAmp(Engine& g) { g.stepAmp(); }
    static void stepTone(Engine& g) { g.stepTone(); }
    static void stepNoise(Engine& g) { g.stepNoise(); }
    static void stepChiff(Engine& g) { g.stepChiff(); }
    static void stepClicks(Engine& g) { g.stepClicks(); }
    static void updateBlock(Engine& g, double f, double e, double u) { g.updateBlock(f, e, u); }
    static void tabAt(const Engine& g, double m, double* out) { g.tabAt(m, out); }
    static double levAt(const Engine& g, double l) { return g.levAt(l); }
    static void jumpTo(Engine& g, int n) { g.jumpTo(n); }
    static void attack(Engine& g, double v) { g.attack(v); }
    static void slurTo(Engine& g, int n, double v) { g.slurTo(n, v); }
    static void regTo(Engine& g, int n, double v, RegStage stage) { g.regTo(n, v, stage); }
    static void regFinish(Engine& g) { g.regFinish(); }
};

// The state of g, writable: for tests that set a case up field by field.
inline VoiceState& edit(Engine& g)
{
    return EngineProbe::state(g);
}

} // namespace oca

namespace voicerig {

using oca::Engine;

// One engine on the heap (it is large), with the extras that colour a
// measurement switched off: breath noise, chiff, clicks and vibrato.
struct Voice
{
    std::unique_ptr<Engine> g = std::make_unique<Engine>();

    explicit Voice(int type = 0, double sr = 48000, bool quiet = true)
    {
        g->init(sr, 512);
        g->setParam("type", type);
        if (quiet) {
            g->setParam("noise", 0);
            g->setParam("chiff", 0);
            g->setParam("inc", 0);
            g->setParam("vib", 0);
            g->setParam("autoVib", 0);
        }
    }

    Engine& operator*() { return *g; }
    Engine* operator->() { return g.get(); }

    // A full-strength tongued attack on note n with the breath already at
    // `breath` (velocity mode) and no grow-in of the upper partials.
    void blow(int n, double breath)
    {
        Engine& e = *g;
        oca::EngineProbe::jumpTo(e, n);
        edit(e).breath.breathT = edit(e).breath.breathS = breath;
        oca::EngineProbe::attack(e, 1.0);
        edit(e).timbre.growA = 0;
    }

    // Renders n samples in calls of `chunk` samples.
    std::vector<float> render(int n, int chunk = 256)
    {
        std::vector<float> out(static_cast<std::size_t>(n));
        for (int i = 0; i < n; i += chunk) {
            const int len = n - i < chunk ? n - i : chunk;
            g->process(out.data() + i, nullptr, len);
        }
        return out;
    }

    double sr() const { return g->view().sr; }
    int samples(double seconds) const { return static_cast<int>(seconds * g->view().sr + 0.5); }
};

} // namespace voicerig
