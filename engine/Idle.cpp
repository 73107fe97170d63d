// The silent call. With the gate shut and the voice at rest, every sample the
// full loop writes is an exact +0, but the voice does not stand still, and the
// next note hears what it did in the meantime:
//
//   - the generator: one draw a sample for the air, one more for a duct's jet
//     noise or one or two for a vessel's grains (and one for jitter);
//   - the air's bands, and the vibrato phase they wobble;
//   - breathS, gsS, vibEnv, the glide, the pitch correction and the overshoot,
//     which ease toward their targets for seconds (vibEnv for many);
//   - the sounding frequency, which the air moves every sample, so the
//     oscillator phase (never reset by an attack) and, through the phase's
//     sine, the noise source;
//   - the noise resonators, driven by that source with nothing to scale them,
//     and retuned to the frequency every BLOCK samples; an attack starts with
//     whatever they hold, so they are run sample for sample;
//   - the block counter; the finger dip; the tongue's puff;
//   - with "life" up, its wanders (stepped with each block, as in the loop)
//     and the drifts and intonation eased from them; a slow onset's ramp cut
//     short by a release, stepped with each block.
//
// None of these settles to something that can be skipped, so they are all
// stepped here by the loop's own steps, in the loop's order. What the idle
// path leaves out only makes sound, and at rest makes nothing and moves
// nothing:
//
//   - the tone (its cosine and partials) and its level: amp is exactly 0 and
//     its target too, so the tone is a zero; the partial levels every BLOCK
//     samples are computed once at the end of the call from the last block's
//     frequency, as nothing else they read moves while the gate is shut;
//   - the per-note gains: they scale only levels that are zero here;
//   - the gate, shut with its target at 0;
//   - the chiff, the slur's puff and the clicks, at rest below their
//     thresholds (their filters wait; rest comes a second after the release,
//     long after these have died);
//   - the mix: zeros of either sign, plus the clicks' +0 (incG is not
//     negative), make +0.
//
// A step with two callers is one the link-time inliner keeps out of line in
// the loop too (it no longer counts as called once), costing the sounding note
// a call per step. So the idle path is flattened: it gets its own inlined
// copies, each step keeps the loop as its only caller, and the idle path stays
// out of line so the loop's code is as without it. Same arithmetic in both
// (no contraction into fused multiply-adds in these builds), so the samples
// are too.
//
// Rest is exact, so the check does not depend on the floating-point mode:
// settle sets amp and the noise swell to exactly 0 once they are far below
// any float sample, with or without denormals flushed. Finger steps, sweeps,
// register changes, a pending release fall or second leg of a wide drop, and
// a tongue stop keep the full loop, as do keys that open the gate: events
// arrive between calls, so rest is checked once a call, with this call's
// constants.
#include "Engine.h"

#include <algorithm>
#include <cmath>

namespace oca {

#if defined(__GNUC__)
#define IDLE_FLATTEN [[gnu::flatten, gnu::noinline]]
#else
#define IDLE_FLATTEN
#endif

// The tone's level and the air's swell, easing toward a target of zero, are
// set to exactly 0 once far below any float sample, so rest can be reached.
// Once a call, ahead of the rest check and whichever path then runs, so the
// idle path on and off leave the same states; per sample the test would cost
// the sounding loop about a dozen instructions.
void Engine::settle()
{
    // A shut gate makes e exactly 0, and with it both targets.
    if (breath.e == 0) {
        noise.neA = restAtZero(noise.neA, 0);
        noise.neB = restAtZero(noise.neB, noise.neA);
    }
    timbre.amp = restAtZero(timbre.amp, ampTarget(breath.e));
}

bool Engine::atRest() const
{
    // The gate stays shut, so the breath reaching the tube is 0 every sample.
    const bool shut = breath.closure == 0 && breath.gateT == 0 && breath.gate == 0 && !breath.sounding;
    // Only the glide moves the base pitch; the partial levels depend on no
    // register change.
    const bool steady = !reg.running() && !reg.rgFall && reg.rgNext == 0 && sweep.gT == 0 && fingers.tn == 0;
    const bool toneSilent = timbre.amp == 0 && ampTarget(0) == 0;
    const bool airSilent = T.airAtk <= 0 || (noise.neA == 0 && noise.neB == 0);
    // An easing expression level still scales what the full loop renders.
    const bool levelSettled = ctl.exprS == ctl.expr;
    return shut && steady && toneSilent && airSilent && levelSettled && incidentalsAtRest();
}

template <bool Shaped>
IDLE_FLATTEN void Engine::processIdle(float* left, float* right, int n)
{
    // The vibrato reaches the pitch only through the release pitch's breath
    // (ep); at gsS = 1 there is none and its sine need not be taken.
    const bool modHeard = !(breath.gsS == 1 && T.relPitch == 1);
    bool updated = false;
    double blockF = 0, blockU = 0;

    for (int i = 0; i < n; ++i) {
        stepBreath();
        stepTurbulence();
        const double slow = moveVibrato<Shaped>();
        if (modHeard)
            smp.mod = vibratoMod<Shaped>(slow);
        stepExcitation();
        smp.holeS = blk.hole;
        stepGlide();
        stepPitch<Shaped>();
        if (blockDue()) {
            if constexpr (Shaped) {
                if (lifeK.on)
                    stepLife();
                if (timbre.onsetG < 1)
                    timbre.onsetG = std::fmin(1.0, timbre.onsetG + timbre.onsetD);
            }
            tuneResonators(pitch.f);
            blockF = pitch.f;
            blockU = rangePos();
            updated = true;
        }
        fingers.relax(blk.dDip);
        smp.s1 = std::sin(advancePhase());
        if (T.jit != 0)
            stepJitter();
        stepNoise();
    }
    if (updated)
        updatePartials<Shaped>(blockF, breath.e, blockU);

    std::fill(left, left + n, 0.0f);
    if (right != nullptr)
        std::fill(right, right + n, 0.0f);
    idleCount += static_cast<std::uint64_t>(n);
}

template void Engine::processIdle<false>(float*, float*, int);
template void Engine::processIdle<true>(float*, float*, int);

} // namespace oca
