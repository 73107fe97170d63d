// The editor's event queue: capacity, order, wrap-around and what each kind does.
#include "ProcessorFixture.h"

#include <functional>

namespace
{
using Ev = OcaProcessor::Ev;

// Notes inside the ocarina's range, so the engine stores each one it gets.
int noteFor (int k) { return 69 + (k * 7) % 21; }

// Pushes 511 events whose effects record their order: 30 note-ons (the held
// list keeps them in arrival order), then controller values, then one
// aftertouch value last. Returns the expected held list.
std::vector<int> pushRound (OcaProcessor& proc, float atLast)
{
    std::vector<int> notes;
    for (int k = 0; k < 30; ++k)
    {
        notes.push_back (noteFor (k));
        proc.pushEvent ({ Ev::noteOn, noteFor (k), 0.5f });
    }
    for (int k = 30; k < 510; ++k)
        proc.pushEvent ({ Ev::control, 0, (float) k / 1000.0f });
    proc.pushEvent ({ Ev::aftertouch, 0, atLast });
    return notes;
}
} // namespace

TEST (Queue, FiveHundredElevenEventsAreAppliedInOrderAndTheNextIsDropped)
{
    auto proc = fixture::prepared();

    // Two rounds, so the second one wraps past the last slot.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        proc->pushEvent ({ Ev::panic, 0, 0.0f });
        fixture::run (*proc, 0);
        const auto notes = pushRound (*proc, 0.25f + 0.5f * (float) round);
        EXPECT_FALSE (proc->pushEvent ({ Ev::bend, 0, 0.5f })) << "the 512th: no room";
        EXPECT_EQ (OcaProcessor::Probe (*proc).numQueuedEvents(), 511);

        fixture::run (*proc, 32);
        EXPECT_EQ (OcaProcessor::Probe (*proc).numQueuedEvents(), 0);

        ASSERT_EQ (OcaProcessor::Probe (*proc).engine().view().ctl.nHeld, 30);
        EXPECT_EQ (std::vector<int> (OcaProcessor::Probe (*proc).engine().view().ctl.held, OcaProcessor::Probe (*proc).engine().view().ctl.held + 30), notes);
        EXPECT_EQ (OcaProcessor::Probe (*proc).engine().view().ctl.cc, (double) (509.0f / 1000.0f)) << "the last controller value wins";
        EXPECT_EQ (OcaProcessor::Probe (*proc).engine().view().ctl.at, (double) (0.25f + 0.5f * (float) round));
        EXPECT_EQ (OcaProcessor::Probe (*proc).engine().view().ctl.bendV, 0.0) << "the dropped bend never arrives";
    }
}

TEST (Queue, EventsActBeforeTheBlocksMidiAndAfterTheParameterPush)
{
    auto proc = fixture::prepared();
    // The page's note must land in the new instrument's range: the type push
    // comes first. 62 is a low D on the tenor recorder and below the ocarina.
    fixture::setParam (*proc, "type", 6.0f);
    proc->pushEvent ({ Ev::noteOn, 62, 0.8f });
    // Host MIDI at sample 0 follows the page's event: a slur onto 74.
    fixture::run (*proc, 32, fixture::midiOf ({ { 0, { 0x90, 62, 100 } } }));
    ASSERT_EQ (OcaProcessor::Probe (*proc).engine().view().ctl.nHeld, 2);
    EXPECT_EQ (OcaProcessor::Probe (*proc).engine().view().ctl.held[0], 62) << "page notes are not transposed";
    EXPECT_EQ (OcaProcessor::Probe (*proc).engine().view().ctl.held[1], 74) << "host notes are";
}

TEST (Queue, EachKindActsOnTheEngine)
{
    struct Case
    {
        const char* name;
        std::vector<Ev> events;
        std::function<void (const oca::Engine&)> check;
    };
    const std::vector<Case> cases = {
        { "on plays the page's note unchanged", { { Ev::noteOn, 72, 0.5f } },
          [] (const oca::Engine& e) {
              ASSERT_EQ (e.view().ctl.nHeld, 1);
              EXPECT_EQ (e.view().ctl.held[0], 72);
              EXPECT_EQ (e.view().ctl.vel, 0.5);
          } },
        { "off releases it", { { Ev::noteOn, 72, 0.5f }, { Ev::noteOff, 72, 0.0f } },
          [] (const oca::Engine& e) {
              EXPECT_EQ (e.view().ctl.nHeld, 0);
              EXPECT_EQ (e.view().breath.gateT, 0.0);
          } },
        { "cc below 0 is 0", { { Ev::control, 0, -0.2f } }, [] (const oca::Engine& e) { EXPECT_EQ (e.view().ctl.cc, 0.0); } },
        { "cc inside", { { Ev::control, 0, 0.3f } }, [] (const oca::Engine& e) { EXPECT_EQ (e.view().ctl.cc, (double) 0.3f); } },
        { "cc does not switch the breath source", { { Ev::control, 0, 0.9f } },
          [] (const oca::Engine& e) { EXPECT_EQ (e.view().p.breathSrc, 0.0); } },
        { "at above 1 is 1", { { Ev::aftertouch, 0, 3.0f } }, [] (const oca::Engine& e) { EXPECT_EQ (e.view().ctl.at, 1.0); } },
        { "bend above 1 is 1", { { Ev::bend, 0, 1.7f } }, [] (const oca::Engine& e) { EXPECT_EQ (e.view().ctl.bendV, 1.0); } },
        { "bend below -1 is -1", { { Ev::bend, 0, -4.0f } }, [] (const oca::Engine& e) { EXPECT_EQ (e.view().ctl.bendV, -1.0); } },
        { "sus 1 puts the pedal down", { { Ev::sustain, 0, 1.0f } }, [] (const oca::Engine& e) { EXPECT_TRUE (e.view().ctl.pedal); } },
        { "sus 0 lifts it", { { Ev::sustain, 0, 1.0f }, { Ev::sustain, 0, 0.0f } },
          [] (const oca::Engine& e) { EXPECT_FALSE (e.view().ctl.pedal); } },
        { "sus at exactly 0.5 is up", { { Ev::sustain, 0, 0.5f } }, [] (const oca::Engine& e) { EXPECT_FALSE (e.view().ctl.pedal); } },
        { "panic silences", { { Ev::noteOn, 72, 0.9f }, { Ev::panic, 0, 0.0f } },
          [] (const oca::Engine& e) {
              EXPECT_EQ (e.view().ctl.nHeld, 0);
              EXPECT_EQ (e.view().breath.gate, 0.0);
              EXPECT_EQ (e.view().breath.gateT, 0.0);
          } },
        { "code 9 does nothing", { { 9, 72, 1.0f } },
          [] (const oca::Engine& e) {
              EXPECT_EQ (e.view().ctl.nHeld, 0);
              EXPECT_EQ (e.view().breath.gateT, 0.0);
              EXPECT_EQ (e.view().ctl.cc, 0.5);
              EXPECT_EQ (e.view().ctl.at, 0.0);
              EXPECT_EQ (e.view().ctl.bendV, 0.0);
              EXPECT_FALSE (e.view().ctl.pedal);
          } },
        { "negative codes do nothing", { { -1, 72, 1.0f } },
          [] (const oca::Engine& e) { EXPECT_EQ (e.view().ctl.nHeld, 0); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto proc = fixture::prepared();
        fixture::run (*proc, 16); // parameters pushed, as in a running host
        for (const auto& ev : c.events)
            proc->pushEvent (ev);
        fixture::run (*proc, 0); // carried out, nothing rendered
        c.check (OcaProcessor::Probe (*proc).engine());
    }
}

TEST (Queue, CodeNineIsDrainedWithoutEffect)
{
    auto proc = fixture::prepared();
    proc->pushEvent ({ 9, 72, 1.0f });
    fixture::run (*proc, 32);
    EXPECT_EQ (OcaProcessor::Probe (*proc).numQueuedEvents(), 0);
    EXPECT_EQ (OcaProcessor::Probe (*proc).engine().view().ctl.nHeld, 0);
}
