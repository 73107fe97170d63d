// Breath noise, chiff, clicks and taps measured on rendered notes.
#include "Draws.h"
#include "Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using oca::Engine;

namespace {

std::unique_ptr<Engine> engine(int type, double sr = 48000)
{
    auto g = std::make_unique<Engine>();
    g->init(sr, 512);
    g->setParam("type", type);
    return g;
}

struct Event
{
    double at;   // seconds
    bool on;
    int note;    // semitones above the type's lowest note
    double vel;
};

// Everything one sample hands to the output mix, and what came out.
struct Trace
{
    std::vector<double> tone, sig, cl;
    std::vector<float> out;
    std::vector<char> chiffActive, puffActive;   // the envelope moved in that sample
    double incG = 0, outGain = 0;
};

// Plays a phrase one sample per call, so every sample's parts can be read.
Trace play(int type, double noise, double chiff, double inc, const std::vector<Event>& phrase, double seconds)
{
    auto g = engine(type);
    g->setParam("noise", noise);
    g->setParam("chiff", chiff);
    g->setParam("inc", inc);
    g->setParam("vib", 0);
    const int n = static_cast<int>(seconds * g->view().sr);
    Trace t;
    t.incG = g->view().T.incG;
    t.outGain = 0.8 * g->view().p.vol * g->view().p.vol;
    size_t next = 0;
    for (int i = 0; i < n; ++i) {
        while (next < phrase.size() && phrase[next].at * g->view().sr <= i) {
            const Event& ev = phrase[next++];
            if (ev.on)
                g->noteOn(g->view().T.lo + ev.note, ev.vel);
            else
                g->noteOff(g->view().T.lo + ev.note);
        }
        const double chiffBefore = g->view().inc.chiffEnv, puffBefore = g->view().noise.tgEnv;
        float x = 0;
        g->process(&x, nullptr, 1);
        t.tone.push_back(g->view().smp.tone);
        t.sig.push_back(g->view().smp.sig);
        t.cl.push_back(g->view().smp.cl);
        t.out.push_back(x);
        t.chiffActive.push_back(g->view().inc.chiffEnv != chiffBefore);
        t.puffActive.push_back(g->view().noise.tgEnv != puffBefore);
    }
    return t;
}

double peakOf(const std::vector<double>& v)
{
    double m = 0;
    for (double x : v)
        m = std::max(m, std::abs(x));
    return m;
}

// ------------------------------------------------------------- spectrum ----

void fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> wl = std::polar(1.0, -oca::TWO_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; ++k, w *= wl) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Averaged power per bin (Hann windows, half overlap); bin b is b·sr/size Hz.
std::vector<double> welch(const std::vector<double>& x, size_t size)
{
    std::vector<double> psd(size / 2 + 1, 0.0), win(size);
    for (size_t i = 0; i < size; ++i)
        win[i] = 0.5 - 0.5 * std::cos(oca::TWO_PI * static_cast<double>(i) / static_cast<double>(size));
    int segs = 0;
    std::vector<std::complex<double>> buf(size);
    for (size_t start = 0; start + size <= x.size(); start += size / 2, ++segs) {
        for (size_t i = 0; i < size; ++i)
            buf[i] = x[start + i] * win[i];
        fft(buf);
        for (size_t b = 0; b < psd.size(); ++b)
            psd[b] += std::norm(buf[b]);
    }
    for (double& p : psd)
        p /= segs;
    return psd;
}

// Analog prototypes of the state-variable filter, which the filter matches
// exactly once the frequency is prewarped: s = j·tan(π·F/sr)/tan(π·fc/sr).
std::complex<double> svfS(double hz, double fc, double sr)
{
    return { 0.0, std::tan(oca::PI * hz / sr) / std::tan(oca::PI * std::min(fc, 0.45 * sr) / sr) };
}
std::complex<double> bandPass(double hz, double fc, double q, double sr)
{
    const auto s = svfS(hz, fc, sr);
    return s / q / (s * s + s / q + 1.0);
}
std::complex<double> highPass(double hz, double fc, double q, double sr)
{
    const auto s = svfS(hz, fc, sr);
    return s * s / (s * s + s / q + 1.0);
}
std::complex<double> lowPass(double hz, double fc, double q, double sr)
{
    const auto s = svfS(hz, fc, sr);
    return 1.0 / (s * s + s / q + 1.0);
}

} // namespace

// ------------------------------------------------------------- switches ----

// A phrase with tongued attacks, a semitone and a whole-tone slur down (finger
// taps), a breath release and a re-tongue (tongue stop). Each of the three
// switches removes its own sounds and nothing else:
// - noise 0: only the chiff is left in the noise signal (no air, no hiss, no
//   tongue puff), so it is silent wherever the chiff is idle;
// - chiff 0: no chiff (and, on the duct flutes, no tongue puff either, as the
//   puff is set by the chiff), so the full signal is the two partial ones added,
//   except where a tongue puff is still sounding;
// - inc 0: no clicks or taps;
// and the tone is the same to the bit in every run.
TEST(NoiseRender, SwitchesSilenceOnlyTheirOwnSounds)
{
    const std::vector<Event> phrase = {
        { 0.00, true, 7, 0.8 },   { 0.35, true, 6, 0.8 },  { 0.45, true, 4, 0.8 },
        { 0.70, false, 7, 0 },    { 0.70, false, 6, 0 },   { 0.70, false, 4, 0 },
        { 1.00, true, 9, 0.9 },   { 1.30, false, 9, 0 },   { 1.32, true, 5, 0.7 },
        { 1.70, false, 5, 0 },
    };
    const double len = 2.0;
    for (int type = 0; type < oca::NUM_TYPES; ++type) {
        const std::string name = oca::TYPES[type].name;
        const Trace all = play(type, 1, 1, 1, phrase, len);
        const Trace noAir = play(type, 0, 1, 1, phrase, len);
        const Trace noChiff = play(type, 1, 0, 1, phrase, len);
        const Trace noInc = play(type, 1, 1, 0, phrase, len);
        const Trace bare = play(type, 0, 0, 1, phrase, len);
        const double sigPeak = peakOf(all.sig);
        ASSERT_GT(sigPeak, 0) << name;
        ASSERT_GT(peakOf(noChiff.sig), 0) << name << ": air";
        ASSERT_GT(peakOf(noAir.sig), 0) << name << ": chiff";
        ASSERT_GT(peakOf(all.cl), 0) << name << ": clicks and taps";
        const bool puffs = oca::TYPES[type].airAtk > 0;
        int puffSamples = 0;
        for (size_t i = 0; i < all.sig.size(); ++i) {
            for (const Trace* t : { &noAir, &noChiff, &noInc, &bare })
                ASSERT_EQ(t->tone[i], all.tone[i]) << name << " sample " << i;
            ASSERT_EQ(noInc.sig[i], all.sig[i]) << name << " sample " << i;
            ASSERT_EQ(noAir.cl[i], all.cl[i]) << name << " sample " << i;
            ASSERT_EQ(noChiff.cl[i], all.cl[i]) << name << " sample " << i;
            ASSERT_EQ(noInc.cl[i], 0.0) << name << " sample " << i;
            ASSERT_EQ(bare.sig[i], 0.0) << name << " sample " << i;
            if (!noAir.chiffActive[i]) {
                ASSERT_EQ(noAir.sig[i], 0.0) << name << " sample " << i << ": air without noise";
            }
            const double rest = all.sig[i] - noAir.sig[i] - noChiff.sig[i];
            if (puffs && all.puffActive[i]) {
                puffSamples += rest != 0;
                continue;
            }
            ASSERT_NEAR(rest, 0.0, 1e-12 * sigPeak) << name << " sample " << i;
        }
        EXPECT_EQ(puffSamples > 0, puffs) << name << ": tongue puff";
    }
}

// Clicks and taps reach the output through incG, the chiff through the noise
// signal at full level.
TEST(NoiseRender, IncidentalsMixThroughTheirTypeGain)
{
    const std::vector<Event> phrase = { { 0.0, true, 7, 1.0 }, { 0.2, true, 5, 0.8 }, { 0.5, false, 7, 0 },
                                        { 0.5, false, 5, 0 } };
    for (int type : { 0, 2, 6 }) {
        const Trace t = play(type, 1, 1, 1, phrase, 0.8);
        for (size_t i = 0; i < t.out.size(); ++i)
            ASSERT_EQ(t.out[i], static_cast<float>((t.tone[i] + t.sig[i] + t.cl[i] * t.incG) * t.outGain))
                << "type " << type << " sample " << i;
    }
}

// ----------------------------------------------------------------- colour ----

// The duct flute's air, isolated as the difference of renders with noise 1
// and 0, has the spectrum of its chain: white noise through the grain
// low-pass at glp, the band-pass, high-pass and low-pass of the jet, and the
// direct path plus the tube's resonators at harmonics 1 to 8. Compared in
// 1/6-octave bands from 200 Hz to 10 kHz after removing the overall level;
// between the resonances the chain alone holds within 2 dB, and at each
// harmonic the air stands out above it.
TEST(NoiseRender, DuctAirHasTheColourOfItsChain)
{
    const struct
    {
        int type, note;
    } cases[] = { { 2, 79 }, { 3, 81 }, { 6, 67 } };
    const double sr = 48000;
    const size_t size = 8192;
    for (const auto& c : cases) {
        std::vector<float> with, without;
        double fSum = 0;
        int fCount = 0;
        for (double noise : { 1.0, 0.0 }) {
            auto g = engine(c.type, sr);
            g->setParam("vib", 0);
            g->setParam("autoVib", 0);
            g->setParam("noise", noise);
            g->noteOn(c.note, 0.8);
            std::vector<float>& out = noise > 0 ? with : without;
            out.resize(static_cast<size_t>(4 * sr));
            for (size_t i = 0; i < out.size(); i += 64) {
                g->process(out.data() + i, nullptr, 64);
                if (i >= static_cast<size_t>(0.5 * sr)) {
                    fSum += g->view().pitch.f;
                    ++fCount;
                }
            }
        }
        std::vector<double> air;
        for (size_t i = static_cast<size_t>(0.5 * sr); i < with.size(); ++i)
            air.push_back(static_cast<double>(with[i]) - without[i]);
        const std::vector<double> psd = welch(air, size);
        const double f0 = fSum / fCount;
        const oca::Type& T = oca::TYPES[c.type];
        const double kG = 1 - std::exp(-oca::TWO_PI * T.glp / sr);
        auto chain = [&](double hz) {
            const std::complex<double> z = std::polar(1.0, -oca::TWO_PI * hz / sr);
            return kG / (1.0 - (1 - kG) * z) * bandPass(hz, T.jetHp, T.jetHpQ, sr) * highPass(hz, T.jetHp2, 0.6, sr)
                   * lowPass(hz, T.jetLp, T.jetLpQ, sr);
        };
        auto tube = [&](double hz) {
            std::complex<double> sum = T.jetG;
            double w = 1;
            for (int k = 1; k <= oca::NC; ++k, w *= T.combA)
                if (k * f0 < 0.45 * sr)
                    sum += bandPass(hz, k * f0, T.combQ, sr) * T.combG * w;
            return sum;
        };
        // Band powers over [lo, hi): measured, chain alone, chain with the tube.
        struct Band
        {
            double meas = 0, chainOnly = 0, full = 0;
        };
        auto band = [&](double lo, double hi) {
            Band b;
            for (size_t k = static_cast<size_t>(std::ceil(lo * size / sr)); k * sr / size < hi; ++k) {
                const double hz = k * sr / size;
                b.meas += psd[k];
                b.chainOnly += std::norm(chain(hz));
                b.full += std::norm(chain(hz) * tube(hz));
            }
            return b;
        };
        auto db = [](double x) { return 10 * std::log10(x); };

        // Overall level from the full model, then every band against it.
        std::vector<double> diffs;
        std::vector<Band> bands;
        for (double lo = 200; lo < 10000; lo *= std::pow(2.0, 1.0 / 6)) {
            bands.push_back(band(lo, std::min(10000.0, lo * std::pow(2.0, 1.0 / 6))));
            diffs.push_back(db(bands.back().meas) - db(bands.back().full));
        }
        std::vector<double> sorted = diffs;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const double level = sorted[sorted.size() / 2];
        double worst = 0;
        for (double d : diffs)
            worst = std::max(worst, std::abs(d - level));
        EXPECT_LT(worst, 1.5) << T.name << ": largest band error against the full chain, dB";

        // Between the lower resonances, and above the last one, the chain alone.
        const double half = f0 / 16;
        std::vector<double> away = { 1.5 * f0, 2.5 * f0, 3.5 * f0 };
        for (double hz = 9.5 * f0; hz < 10000; hz += f0)
            away.push_back(hz);
        for (double hz : away) {
            const Band b = band(hz - half, hz + half);
            EXPECT_NEAR(db(b.meas) - db(b.chainOnly) - level, 0.0, 2.0) << T.name << " at " << hz << " Hz";
        }
        // At each harmonic the air stands out over the chain alone; the peaks
        // are mild (combG 0.3) and overlap on the upper harmonics, so their
        // height over the air half-way to the next harmonic is taken on
        // average and held against the model's.
        double contrast = 0, modelContrast = 0;
        for (int k = 1; k <= oca::NC; ++k) {
            const Band peak = band(k * f0 - half, k * f0 + half);
            const Band mid = band((k + 0.5) * f0 - half, (k + 0.5) * f0 + half);
            EXPECT_GT(db(peak.meas) - db(peak.chainOnly) - level, 1.0) << T.name << " harmonic " << k;
            contrast += (db(peak.meas / peak.chainOnly) - db(mid.meas / mid.chainOnly)) / oca::NC;
            modelContrast += (db(peak.full / peak.chainOnly) - db(mid.full / mid.chainOnly)) / oca::NC;
        }
        EXPECT_GT(contrast, 0.5) << T.name;
        EXPECT_NEAR(contrast, modelContrast, 0.5) << T.name;
    }
}

// -------------------------------------------------------------- the comb ----

// At 24 kHz the top note of the whistle in D (about 2349 Hz) has its 5th
// harmonic above the 10.8 kHz guard: resonators 5 to 8 keep the state the
// lower note left them with, while 1 to 4 ring with the new note's air.
TEST(NoiseRender, HighNoteRunsOnlyTheResonatorsBelowTheGuard)
{
    auto g = engine(3, 24000);
    g->setParam("vib", 0);
    std::vector<float> out(static_cast<size_t>(g->view().sr));
    g->noteOn(74, 0.8);
    g->process(out.data(), nullptr, static_cast<int>(0.5 * g->view().sr));
    g->noteOff(74);
    g->process(out.data(), nullptr, static_cast<int>(0.5 * g->view().sr));
    g->noteOn(98, 0.8);
    oca::Svf before[oca::NC];
    std::copy(std::begin(g->view().noise.comb), std::end(g->view().noise.comb), before);
    for (const oca::Svf& s : before)
        ASSERT_NE(s.ic1, 0.0) << "the low note ran every resonator";
    bool between = true;   // the pitch wobbles, but 4·f stays under the guard and 5·f over it
    for (size_t i = 0; i < out.size(); i += 64) {
        g->process(out.data() + i, nullptr, 64);
        between = between && 4 * g->view().pitch.f < 0.45 * g->view().sr && 5 * g->view().pitch.f >= 0.45 * g->view().sr;
    }
    EXPECT_TRUE(between);
    for (int k = 0; k < oca::NC; ++k) {
        const bool same = g->view().noise.comb[k].ic1 == before[k].ic1 && g->view().noise.comb[k].ic2 == before[k].ic2;
        EXPECT_EQ(same, k >= 4) << "resonator " << k + 1;
    }
    EXPECT_NE(out.back(), 0.0f);
}

// ------------------------------------------------------ chiff and taps ----

// With no breath behind it (controller mode, wheel and floor at 0) a tongued
// attack's chiff is silent, but its envelope decays all the same: blowing
// 30 ms later only hears what is left of it.
TEST(NoiseRender, ChiffIsSilentWithoutBreathButStillDecays)
{
    for (int type : { 0, 2 }) {
        auto g = engine(type);
        g->setParam("breathSrc", 1);
        g->setParam("floor", 0);
        g->setParam("noise", 0);   // the noise signal is then the chiff alone
        g->control(0);
        g->noteOn(g->view().T.lo + 5, 1.0);
        const double start = g->view().inc.chiffEnv;
        ASSERT_GT(start, 0.0001);
        const int n = static_cast<int>(0.03 * g->view().sr);
        double loudest = 0;
        for (int i = 0; i < n; ++i) {
            float x;
            g->process(&x, nullptr, 1);
            loudest = std::max(loudest, std::abs(g->view().smp.sig));
        }
        EXPECT_EQ(loudest, 0.0) << "type " << type;
        EXPECT_NEAR(g->view().inc.chiffEnv / start, std::exp(-n / (0.02 * g->view().sr)), 1e-9) << "type " << type;
        g->control(1);
        for (int i = 0; i < n; ++i) {
            float x;
            g->process(&x, nullptr, 1);
            loudest = std::max(loudest, std::abs(g->view().smp.sig));
        }
        EXPECT_GT(loudest, 0.0) << "type " << type << ": the rest of the chiff once blown";
    }
}

// Two finger taps in quick succession: the second starts the body resonance
// from silence although the first still rings.
TEST(NoiseRender, EachTapStartsTheBodyFromSilence)
{
    for (int type : { 0, 2, 6 }) {
        auto g = engine(type);
        const int top = g->view().T.lo + 7;
        std::vector<float> out(static_cast<size_t>(g->view().sr));
        g->noteOn(top, 0.8);
        g->process(out.data(), nullptr, static_cast<int>(0.3 * g->view().sr));
        for (int step = 1; step <= 2; ++step) {
            g->noteOn(top - step, 0.8);   // a semitone down: a finger comes down
            EXPECT_GT(g->view().inc.clackEnv, 0.0001) << "type " << type << " tap " << step;
            EXPECT_EQ(g->view().inc.clackF.ic1, 0.0) << "type " << type << " tap " << step;
            EXPECT_EQ(g->view().inc.clackF.ic2, 0.0) << "type " << type << " tap " << step;
            g->process(out.data(), nullptr, static_cast<int>(0.012 * g->view().sr));
            EXPECT_NE(g->view().inc.clackF.ic1, 0.0) << "type " << type << ": ringing after tap " << step;
        }
    }
}

// ------------------------------------------------------------ draw order ----

// Each sample of a duct flute draws w first, then its one noise value; an
// attack adds its two draws. Checked against the generator replayed.
TEST(NoiseRender, DuctFlutesDrawTwicePerSampleWithWFirst)
{
    using testdraws::xorshift;
    for (int type = 2; type < oca::NUM_TYPES; ++type) {
        for (bool blow : { false, true }) {
            auto g = engine(type);
            std::uint32_t s = g->view().seed;
            if (blow) {
                g->noteOn(g->view().T.lo + 4, 0.8);
                s = xorshift(xorshift(s));
                ASSERT_EQ(g->view().seed, s) << "type " << type << ": the attack's two draws";
            }
            for (int i = 0; i < 4800; ++i) {
                float x;
                g->process(&x, nullptr, 1);
                s = xorshift(s);
                ASSERT_EQ(g->view().smp.w, 2 * testdraws::value(s) - 1) << "type " << type << " sample " << i;
                s = xorshift(s);
                ASSERT_EQ(g->view().seed, s) << "type " << type << " sample " << i;
            }
        }
    }
}
