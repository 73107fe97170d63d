// Measuring rendered audio: a windowed power spectrum, partial levels, pitch
// by spectral peak interpolation or by zero crossings, RMS and cents.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace voicemeasure {

constexpr double PI = 3.14159265358979323846;

inline double cents(double f, double ref)
{
    return 1200.0 * std::log2(f / ref);
}

inline double dB(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// In-place iterative radix-2 FFT; the size must be a power of two.
inline void fft(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2 * PI / static_cast<double>(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Power spectrum (bins 0..n/2) of x[start .. start+n) under a 4-term
// Blackman-Harris window (side lobes near -92 dB).
struct Spectrum
{
    std::vector<double> power;
    double sr = 0;
    std::size_t n = 0;
    double windowEnergy = 0;   // sum of w²

    double binHz() const { return sr / static_cast<double>(n); }

    // Bin of the largest power within [lo, hi] Hz.
    std::size_t peakBin(double loHz, double hiHz) const
    {
        std::size_t a = static_cast<std::size_t>(std::fmax(1.0, std::floor(loHz / binHz())));
        std::size_t b = static_cast<std::size_t>(std::ceil(hiHz / binHz()));
        if (b > power.size() - 2)
            b = power.size() - 2;
        std::size_t best = a;
        for (std::size_t k = a; k <= b; ++k)
            if (power[k] > power[best])
                best = k;
        return best;
    }

    // Frequency of the strongest peak in [loHz, hiHz], refined by a parabola
    // through the log powers of the peak bin and its neighbours.
    double peakHz(double loHz, double hiHz) const
    {
        const std::size_t k = peakBin(loHz, hiHz);
        const double a = std::log(power[k - 1]), b = std::log(power[k]), c = std::log(power[k + 1]);
        const double d = 0.5 * (a - c) / (a - 2 * b + c);
        return (static_cast<double>(k) + d) * binHz();
    }

    // Power summed over [hz − halfWidthHz, hz + halfWidthHz]: a partial's main
    // lobe and the sidebands its small pitch and level wobbles spread around it.
    double bandPower(double hz, double halfWidthHz = 60) const
    {
        const double lo = std::fmax(1.0, std::ceil((hz - halfWidthHz) / binHz()));
        double hi = std::floor((hz + halfWidthHz) / binHz());
        hi = std::fmin(hi, static_cast<double>(power.size() - 1));
        double sum = 0;
        for (std::size_t i = static_cast<std::size_t>(lo); i <= static_cast<std::size_t>(hi); ++i)
            sum += power[i];
        return sum;
    }

    // Amplitude of a sinusoid near hz.
    double amplitude(double hz, double halfWidthHz = 60) const
    {
        return std::sqrt(4 * bandPower(hz, halfWidthHz) / (static_cast<double>(n) * windowEnergy));
    }

    // Level of the sinusoid near hz against the one near refHz, in dB.
    double levelDb(double hz, double refHz, double halfWidthHz = 60) const
    {
        return 10 * std::log10(bandPower(hz, halfWidthHz) / bandPower(refHz, halfWidthHz));
    }

    double powerDb(std::size_t k, double ref) const { return 10 * std::log10(power[k] / ref + 1e-300); }
};

template <typename Sample>
Spectrum spectrum(const std::vector<Sample>& x, std::size_t start, std::size_t n, double sr)
{
    std::vector<std::complex<double>> a(n);
    Spectrum s;
    s.sr = sr;
    s.n = n;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2 * PI * static_cast<double>(i) / static_cast<double>(n);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        s.windowEnergy += w * w;
        a[i] = static_cast<double>(x[start + i]) * w;
    }
    fft(a);
    s.power.resize(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k)
        s.power[k] = std::norm(a[k]);
    return s;
}

// Mean frequency over x[start .. start+len) from its upward zero crossings,
// each located by linear interpolation. Needs a tone whose fundamental rules
// the waveform (no extra crossings).
template <typename Sample>
double zeroCrossHz(const std::vector<Sample>& x, std::size_t start, std::size_t len, double sr)
{
    double first = -1, last = -1;
    int count = 0;
    for (std::size_t i = start + 1; i < start + len; ++i) {
        const double a = x[i - 1], b = x[i];
        if (a < 0 && b >= 0) {
            const double t = static_cast<double>(i - 1) + a / (a - b);
            if (first < 0)
                first = t;
            last = t;
            ++count;
        }
    }
    if (count < 2)
        return 0;
    return (count - 1) * sr / (last - first);
}

template <typename Sample>
double rms(const std::vector<Sample>& x, std::size_t start, std::size_t len)
{
    double s = 0;
    for (std::size_t i = start; i < start + len; ++i)
        s += static_cast<double>(x[i]) * x[i];
    return std::sqrt(s / static_cast<double>(len));
}

// Equal-tempered frequency of MIDI note n with A4 at a4 Hz.
inline double noteHz(double n, double a4 = 440)
{
    return a4 * std::exp2((n - 69) / 12);
}

} // namespace voicemeasure
