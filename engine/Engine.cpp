#include "Engine.h"

#include <cmath>

namespace oca {

void Engine::init(double sampleRate, int /*blockSize*/)
{
    p.reset();
    sr = sampleRate;
    seed = 7;
    ctl.reset();
    breath.reset(sr);
    pitch.reset(sr);
    vibrato.reset();
    air.reset();
    fingers.reset();
    sweep.reset();
    reg.reset();
    timbre.reset();
    noise.reset();
    inc.reset();
    life.reset();
    blk = BlockK();
    lifeK = LifeK();
    smp = Sample();
    idleCount = 0;   // the switch stays as set: it belongs to whoever tests

    // Filter tunings that no type changes; the rest follow the type.
    inc.clickF.set(1800, 0.9, sr);
    setType();
}

void Engine::setType()
{
    const int i = static_cast<int>(clamp(std::round(p.type), 0, NUM_TYPES - 1));
    T = TYPES[i];
    inc.clackF.set(T.body, 7, sr);
    noise.hissF.set(T.hissFc, 0.7, sr);
    // A type without the jet chain leaves it tuned as it was; nothing reads it then.
    if (T.jet) {
        noise.jetA.set(T.jetHp, T.jetHpQ, sr);
        noise.jetB.set(T.jetHp2, 0.6, sr);
        noise.jetC.set(T.jetLp, T.jetLpQ, sr);
    }
    const double ratio[NUM_BOWL] = { 3.4, 5.3, 7.6 };
    for (int j = 0; j < NUM_BOWL; ++j)
        noise.bowl[j].set(T.body * ratio[j], 14, sr);
}

void Engine::setParam(const char* key, double value)
{
    setParam(paramIndex(key), value);
}

void Engine::setParam(int index, double value)
{
    // Not a number has no place in a range: the value stays as it was.
    if (index < 0 || index >= NUM_PARAMS || std::isnan(value))
        return;
    p[index] = clamp(value, PARAMS[index].min, PARAMS[index].max);
    if (index == P_TYPE)
        setType();
    if (index == P_TYPE || index == P_TUNE_A) {
        // The held note re-pitches at once; a pending finger step would land on
        // the old tuning, so it goes. Sweeps and register changes carry on.
        pitch.lfT = pitch.lf = noteLf(pitch.note);
        fingers.tn = 0;
    }
}

void Engine::getViz(double* out) const
{
    out[VIZ_FREQ] = pitch.f;
    out[VIZ_TARGET_PITCH] = pitch.lfT;
    out[VIZ_BREATH] = breath.e;
    out[VIZ_AMP] = timbre.amp;
    out[VIZ_BREATH_S] = breath.breathS;
    out[VIZ_GATE] = breath.gate;
    out[VIZ_NOTE] = pitch.note;
    out[VIZ_LOAD] = 0;   // the processor measures the load
    out[VIZ_CC] = ctl.cc;
    out[VIZ_HELD] = ctl.nHeld;
    out[VIZ_TARGET_FREQ] = std::exp2(pitch.lfT);
    out[VIZ_BEND] = ctl.bendV;
}

} // namespace oca
