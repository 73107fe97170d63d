// "life", the player's small unsteadiness: each partial's level, the breath
// and the vibrato's rate and depth wander slowly, and each note lands a little
// off. The wanders are low-passed noise stepped at the control rate and eased
// per sample where a sample reads them; they draw from their own generator,
// and at 0 nothing here runs.
#include "Engine.h"

#include <cmath>

namespace oca {

namespace {

// Factor that gives unit spread to noise of 2·rnd − 1 (variance 1/3) after two
// one-pole stages of coefficient k: their power gain is k⁴(1 + p²)/(1 − p²)³
// with p = 1 − k.
inline double twoPoleScale(double k)
{
    const double p = 1 - k;
    const double q = 1 - p * p;
    const double gain = k * k * k * k * (1 + p * p) / (q * q * q);
    return 1 / std::sqrt(gain / 3);
}

// One-pole coefficient at the control rate for a corner of hz.
inline double blockCoef(double hz, double sr)
{
    return 1 - std::exp(-TWO_PI * hz * BLOCK / sr);
}

} // namespace

// The steps below run only while "life" is up; kept out of line so the loop
// without it is the loop it was.
#if defined(__GNUC__)
#define LIFE_OUT_OF_LINE [[gnu::noinline]]
#else
#define LIFE_OUT_OF_LINE
#endif

void Engine::lifeConstants()
{
    LifeK& k = lifeK;
    k.on = p.life > 0;
    // A ramp under way finishes even if "onset" went to 0 since its note began.
    k.shaped = k.on || p.vibWidth != 1 || p.onset > 0 || timbre.onsetG < 1;
    if (!k.on) {
        // Off, the vibrato keeps only its width; breath and pitch hold still.
        life.swingF = p.vibWidth;
        life.rateF = 1;
        life.brS = 0;
        life.noteC = life.noteT = 0;
        return;
    }
    // Corners well under 3 Hz: the level wanders are heard as a changing
    // colour, the drifts as a player's breath and vibrato going their own way.
    k.kW = blockCoef(1.4, sr);
    k.nW = twoPoleScale(k.kW);
    k.kV = blockCoef(0.3, sr);
    k.nV = twoPoleScale(k.kV);
    k.kS = coef(0.01);
    k.kNote = coef(0.05);
    k.fundDb = 0.9 * p.life;
    k.partDb = 2.3 * p.life;
    k.breath = 0.02 * p.life;
    k.rate = 0.07 * p.life;
    k.depth = 0.3 * p.life;
}

LIFE_OUT_OF_LINE void Engine::stepLife()
{
    const LifeK& k = lifeK;
    // Draws in this order: one per partial, then breath, rate and depth.
    for (int i = 0; i < NH; ++i) {
        life.lvA[i] += ((2 * rnd2() - 1) - life.lvA[i]) * k.kW;
        life.lvB[i] += (life.lvA[i] - life.lvB[i]) * k.kW;
    }
    life.brA += ((2 * rnd2() - 1) - life.brA) * k.kV;
    life.brB += (life.brA - life.brB) * k.kV;
    life.rateA += ((2 * rnd2() - 1) - life.rateA) * k.kV;
    life.rateB += (life.rateA - life.rateB) * k.kV;
    life.depthA += ((2 * rnd2() - 1) - life.depthA) * k.kV;
    life.depthB += (life.depthA - life.depthB) * k.kV;

    // The breath wavers on long notes only: it grows in after half a second.
    const double held = clamp((vibrato.age / sr - 0.5) / 1.5, 0, 1);
    life.brT = k.breath * k.nV * held * life.brB;
    life.rateT = k.rate * k.nV * life.rateB;
    life.depthT = k.depth * k.nV * life.depthB;
}

LIFE_OUT_OF_LINE void Engine::easeLife()
{
    const LifeK& k = lifeK;
    life.brS += (life.brT - life.brS) * k.kS;
    life.rateS += (life.rateT - life.rateS) * k.kS;
    life.depthS += (life.depthT - life.depthS) * k.kS;
    life.swingF = p.vibWidth * (1 + life.depthS);
    life.rateF = 1 + life.rateS;
    life.noteC += (life.noteT - life.noteC) * k.kNote;
}

void Engine::scatterNote()
{
    if (p.life > 0)
        life.noteT = p.life * 6 * (2 * rnd2() - 1);
}

double Engine::slowOnset(double v) const
{
    // Low notes take longest to speak; a hard blow speaks sooner. The level
    // ramps up over this time; its 10-90 % rise is about four fifths of it.
    const double u = clamp((soundingNoteOf(pitch.note) - T.lo) / static_cast<double>(T.hi - T.lo), 0, 1);
    const double t = 0.14 * (1 - u) + 0.05 * u;
    return p.onset * t * clamp(1.6 - 1.2 * v, 0.3, 1.6);
}

} // namespace oca
