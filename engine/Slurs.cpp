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
    const double a = lfT;
    const double b = noteLf(n);
    const double semis = std::abs(b - lf) * 12;
    const int iv = std::abs(n - note);

    if (rgNext != 0) {
        rgNext = 0;
        sweepDip = 0;
    }

    if (T.oct && (iv >= 12 || (iv >= 3 && v >= T.slideV))) {
        regTo(n, v, 0);
        return;
    }
    if (v < T.slideV || semis > 1.5)
        sweepSetup(b, semis, v);
    else
        fingerSetup(a, b, v);
    note = n;
}

void Engine::sweepSetup(double b, double semis, double v)
{
    const double sv = T.slideV, sw = T.slideW;
    const double tq = (0.022 + 0.018 * clamp((semis - 6) / 6, 0, 1))
                      * (1 - 0.4 * clamp((v - sv) / sw, 0, 1)) * T.slurK;
    const double ts = 0.9 * std::pow(std::max(semis, 1.0) / 12, 0.7);
    const double len = v >= sv ? tq : tq * std::pow(ts / tq, (sv - v) / sv);

    const int nseg = 2 + static_cast<int>(std::floor(3 * rnd()));

    tn = 0;
    lfT = b;
    gA = lf;
    gB = b;
    gT = std::max(1, static_cast<int>(std::floor(sr * len)));
    gN = 0;
    gK = coef(clamp(0.12 * len, 0.003, 0.03));
    kCur = gK;

    double sum = 0;
    for (int j = 0; j < nseg; ++j) {
        gW[j] = 0.35 + 1.3 * rnd();
        sum += gW[j];
    }
    for (int j = 0; j < nseg; ++j)
        gW[j] /= sum;
    gSeg = nseg;

    gGam = 0.6 + 0.7 * rnd();

    if (semis > 3) {
        gJq = (0.8 + 1.2 * rnd()) / semis;
        gJt = std::min(0.35, (0.012 + 0.012 * rnd()) / len);
    } else {
        gJq = gJt = 0;
    }

    gHole = 0.6 * clamp((sv - v) / 0.4, 0, 1);

    const double port = clamp((sv - v) / sv, 0, 1);
    const bool up = b > gA;
    const double pd = T.slurDip * (1 - port) * clamp((semis - 1.5) / 2, 0, 1);

    gOver = (up ? 1 : -1) * (8 + 17 * rnd());

    const double dipDb = up ? 0.5 + 4 * port + 2 * clamp((semis - 9) / 3, 0, 1) + pd
                            : 6 + 3 * port + 0.5 * pd;
    gDip = 1 - std::pow(10.0, -dipDb / 20);

    puffEnv = std::max(puffEnv, 0.3);

    if (b < gA) {
        clackEnv = p.inc * (0.4 + 0.4 * rnd());
        clackF.reset();
    }
}

void Engine::fingerSetup(double a, double b, double /*v*/)
{
    const double s = p.slop;

    gT = 0;
    sweepDip = 0;
    kCur = kF0;

    int k = 0;
    if (rnd() < 0.25 + 0.6 * s)
        k = rnd() < 0.55 * s ? 2 : 1;

    for (int i = 0; i < k; ++i) {
        const double u = -0.3 + 1.6 * rnd();
        tq[i] = a + u * (b - a);
        td[i] = static_cast<int>(std::floor(sr * (0.002 + 0.016 * s * rnd())));
    }
    tq[k] = b;
    td[k] = 0;
    tn = k + 1;
    ti = 0;
    tTimer = 0;

    // Capped at a full dip: a slur that starts while the target is still far
    // from the sounding pitch would otherwise ask for more than silence and
    // turn the tone upside down.
    dip = std::max(dip, std::min(1.0, 0.08 + 0.22 * s * std::abs(b - a) * 3));
    puffEnv = std::max(puffEnv, 0.4 + 0.6 * s);

    if (b < a) {
        clackEnv = p.inc * (0.5 + 0.5 * rnd());
        clackF.reset();
    }
}

void Engine::stepFingers()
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

void Engine::stepSweep()
{
    ++gN;
    const double x = static_cast<double>(gN) / gT;
    double q;
    if (x < gJt) {
        const double u = x / gJt;
        q = gJq * u * u * (3 - 2 * u);
    } else {
        const double u = std::pow((x - gJt) / (1 - gJt), gGam);
        double acc = 0;
        q = 1;
        for (int g = 0; g < gSeg; ++g) {
            if (u <= acc + gW[g] || g == gSeg - 1) {
                q = (g + std::min(1.0, (u - acc) / gW[g])) / gSeg;
                break;
            }
            acc += gW[g];
        }
        q = gJq + (1 - gJq) * q;
    }
    lf += (gA + (gB - gA) * q - lf) * gK;

    const double bow = std::sin(PI * x);
    smp.holeS = blk.hole + gHole * bow;
    sweepDip = gDip * bow;
    overC = gOver * x * x * x * x;

    if (gN >= gT) {
        gT = 0;
        sweepDip = 0;
    }
}

} // namespace oca
