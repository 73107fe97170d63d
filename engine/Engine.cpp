#include "Engine.h"

#include <cmath>

namespace oca {

namespace {

void clearStates(Engine& g)
{
    for (Svf& s : g.comb)
        s.reset();
    for (Svf& s : g.bowl)
        s.reset();
    Svf* const single[] = { &g.jetA, &g.jetB, &g.jetC, &g.res, &g.res2, &g.hissF,
                            &g.chiffLP, &g.chiffT, &g.clickF, &g.clackF };
    for (Svf* s : single)
        s->reset();
}

} // namespace

void Engine::init(double sampleRate, int /*blockSize*/)
{
    for (int i = 0; i < NUM_PARAMS; ++i)
        p[i] = PARAMS[i].def;
    sr = sampleRate;
    seed = 7;

    // Left alone on purpose, as nothing reads them before it writes them:
    // filter coefficients, tq, td, tb2, pendingNote.
    for (int& h : held)
        h = 0;
    nHeld = 0;
    pedal = false;
    cc = 0.5;
    at = 0;
    bendV = 0;
    vel = 0.7;
    breathT = breathS = 0;
    gate = gateT = 0;
    gateK = coef(0.01);
    pendingAttack = 0;
    closure = 0;
    note = 72;
    lfT = lf = std::log2(523.25);
    tn = ti = tTimer = 0;
    amp = dip = 0;
    phase = 0;
    comp = 0;
    vibPh = vibEnv = 0;
    age = 0;
    sounding = false;
    tSlow = tMid = tFast = 0;
    chiffEnv = 0;
    chR = 1;
    neA = neB = 0;
    tgEnv = 0;
    tgR = 1;
    puffEnv = clickEnv = clackEnv = 0;
    clearStates(*this);
    gA = gB = gHole = 0;
    for (double& x : gW)
        x = 0;
    gGam = 1;
    gDip = 0;
    gK = 1;
    kF0 = kCur = coef(0.0022);
    gJq = gJt = gOver = 0;
    overC = 0;
    sweepDip = 0;
    gT = gN = 0;
    gSeg = 1;
    gLp = 0;
    for (int i = 0; i < NH; ++i)
        hA[i] = tb[i] = hB[i] = 0;
    rgN = rgP = rgT = 0;
    rgDir = 1;
    rgA = rgB = rgPushC = rgC = rgDip = rgR = 0;
    rgG = 1;
    rgFall = false;
    forceUpd = false;
    growA = 0;
    rgSag = 0;
    gsS = 1;
    jN = 0;
    rgNext = rgWait = rgHoldS = 0;
    rgHoldDip = rgLand = rgRise = 0;
    rgMode = 0;
    rgW = 1;
    oPh = oF = oG = 0;
    cnt = 0;
    f = 523.25;
    e = 0;
    blk = BlockK();
    smp = Sample();

    clickF.set(1800, 0.9, sr);
    setType();
}

void Engine::setType()
{
    const int i = static_cast<int>(clamp(std::round(p.type), 0, NUM_TYPES - 1));
    T = TYPES[i];
    clackF.set(T.body, 7, sr);
    hissF.set(T.hissFc, 0.7, sr);
    // A type without the jet chain leaves it tuned as it was; nothing reads it then.
    if (T.jet) {
        jetA.set(T.jetHp, T.jetHpQ, sr);
        jetB.set(T.jetHp2, 0.6, sr);
        jetC.set(T.jetLp, T.jetLpQ, sr);
    }
    const double ratio[NUM_BOWL] = { 3.4, 5.3, 7.6 };
    for (int j = 0; j < NUM_BOWL; ++j)
        bowl[j].set(T.body * ratio[j], 14, sr);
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
        lfT = lf = noteLf(note);
        tn = 0;
    }
}

void Engine::getViz(double* out) const
{
    out[VIZ_FREQ] = f;
    out[VIZ_TARGET_PITCH] = lfT;
    out[VIZ_BREATH] = e;
    out[VIZ_AMP] = amp;
    out[VIZ_BREATH_S] = breathS;
    out[VIZ_GATE] = gate;
    out[VIZ_NOTE] = note;
    out[VIZ_LOAD] = 0;   // the processor measures the load
    out[VIZ_CC] = cc;
    out[VIZ_HELD] = nHeld;
    out[VIZ_TARGET_FREQ] = std::exp2(lfT);
    out[VIZ_BEND] = bendV;
}

} // namespace oca
