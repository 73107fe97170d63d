// Small numeric helpers of the engine: clamp, dB, one-pole coefficient and the
// state-variable filter. Header-only: they run per sample in every engine file.
#pragma once

#include <cmath>

namespace oca {

constexpr double PI = 3.14159265358979323846;
constexpr double TWO_PI = 6.28318530717958647693;

inline double clamp(double x, double a, double b)
{
    return x < a ? a : (x > b ? b : x);
}

inline double dbToLin(double d)
{
    return std::pow(10.0, d / 20.0);
}

// Per-sample coefficient of a one-pole smoother with time constant tau seconds.
// A non-positive time means "follow at once".
inline double coef(double tau, double sr)
{
    return tau <= 0 ? 1.0 : 1.0 - std::exp(-1.0 / (tau * sr));
}

// A level below SILENT is far under anything a float sample can show (its
// smallest step is 2^-149, and no gain in the voice comes near 10^60): a
// smoother decaying toward a target of zero may be set to exactly 0 there.
// Left alone it would stall near 1e-305 under flush-to-zero, or in the
// denormals without it, and never reach the rest the idle path waits for.
constexpr double SILENT = 1e-80;

inline double restAtZero(double x, double target)
{
    return target == 0 && x < SILENT && x > -SILENT ? 0.0 : x;
}

// Topology-preserving state-variable filter. Each call of bp/lp/hp advances the
// state once, so a filter is read through one output only.
struct Svf
{
    double ic1 = 0, ic2 = 0;
    double a1 = 0, a2 = 0, a3 = 0;
    double k = 1;

    // Retunes without touching the state, so a running filter glides.
    void set(double fc, double q, double sr)
    {
        const double g = std::tan(PI * clamp(fc, 10.0, 0.45 * sr) / sr);
        k = 1.0 / q;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    // Band-pass with unity gain at the centre.
    double bp(double x)
    {
        double band, low;
        step(x, band, low);
        return k * band;
    }

    double lp(double x)
    {
        double band, low;
        step(x, band, low);
        return low;
    }

    double hp(double x)
    {
        double band, low;
        step(x, band, low);
        return x - k * band - low;
    }

    void reset() { ic1 = ic2 = 0; }

private:
    void step(double x, double& band, double& low)
    {
        const double d = x - ic2;
        band = a1 * ic1 + a2 * d;
        low = ic2 + a2 * ic1 + a3 * d;
        ic1 = 2 * band - ic1;
        ic2 = 2 * low - ic2;
    }
};

} // namespace oca
