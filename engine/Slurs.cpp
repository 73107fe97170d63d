// Slurs: how a player gets from one note to the next without the tongue.
// Small quick intervals are fingered through in-between fingerings, wide or
// soft ones glide finger by finger, and on the duct flutes wide ones change
// register (Register.cpp).
#include "Engine.h"

#include <algorithm>
#include <cmath>

namespace oca {

void Engine::slurTo(int n, double v)
{
    // Velocities only ever arrive as 0..1 from the processor; outside that the
    // soft-slur time would grow without bound (minutes for a negative value).
    v = clamp(v, 0, 1);
    const double a = pitch.lfT;
    const double b = noteLf(n);
    const double semis = std::abs(b - pitch.lf) * 12;
    const int iv = std::abs(soundingStep(pitch.note, n));

    forgetWideDrop();
    scatterNote();

    if (T.oct && (iv >= 12 || (iv >= 3 && v >= T.slideV))) {
        regTo(n, v, RegStage::player);
        return;
    }
    if (v < T.slideV || semis > 1.5)
        sweepSetup(b, semis, v);
    else
        fingerSetup(a, b, v);
    pitch.note = n;
}

void Engine::sweepSetup(double b, double semis, double v)
{
    const double sv = T.slideV, sw = T.slideW;
    const double tQuick = (0.022 + 0.018 * clamp((semis - 6) / 6, 0, 1))
                      * (1 - 0.4 * clamp((v - sv) / sw, 0, 1)) * T.slurK;
    const double ts = 0.9 * std::pow(std::max(semis, 1.0) / 12, 0.7);
    const double len = v >= sv ? tQuick : tQuick * std::pow(ts / tQuick, (sv - v) / sv);

    const int nseg = 2 + static_cast<int>(std::floor(3 * rnd()));

    fingers.tn = 0;
    pitch.lfT = b;
    sweep.gA = pitch.lf;
    sweep.gB = b;
    sweep.gT = std::max(1, static_cast<int>(std::floor(sr * len)));
    sweep.gN = 0;
    sweep.gK = coef(clamp(0.12 * len, 0.003, 0.03));
    pitch.kCur = sweep.gK;

    double sum = 0;
    for (int j = 0; j < nseg; ++j) {
        sweep.gW[j] = 0.35 + 1.3 * rnd();
        sum += sweep.gW[j];
    }
    for (int j = 0; j < nseg; ++j)
        sweep.gW[j] /= sum;
    sweep.gSeg = nseg;

    sweep.gGam = 0.6 + 0.7 * rnd();

    if (semis > 3) {
        sweep.gJq = (0.8 + 1.2 * rnd()) / semis;
        sweep.gJt = std::min(0.35, (0.012 + 0.012 * rnd()) / len);
    } else {
        sweep.gJq = sweep.gJt = 0;
    }

    sweep.gHole = 0.6 * clamp((sv - v) / 0.4, 0, 1);

    const double port = clamp((sv - v) / sv, 0, 1);
    const bool up = b > sweep.gA;
    const double pd = T.slurDip * (1 - port) * clamp((semis - 1.5) / 2, 0, 1);

    sweep.gOver = (up ? 1 : -1) * (8 + 17 * rnd());

    const double dipDb = up ? 0.5 + 4 * port + 2 * clamp((semis - 9) / 3, 0, 1) + pd
                            : 6 + 3 * port + 0.5 * pd;
    sweep.gDip = 1 - std::pow(10.0, -dipDb / 20);

    inc.puffEnv = std::max(inc.puffEnv, 0.3);

    if (b < sweep.gA) {
        inc.clackEnv = p.inc * (0.4 + 0.4 * rnd());
        inc.clackF.reset();
    }
}

void Engine::fingerSetup(double a, double b, double /*v*/)
{
    const double s = p.slop;

    sweep.stop();
    pitch.kCur = pitch.kF0;

    int k = 0;
    if (rnd() < 0.25 + 0.6 * s)
        k = rnd() < 0.55 * s ? 2 : 1;

    for (int i = 0; i < k; ++i) {
        const double u = -0.3 + 1.6 * rnd();
        fingers.tq[i] = a + u * (b - a);
        fingers.td[i] = static_cast<int>(std::floor(sr * (0.002 + 0.016 * s * rnd())));
    }
    fingers.tq[k] = b;
    fingers.td[k] = 0;
    fingers.tn = k + 1;
    fingers.ti = 0;
    fingers.tTimer = 0;

    // Capped at a full dip: a slur that starts while the target is still far
    // from the sounding pitch would otherwise ask for more than silence and
    // turn the tone upside down.
    fingers.dip = std::max(fingers.dip, std::min(1.0, 0.08 + 0.22 * s * std::abs(b - a) * 3));
    inc.puffEnv = std::max(inc.puffEnv, 0.4 + 0.6 * s);

    if (b < a) {
        inc.clackEnv = p.inc * (0.5 + 0.5 * rnd());
        inc.clackF.reset();
    }
}

void Engine::stepFingers()
{
    fingers.step(pitch.lfT);
}

void Engine::stepSweep()
{
    ++sweep.gN;
    const double x = static_cast<double>(sweep.gN) / sweep.gT;
    double q;
    if (x < sweep.gJt) {
        const double u = x / sweep.gJt;
        q = sweep.gJq * u * u * (3 - 2 * u);
    } else {
        const double u = std::pow((x - sweep.gJt) / (1 - sweep.gJt), sweep.gGam);
        double acc = 0;
        q = 1;
        for (int g = 0; g < sweep.gSeg; ++g) {
            if (u <= acc + sweep.gW[g] || g == sweep.gSeg - 1) {
                q = (g + std::min(1.0, (u - acc) / sweep.gW[g])) / sweep.gSeg;
                break;
            }
            acc += sweep.gW[g];
        }
        q = sweep.gJq + (1 - sweep.gJq) * q;
    }
    pitch.lf += (sweep.gA + (sweep.gB - sweep.gA) * q - pitch.lf) * sweep.gK;

    const double bow = std::sin(PI * x);
    smp.holeS = blk.hole + sweep.gHole * bow;
    sweep.sweepDip = sweep.gDip * bow;
    pitch.overC = sweep.gOver * x * x * x * x;

    if (sweep.gN >= sweep.gT)
        sweep.stop();
}

} // namespace oca
