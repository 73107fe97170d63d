// Short sounds around the notes: the chiff of a tongued attack (part of the
// breath noise), tongue clicks and finger taps (smp.cl, mixed through incG).
// An envelope at or below 1e-4 is idle: its filters are not run and keep
// their state until the next trigger.
#include "Engine.h"

namespace oca {

namespace {

constexpr double IDLE = 0.0001;

} // namespace

void Engine::stepChiff()
{
    if (chiffEnv > IDLE) {
        const double x = chiffLP.lp(smp.w);
        // Needs breath behind it: full strength from e = 0.5, silent at e = 0,
        // though the envelope decays all the same.
        const double b = 2 * e < 1 ? 2 * e : 1.0;
        smp.sig += chiffT.bp(x) * T.chB * chiffEnv * chR * b;
        chiffEnv *= blk.dChiff;
        chR += (1 - chR) * blk.kChR;
    }
    puffEnv *= blk.dPuff;
    // Below this 1 + 2.5·puffEnv is exactly 1; stopping here keeps the
    // multiply from sinking into denormals between slurs.
    if (puffEnv < 1e-20)
        puffEnv = 0;
}

void Engine::stepClicks()
{
    double cl = 0;
    // Band-passed noise shaped after the filter.
    if (clickEnv > IDLE) {
        cl += clickF.bp(smp.w) * 0.05 * clickEnv;
        clickEnv *= blk.dClick;
    }
    // Enveloped noise into the narrow body resonance, which rings on.
    if (clackEnv > IDLE) {
        cl += clackF.bp(smp.w * clackEnv) * 0.25;
        clackEnv *= blk.dClack;
    }
    smp.cl = cl;
}

} // namespace oca
