// The idle path: phrases with long silences rendered with it on and off must
// give the same samples bit for bit (a last note after each silence shows
// whatever the silence left behind), and it must actually carry the silences.
// Both floating-point modes: the processor flushes denormals, the engine's
// other tests do not.
#include <gtest/gtest.h>

#include "Engine.h"
#include "Params.h"
#include "VoiceProbe.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

using oca::Engine;

namespace {

constexpr double SR = 48000;
constexpr int S = 48000;   // one second

// Flush-to-zero and denormals-are-zero for the scope, as the processor's block has them.
struct DenormalMode
{
#if defined(__SSE__) || defined(__x86_64__)
    unsigned saved = _mm_getcsr();
    explicit DenormalMode(bool flush) { _mm_setcsr(flush ? saved | 0x8040 : saved & ~0x8040u); }
    ~DenormalMode() { _mm_setcsr(saved); }
#else
    explicit DenormalMode(bool) {}
#endif
};

struct Event
{
    int at;
    std::function<void(Engine&)> apply;
};

struct Phrase
{
    std::string name;
    int type;
    std::vector<Event> events;   // in order of time
    int length;
    int call;                    // process call size; spans are cut at events too
    int minIdle;                 // samples the idle path must at least carry
};

Event on(int at, int n, double v = 0.8)
{
    return { at, [n, v](Engine& e) { e.noteOn(n, v); } };
}

Event off(int at, int n)
{
    return { at, [n](Engine& e) { e.noteOff(n); } };
}

Event param(int at, int index, double v)
{
    return { at, [index, v](Engine& e) { e.setParam(index, v); } };
}

Event act(int at, std::function<void(Engine&)> f)
{
    return { at, std::move(f) };
}

std::vector<float> render(Engine& e, const Phrase& ph)
{
    std::vector<float> out(static_cast<std::size_t>(ph.length));
    std::vector<float> right(out.size());
    int pos = 0;
    for (std::size_t k = 0; k <= ph.events.size(); ++k) {
        const int to = k < ph.events.size() ? ph.events[k].at : ph.length;
        while (pos < to) {
            const int n = std::min(ph.call, to - pos);
            e.process(out.data() + pos, right.data() + pos, n);
            EXPECT_EQ(std::memcmp(out.data() + pos, right.data() + pos, n * sizeof(float)), 0);
            pos += n;
        }
        if (k < ph.events.size())
            ph.events[k].apply(e);
    }
    return out;
}

std::unique_ptr<Engine> engineFor(const Phrase& ph, bool idle)
{
    auto e = std::make_unique<Engine>();
    e->init(SR, 256);
    e->setParam(oca::P_TYPE, ph.type);
    e->setIdleFastPath(idle);
    return e;
}

// A note, a long silence and the same note again, on each instrument.
Phrase noteSilenceNote(int type, int call = 256)
{
    const int n = (oca::TYPES[type].lo + oca::TYPES[type].hi) / 2;
    return { "note, silence, note on type " + std::to_string(type) + ", calls of " + std::to_string(call),
             type,
             { on(1000, n), off(S / 2, n), on(5 * S, n, 0.6), off(5 * S + S / 3, n) },
             6 * S,
             call,
             (5 * S - S / 2) - 2 * S };
}

std::vector<Phrase> phrases()
{
    std::vector<Phrase> t;
    for (int type = 0; type < oca::NUM_TYPES; ++type)
        t.push_back(noteSilenceNote(type));
    for (int call : { 1, 16, 64, 1024 })
        t.push_back(noteSilenceNote(2, call));
    for (int call : { 1, 64 })
        t.push_back(noteSilenceNote(0, call));

    t.push_back({ "silence from the start", 3, { on(4 * S, 86), off(4 * S + S / 4, 86) }, 5 * S, 256, 3 * S });

    t.push_back({ "breath from the controller, held through the silence", 6,
                  { param(0, oca::P_BREATH_SRC, 1), act(0, [](Engine& e) { e.control(0.8); }), on(100, 72),
                    off(S / 2, 72), on(4 * S, 74), off(4 * S + S / 3, 74) },
                  5 * S, 256, S });

    t.push_back({ "vibrato and long-note vibrato off", 4,
                  { param(0, oca::P_VIB, 0), param(0, oca::P_AUTO_VIB, 0), on(100, 80), off(S, 80),
                    on(4 * S, 82), off(4 * S + S / 3, 82) },
                  5 * S, 256, S });

    t.push_back({ "deep vibrato with aftertouch, bend held through the silence", 1,
                  { param(0, oca::P_VIB, 1), param(0, oca::P_AUTO_VIB, 1),
                    act(0, [](Engine& e) { e.aftertouch(0.7); }), act(0, [](Engine& e) { e.bend(0.5); }),
                    on(100, 66), off(S, 66), on(4 * S, 68), off(4 * S + S / 3, 68) },
                  5 * S, 256, S });

    // Parameters moving while it is silent: none of them wakes the voice, and
    // each changes what the silent voice does or what the next note starts from.
    t.push_back({ "parameters change during the silence", 2,
                  { on(100, 79), off(S / 2, 79), param(3 * S, oca::P_VIB, 0.8), param(3 * S + 17, oca::P_AUTO_VIB, 0),
                    param(3 * S + 333, oca::P_TUNE_A, 452), param(3 * S + 1000, oca::P_BREATH_SRC, 1),
                    param(4 * S, oca::P_SKILL, 0.1), param(4 * S + 5, oca::P_SENS, 1.8), param(4 * S + 9, oca::P_VOL, 0.2),
                    param(5 * S, oca::P_BREATH_SRC, 0), on(6 * S, 81), off(6 * S + S / 3, 81) },
                  7 * S, 256, 3 * S });

    t.push_back({ "controller, aftertouch and bend move during the silence", 5,
                  { param(0, oca::P_BREATH_SRC, 1), on(100, 79), off(S / 2, 79),
                    act(3 * S, [](Engine& e) { e.control(0.1); }), act(3 * S + 100, [](Engine& e) { e.bend(-0.9); }),
                    act(3 * S + 900, [](Engine& e) { e.aftertouch(1); }), act(4 * S, [](Engine& e) { e.control(0.95); }),
                    act(4 * S + 40, [](Engine& e) { e.bend(0.3); }), on(5 * S, 84), off(5 * S + S / 3, 84) },
                  6 * S, 256, 2 * S });

    t.push_back({ "type changes during the silence", 2,
                  { on(100, 84), off(S / 2, 84), param(3 * S, oca::P_TYPE, 0), param(4 * S, oca::P_TYPE, 6),
                    on(5 * S, 72), off(5 * S + S / 3, 72) },
                  6 * S, 256, 2 * S });

    // The processor re-initialises the engine when the host prepares it again,
    // which may come in the middle of a silence; its type and settings follow.
    t.push_back({ "re-initialised during the silence", 5,
                  { on(100, 79), off(S / 2, 79),
                    act(2 * S, [](Engine& e) { e.init(SR, 512); e.setParam(oca::P_TYPE, 5); e.setParam(oca::P_VIB, 0.6); }),
                    on(4 * S, 81), off(4 * S + S / 3, 81) },
                  5 * S, 256, S });

    t.push_back({ "panic during the silence", 1,
                  { on(100, 66), off(S / 2, 66), act(3 * S, [](Engine& e) { e.panic(); }), on(4 * S, 68),
                    off(4 * S + S / 3, 68) },
                  5 * S, 256, 2 * S });

    t.push_back({ "pedal held: a slurred line, released into silence", 6,
                  { act(0, [](Engine& e) { e.sustain(true); }), on(100, 67), on(S / 4, 79), off(S / 4 + 10, 67),
                    off(S / 2, 79), on(4 * S, 70), off(4 * S + S / 3, 70), act(4 * S + S / 2, [](Engine& e) { e.sustain(false); }) },
                  5 * S, 256, S });

    // A high whistle note let go falls to the low octave; the slur's overshoot
    // and finger dip decay on through the silence.
    t.push_back({ "slur and octave fall into silence", 3,
                  { on(100, 86), on(S / 3, 98), off(S / 3 + 1, 86), off(S, 98), on(4 * S, 88), off(4 * S + S / 3, 88) },
                  5 * S, 256, S });

    t.push_back({ "panic while sounding", 0,
                  { on(100, 76), act(S / 3, [](Engine& e) { e.panic(); }), on(3 * S, 77), off(3 * S + S / 3, 77) },
                  4 * S, 256, 2 * S });

    // The player's wanders go on through the silence and the next note starts
    // from where they got to; the width and the slow onset only shape notes.
    t.push_back({ "life, vibrato width and slow onsets up", 2,
                  { param(0, oca::P_LIFE, 1), param(0, oca::P_VIB_WIDTH, 4), param(0, oca::P_ONSET, 1), on(100, 79),
                    on(S / 3, 81), off(S / 3 + 3, 79), off(S, 81), on(2 * S, 62, 0.2), off(2 * S + 900, 62),
                    on(4 * S, 79), off(4 * S + S / 3, 79) },
                  5 * S, 256, S });
    t.push_back({ "life turned up and down during the silence", 0,
                  { on(100, 76), off(S / 2, 76), param(2 * S, oca::P_LIFE, 0.7), param(3 * S + 11, oca::P_VIB_WIDTH, 2.5),
                    on(4 * S, 78), off(4 * S + S / 3, 78), param(5 * S, oca::P_LIFE, 0), on(6 * S, 77), off(6 * S + S / 4, 77) },
                  7 * S, 64, 2 * S });

    // The processor splits a block at an event: the note starts inside a call.
    t.push_back({ "a note tongued inside a call", 1,
                  { on(100, 70), off(S / 2, 70), on(3 * S + 37, 71), off(3 * S + S / 3 + 5, 71) },
                  4 * S, 1024, S / 2 });
    return t;
}

class IdlePath : public ::testing::TestWithParam<bool>
{
};

TEST_P(IdlePath, SameSamplesAsTheFullLoopAndCarriesTheSilences)
{
    const DenormalMode mode(GetParam());
    for (const Phrase& ph : phrases()) {
        auto fast = engineFor(ph, true);
        auto full = engineFor(ph, false);
        const std::vector<float> a = render(*fast, ph);
        const std::vector<float> b = render(*full, ph);

        std::size_t first = a.size();
        for (std::size_t i = 0; i < a.size() && first == a.size(); ++i)
            if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
                first = i;
        EXPECT_EQ(first, a.size()) << ph.name << ": first different sample (" << a[first < a.size() ? first : 0]
                                   << " against " << b[first < b.size() ? first : 0] << ")";

        // The voice's own state agrees too, where the last note left it.
        const oca::VoiceState& x = fast->view();
        const oca::VoiceState& y = full->view();
        EXPECT_EQ(x.seed, y.seed) << ph.name;
        EXPECT_EQ(x.life.seed, y.life.seed) << ph.name;
        EXPECT_EQ(x.timbre.phase, y.timbre.phase) << ph.name;
        EXPECT_EQ(x.timbre.cnt, y.timbre.cnt) << ph.name;
        EXPECT_EQ(std::memcmp(x.timbre.hA, y.timbre.hA, sizeof x.timbre.hA), 0) << ph.name;
        EXPECT_EQ(x.noise.comb[3].ic1, y.noise.comb[3].ic1) << ph.name;
        EXPECT_EQ(x.noise.res.ic2, y.noise.res.ic2) << ph.name;

        EXPECT_GE(fast->idleSamples(), static_cast<std::uint64_t>(ph.minIdle)) << ph.name;
        EXPECT_EQ(full->idleSamples(), 0u) << ph.name;
        // The phrase plays: its notes sound.
        float peak = 0;
        for (float v : a)
            peak = std::max(peak, std::abs(v));
        EXPECT_GT(peak, 0.01f) << ph.name;
    }
}

INSTANTIATE_TEST_SUITE_P(DenormalsFlushedOrNot, IdlePath, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Flushed" : "Kept"; });

// Sounding, releasing and settling never take the idle path: it starts only
// once every level is exactly at rest, and a new note leaves it at once.
TEST(IdlePathTiming, TakenOnlyOnceTheVoiceHasSettledAndLeftAtTheNextNote)
{
    const DenormalMode mode(true);
    for (int type = 0; type < oca::NUM_TYPES; ++type) {
        Engine e;
        e.init(SR, 256);
        e.setParam(oca::P_TYPE, type);
        std::vector<float> buf(256);
        const int n = oca::TYPES[type].lo + 5;
        e.noteOn(n, 0.9);
        for (int i = 0; i < S / 256; ++i)
            e.process(buf.data(), nullptr, 256);
        EXPECT_EQ(e.idleSamples(), 0u) << "sounding, type " << type;
        e.noteOff(n);
        e.process(buf.data(), nullptr, 256);
        EXPECT_EQ(e.idleSamples(), 0u) << "releasing, type " << type;

        int calls = 0;
        while (e.idleSamples() == 0 && calls < 3 * S / 256) {
            e.process(buf.data(), nullptr, 256);
            ++calls;
        }
        EXPECT_GT(e.idleSamples(), 0u) << "never settled, type " << type;
        EXPECT_EQ(e.view().timbre.amp, 0) << "type " << type;

        const std::uint64_t before = e.idleSamples();
        e.noteOn(n, 0.9);
        e.process(buf.data(), nullptr, 256);
        EXPECT_EQ(e.idleSamples(), before) << "a new note, type " << type;
        EXPECT_GT(*std::max_element(buf.begin(), buf.end()), 0.0f) << "type " << type;
    }
}

// Every part of the state the idle path does not step keeps it off while that
// part still moves or sounds: a voice at rest, with one part set going by hand,
// renders its first call in the full loop and the same samples either way.
TEST(IdlePathTiming, AnythingStillMovingKeepsTheFullLoop)
{
    const DenormalMode mode(true);
    struct Case
    {
        const char* name;
        int type;
        std::function<void(oca::VoiceState&)> stir;
    };
    const Case cases[] = {
        { "tone level", 0, [](oca::VoiceState& v) { v.timbre.amp = 1e-3; } },
        { "noise swell", 2, [](oca::VoiceState& v) { v.noise.neB = 1e-3; } },
        { "gate closing", 0, [](oca::VoiceState& v) { v.breath.gate = 0.2; } },
        { "tongue stop", 0, [](oca::VoiceState& v) { v.breath.closure = 30; v.breath.pendingNote = 76; } },
        { "still sounding", 0, [](oca::VoiceState& v) { v.breath.sounding = true; } },
        { "chiff", 0, [](oca::VoiceState& v) { v.inc.chiffEnv = 0.5; } },
        { "slur puff", 2, [](oca::VoiceState& v) { v.inc.puffEnv = 0.5; } },
        { "click", 0, [](oca::VoiceState& v) { v.inc.clickEnv = 0.5; } },
        { "finger tap", 0, [](oca::VoiceState& v) { v.inc.clackEnv = 0.5; } },
        { "release fall", 3, [](oca::VoiceState& v) { v.reg.rgFall = true; } },
        { "finger steps", 0, [](oca::VoiceState& v) { v.fingers.tn = 1; v.fingers.tq[0] = v.pitch.lf + 0.1; } },
    };
    for (const Case& c : cases) {
        auto rested = std::make_unique<Engine>();
        rested->init(SR, 256);
        rested->setParam(oca::P_TYPE, c.type);
        const int n = oca::TYPES[c.type].hi - 3;
        std::vector<float> a(256), b(256);
        rested->noteOn(n, 0.8);
        for (int i = 0; i < S / 2 / 256; ++i)
            rested->process(a.data(), nullptr, 256);
        rested->noteOff(n);
        for (int i = 0; i < 2 * S / 256; ++i)
            rested->process(a.data(), nullptr, 256);
        ASSERT_GT(rested->idleSamples(), 0u) << c.name << ": the voice must be at rest first";

        auto fast = std::make_unique<Engine>(*rested);
        c.stir(oca::edit(*fast));
        auto full = std::make_unique<Engine>(*fast);
        full->setIdleFastPath(false);
        const std::uint64_t before = fast->idleSamples();
        bool same = true;
        for (int i = 0; i < S / 256; ++i) {
            fast->process(a.data(), nullptr, 256);
            full->process(b.data(), nullptr, 256);
            same = same && std::memcmp(a.data(), b.data(), sizeof(float) * 256) == 0;
            if (i == 0) {
                EXPECT_EQ(fast->idleSamples(), before) << c.name;
            }
        }
        EXPECT_TRUE(same) << c.name;
    }
}

} // namespace
