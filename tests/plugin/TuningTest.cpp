// Tunings through the processor: Scala text loaded on the message thread,
// MIDI tuning messages from the host applied on the audio thread, and both
// kept in the saved state.
#include "ProcessorFixture.h"

#include <cmath>
#include <cstring>

using namespace fixture;

namespace
{
// Engine notes are numbered KEY_SHIFT away from host keys. Calls to noteLf() take this number,
// whereas the tuning table is indexed by the host key itself.
constexpr int key69 = 69 + oca::KEY_SHIFT; // the engine's number for host key 69

// Steps of 1200 / 19 = 63.15789 cents, the last written as the ratio 2/1, which closes the octave.
const char* const nineteen = "! 19.scl\n19 equal steps\n19\n"
                             "63.15789\n126.31579\n189.47368\n252.63158\n315.78947\n378.94737\n442.10526\n"
                             "505.26316\n568.42105\n631.57895\n694.73684\n757.89474\n821.05263\n884.21053\n"
                             "947.36842\n1010.52632\n1073.68421\n1136.84211\n2/1\n";
// No explicit key map, so keys follow the scale's steps one after another, and key 69 is pinned to
// 432 Hz.
const char* const a432 = "! a432.kbm\n0\n0\n127\n60\n69\n432.0\n0\n";

// Field by field: the table's padding bytes are no part of the tuning.
bool same (const oca::TuningTable& a, const oca::TuningTable& b)
{
    // The numbers must match bit for bit. The description is compared as text, so bytes behind its
    // closing zero do not count.
    return std::memcmp (a.offsetC, b.offsetC, sizeof a.offsetC) == 0 && std::memcmp (a.unmapped, b.unmapped, sizeof a.unmapped) == 0
           && a.fixedReference == b.fixedReference && std::strcmp (a.description, b.description) == 0;
}

// The saved state, restored into a fresh processor that has run one block.
std::unique_ptr<OcaProcessor> reloaded (OcaProcessor& from)
{
    juce::MemoryBlock blob;
    from.getStateInformation (blob);
    auto to = prepared();
    // The state goes in after the preparation, and the block that follows lets the engine take
    // over the tuning before a test reads it.
    to->setStateInformation (blob.getData(), (int) blob.getSize());
    run (*to, 64);
    return to;
}

juce::String savedText (OcaProcessor& proc)
{
    juce::MemoryBlock blob;
    proc.getStateInformation (blob);
    const auto xml = OcaState::readXml (blob.getData(), (int) blob.getSize());
    // A blob that readXml() refuses gives an empty string, in which no search finds anything.
    return xml != nullptr ? xml->toString() : juce::String();
}

double engineCents (OcaProcessor& proc, int note)
{
    const auto& e = OcaProcessor::Probe (proc).engine();
    // noteLf() is a base-2 logarithm of a frequency, so its distance from the equal-tempered note
    // of the same number, times 1200, is in cents. A note meant for 440 Hz but tuned to 432 gives
    // about -31.77.
    return 1200.0 * (e.noteLf (note) - std::log2 (440.0 * std::exp2 ((note - 69) / 12.0)));
}

// Real-time single-note tuning change: key 69 to 69.5 semitones (A + 50 cents).
const std::vector<juce::uint8> quarterSharpA { 0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 69, 69, 0x40, 0x00, 0xF7 };

TEST (Tuning, ScalaTextReachesTheEngineAndSurvivesTheState)
{
    auto proc = prepared();
    juce::String error;
    ASSERT_TRUE (proc->loadTuning (nineteen, a432, error)) << error;
    run (*proc, 64);
    EXPECT_NEAR (engineCents (*proc, key69), 1200.0 * std::log2 (432.0 / 440.0), 1e-9);
    EXPECT_TRUE (proc->getTuning().fixedReference);
    EXPECT_STREQ (proc->getTuning().description, "19 equal steps");

    auto again = reloaded (*proc);
    const oca::TuningTable saved = proc->getTuning(), restored = again->getTuning();
    EXPECT_TRUE (same (restored, saved));
    // Three keys up is three steps of the scale, about 189.5 cents instead of 300, so this also
    // compares the step size and not just the reference pitch.
    EXPECT_EQ (OcaProcessor::Probe (*again).engine().noteLf (key69 + 3), OcaProcessor::Probe (*proc).engine().noteLf (key69 + 3));
    EXPECT_EQ (savedText (*again), savedText (*proc));
}

TEST (Tuning, BadTextIsRefusedAndTheTuningKept)
{
    auto proc = prepared();
    juce::String error;
    // Starts from a loaded scale, so that keeping the tuning can be told apart from falling back
    // to equal temperament.
    ASSERT_TRUE (proc->loadTuning (nineteen, {}, error)) << error;
    const oca::TuningTable before = proc->getTuning();
    // An empty text stands for one not given, and with both empty there is nothing to load. The
    // third case announces five notes and lists one; the last has a word where the reference
    // frequency belongs.
    const struct { const char* name; juce::String scl, kbm; } cases[] = {
        { "nothing", {}, {} },
        { "notAScale", "hello\n", {} },
        { "countTooLarge", "x\n5\n100.0\n", {} },
        { "badMapping", {}, "12\n0\n127\n60\n69\nfast\n" },
    };
    for (const auto& c : cases)
    {
        // Cleared each time, or a message left by the case before would satisfy the check below.
        error = {};
        EXPECT_FALSE (proc->loadTuning (c.scl, c.kbm, error)) << c.name;
        EXPECT_TRUE (error.isNotEmpty()) << c.name;
        const oca::TuningTable after = proc->getTuning();
        EXPECT_TRUE (same (after, before)) << c.name;
    }
}

TEST (Tuning, StateWithoutATuningIsEqualTemperamentAndABadOneKeepsTheTuning)
{
    auto plain = prepared();
    juce::MemoryBlock untuned;
    plain->getStateInformation (untuned);
    EXPECT_FALSE (savedText (*plain).contains ("TUNING"));

    auto proc = prepared();
    juce::String error;
    ASSERT_TRUE (proc->loadTuning (nineteen, {}, error)) << error;
    const juce::String tuned = savedText (*proc);
    ASSERT_TRUE (tuned.contains ("<TUNING"));

    // A tuning whose text does not read: refused, the current one plays on.
    auto xml = juce::parseXML (tuned);
    ASSERT_NE (xml, nullptr);
    // The note count is replaced by a word, while the description stays as it was. The child
    // exists because the text was just checked for it.
    xml->getChildByName ("TUNING")->setAttribute ("scl", "19 equal steps\nnineteen\n");
    juce::MemoryBlock bad;
    juce::AudioProcessor::copyXmlToBinary (*xml, bad);
    proc->setStateInformation (bad.getData(), (int) bad.getSize());
    run (*proc, 64);
    // In this scale a key lies 63.16 cents above the one before it, so an offset of exactly zero
    // would suggest equal temperament had come back.
    EXPECT_NE (engineCents (*proc, key69 + 1), 0.0);
    EXPECT_STREQ (proc->getTuning().description, "19 equal steps");

    proc->setStateInformation (untuned.getData(), (int) untuned.getSize());
    run (*proc, 64);
    // Exact zeros, not merely close ones: without a tuning, the engine's notes must equal the
    // plain formula bit for bit.
    for (int n = 20; n < 140; ++n)
        ASSERT_EQ (engineCents (*proc, n), 0.0) << n;
    EXPECT_FALSE (savedText (*proc).contains ("TUNING"));

    proc->loadTuning (nineteen, {}, error);
    // No block runs between the load and the reset, so the engine must end up with the later of
    // the two requests.
    proc->resetTuning();
    run (*proc, 64);
    EXPECT_EQ (engineCents (*proc, key69 + 1), 0.0);
}

TEST (Tuning, MidiTuningMessagesRetuneOnTheAudioThreadAndAreSaved)
{
    auto proc = prepared();
    // The note starts at sample 0 and the tuning message arrives at sample 10, so the key is
    // already sounding when it is retuned.
    run (*proc, 256, midiOf ({ { 0, { 0x90, 69, 100 } }, { 10, quarterSharpA } }));
    // The fraction bytes 0x40 and 0x00 make 64 * 128 = 8192 out of 16384, half a semitone or 50
    // cents.
    EXPECT_NEAR (engineCents (*proc, key69), 50.0, 0.01);
    EXPECT_EQ (engineCents (*proc, key69 + 1), 0.0);
    // The held note moved with its key.
    const auto& e = OcaProcessor::Probe (*proc).engine();
    EXPECT_EQ (e.view().pitch.lfT, e.noteLf (key69));

    // The processor's table is read with the plain host key, without the shift used for the
    // engine.
    EXPECT_NEAR (proc->getTuning().offsetC[69], 50.0, 0.01);
    auto again = reloaded (*proc);
    EXPECT_NEAR (engineCents (*again, key69), 50.0, 0.01);
    EXPECT_EQ (savedText (*again), savedText (*proc));

    // Other system-exclusive messages and broken tuning messages change nothing.
    auto malformed = quarterSharpA;
    // Byte 9 is the upper half of the fraction. Data bytes in MIDI stay below 0x80, so this value
    // makes the message invalid.
    malformed[9] = 0x80;
    run (*proc, 64, midiOf ({ { 0, { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 } }, { 1, malformed } }));
    EXPECT_NEAR (engineCents (*proc, key69), 50.0, 0.01);
}

TEST (Tuning, ALoadedScaleReplacesAMidiTuning)
{
    auto proc = prepared();
    // The block applies the MIDI tuning first, so the scale loaded next has something to replace.
    run (*proc, 64, midiOf ({ { 0, quarterSharpA } }));
    juce::String error;
    ASSERT_TRUE (proc->loadTuning (nineteen, {}, error)) << error;
    run (*proc, 64);
    EXPECT_STREQ (proc->getTuning().description, "19 equal steps");
    // The state must describe the scale by its text alone, with no list of cents left over from
    // the message.
    EXPECT_TRUE (savedText (*proc).contains ("scl="));
    EXPECT_FALSE (savedText (*proc).contains ("cents="));
}
} // namespace
