// Whole phrases through the render loop: no clicks on any instrument, a
// continuous waveform across register changes, and the same output for the
// same seed and operations.
#include "Engine.h"
#include "VoiceProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

using oca::Engine;

namespace {

constexpr double SR = 48000;
enum TypeIx { OCARINA = 0, WHISTLE_C = 2, RECORDER = 6 };

std::unique_ptr<Engine> fresh(int type)
{
    auto g = std::make_unique<Engine>();
    g->init(SR, 256);
    g->setParam("type", type);
    return g;
}

// The tone alone: breath noise, chiff, clicks and taps are noise bursts by
// nature and would hide a step in the waveform.
void toneOnly(Engine& g)
{
    g.setParam("noise", 0);
    g.setParam("chiff", 0);
    g.setParam("inc", 0);
}

void renderInto(Engine& g, std::vector<float>& out, int n)
{
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n));
    if (n > 0)
        g.process(out.data() + at, nullptr, n);
}

// Samples where the waveform steps: the difference of the given order (1:
// sample to sample; 2: the change of that, which also sees a kink) is more
// than 1.5 times the largest one within two periods of the lowest note on
// either side (the samples next to it left out, so a one-sample spike counts
// too). A tone that only moves in pitch and level never does that; a phase
// jump or a broken level does. The first order is the plain click test; the
// second, far more sensitive to a phase jump on a high note, is for changes
// that promise a continuous waveform.
struct Step
{
    size_t at;
    double ratio;
};

std::vector<Step> findSteps(const std::vector<float>& x, int window, int order, double floor = 1e-4)
{
    const size_t n = x.size();
    std::vector<double> d(n, 0.0);
    for (size_t i = 2; i < n; ++i)
        d[i] = order == 1 ? std::abs(static_cast<double>(x[i]) - x[i - 1])
                          : std::abs(static_cast<double>(x[i]) - 2.0 * x[i - 1] + x[i - 2]);
    // m[k] = max of d[k .. k + len - 1], by a monotonic queue.
    const size_t len = static_cast<size_t>(window) - 1;
    std::vector<double> m(n, 0.0);
    std::deque<size_t> q;
    for (size_t i = n; i-- > 0;) {
        while (!q.empty() && d[q.back()] <= d[i])
            q.pop_back();
        q.push_back(i);
        while (q.front() >= i + len)
            q.pop_front();
        m[i] = d[q.front()];
    }
    std::vector<Step> steps;
    for (size_t i = 2; i < n; ++i) {
        const double left = i >= static_cast<size_t>(window) ? m[i - static_cast<size_t>(window)] : 0.0;
        const double right = i + 2 < n ? m[i + 2] : 0.0;
        const double around = std::max(left, right);
        const double ratio = d[i] / (around + floor);
        if (d[i] > 1.5 * around + floor)
            steps.push_back({ i, ratio });
    }
    return steps;
}

int windowFor(const Engine& g)
{
    const double lowest = 440 * std::exp2((g.view().T.lo - 69) / 12.0);
    return static_cast<int>(2 * SR / lowest);
}

// One event of a phrase, at a time in ms; notes count from the type's lo.
struct Ev
{
    double ms;
    enum Kind { ON, OFF, LEGATO } kind;
    int n;
    double v;
};

// Tongued notes, a staccato repeat, a legato run, a soft slur, octave leaps,
// a sixth up and a sixth down, a fifth, a release from the second register,
// and overlapping notes with legato off.
const std::vector<Ev>& phrase()
{
    static const std::vector<Ev> evs = {
        { 0, Ev::ON, 2, 0.8 },      { 250, Ev::OFF, 2, 0 },     { 250, Ev::ON, 4, 0.9 },
        { 450, Ev::OFF, 4, 0 },     { 560, Ev::ON, 5, 0.5 },    { 700, Ev::ON, 7, 0.8 },
        { 720, Ev::OFF, 5, 0 },     { 820, Ev::ON, 9, 0.8 },    { 840, Ev::OFF, 7, 0 },
        { 940, Ev::ON, 10, 0.8 },   { 960, Ev::OFF, 9, 0 },     { 1060, Ev::ON, 12, 0.8 },
        { 1080, Ev::OFF, 10, 0 },   { 1300, Ev::ON, 7, 0.15 },  { 1320, Ev::OFF, 12, 0 },
        { 1700, Ev::ON, 19, 0.9 },  { 1720, Ev::OFF, 7, 0 },    { 2100, Ev::ON, 7, 0.9 },
        { 2120, Ev::OFF, 19, 0 },   { 2500, Ev::ON, 16, 0.7 },  { 2520, Ev::OFF, 7, 0 },
        { 2900, Ev::ON, 7, 0.8 },   { 2920, Ev::OFF, 16, 0 },   { 3300, Ev::ON, 14, 0.6 },
        { 3320, Ev::OFF, 7, 0 },    { 4300, Ev::OFF, 14, 0 },   { 4700, Ev::ON, 2, 1.0 },
        { 4800, Ev::OFF, 2, 0 },    { 4850, Ev::ON, 2, 1.0 },   { 4950, Ev::OFF, 2, 0 },
        { 5100, Ev::LEGATO, 0, 0 }, { 5100, Ev::ON, 4, 0.8 },   { 5300, Ev::ON, 5, 0.8 },
        { 5320, Ev::OFF, 4, 0 },    { 5500, Ev::OFF, 5, 0 },    { 5800, Ev::OFF, 0, 0 },
    };
    return evs;
}

// Renders the phrase; `extraDrawAt` (an event index, or -1) takes one more
// random draw just before that event.
std::vector<float> play(Engine& g, int extraDrawAt = -1)
{
    std::vector<float> out;
    const auto& evs = phrase();
    for (size_t k = 0; k < evs.size(); ++k) {
        const Ev& e = evs[k];
        const int at = static_cast<int>(std::lround(e.ms * SR / 1000));
        renderInto(g, out, at - static_cast<int>(out.size()));
        if (static_cast<int>(k) == extraDrawAt)
            oca::EngineProbe::rnd(g);
        switch (e.kind) {
        case Ev::ON: g.noteOn(g.view().T.lo + e.n, e.v); break;
        case Ev::OFF: g.noteOff(g.view().T.lo + e.n); break;
        case Ev::LEGATO: g.setParam("legato", e.v); break;
        }
    }
    renderInto(g, out, static_cast<int>(0.3 * SR));
    return out;
}

double peak(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    double m = 0;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        m = std::max(m, std::abs(static_cast<double>(x[i])));
    return m;
}

} // namespace

// The detector itself must see the fault it is there for.
TEST(PlayerPhrase, StepFinderSeesAPhaseJump)
{
    struct Case
    {
        const char* name;
        int type, note;
        double jump;   // cycles added to the phase
    };
    const Case cases[] = {
        { "quarter cycle on a low ocarina note", OCARINA, 69, 0.25 },
        { "tenth of a cycle on a whistle", WHISTLE_C, 79, 0.1 },
        { "half cycle on the recorder", RECORDER, 62, 0.5 },
    };
    for (const Case& c : cases) {
        for (int order : { 1, 2 }) {
            SCOPED_TRACE(std::string(c.name) + ", order " + std::to_string(order));
            auto g = fresh(c.type);
            toneOnly(*g);
            std::vector<float> out;
            g->noteOn(c.note, 0.8);
            renderInto(*g, out, 9600);
            EXPECT_TRUE(findSteps(out, windowFor(*g), order).empty());
            edit(*g).timbre.phase += c.jump;
            renderInto(*g, out, 4800);
            const auto steps = findSteps(out, windowFor(*g), order);
            ASSERT_FALSE(steps.empty());
            for (const Step& st : steps) {
                EXPECT_GE(st.at, 9600u);   // the jump and, for order 2, the sample after it
                EXPECT_LE(st.at, 9600u + static_cast<size_t>(order - 1));
            }
        }
    }
}

TEST(PlayerPhrase, OctaveDownWithoutHalvingThePhaseWouldStep)
{
    // Undoing the halving shows the step the halving prevents.
    for (bool undo : { false, true }) {
        auto g = fresh(WHISTLE_C);
        toneOnly(*g);
        std::vector<float> out;
        g->noteOn(86, 0.9);
        renderInto(*g, out, 9600);
        // Undoing the halving is only visible away from phase 0 and 0.5.
        while (std::abs(std::fmod(2 * g->view().timbre.phase, 1.0) - 0.5) > 0.2)
            renderInto(*g, out, 1);
        g->noteOn(74, 0.9);
        ASSERT_EQ(g->view().reg.rgR, 1);
        if (undo)
            edit(*g).timbre.phase = std::fmod(2 * g->view().timbre.phase, 1.0);
        renderInto(*g, out, 9600);
        EXPECT_EQ(findSteps(out, windowFor(*g), 2).empty(), !undo) << (undo ? "undone" : "halved");
    }
}

TEST(PlayerPhrase, RegisterChangesKeepTheWaveformWhole)
{
    struct Case
    {
        const char* name;
        int type, from, to;
        double v;
    };
    const Case cases[] = {
        { "octave up", WHISTLE_C, 74, 86, 1.0 },
        { "octave up, soft", WHISTLE_C, 74, 86, 0.3 },
        { "octave down", WHISTLE_C, 86, 74, 1.0 },
        { "octave down at velocity 0", WHISTLE_C, 86, 74, 0.0 },
        { "fifth up, handover", WHISTLE_C, 74, 81, 0.6 },
        { "sixth up", WHISTLE_C, 74, 83, 0.6 },
        { "sixth down through the octave above", WHISTLE_C, 84, 75, 0.9 },
        { "sixth down, octave above out of range", WHISTLE_C, 96, 87, 0.9 },
        { "two octaves down", WHISTLE_C, 96, 72, 0.8 },
        { "recorder octave up", RECORDER, 62, 74, 0.8 },
        { "recorder ninth up", RECORDER, 62, 76, 0.8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = fresh(c.type);
        toneOnly(*g);
        std::vector<float> out;
        g->noteOn(c.from, 0.8);
        renderInto(*g, out, 9600);
        g->noteOn(c.to, c.v);
        ASSERT_TRUE(g->view().reg.rgT > 0);
        renderInto(*g, out, 9600);
        EXPECT_EQ(g->view().reg.rgT, 0);
        EXPECT_EQ(g->view().pitch.note, c.to);
        EXPECT_GT(peak(out, 9600), 0.05);
        const auto steps = findSteps(out, windowFor(*g), 2);
        for (const Step& s : steps)
            ADD_FAILURE() << "step at " << s.at << " (" << (s.at - 9600.0) / 48 << " ms after the slur), "
                          << s.ratio << " times its surroundings";
    }
}

TEST(PlayerPhrase, ReleaseFallKeepsTheWaveformWhole)
{
    auto g = fresh(WHISTLE_C);
    toneOnly(*g);
    std::vector<float> out;
    g->noteOn(88, 0.9);
    renderInto(*g, out, 48000);
    g->noteOff(88);
    bool fell = false;
    for (int i = 0; i < 9600; ++i) {
        renderInto(*g, out, 1);
        fell |= g->view().reg.rgT > 0;
    }
    ASSERT_TRUE(fell);
    EXPECT_EQ(g->view().pitch.note, 76);
    EXPECT_TRUE(findSteps(out, windowFor(*g), 2).empty());
}

TEST(PlayerPhrase, EveryInstrumentPlaysThePhraseWithoutClicks)
{
    for (int type = 0; type < oca::NUM_TYPES; ++type) {
        auto g = fresh(type);
        toneOnly(*g);
        const std::vector<float> out = play(*g);
        SCOPED_TRACE(g->view().T.name);
        for (float x : out)
            ASSERT_TRUE(std::isfinite(x));
        EXPECT_GT(peak(out), 0.1);
        const auto steps = findSteps(out, windowFor(*g), 1);
        for (size_t k = 0; k < std::min<size_t>(steps.size(), 5); ++k)
            ADD_FAILURE() << "step at " << steps[k].at / SR * 1000 << " ms, " << steps[k].ratio
                          << " times its surroundings";
        EXPECT_LT(peak(out, out.size() - 4800), 1e-4);   // silent at the end
    }
}

// The seed is the only source of variation: the same operations from the same
// start give the same samples, and one draw more or less anywhere changes
// everything after it. Together with the set-up tests, which derive every
// drawn value from its own place in the order, this guards the order
// of draws in the output itself.
TEST(PlayerPhrase, SameOperationsSameOutputAndDrawsMatter)
{
    for (int type : { OCARINA, WHISTLE_C }) {
        auto a = fresh(type);
        auto b = fresh(type);
        const std::vector<float> x = play(*a);
        const std::vector<float> y = play(*b);
        ASSERT_EQ(x.size(), y.size());
        EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin())) << "type " << type;
        EXPECT_EQ(a->view().seed, b->view().seed);

        const int event = 15;   // the octave leap
        auto c = fresh(type);
        const std::vector<float> z = play(*c, event);
        const size_t at = static_cast<size_t>(std::lround(phrase()[event].ms * SR / 1000));
        EXPECT_TRUE(std::equal(x.begin(), x.begin() + static_cast<long>(at), z.begin()));
        size_t differ = 0;
        for (size_t i = at; i < x.size(); ++i)
            differ += x[i] != z[i];
        EXPECT_GT(differ, (x.size() - at) / 2) << "type " << type;
    }
}
