// The render loop as a whole: determinism, independence from how a render is
// cut into calls, the control-rate cadence, empty calls and rate independence.
//
// What a call boundary may legitimately change: everything read once per call
// (every parameter, the instrument type, and the pitch bend with its
// half-holing) takes effect from the first sample of the next call. With none
// of them changed, cutting a render anywhere gives the same samples bit for bit.
#include "VoiceMeasure.h"
#include "VoiceProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using oca::Engine;
using voicerig::Voice;
namespace vm = voicemeasure;

namespace {

// A short performance: events at fixed sample positions, rendered between
// them by `renderSpan` (which may cut each span into any number of calls).
std::vector<float> perform(Engine& g, const std::function<void(float*, int)>& renderSpan)
{
    struct Event
    {
        int at;
        std::function<void(Engine&)> apply;
    };
    const std::vector<Event> events = {
        { 0, [](Engine& e) { e.setParam("type", 2); } },
        { 100, [](Engine& e) { e.noteOn(79, 0.8); } },
        { 9000, [](Engine& e) { e.noteOn(81, 0.7); } },        // slur
        { 15000, [](Engine& e) { e.bend(0.4); } },
        { 21000, [](Engine& e) { e.noteOn(93, 0.9); } },       // octave: register change
        { 30000, [](Engine& e) { e.noteOff(93); } },
        { 36000, [](Engine& e) { e.setParam("vib", 0.6); } },
        { 40000, [](Engine& e) { e.noteOff(81); } },
        { 41000, [](Engine& e) { e.noteOff(79); } },
        { 52000, [](Engine& e) { e.setParam("type", 0); } },
        { 52001, [](Engine& e) { e.noteOn(80, 0.5); } },
        { 70000, [](Engine& e) { e.noteOn(82, 1.0); } },       // re-tongued: closure
        { 90000, [](Engine& e) { e.noteOff(82); } },
    };
    const int total = 100000;
    std::vector<float> out(total);
    int pos = 0;
    for (std::size_t k = 0; k <= events.size(); ++k) {
        const int to = k < events.size() ? events[k].at : total;
        renderSpan(out.data() + pos, to - pos);
        pos = to;
        if (k < events.size())
            events[k].apply(g);
    }
    return out;
}

TEST(Loop, SameCallsGiveBitIdenticalOutput)
{
    Voice a(0, 48000, false), b(0, 48000, false);
    const auto x = perform(*a, [&](float* p, int n) { a->process(p, nullptr, n); });
    const auto y = perform(*b, [&](float* p, int n) { b->process(p, nullptr, n); });
    ASSERT_EQ(x.size(), y.size());
    EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(float)), 0);
    EXPECT_GT(vm::rms(x, 0, x.size()), 0.01) << "the performance must sound";

    // init leaves the same engine whatever it played before.
    a->init(48000, 64);
    Voice c(0, 48000, false);
    const auto z = perform(*a, [&](float* p, int n) { a->process(p, nullptr, n); });
    const auto w = perform(*c, [&](float* p, int n) { c->process(p, nullptr, n); });
    EXPECT_EQ(std::memcmp(z.data(), w.data(), z.size() * sizeof(float)), 0);
}

TEST(Loop, CuttingARenderIntoCallsChangesNothing)
{
    Voice whole(0, 48000, false);
    const auto x = perform(*whole, [&](float* p, int n) { whole->process(p, nullptr, n); });
    for (unsigned seed : { 1u, 2u, 3u }) {
        std::mt19937 pick(seed);
        std::uniform_int_distribution<int> len(0, 700);   // 0: empty calls mixed in
        Voice v(0, 48000, false);
        const auto y = perform(*v, [&](float* p, int n) {
            for (int i = 0; i < n;) {
                const int k = std::min(n - i, len(pick));
                v->process(p + i, nullptr, k);
                i += k;
            }
        });
        EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(float)), 0) << "cut seed " << seed;
    }
}

// The bend is read once per call, so a MIDI bend placed at a sample position
// (the processor cuts the block there) acts from that very sample.
TEST(Loop, BendActsFromTheFirstSampleOfTheNextCall)
{
    Voice v(0);
    v->setParam("sens", 0);
    v.blow(77, 0.6);
    v.render(9600);
    const double before = v->view().pitch.f;
    v->bend(1);
    v.render(1);
    EXPECT_NEAR(vm::cents(v->view().pitch.f, before), 200, 0.2);
}

TEST(Loop, EmptyCallChangesNothing)
{
    Voice v(2, 48000, false);
    v.blow(80, 0.7);
    v.render(5000);
    auto before = std::make_unique<Engine>();
    std::memcpy(static_cast<void*>(before.get()), static_cast<const void*>(v.g.get()), sizeof(Engine));
    float buf[4] = { 9, 9, 9, 9 };
    for (int n : { 0, -3 }) {
        v->process(buf, buf + 2, n);
        EXPECT_EQ(std::memcmp(before.get(), v.g.get(), sizeof(Engine)), 0) << "n " << n;
    }
    for (float s : buf)
        EXPECT_EQ(s, 9.0f);
}

// The timbre update runs on the first sample, then every 16 samples counted
// by a wrapping counter, and at once when forced.
TEST(Loop, TimbreUpdatesEverySixteenSamplesOrWhenForced)
{
    for (std::uint32_t start : { 0u, 0xFFFFFFF5u }) {
        Voice v(2);
        edit(*v).timbre.cnt = start;
        v.blow(79, 0.2);
        edit(*v).breath.breathT = 0.9;   // the breath keeps moving, so every update changes the colour
        double last = v->view().timbre.hA[3];
        int updates = 0;
        for (int i = 0; i < 200; ++i) {
            const std::uint32_t c = v->view().timbre.cnt;
            const bool forced = i == 37;
            if (forced)
                edit(*v).timbre.forceUpd = true;
            v.render(1);
            const bool changed = v->view().timbre.hA[3] != last;
            last = v->view().timbre.hA[3];
            ASSERT_EQ(changed, c % 16 == 0 || forced) << "sample " << i << " counter " << c;
            ASSERT_FALSE(v->view().timbre.forceUpd);
            updates += changed;
        }
        EXPECT_EQ(v->view().timbre.cnt, start + 200u);
        EXPECT_GT(updates, 12);
    }
}

// A sustained note sounds the same at 44.1, 48 and 96 kHz: pitch, level and
// the balance of its first partials.
TEST(Loop, SustainedNoteAgreesAcrossRates)
{
    struct Heard { double cents, level, p2, p3; };
    std::vector<Heard> heard;
    for (double sr : { 44100.0, 48000.0, 96000.0 }) {
        Voice v(5, sr);
        v.blow(79, 0.75);
        const int n = sr > 50000 ? 65536 : 32768;
        const std::vector<float> x = v.render(v.samples(0.8) + n);
        const vm::Spectrum s = vm::spectrum(x, x.size() - n, n, sr);
        const double f = 440 * std::exp2(10 / 12.0);
        const double f0 = s.peakHz(f * 0.97, f * 1.03);
        heard.push_back({ vm::cents(f0, f), vm::dB(vm::rms(x, x.size() - n, n)), s.levelDb(2 * f0, f0),
                          s.levelDb(3 * f0, f0) });
    }
    for (std::size_t i = 1; i < heard.size(); ++i) {
        EXPECT_NEAR(heard[i].cents, heard[0].cents, 1.0);
        EXPECT_NEAR(heard[i].level, heard[0].level, 0.1);
        EXPECT_NEAR(heard[i].p2, heard[0].p2, 0.2);
        EXPECT_NEAR(heard[i].p3, heard[0].p3, 0.2);
    }
}

// A register change can run on after a switch to the ocarina, which has no
// level table; it must finish and keep sounding without a fault.
TEST(Loop, SwitchToOcarinaDuringARegisterChangeStaysFinite)
{
    for (int wait : { 1, 200, 900 }) {
        Voice v(2, 48000, false);
        v->noteOn(79, 0.8);
        v.render(4800);
        v->noteOn(91, 0.8);   // octave up: register change
        ASSERT_GT(v->view().reg.rgT, 0);
        v.render(wait);
        v->setParam("type", 0);
        const std::vector<float> x = v.render(9600);
        for (float s : x)
            ASSERT_TRUE(std::isfinite(s)) << "wait " << wait;
        EXPECT_EQ(v->view().reg.rgT, 0) << "the change ran to its end";
        EXPECT_GT(vm::rms(x, 4800, 4800), 0.01) << "still sounding";
    }
}

} // namespace
