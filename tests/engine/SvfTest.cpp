// The engine's numeric helpers and its state-variable filter.
#include "Dsp.h"

#include "Draws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using oca::Svf;

using testdraws::Lcg;

namespace {

// Steady amplitude of a filter output for a unit sine at hz: settle for one
// second, then correlate over one second (a whole number of periods).
template <typename Out>
double steadyGain(Svf& flt, Out out, double hz, double sr)
{
    // Every rate and tone used here is a whole number of hertz, so n samples hold complete periods
    // and the sums below carry no leftover partial cycle.
    const int n = static_cast<int>(sr);
    double a = 0, b = 0;
    for (int i = 0; i < 2 * n; ++i) {
        const double ph = oca::TWO_PI * hz * i / sr;
        const double y = out(flt, std::sin(ph));
        if (i >= n) {
            a += y * std::sin(ph);
            b += y * std::cos(ph);
        }
    }
    // For y = G·sin(ph + φ) the sums come to a = G·n/2·cos φ and b = G·n/2·sin φ. Their root sum
    // of squares is G·n/2 whatever the phase shift, and 2/n turns it back into G.
    return 2.0 / n * std::sqrt(a * a + b * b);
}

double bpOut(Svf& s, double x) { return s.bp(x); }
double lpOut(Svf& s, double x) { return s.lp(x); }
double hpOut(Svf& s, double x) { return s.hp(x); }

} // namespace

TEST(DspHelpers, Clamp)
{
    const struct
    {
        double x, a, b, want;
    } cases[] = { { -1, 0, 1, 0 }, { 0, 0, 1, 0 }, { 0.3, 0, 1, 0.3 }, { 1, 0, 1, 1 }, { 7, 0, 1, 1 },
                  { 420, 415, 466, 420 }, { 500, 415, 466, 466 } };
    for (const auto& c : cases)
        EXPECT_EQ(oca::clamp(c.x, c.a, c.b), c.want) << c.x;
}

TEST(DspHelpers, DbToLin)
{
    const struct
    {
        double db, want;
    } cases[] = { { 0, 1 }, { 20, 10 }, { -40, 0.01 }, { -120, 1e-6 }, { 6.020599913279624, 2 } };
    // The allowance is relative, with a tiny absolute part that dominates at -120 dB, where 1e-12
    // of 1e-6 would be finer than needed.
    for (const auto& c : cases)
        EXPECT_NEAR(oca::dbToLin(c.db), c.want, 1e-12 * c.want + 1e-15) << c.db;
}

TEST(DspHelpers, CoefIsInstantForNoTime)
{
    // With a coefficient of 1, a smoother of the form y += (target - y) * k lands on its target in
    // one step.
    EXPECT_EQ(oca::coef(0, 48000), 1.0);
    EXPECT_EQ(oca::coef(-0.5, 48000), 1.0);
}

TEST(DspHelpers, CoefSmootherReachesOneMinusOneOverEAfterTau)
{
    const struct
    {
        double tau, sr;
    } cases[] = { { 0.01, 48000 }, { 0.05, 44100 }, { 0.0025, 96000 }, { 1.0, 8000 } };
    for (const auto& c : cases) {
        // Each step leaves (1 - k) of the gap, so n steps leave (1 - k)^n, which must be 1/e. The
        // plain approximation k = 1/n would miss by about 4e-4 at n = 480, far outside the 1e-9
        // allowed.
        const double k = oca::coef(c.tau, c.sr);
        const int n = static_cast<int>(std::lround(c.tau * c.sr));   // whole samples in every case
        double y = 0;
        for (int i = 0; i < n; ++i)
            y += (1 - y) * k;
        EXPECT_NEAR(y, 1 - 1 / std::exp(1.0), 1e-9) << c.tau << " s at " << c.sr;
    }
}

TEST(Svf, NewFilterIsSilentAndUntuned)
{
    Svf s;
    EXPECT_EQ(s.ic1, 0.0);
    EXPECT_EQ(s.ic2, 0.0);
    EXPECT_EQ(s.a1, 0.0);
    EXPECT_EQ(s.a2, 0.0);
    EXPECT_EQ(s.a3, 0.0);
    EXPECT_EQ(s.k, 1.0);
}

TEST(Svf, SetTunesWithoutTouchingState)
{
    Svf s;
    s.set(1000, 2, 48000);
    for (int i = 0; i < 10; ++i)
        s.lp(1.0);
    const double ic1 = s.ic1, ic2 = s.ic2;
    // With zero state the two comparisons after retuning would hold even if set cleared it.
    ASSERT_NE(ic1, 0.0);
    s.set(3000, 4, 48000);
    EXPECT_EQ(s.ic1, ic1);
    EXPECT_EQ(s.ic2, ic2);
    EXPECT_EQ(s.k, 0.25);
    // g is tan(pi·fc/sr), here tan(pi/16) = 0.1989, and k is 1/Q = 0.25, which gives a1 = 0.918.
    // The other two coefficients each follow from the one before by a factor g.
    const double g = std::tan(oca::PI * 3000 / 48000);
    EXPECT_DOUBLE_EQ(s.a1, 1 / (1 + g * (g + 0.25)));
    EXPECT_DOUBLE_EQ(s.a2, g * s.a1);
    EXPECT_DOUBLE_EQ(s.a3, g * s.a2);
}

TEST(Svf, CentreIsClampedToTenHertzAndTheNyquistGuard)
{
    const double sr = 48000;
    const struct
    {
        // The upper limit is 0.45 · 48000 = 21600 Hz. Unclamped, 30000 Hz would put the tangent
        // past its pole and make g negative.
        double asked, used;
    } cases[] = { { 1, 10 }, { -500, 10 }, { 30000, 0.45 * sr }, { 1e9, 0.45 * sr } };
    for (const auto& c : cases) {
        Svf a, b;
        a.set(c.asked, 0.7, sr);
        b.set(c.used, 0.7, sr);
        EXPECT_EQ(a.a1, b.a1) << c.asked;
        EXPECT_EQ(a.a2, b.a2) << c.asked;
        EXPECT_EQ(a.a3, b.a3) << c.asked;
    }
}

TEST(Svf, IdenticalFiltersGiveIdenticalOutput)
{
    Svf a, b;
    a.set(1234, 3, 44100);
    b.set(1234, 3, 44100);
    Lcg in{12345};
    for (int i = 0; i < 3000; ++i) {
        const double x = in.next();
        // Each output mode in turn, so all three share the check.
        switch (i % 3) {
        case 0: ASSERT_EQ(a.bp(x), b.bp(x)) << i; break;
        case 1: ASSERT_EQ(a.lp(x), b.lp(x)) << i; break;
        default: ASSERT_EQ(a.hp(x), b.hp(x)) << i; break;
        }
    }
}

TEST(Svf, ResetSilencesWithoutRetuning)
{
    Svf used, fresh;
    used.set(800, 7, 48000);
    fresh.set(800, 7, 48000);
    Lcg in{12345};
    for (int i = 0; i < 500; ++i)
        used.bp(in.next());
    // This call also advances the filter; it shows there is ringing for reset to remove.
    ASSERT_NE(used.bp(0.0), 0.0);   // still ringing

    used.reset();
    EXPECT_EQ(used.ic1, 0.0);
    EXPECT_EQ(used.ic2, 0.0);
    EXPECT_EQ(used.a1, fresh.a1);
    EXPECT_EQ(used.k, fresh.k);
    // Zero input on zero state leaves the state at zero, so used still matches the unplayed fresh
    // when the noise starts.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(used.bp(0.0), 0.0) << i;
    Lcg again{12345};
    for (int i = 0; i < 500; ++i) {
        const double x = again.next();
        ASSERT_EQ(used.bp(x), fresh.bp(x)) << i;
    }
}

TEST(Svf, BandPassHasUnityGainAtItsCentre)
{
    const struct
    {
        double fc, q, sr;
    } cases[] = { { 1000, 5, 48000 }, { 440, 0.7, 44100 }, { 5000, 14, 96000 }, { 8000, 1.5, 48000 },
                  { 60, 8, 48000 } };
    for (const auto& c : cases) {
        Svf s;
        s.set(c.fc, c.q, c.sr);
        EXPECT_NEAR(steadyGain(s, bpOut, c.fc, c.sr), 1.0, 1e-3) << c.fc << " Hz, Q " << c.q;
        // A second filter starts from rest. The half-frequency tone must come out weaker, which a
        // filter that merely passes everything would fail.
        Svf off;
        off.set(c.fc, c.q, c.sr);
        EXPECT_LT(steadyGain(off, bpOut, c.fc / 2, c.sr), 0.99) << c.fc << " Hz, Q " << c.q;
    }
}

TEST(Svf, LowAndHighPassAtDcAndNyquist)
{
    const double sr = 48000;
    // DC: low-pass passes it, high-pass and band-pass block it.
    Svf lp, hp, bp;
    // Each output call advances the state, so one filter per output keeps it to one step per
    // sample.
    for (Svf* s : { &lp, &hp, &bp })
        s->set(1000, 0.707, sr);
    double yl = 0, yh = 0, yb = 0;
    for (int i = 0; i < 20000; ++i)
        yl = lp.lp(1.0), yh = hp.hp(1.0), yb = bp.bp(1.0);
    EXPECT_NEAR(yl, 1.0, 1e-9);
    EXPECT_NEAR(yh, 0.0, 1e-9);
    EXPECT_NEAR(yb, 0.0, 1e-9);

    // Nyquist (alternating signs): low-pass blocks it, high-pass passes it.
    Svf lp2, hp2;
    lp2.set(1000, 0.707, sr);
    hp2.set(1000, 0.707, sr);
    double ml = 0, mh = 0;
    for (int i = 0; i < 20000; ++i) {
        const double x = (i % 2) ? -1.0 : 1.0;
        const double a = lp2.lp(x), b = hp2.hp(x);
        // The first 10000 samples are left out as settling time.
        if (i >= 10000)
            ml = std::max(ml, std::fabs(a)), mh = std::max(mh, std::fabs(b));
    }
    EXPECT_LT(ml, 1e-6);
    EXPECT_NEAR(mh, 1.0, 1e-6);

    // A tone well above the corner is cut by the second order: about 40 dB a decade.
    Svf lp3;
    lp3.set(500, 0.707, sr);
    // One decade above the corner the ideal gain is (500/5000)² = 0.01. Frequency warping by the
    // tangent brings it to about 0.0093, within the tolerance.
    EXPECT_NEAR(steadyGain(lp3, lpOut, 5000, sr), 0.01, 0.003);
    Svf hp3;
    hp3.set(5000, 0.707, sr);
    EXPECT_NEAR(steadyGain(hp3, hpOut, 500, sr), 0.01, 0.003);
}
