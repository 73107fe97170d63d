// Tone colour and the oscillator: per-note gains every sample, the partial
// levels and resonator tunings every BLOCK samples, and the harmonic series
// built from one sine-and-cosine pair.
#include "Engine.h"

#include <cmath>

namespace oca {

namespace {

// Index and weight into a per-semitone table of `count` entries at fractional
// position x; positions outside the table hold its end values.
inline void levPos(double x, int count, int& j, double& w)
{
    const double top = count - 2;
    // min(top, floor(x)) without library calls: truncation is floor for
    // 0 < x < top, and NaN lands on top as it did with fmin.
    const double jd = x <= 0 ? 0.0 : (x < top ? static_cast<double>(static_cast<int>(x)) : top);
    j = static_cast<int>(jd);
    w = clamp(x - jd, 0, 1);
}

inline double levInterp(const double* g, int j, double w)
{
    return g[j] + (g[j + 1] - g[j]) * w;
}

// dB to gain; exp is markedly cheaper than pow(10, x) and this runs for every
// partial at every update.
inline double dbGain(double db)
{
    constexpr double LN10_20 = 2.302585092994045684 / 20;
    return std::exp(db * LN10_20);
}

} // namespace

double Engine::rangePos() const
{
    const double semis = 69 + 12 * (pitch.lf - blk.lfA);
    return clamp((semis - T.lo) / (T.hi - T.lo), 0, 1);
}

bool Engine::blockDue()
{
    const bool due = timbre.cnt % BLOCK == 0 || timbre.forceUpd;
    if (due)
        timbre.forceUpd = false;
    ++timbre.cnt;
    return due;
}

template <bool Shaped>
void Engine::stepGains()
{
    const double semis = 69 + 12 * (pitch.lf - blk.lfA);
    smp.u = rangePos();
    const TypeLev& lv = T.lev;
    if (lv.count >= 2) {
        int j;
        double w;
        levPos(semis - lv.lo, lv.count, j, w);
        smp.noteGain = levInterp(lv.levG, j, w);
        smp.nz = levInterp(lv.levZ, j, w);
    } else {
        smp.noteGain = 0.72 + 0.4 * smp.u;
        smp.nz = 1;
    }

    if (blockDue()) {
        if constexpr (Shaped) {
            if (lifeK.on)
                stepLife();
            // A slow onset ramps the partials up a block at a time.
            if (timbre.onsetG < 1)
                timbre.onsetG = std::fmin(1.0, timbre.onsetG + timbre.onsetD);
        }
        updateBlock<Shaped>(pitch.f, breath.e, smp.u);
    }
}

template void Engine::stepGains<false>();
template void Engine::stepGains<true>();

// A type without a level table (the ocarina; fewer than two entries count as
// none) has level 1 here. Only a
// register change reads this, and one can outlive a switch to such a type;
// a ratio of 1 and a frozen level of 1 keep that change bounded and audible
// without cancelling anything behind the player's back.
double Engine::levAt(double l) const
{
    const TypeLev& lv = T.lev;
    if (lv.count < 2)
        return 1.0;
    int j;
    double w;
    levPos(69 + 12 * (l - std::log2(p.tuneA)) - lv.lo, lv.count, j, w);
    return levInterp(lv.levG, j, w);
}

void Engine::tabAt(double m, double* out) const
{
    const int count = T.tab.count;
    const int np = T.np;
    const double* a = T.tab.notes;
    const double* rows = T.tab.lv;
    if (m <= a[0]) {
        for (int i = 0; i < np; ++i)
            out[i] = rows[i];
        return;
    }
    if (m >= a[count - 1]) {
        const double* last = rows + (count - 1) * np;
        for (int i = 0; i < np; ++i)
            out[i] = last[i];
        return;
    }
    int j = 0;
    while (j < count - 2 && m > a[j + 1])
        ++j;
    const double w = (m - a[j]) / (a[j + 1] - a[j]);
    const double* lo = rows + j * np;
    const double* hi = lo + np;
    for (int i = 0; i < np; ++i)
        out[i] = lo[i] + (hi[i] - lo[i]) * w;
}

template <bool Shaped>
void Engine::updateBlock(double fr, double ex, double u)
{
    tuneResonators(fr);
    updatePartials<Shaped>(fr, ex, u);
}

template void Engine::updateBlock<false>(double, double, double);
template void Engine::updateBlock<true>(double, double, double);

void Engine::tuneResonators(double fr)
{
    const double ny = 0.45 * sr;
    noise.res.set(fr, 1.6 * T.q, sr);
    if (T.comb)
        for (int i = 0; i < NC; ++i)
            noise.comb[i].set(std::fmin((i + 1) * fr, ny), T.combQ, sr);
    noise.res2.set(2 * fr, 0.7 * T.q, sr);
}

// Reads only fr, ex and u and state no sample moves between control-rate
// updates while the gate is shut (the idle path relies on that). Without
// Shaped the onset level is 1 and "life" off.
template <bool Shaped>
void Engine::updatePartials(double fr, double ex, double u)
{
    const double toneDb = 14 * std::log10(std::fmax(ex, 0.05) / 0.55);
    const double m = 69 + 12 * std::log2(fr / p.tuneA);
    const double r = reg.rgR;
    // Fixed threshold, deliberately not T.obE: the colour turns edgy before the pitch runs sharp.
    const double ob = ex > 0.85 ? (ex - 0.85) * T.obDb : 0.0;
    const double gr = timbre.growA == 0 ? 0.0 : timbre.growA * clamp((0.065 - vibrato.age / sr) / 0.045, 0, 1);
    const double ny = 0.45 * sr;
    const int np = T.np < NH ? T.np : NH;

    tabAt(m, timbre.tb);

    const double s = T.slopeFade ? 1 - u : 1.0;
    const double tilt = s * toneDb;
    const LifeK& lk = lifeK;
    const bool alive = Shaped && lk.on;
    double keep = 1 - r;
    if constexpr (Shaped)
        keep *= timbre.onsetG;
    timbre.hA[0] = alive ? keep * dbGain(lk.fundDb * lk.nW * life.lvB[0]) : keep;
    for (int i = 1; i < NH; ++i) {
        if (i >= np || (i + 1) * fr >= ny) {
            timbre.hA[i] = 0;
            continue;
        }
        double d = timbre.tb[i] + T.slope[i] * tilt - gr + ob;
        if (alive)
            d += lk.partDb * lk.nW * life.lvB[i];
        timbre.hA[i] = keep * dbGain(d);
    }

    if (r > 0) {
        // The upper register rides on the even partials of the lower note:
        // partial 2j carries the upper note's partial j.
        tabAt(m + 12, timbre.tb2);
        reg.rgG = levAt(pitch.lf + 1) / levAt(pitch.lf);
        for (int j = 1; 2 * j <= np; ++j) {
            if (2 * j * fr >= ny)
                break;
            const double a = j == 1 ? 1.0 : dbGain(timbre.tb2[j - 1] + ob - gr);
            timbre.hA[2 * j - 1] += r * reg.rgG * a;
        }
    }
}

template void Engine::updatePartials<false>(double, double, double);
template void Engine::updatePartials<true>(double, double, double);

double Engine::advancePhase()
{
    timbre.phase += pitch.f / sr;
    if (timbre.phase >= 1)
        timbre.phase -= std::floor(timbre.phase);
    return TWO_PI * timbre.phase;
}

double Engine::stepJitter()
{
    timbre.jN += ((2 * rnd() - 1) - timbre.jN) * blk.kJ;
    return timbre.jN * blk.nJ * T.jit;
}

void Engine::stepTone()
{
    const double ang = advancePhase();
    const double s1 = std::sin(ang);
    const double c1 = std::cos(ang);
    smp.s1 = s1;
    smp.c1 = c1;

    // Harmonics by the Chebyshev recurrence sin((k+1)x) = 2cos(x)sin(kx) − sin((k−1)x);
    // a zero amplitude adds nothing, so every partial is summed unconditionally.
    const double c2 = 2 * c1;
    double tone = timbre.hA[0] * s1;
    double sPrev = 0, s = s1;
    if (T.jit == 0) {
        for (int k = 1; k < NH; ++k) {
            const double sNext = c2 * s - sPrev;
            sPrev = s;
            s = sNext;
            tone += timbre.hA[k] * s;
        }
    } else {
        const double jn = stepJitter();
        for (int k = 1; k < NH; ++k) {
            const double sNext = c2 * s - sPrev;
            sPrev = s;
            s = sNext;
            const double wk = k < 4 ? k / 4.0 : 1.0;
            tone += timbre.hA[k] * s * (1 + jn * wk);
        }
    }
    tone *= timbre.amp * smp.noteGain;

    // The frozen old note of a wide jump, crossfading into the new one.
    if (reg.rgMode != 0 && reg.rgT > 0 && reg.rgN > reg.rgP) {
        reg.oPh += reg.oF / sr;
        if (reg.oPh >= 1)
            reg.oPh -= std::floor(reg.oPh);
        const double oa = TWO_PI * reg.oPh;
        const double os1 = std::sin(oa);
        const double oc2 = 2 * std::cos(oa);
        double ot = reg.hB[0] * os1;
        double oPrev = 0, o = os1;
        for (int k = 1; k < NH; ++k) {
            const double oNext = oc2 * o - oPrev;
            oPrev = o;
            o = oNext;
            ot += reg.hB[k] * o;
        }
        tone = tone * reg.rgW + ot * timbre.amp * reg.oG * (1 - reg.rgW);
    }
    smp.tone = tone;
}

} // namespace oca
