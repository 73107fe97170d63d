// The instrument's air: the noise source, its level and swell, and the
// resonances it rings through. Produces smp.sig for the output mix.
#include "Engine.h"

#include <cmath>

namespace oca {

void Engine::stepNoise()
{
    const double ex = e;

    // ---- source ----
    double g;
    if (T.smooth) {
        // A duct's jet: dense turbulence, lightly pulsed by the oscillation.
        g = (2 * rnd() - 1) * (1 + T.smoothMod * smp.s1);
    } else {
        // A vessel's scrape: sparse grains whose density follows the breath and
        // stutters with the middle turbulence. Scaling by 1/sqrt(prob) keeps the
        // power even while the density moves.
        double prob = (350 + 2400 * ex) * std::exp(1.4 * tMid * blk.nMid) / sr;
        if (prob > 1)
            prob = 1;
        double grain = 0;
        if (rnd() < prob)
            grain = (2 * rnd() - 1) / std::sqrt(prob);
        g = (0.8 * grain + 0.2 * smp.w) * (1 + 0.75 * smp.s1);
    }
    gLp += (g - gLp) * blk.kG;
    g = gLp;

    // ---- level ----
    const double air = p.noise * T.noise * smp.nz;
    double ne = (ex > 0 ? std::pow(ex, 1.3) : 0.0) * air * (1 + 1.5 * smp.holeS + 2.5 * puffEnv);
    if (T.airAtk > 0) {
        // Two cascaded stages swell the air in over about airAtk (10 to 90 %)
        // and let it go quickly.
        neA += (ne - neA) * (ne > neA ? blk.kAirA : blk.kAirR);
        neB += (neA - neB) * (neA > neB ? blk.kAirA : blk.kAirR);
        ne = neB;
        // The tongue's puff bypasses the swell: the air is let out at once.
        if (tgEnv > 0.0001) {
            ne += std::sqrt(ex) * air * T.tgK * tgEnv * tgR;
            tgEnv *= blk.dTg;
            tgR += (1 - tgR) * blk.kTg;
        }
    }

    // ---- shaping ----
    double sig;
    if (T.jet) {
        const double gj = jetC.lp(jetB.hp(jetA.bp(g)));
        sig = gj * T.jetG;
        double c = 1;
        // A resonator at or above the guard is not run at all: its state waits.
        for (int k = 0; k < NC; ++k) {
            if ((k + 1) * f < blk.ny)
                sig += comb[k].bp(gj) * T.combG * c;
            c *= T.combA;
        }
        sig *= ne;
    } else if (T.comb) {
        sig = 0;
        double c = 1;
        for (int k = 0; k < NC; ++k) {
            if ((k + 1) * f < blk.ny)
                sig += comb[k].bp(g) * c;
            c *= T.combA;
        }
        sig *= T.combG * ne;
    } else {
        // Helmholtz resonance of the note and a weak one an octave up.
        sig = res.bp(g) * 1.3 * ne + res2.bp(g) * 0.025 * ne;
    }
    if (T.bowl)
        sig += (bowl[0].bp(g) * 0.12 + bowl[1].bp(g) * 0.07 + bowl[2].bp(g) * 0.04) * BW * ne;
    if (!T.jet) {
        const double h = T.hissNz ? smp.nz : 1.0;
        sig += hissF.bp(g) * 0.003 * p.noise * T.hiss * ex * ex * (1 + puffEnv) * h;
    }
    smp.sig = sig;
}

} // namespace oca
