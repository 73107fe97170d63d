// Measurements of a held or tongued note as a listener compares it with a
// player: 46 ms frames (2048 samples at 44.1 kHz), partial levels and pitch per
// frame, their spreads, and the 10-90 % rise of a 2 ms RMS envelope.
#pragma once

#include "Engine.h"
#include "VoiceMeasure.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace character {

constexpr double SR = 44100;
constexpr std::size_t FRAME = 2048;   // 46 ms

struct Setting
{
    int index;
    double value;
};

// One tongued note of the engine at its defaults plus the settings, rendered
// for `seconds` while held.
inline std::vector<float> heldNote(int type, int note, double vel, double seconds,
                                   const std::vector<Setting>& settings, oca::Engine* reuse = nullptr)
{
    std::unique_ptr<oca::Engine> own;
    oca::Engine* g = reuse;
    if (g == nullptr) {
        own = std::make_unique<oca::Engine>();
        g = own.get();
        g->init(SR, 256);
        g->setParam(oca::P_TYPE, type);
    }
    for (const Setting& s : settings)
        g->setParam(s.index, s.value);
    std::vector<float> out(static_cast<std::size_t>(seconds * SR));
    g->noteOn(note, vel);
    for (std::size_t i = 0; i < out.size(); i += 256)
        g->process(out.data() + i, nullptr, static_cast<int>(std::min<std::size_t>(256, out.size() - i)));
    return out;
}

inline double mean(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return s / static_cast<double>(v.size());
}

inline double spread(const std::vector<double>& v)
{
    const double m = mean(v);
    double s = 0;
    for (double x : v)
        s += (x - m) * (x - m);
    return std::sqrt(s / static_cast<double>(v.size()));
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

inline double percentile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// Per frame from `from` seconds on: the fundamental's frequency, and the level
// in dB of each of the first `partials` harmonics of that frame's fundamental.
struct Frames
{
    std::vector<double> hz;
    std::vector<std::vector<double>> db;   // db[k][frame]: harmonic k + 1
};

inline Frames frames(const std::vector<float>& x, double nominalHz, double from, int partials,
                     std::size_t size = FRAME, std::size_t hop = FRAME)
{
    Frames f;
    f.db.resize(static_cast<std::size_t>(partials));
    for (std::size_t at = static_cast<std::size_t>(from * SR); at + size <= x.size(); at += hop) {
        const voicemeasure::Spectrum s = voicemeasure::spectrum(x, at, size, SR);
        const double f0 = s.peakHz(nominalHz * 0.94, nominalHz * 1.06);
        f.hz.push_back(f0);
        for (int k = 0; k < partials; ++k)
            f.db[static_cast<std::size_t>(k)].push_back(
                voicemeasure::dB(s.amplitude((k + 1) * f0, 0.45 * f0 < 60 ? 0.45 * f0 : 60) + 1e-12));
    }
    return f;
}

inline std::vector<double> cents(const std::vector<double>& hz, double ref)
{
    std::vector<double> c;
    for (double h : hz)
        c.push_back(voicemeasure::cents(h, ref));
    return c;
}

// RMS over the 2 ms ending at each sample.
inline std::vector<double> envelope(const std::vector<float>& x)
{
    const std::size_t w = static_cast<std::size_t>(0.002 * SR);
    std::vector<double> env(x.size(), 0.0);
    double sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sum += static_cast<double>(x[i]) * x[i];
        if (i >= w)
            sum -= static_cast<double>(x[i - w]) * x[i - w];
        env[i] = std::sqrt(std::max(sum, 0.0) / static_cast<double>(w));
    }
    return env;
}

// Seconds from 10 % to 90 % of the level held over [steadyFrom, steadyTo) s.
inline double riseTime(const std::vector<float>& x, double steadyFrom, double steadyTo)
{
    const std::vector<double> env = envelope(x);
    double steady = 0;
    const std::size_t a = static_cast<std::size_t>(steadyFrom * SR), b = static_cast<std::size_t>(steadyTo * SR);
    for (std::size_t i = a; i < b; ++i)
        steady += env[i];
    steady /= static_cast<double>(b - a);
    std::size_t t10 = 0, t90 = 0;
    while (t10 < a && env[t10] < 0.1 * steady)
        ++t10;
    t90 = t10;
    while (t90 < a && env[t90] < 0.9 * steady)
        ++t90;
    return static_cast<double>(t90 - t10) / SR;
}

} // namespace character
