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
    if (inc.chiffEnv > IDLE) {
        const double x = inc.chiffLP.lp(smp.w);
        // Needs breath behind it: full strength from e = 0.5, silent at e = 0,
        // though the envelope decays all the same.
        const double b = 2 * breath.e < 1 ? 2 * breath.e : 1.0;
        smp.sig += inc.chiffT.bp(x) * T.chB * inc.chiffEnv * inc.chR * b;
        inc.chiffEnv *= blk.dChiff;
        inc.chR += (1 - inc.chR) * blk.kChR;
    }
    inc.puffEnv *= blk.dPuff;
    // Below this 1 + 2.5·puffEnv is exactly 1; stopping here keeps the
    // multiply from sinking into denormals between slurs.
    if (inc.puffEnv < 1e-20)
        inc.puffEnv = 0;
}

bool Engine::incidentalsAtRest() const
{
    return !(inc.chiffEnv > IDLE) && inc.puffEnv == 0 && !(inc.clickEnv > IDLE) && !(inc.clackEnv > IDLE);
}

void Engine::stepClicks()
{
    double cl = 0;
    // Band-passed noise shaped after the filter.
    if (inc.clickEnv > IDLE) {
        cl += inc.clickF.bp(smp.w) * 0.05 * inc.clickEnv;
        inc.clickEnv *= blk.dClick;
    }
    // Enveloped noise into the narrow body resonance, which rings on.
    if (inc.clackEnv > IDLE) {
        cl += inc.clackF.bp(smp.w * inc.clackEnv) * 0.25;
        inc.clackEnv *= blk.dClack;
    }
    smp.cl = cl;
}

} // namespace oca
