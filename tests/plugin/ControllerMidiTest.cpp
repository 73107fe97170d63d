// Host MIDI under each breath source choice, and MPE through the processor.
#include "ProcessorFixture.h"

#include <functional>

using fixture::midiOf;

namespace
{
// Goes through a temporary Probe to the engine's state. The reference follows the engine, so a
// test that needs values from before a later block must copy them first, as seen() does.
const oca::VoiceState& stateOf (OcaProcessor& p)
{
    return OcaProcessor::Probe (p).engine().view();
}

// Prepared, with "breathCC" (and whatever else) pushed by a first block.
std::unique_ptr<OcaProcessor> preparedWith (std::initializer_list<std::pair<const char*, float>> params)
{
    auto proc = fixture::prepared();
    for (const auto& [id, v] : params)
        fixture::setParam (*proc, id, v);
    // Besides pushing the parameters, this block moves the engine on by 64 samples. A test that
    // compares audio with a reference engine must run a block of the same length there.
    fixture::run (*proc, 64);
    return proc;
}

// Puts all messages into one 64-sample block, on its last sample. Events with the same time stay
// in the order they were added, so a controller listed before a note takes effect before it, and
// only one sample plays after them in this block.
void send (OcaProcessor& p, std::vector<std::vector<juce::uint8>> messages)
{
    juce::MidiBuffer midi;
    for (const auto& m : messages)
        midi.addEvent (m.data(), (int) m.size(), 63);
    // The audio is thrown away; callers read the engine's state afterwards.
    juce::AudioBuffer<float> buffer (2, 64);
    p.processBlock (buffer, midi);
}

// What one message left: the breath controller, vibrato from the wheel and
// from pressure, the expression level, and whether controller mode came on.
struct Seen
{
    double cc, mod, at, expr;
    bool switched;
};

// Copies the values out, so the result stays as it was when later blocks run. The switch parameter
// is held as a double, and 0.5 or more counts as on.
Seen seen (OcaProcessor& p)
{
    const auto& s = stateOf (p);
    return { s.ctl.cc, s.ctl.mod, s.ctl.at, s.ctl.expr, s.p.breathSrc >= 0.5 };
}
} // namespace

// Every case starts from a fresh processor, because a first breath message turns controller mode
// on and would spoil the "switched" value of the next case.
TEST (BreathSource, EachChoiceTakesItsBreathAndLeavesTheOthersTheirMeaning)
{
    // Both are about 0.7874, but the single-precision quotient differs from the double one in its
    // last bits. The checks below are exact, so each expected value must be computed with the same
    // precision as in the processor.
    const double v = (double) (100.0f / 127.0f);   // as breath: single-precision division
    const double w = 100 / 127.0;                   // as anything else
    // The state before any controller: breath rests at 0.5 and expression at full, with no
    // vibrato.
    const Seen untouched { 0.5, 0, 0, 1, false };
    struct Case
    {
        const char* name;
        // The index of the choice, not a controller number: 3 selects CC11 and 4 selects pressure.
        float choice;
        std::vector<juce::uint8> message;
        Seen want;
    };
    // Expression follows the square of the controller, so 100 gives 0.7874 * 0.7874, about 0.62.
    // Poly pressure carries its value in the third byte, after the note, and channel pressure in
    // the second.
    const std::vector<Case> cases = {
        { "all: CC1 is breath", 0, { 0xB0, 1, 100 }, { v, 0, 0, 1, true } },
        { "all: CC2 is breath", 0, { 0xB0, 2, 100 }, { v, 0, 0, 1, true } },
        { "all: CC11 is breath", 0, { 0xB0, 11, 100 }, { v, 0, 0, 1, true } },
        { "all: channel pressure is vibrato", 0, { 0xD0, 100 }, { 0.5, 0, w, 1, false } },
        { "all: poly pressure is vibrato", 0, { 0xA0, 60, 100 }, { 0.5, 0, w, 1, false } },

        { "1: CC1 is breath", 1, { 0xB0, 1, 100 }, { v, 0, 0, 1, true } },
        { "1: CC2 does nothing", 1, { 0xB0, 2, 100 }, untouched },
        { "1: CC11 is expression", 1, { 0xB0, 11, 100 }, { 0.5, 0, 0, w * w, false } },
        { "1: pressure is vibrato", 1, { 0xD0, 100 }, { 0.5, 0, w, 1, false } },

        { "2: CC1 is the modulation wheel", 2, { 0xB0, 1, 100 }, { 0.5, w, 0, 1, false } },
        { "2: CC2 is breath", 2, { 0xB0, 2, 100 }, { v, 0, 0, 1, true } },
        { "2: CC11 is expression", 2, { 0xB0, 11, 100 }, { 0.5, 0, 0, w * w, false } },

        { "11: CC1 is the modulation wheel", 3, { 0xB0, 1, 100 }, { 0.5, w, 0, 1, false } },
        { "11: CC2 does nothing", 3, { 0xB0, 2, 100 }, untouched },
        { "11: CC11 is breath", 3, { 0xB0, 11, 100 }, { v, 0, 0, 1, true } },

        { "pressure: channel pressure is breath", 4, { 0xD3, 100 }, { v, 0, 0, 1, true } },
        { "pressure: poly pressure is breath", 4, { 0xA0, 60, 100 }, { v, 0, 0, 1, true } },
        { "pressure: CC1 is the modulation wheel", 4, { 0xB0, 1, 100 }, { 0.5, w, 0, 1, false } },
        { "pressure: CC2 does nothing", 4, { 0xB0, 2, 100 }, untouched },
        { "pressure: CC11 is expression", 4, { 0xB0, 11, 100 }, { 0.5, 0, 0, w * w, false } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto proc = preparedWith ({ { "breathCC", c.choice } });
        send (*proc, { c.message });
        const Seen got = seen (*proc);
        EXPECT_EQ (got.cc, c.want.cc);
        EXPECT_EQ (got.mod, c.want.mod);
        EXPECT_EQ (got.at, c.want.at);
        EXPECT_EQ (got.expr, c.want.expr);
        EXPECT_EQ (got.switched, c.want.switched);
        // The engine switches within the block, while the host still has to be told. The pending
        // flag must therefore be up exactly when the switch came on.
        EXPECT_EQ (OcaProcessor::Probe (*proc).breathSwitchPending(), c.want.switched);
    }
}

TEST (BreathSource, TheChoiceIsAChoiceParameterWithItsNames)
{
    OcaProcessor proc;
    auto* p = proc.getHostParameter (oca::P_BREATH_CC);
    ASSERT_NE (p, nullptr);
    // The order matters: a position in this list is the value of "breathCC" that the cases above
    // use, so moving a name would change the meaning of stored values.
    const juce::StringArray names { "1, 2 and 11", "1", "2", "11", "Pressure" };
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (p->getText (p->convertTo0to1 ((float) i), 100), names[i]);
    EXPECT_EQ (p->getNumSteps(), names.size());
}

namespace
{
// Data entry alone, with whatever parameter the channel last selected.
std::vector<juce::uint8> dataEntry (int ch, int value)
{
    // Channels are 0-based here and go into the low four bits of the status byte; controller 6 is
    // data entry.
    return { (juce::uint8) (0xB0 | ch), 6, (juce::uint8) value };
}

// Selects the parameter with controllers 101 and 100, then sends its value by data entry; the
// selection has to come first. For example, (3, 0, 24) gives B3 65 00, B3 64 00, B3 06 18.
std::vector<std::vector<juce::uint8>> registered (int ch, int number, int value)
{
    const auto status = (juce::uint8) (0xB0 | ch);
    return { { status, 101, 0 }, { status, 100, (juce::uint8) number }, { status, 6, (juce::uint8) value } };
}

// Splits a 14-bit bend into two 7-bit bytes, low byte first, with 8192 as the centre. 8192 + 2048
// = 10240 becomes 0 and 80. The value must stay within 0 to 16383, or the high byte no longer fits
// in seven bits.
std::vector<juce::uint8> bendOf (int ch, int value14)
{
    return { (juce::uint8) (0xE0 | ch), (juce::uint8) (value14 & 0x7F), (juce::uint8) (value14 >> 7) };
}
} // namespace

TEST (MpeMidi, APhraseOnThreeChannelsWithBendsPressureASlurAndAReturn)
{
    auto proc = preparedWith ({ { "mpe", 1.0f }, { "mpeBend", 2.0f } });
    // Channels 2, 3 and 4 (0-based 1, 2, 3): each channel's expression first,
    // as MPE controllers send it, then the note.
    struct Step
    {
        const char* what;
        std::vector<std::vector<juce::uint8>> messages;
        // The note is the engine's own number, twelve above the MIDI note: 60 is seen as 72. The
        // sounding channel is 0-based.
        int note, soundCh, held;
        double pressure, bendC;
    };
    const double p90 = 90 / 127.0, p60 = 60 / 127.0, p30 = 30 / 127.0;
    // Steps build on each other, so their order is part of the test. With a range of 2 semitones,
    // a bend of +2048 is a quarter of 200 cents, or 50. Channel 2's pressure falls to 10 while
    // channel 3 sounds; the release must bring back that 10, not the 60 its note began with.
    const std::vector<Step> steps = {
        { "first note", { { 0xD1, 90 }, bendOf (1, 8192 + 2048), { 0x91, 60, 100 } }, 72, 1, 1, p90, 0.25 * 200 },
        { "second channel slurs", { { 0xD2, 60 }, bendOf (2, 8192 - 4096), { 0x92, 64, 100 } }, 76, 2, 2, p60, -0.5 * 200 },
        { "third channel slurs", { { 0xD3, 30 }, { 0x93, 67, 100 } }, 79, 3, 3, p30, 0 },
        { "its pressure moves the breath", { { 0xD3, 60 } }, 79, 3, 3, p60, 0 },
        { "another channel's pressure does not", { { 0xD2, 10 } }, 79, 3, 3, p60, 0 },
        { "releasing it returns to the second with that channel's expression", { { 0x83, 67, 0 } }, 76, 2, 2, 10 / 127.0, -0.5 * 200 },
        { "the manager channel's bend applies on top, at its own range", { bendOf (0, 8192 + 4096) }, 76, 2, 2, 10 / 127.0, -100 + 100 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        send (*proc, s.messages);
        // Lets the step play on before the state is read, so the checks do not look at the very
        // sample where the messages landed.
        fixture::run (*proc, 4800);
        const auto& st = stateOf (*proc);
        EXPECT_EQ (st.pitch.note, s.note);
        EXPECT_EQ (st.ctl.soundCh, s.soundCh);
        EXPECT_EQ (st.ctl.nHeld, s.held);
        EXPECT_EQ (st.ctl.cc, s.pressure);
        EXPECT_DOUBLE_EQ (st.blk.bendC, s.bendC);
        // The gate stays fully open through slurs and the return, as at least one note is held at
        // each step.
        EXPECT_EQ (st.breath.gateT, 1.0);
    }
    EXPECT_EQ (stateOf (*proc).p.breathSrc, 0.0) << "MPE breath needs no switch";
    EXPECT_FALSE (OcaProcessor::Probe (*proc).breathSwitchPending());
}

TEST (MpeMidi, RegisteredParametersSetTheMemberBendRangeAndTheZone)
{
    auto proc = preparedWith ({ { "mpe", 1.0f } });
    send (*proc, registered (3, 0, 24));
    EXPECT_EQ (stateOf (*proc).p.mpeBend, 24.0);
    // The pending field holds the new range itself, and 0 means that there is nothing to report.
    EXPECT_EQ (OcaProcessor::Probe (*proc).mpeBendPending(), 24);
    EXPECT_EQ (stateOf (*proc).p.bendRange, 2.0) << "the manager's range is apart";
    // The host follows on the timer; pushes until then leave the engine's value.
    fixture::run (*proc, 64);
    EXPECT_EQ (stateOf (*proc).p.mpeBend, 24.0);
    // Called by hand in place of the running timer: it hands the pending range to the host
    // parameter and clears the field.
    proc->timerCallback();
    EXPECT_FLOAT_EQ (proc->getPlainValue (oca::P_MPE_BEND), 24.0f);
    EXPECT_EQ (OcaProcessor::Probe (*proc).mpeBendPending(), 0);

    // On the manager channel, registered parameter 0 is not the member range.
    send (*proc, registered (0, 0, 5));
    EXPECT_EQ (stateOf (*proc).p.mpeBend, 24.0);

    // The configuration message: a zone of four members, range back to 48.
    send (*proc, registered (0, 6, 4));
    EXPECT_EQ (OcaProcessor::Probe (*proc).mpeZoneMembers(), 4);
    EXPECT_EQ (stateOf (*proc).p.mpeBend, 48.0);
    // Channel 6 (0-based 5) is outside now: it plays as without MPE.
    send (*proc, { { 0x95, 60, 100 } });
    // Slot 0 says something only while a note is held, so the test stops here if there is none.
    ASSERT_EQ (stateOf (*proc).ctl.nHeld, 1);
    EXPECT_EQ (stateOf (*proc).ctl.heldCh[0], 0);
    // A note-on with velocity 0 is a release. It empties the list, so the next note is again in
    // slot 0.
    send (*proc, { { 0x95, 60, 0 } });
    send (*proc, { { 0x94, 60, 100 } });
    // 0-based channel 4 is the last of the four members, 1 to 4, and keeps its own number.
    EXPECT_EQ (stateOf (*proc).ctl.heldCh[0], 4);

    // A zone of none: every channel as without MPE.
    send (*proc, registered (0, 6, 0));
    send (*proc, { { 0x92, 62, 100 } });
    // The note on channel 4 is still held in slot 0, so this one is in slot 1.
    EXPECT_EQ (stateOf (*proc).ctl.heldCh[1], 0);

    // Data entry with no parameter selected does nothing.
    send (*proc, { dataEntry (2, 3) });
    // The selections made earlier were on channels 3 and 0. Channel 2 has none of its own, and
    // theirs must not serve for it.
    EXPECT_EQ (stateOf (*proc).p.mpeBend, 48.0);
}

TEST (MpeMidi, OffTheSameMessagesPlayAsBefore)
{
    // Every message of an MPE phrase, with "mpe" off, does what it did
    // before MPE existed: channels are ignored and data entry does nothing.
    const std::vector<std::vector<juce::uint8>> phrase = {
        { 0xD1, 90 }, bendOf (1, 8192 + 2048), { 0x91, 60, 100 }, { 0xB2, 74, 10 },
        { 0xD2, 60 }, { 0x92, 64, 100 }, { 0x81, 60, 0 },
    };
    auto proc = preparedWith ({});
    // Each message goes in a block of its own, which makes three blocks of 64 samples; the
    // reference engine below runs three as well.
    for (const auto& m : registered (1, 0, 24))
        send (*proc, { m });
    auto e = fixture::referenceEngine (48000.0);
    std::vector<float> expected (64);
    e.process (expected.data(), nullptr, 64);   // the first block of preparedWith
    for (int i = 0; i < 3; ++i)
        e.process (expected.data(), nullptr, 64);

    juce::MidiBuffer midi;
    for (const auto& m : phrase)
        midi.addEvent (m.data(), (int) m.size(), 0);
    fixture::run (*proc, 256, midi);

    // The phrase again as direct engine calls, in the same order and before the block, since all
    // its events are at sample 0. Controller 74 has no call because it does nothing here.
    e.aftertouch (90 / 127.0);
    e.bend (2048 / 8192.0);
    e.noteOn (72, (double) (100.0f / 127.0f));
    e.aftertouch (60 / 127.0);
    e.noteOn (76, (double) (100.0f / 127.0f));
    e.noteOff (72);
    std::vector<float> out (256);
    e.process (out.data(), nullptr, 256);
    // Exact equality: one sample of offset, or one value rounded differently, would show.
    EXPECT_EQ (fixture::lastDry (*proc, 256), out);
    // Had the data entry been taken, this would read 24.
    EXPECT_EQ (stateOf (*proc).p.mpeBend, 48.0);
}
