// The framework's FFT, which the room's convolution runs on, against a direct
// transform in double precision; and, in the FFTW build, that it really runs
// on the out-of-place FFTW transforms.
#include "ProcessorFixture.h"

#include <cmath>
#include <complex>
#include <vector>

#if BREZZO_FFTW
#include "FftwTransforms.h"
#endif

namespace
{
using Spectrum = std::vector<std::complex<double>>;

Spectrum directTransform (const std::vector<std::complex<double>>& x, int sign)
{
    const size_t n = x.size();
    Spectrum y (n);
    for (size_t k = 0; k < n; ++k)
        for (size_t i = 0; i < n; ++i)
            y[k] += x[i] * std::polar (1.0, sign * 2 * M_PI * (double) ((k * i) % n) / (double) n);
    return y;
}

std::vector<float> testSignal (int n)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = std::sin (0.37f * (float) i) + 0.25f * std::cos (1.9f * (float) i + 0.3f) + (i == 3 ? 1.0f : 0.0f);
    return x;
}

// Orders from 1 (the smallest real transform) to the largest room partition.
class FrameworkTransform : public ::testing::TestWithParam<int> {};
} // namespace

TEST_P (FrameworkTransform, MatchesTheDirectTransform)
{
    const int order = GetParam();
    const int n = 1 << order;
    const auto x = testSignal (n);
    const auto expected = directTransform (std::vector<std::complex<double>> (x.begin(), x.end()), -1);
    const double tol = 1e-5 * n;

    juce::dsp::FFT fft (order);

    // Real forward, in place: bins 0..n/2 (the framework may leave the rest).
    std::vector<float> data (2 * (size_t) n, 0.0f);
    std::copy (x.begin(), x.end(), data.begin());
    fft.performRealOnlyForwardTransform (data.data(), true);
    for (int k = 0; k <= n / 2; ++k)
    {
        EXPECT_NEAR (data[2 * (size_t) k], expected[(size_t) k].real(), tol) << "bin " << k;
        EXPECT_NEAR (data[2 * (size_t) k + 1], expected[(size_t) k].imag(), tol) << "bin " << k;
    }

    // Real inverse, in place, back to the signal.
    fft.performRealOnlyInverseTransform (data.data());
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR (data[(size_t) i], x[(size_t) i], 1e-5) << "sample " << i;

    // Complex forward out of place, and the inverse.
    std::vector<juce::dsp::Complex<float>> in ((size_t) n), out ((size_t) n), back ((size_t) n);
    for (int i = 0; i < n; ++i)
        in[(size_t) i] = { x[(size_t) i], 0.5f * x[(size_t) (n - 1 - i)] };
    fft.perform (in.data(), out.data(), false);
    std::vector<std::complex<double>> cin (in.begin(), in.end());
    const auto cexpected = directTransform (cin, -1);
    for (int k = 0; k < n; ++k)
        EXPECT_LT (std::abs (std::complex<double> (out[(size_t) k]) - cexpected[(size_t) k]), tol) << "bin " << k;
    fft.perform (out.data(), back.data(), true);
    for (int i = 0; i < n; ++i)
        EXPECT_LT (std::abs (back[(size_t) i] - in[(size_t) i]), 1e-5f) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Orders, FrameworkTransform, ::testing::Values (1, 2, 6, 8, 9, 10, 11, 12));

#if BREZZO_FFTW
TEST (FftwTransforms, TheFrameworkRunsThem)
{
    // Another algorithm would differ from FFTW's in the last bits.
    const int order = 10, n = 1 << order;
    const auto x = testSignal (n);

    std::vector<float> viaFramework (2 * (size_t) n, 0.0f);
    std::copy (x.begin(), x.end(), viaFramework.begin());
    juce::dsp::FFT (order).performRealOnlyForwardTransform (viaFramework.data(), true);

    std::vector<float> direct (2 * (size_t) n, 0.0f);
    std::copy (x.begin(), x.end(), direct.begin());
    void* plan = brezzoFftwPlanRealToComplex (n, nullptr, nullptr, 0);
    ASSERT_NE (plan, nullptr);
    brezzoFftwRun (plan, direct.data(), direct.data());
    brezzoFftwDestroy (plan);

    for (int i = 0; i < n + 2; ++i)
        ASSERT_EQ (viaFramework[(size_t) i], direct[(size_t) i]) << "float " << i;
}

TEST (FftwTransforms, ABadSizeGivesNoPlan)
{
    EXPECT_EQ (brezzoFftwPlanRealToComplex (0, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ (brezzoFftwPlanComplex (-4, nullptr, nullptr, -1, 0), nullptr);
    brezzoFftwDestroy (nullptr);
}
#endif
