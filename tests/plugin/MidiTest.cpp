// Host MIDI into the engine: the message table and sample-accurate placement.
#include "ProcessorFixture.h"

#include <functional>

using fixture::midiOf;

namespace
{
// One row of the table. All its messages go into a fresh processor at one position of one block,
// and `check` reads the engine once that block is done, so a row sees the combined effect of its
// messages and nothing left over from other rows.
struct MidiCase
{
    const char* name;
    std::vector<std::vector<juce::uint8>> messages; // in buffer order, one position
    std::function<void (OcaProcessor&)> check;
};

// Worked out in float and only then widened, because the checks compare exactly: 100 / 127.0 in
// double would differ in the low bits. The same goes for the expected controller and aftertouch
// values below, each written in the precision that the engine's value has.
const double kVel100 = (double) (100.0f * (1.0f / 127.0f));

// Panic asks for more than a release does. The release rows look only at the gate's target
// `gateT`, while here the gate itself and the amplitude must be exactly 0 as well.
void expectSilentAndEmpty (OcaProcessor& p)
{
    EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.nHeld, 0);
    EXPECT_EQ (OcaProcessor::Probe (p).engine().view().breath.gate, 0.0);
    EXPECT_EQ (OcaProcessor::Probe (p).engine().view().breath.gateT, 0.0);
    EXPECT_EQ (OcaProcessor::Probe (p).engine().view().timbre.amp, 0.0);
}
} // namespace

// Each row runs on its own processor, so values a message leaves alone still hold their starting
// state: `cc` at 0.5, `breathSrc` at 0, nothing held. The rows that expect a message to be ignored
// rely on this.
TEST (Midi, MessagesReachTheEngineAsTheTableSays)
{
    const std::vector<MidiCase> cases = {
        { "note on is raised an octave", { { 0x90, 60, 100 } },
          [] (OcaProcessor& p) {
              // An ASSERT, so that `held[0]` is read only when a note is really there. The key is
              // 60 + 12 = 72.
              ASSERT_EQ (OcaProcessor::Probe (p).engine().view().ctl.nHeld, 1);
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.held[0], 72);
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().pitch.note, 72);
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.vel, kVel100);
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().breath.gateT, 1.0);
          } },
        { "every channel plays", { { 0x9F, 62, 127 } },
          [] (OcaProcessor& p) {
              // 0x9F is a note on for the sixteenth channel. Key 62 becomes 74, and velocity 127
              // has to scale to exactly 1.0.
              ASSERT_EQ (OcaProcessor::Probe (p).engine().view().ctl.nHeld, 1);
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.held[0], 74);
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.vel, 1.0);
          } },
        { "velocity 0 releases", { { 0x90, 60, 100 }, { 0x90, 60, 0 } },
          [] (OcaProcessor& p) {
              // A note on with velocity 0 counts as a note off in MIDI, so the second message must
              // empty the held list rather than restart the note silently.
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.nHeld, 0);
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().breath.gateT, 0.0);
          } },
        { "note off with any velocity releases", { { 0x90, 60, 100 }, { 0x85, 60, 77 } },
          [] (OcaProcessor& p) {
              // The release arrives on another channel (0x85) than the note on (0x90) and still
              // ends the note: keys are matched without regard to channel.
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.nHeld, 0);
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().breath.gateT, 0.0);
          } },
        { "note off for another note keeps the note", { { 0x90, 60, 100 }, { 0x80, 61, 64 } },
          [] (OcaProcessor& p) { EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.nHeld, 1); } },
        { "controller 1 at 127 is full breath and switches to controller mode", { { 0xB0, 1, 127 } },
          [] (OcaProcessor& p) {
              // The engine switches within the block, while the host's parameter is left for
              // later; the pending flag marks that gap until the timer callback closes it.
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.cc, 1.0);
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().p.breathSrc, 1.0);
              EXPECT_TRUE (OcaProcessor::Probe (p).breathSwitchPending());
          } },
        { "controller 2 is breath too", { { 0xB3, 2, 64 } },
          [] (OcaProcessor& p) {
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.cc, (double) (64.0f / 127.0f));
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().p.breathSrc, 1.0);
          } },
        { "controller 11 at 0 switches with no breath", { { 0xB0, 11, 0 } },
          [] (OcaProcessor& p) {
              // The switch depends on which controller arrives, not on its value: 0 sets the
              // breath to nothing but still selects controller mode.
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.cc, 0.0);
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().p.breathSrc, 1.0);
              EXPECT_TRUE (OcaProcessor::Probe (p).breathSwitchPending());
          } },
        { "controller 7 is not breath", { { 0xB0, 7, 10 } },
          [] (OcaProcessor& p) {
              // 0.5 is the untouched starting value. Had controller 7 been taken as breath, `cc`
              // would be about 10 / 127 = 0.08.
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.cc, 0.5);
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().p.breathSrc, 0.0);
              EXPECT_FALSE (OcaProcessor::Probe (p).breathSwitchPending());
          } },
        { "pedal down at 64", { { 0xB0, 64, 64 } },
          [] (OcaProcessor& p) { EXPECT_TRUE (OcaProcessor::Probe (p).engine().view().ctl.pedal); } },
        { "pedal up below 64", { { 0xB0, 64, 127 }, { 0xB0, 64, 63 } },
          [] (OcaProcessor& p) { EXPECT_FALSE (OcaProcessor::Probe (p).engine().view().ctl.pedal); } },
        { "controller 120 panics", { { 0x90, 60, 100 }, { 0xB0, 120, 0 } }, expectSilentAndEmpty },
        { "controller 123 panics", { { 0x90, 60, 100 }, { 0xB4, 123, 0 } }, expectSilentAndEmpty },
        { "controller 121 does nothing", { { 0x90, 60, 100 }, { 0xB0, 121, 0 } },
          [] (OcaProcessor& p) {
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.nHeld, 1);
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().breath.gateT, 1.0);
          } },
        { "polyphonic pressure is aftertouch", { { 0xA0, 60, 64 } },
          [] (OcaProcessor& p) { EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.at, 64 / 127.0); } },
        { "channel pressure is aftertouch", { { 0xD2, 127 } },
          [] (OcaProcessor& p) { EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.at, 1.0); } },
        { "bend centre", { { 0xE0, 0x7F, 0x7F }, { 0xE0, 0x00, 0x40 } },
          [] (OcaProcessor& p) { EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.bendV, 0.0); } },
        { "bend top", { { 0xE0, 0x7F, 0x7F } },
          [] (OcaProcessor& p) { EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.bendV, 8191.0 / 8192.0); } },
        { "bend bottom", { { 0xE0, 0x00, 0x00 } },
          [] (OcaProcessor& p) { EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.bendV, -1.0); } },
        { "program change is ignored", { { 0xC0, 5 } },
          [] (OcaProcessor& p) {
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.nHeld, 0);
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().breath.gateT, 0.0);
              EXPECT_EQ (OcaProcessor::Probe (p).engine().view().ctl.cc, 0.5);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor for every row, since held notes, pedal and breath mode would otherwise
        // carry over into the next one.
        auto proc = fixture::prepared();
        // Placed at the block's end so the checks see the state the messages
        // left, before any rendering moves it on.
        juce::MidiBuffer midi;
        // Samples run from 0 to 63, so position 64 is just past the last. Events added at an equal
        // position stay in the order they were added, which rows such as note on followed by note
        // off depend on.
        for (const auto& m : c.messages)
            midi.addEvent (m.data(), (int) m.size(), 64);
        juce::AudioBuffer<float> buffer (2, 64);
        proc->processBlock (buffer, midi);
        EXPECT_TRUE (midi.isEmpty()) << "the processor consumes the block's MIDI";
        c.check (*proc);
    }
}

// Follows a breath switch from the engine to the host and back. Until the timer has run, the
// engine's 1 must win over the host's stale 0; afterwards the parameter is in charge again.
TEST (Midi, ControllerModeSurvivesParameterPushesUntilTheHostFollows)
{
    auto proc = fixture::prepared();
    fixture::run (*proc, 64, midiOf ({ { 10, { 0xB0, 1, 90 } } }));
    ASSERT_EQ (OcaProcessor::Probe (*proc).engine().view().p.breathSrc, 1.0);

    // Blocks before the timer: the host still says 0, the engine stays switched.
    for (int i = 0; i < 3; ++i)
    {
        // Repeated over several blocks because a push of the host's 0 in any one of them would
        // undo the switch.
        fixture::run (*proc, 64);
        EXPECT_EQ (OcaProcessor::Probe (*proc).engine().view().p.breathSrc, 1.0);
    }
    // Still 0: processing a block does not touch the host's parameter. The timer callback does,
    // and the test calls it by hand so that the moment is fixed.
    EXPECT_EQ (proc->getPlainValue (oca::P_BREATH_SRC), 0.0f);
    proc->timerCallback();
    EXPECT_EQ (proc->getPlainValue (oca::P_BREATH_SRC), 1.0f);
    fixture::run (*proc, 64);
    EXPECT_EQ (OcaProcessor::Probe (*proc).engine().view().p.breathSrc, 1.0);

    // Switching back is the user's choice, through the parameter.
    fixture::setParam (*proc, "breathSrc", 0.0f);
    // No switch is pending any more, so the parameter's 0 now reaches the engine. A pending flag
    // that was never cleared would keep it at 1 here.
    fixture::run (*proc, 64);
    EXPECT_EQ (OcaProcessor::Probe (*proc).engine().view().p.breathSrc, 0.0);
}

// Compares the processor's dry signal with a bare engine driven by hand: render up to the event,
// apply it, render the rest. Exact equality shows that the split falls on the right sample.
TEST (Midi, EventsSplitTheRenderAtTheirSamplePosition)
{
    auto proc = fixture::prepared (48000.0, 256);
    fixture::run (*proc, 256, midiOf ({ { 100, { 0x90, 60, 100 } } }));
    const auto got = fixture::lastDry (*proc, 256);

    // Renders 256 samples on a fresh engine with the note starting at `at`. The key is given as 72
    // because the octave is added before the engine, which receives the note directly here.
    auto renderWithNoteAt = [] (int at) {
        auto e = fixture::referenceEngine (48000.0);
        std::vector<float> out (256);
        e.process (out.data(), nullptr, at);
        e.noteOn (72, kVel100);
        e.process (out.data() + at, nullptr, 256 - at);
        return out;
    };

    const auto expected = renderWithNoteAt (100);
    EXPECT_EQ (got, expected);
    // The comparison can tell positions apart: one sample later is different.
    EXPECT_NE (renderWithNoteAt (101), expected);

    // The peak from the note's position on, so that two silent renders could not pass as
    // agreement.
    float after = 0.0f;
    for (int i = 100; i < 256; ++i)
        after = std::max (after, std::abs (got[(size_t) i]));
    EXPECT_GT (after, 0.0f) << "the note sounds from sample 100";
}

TEST (Midi, EventsAtOneSampleActInBufferOrderWithoutRenderingBetween)
{
    // Note on then off at the same position: nothing is held and the engine
    // never rendered with the note.
    auto proc = fixture::prepared (48000.0, 128);
    // Both events share position 40, so only their order in the buffer tells on from off. Taken
    // the other way round, the note would stay held.
    fixture::run (*proc, 128, midiOf ({ { 40, { 0x90, 60, 100 } }, { 40, { 0x80, 60, 0 } } }));
    EXPECT_EQ (OcaProcessor::Probe (*proc).engine().view().ctl.nHeld, 0);

    // The reference applies on and off back to back after 40 samples, then renders the remaining
    // 128 - 40 = 88. Both calls are made, since even an unheard note may leave a trace in the
    // engine's state.
    auto e = fixture::referenceEngine (48000.0);
    std::vector<float> expected (128);
    e.process (expected.data(), nullptr, 40);
    e.noteOn (72, kVel100);
    e.noteOff (72);
    e.process (expected.data() + 40, nullptr, 88);
    EXPECT_EQ (fixture::lastDry (*proc, 128), expected);
}

TEST (Midi, EventsPastTheBlockEndActAfterTheLastSample)
{
    auto proc = fixture::prepared (48000.0, 256);
    // Position 300 lies outside a block of 256. The event must be neither dropped nor carried over
    // to sample 300 - 256 = 44 of the next block.
    fixture::run (*proc, 256, midiOf ({ { 300, { 0x90, 60, 100 } } }));
    // Taken before the second run, which brings a new last block.
    const auto first = fixture::lastDry (*proc, 256);
    EXPECT_EQ (OcaProcessor::Probe (*proc).engine().view().ctl.nHeld, 1) << "applied at the end of the block";
    fixture::run (*proc, 256);
    const auto second = fixture::lastDry (*proc, 256);

    // The reference has a first block without the note and a second one with the note from its
    // first sample, which is what acting after the last sample means.
    auto e = fixture::referenceEngine (48000.0);
    std::vector<float> a (256), b (256);
    e.process (a.data(), nullptr, 256);
    e.noteOn (72, kVel100);
    e.process (b.data(), nullptr, 256);
    EXPECT_EQ (first, a);
    EXPECT_EQ (second, b);
}
