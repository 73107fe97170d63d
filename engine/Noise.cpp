// The instrument's air: the noise source, its level and swell, and the
// resonances it rings through. Produces smp.sig for the output mix.
#include "Engine.h"

#include <cmath>

namespace oca {

void Engine::stepNoise()
{
    const double ex = breath.e;

    // ---- source ----
    double g;
    if (T.smooth) {
        // A duct's jet: dense turbulence, lightly pulsed by the oscillation.
        g = (2 * rnd() - 1) * (1 + T.smoothMod * smp.s1);
    } else {
        // A vessel's scrape: sparse grains whose density follows the breath and
        // stutters with the middle turbulence. Scaling by 1/sqrt(prob) keeps the
        // power even while the density moves.
        double prob = (350 + 2400 * ex) * std::exp(1.4 * air.tMid * blk.nMid) / sr;
        if (prob > 1)
            prob = 1;
        double grain = 0;
        if (rnd() < prob)
            grain = (2 * rnd() - 1) / std::sqrt(prob);
        g = (0.8 * grain + 0.2 * smp.w) * (1 + 0.75 * smp.s1);
    }
    air.gLp += (g - air.gLp) * blk.kG;
    g = air.gLp;

    // ---- level ----
    const double airLevel = airAmount() * T.noise * smp.nz;
    double ne = (ex > 0 ? std::pow(ex, 1.3) : 0.0) * airLevel * (1 + 1.5 * smp.holeS + 2.5 * inc.puffEnv);
    if (T.airAtk > 0) {
        // Two cascaded stages swell the air in over about airAtk (10 to 90 %)
        // and let it go quickly.
        noise.neA += (ne - noise.neA) * (ne > noise.neA ? blk.kAirA : blk.kAirR);
        noise.neB += (noise.neA - noise.neB) * (noise.neA > noise.neB ? blk.kAirA : blk.kAirR);
        ne = noise.neB;
        // The tongue's puff bypasses the swell: the air is let out at once.
        if (noise.tgEnv > 0.0001) {
            ne += std::sqrt(ex) * airLevel * T.tgK * noise.tgEnv * noise.tgR;
            noise.tgEnv *= blk.dTg;
            noise.tgR += (1 - noise.tgR) * blk.kTg;
        }
    }

    // ---- shaping ----
    double sig;
    if (T.jet) {
        const double gj = noise.jetC.lp(noise.jetB.hp(noise.jetA.bp(g)));
        sig = gj * T.jetG;
        double c = 1;
        // A resonator at or above the guard is not run at all: its state waits.
        for (int k = 0; k < NC; ++k) {
            if ((k + 1) * pitch.f < blk.ny)
                sig += noise.comb[k].bp(gj) * T.combG * c;
            c *= T.combA;
        }
        sig *= ne;
    } else if (T.comb) {
        sig = 0;
        double c = 1;
        for (int k = 0; k < NC; ++k) {
            if ((k + 1) * pitch.f < blk.ny)
                sig += noise.comb[k].bp(g) * c;
            c *= T.combA;
        }
        sig *= T.combG * ne;
    } else {
        // Helmholtz resonance of the note and a weak one an octave up.
        sig = noise.res.bp(g) * 1.3 * ne + noise.res2.bp(g) * 0.025 * ne;
    }
    if (T.bowl)
        sig += (noise.bowl[0].bp(g) * 0.12 + noise.bowl[1].bp(g) * 0.07 + noise.bowl[2].bp(g) * 0.04) * BW * ne;
    if (!T.jet) {
        const double h = T.hissNz ? smp.nz : 1.0;
        sig += noise.hissF.bp(g) * 0.003 * airAmount() * T.hiss * ex * ex * (1 + inc.puffEnv) * h;
    }
    smp.sig = sig;
}

} // namespace oca
