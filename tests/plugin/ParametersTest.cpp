/*
 * Checks the processor from the host's side: the published parameter table, the kinds of parameter
 * behind the wrapper, the name of the saved tree and what preparing for playback leaves behind.
 * Each test builds its own processors, so no value set in one reaches another. Where a parameter
 * is changed, the write goes through the host parameter in its 0 to 1 form and the plain value is
 * read back, so conversion both ways is under test. The preparation tests look at the limiter and
 * room buffer through the probe, then compare rendered samples.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "FiniteParameter.h"
#include "PluginProcessor.h"
#include "SavedState.h"
#include "ProcessorProbe.h"

namespace
{
// Hosts see every parameter through a wrapper that drops NaN; the kind of
// parameter inside is the framework's own.
template <typename Kind>
Kind* wrappedAs (OcaProcessor& proc, const char* id)
{
    // Either cast yields null when the type differs, so a caller that asserts non-null is also
    // testing the wrapped parameter's kind.
    auto* outer = dynamic_cast<FiniteParameter*> (proc.getHostParameter (oca::paramIndex (id)));
    return outer != nullptr ? dynamic_cast<Kind*> (&outer->wrapped()) : nullptr;
}

struct Expected
{
    const char* id;
    const char* name;
    // Plain values in the parameter's own unit, not the 0 to 1 form that hosts exchange.
    float min, max, def;
};

// The host-visible table, written out independently of the code's table.
const Expected kParams[] = {
    { "type", "Instrument", 0, 6, 0 },
    { "breathSrc", "Breath from controller", 0, 1, 0 },
    { "floor", "Wheel at zero", 0, 0.6f, 0.2f },
    { "sens", "Pitch follows breath", 0, 2, 1 },
    { "skill", "Player corrects pitch", 0, 1, 0.75f },
    { "vib", "Vibrato depth", 0, 1, 0.15f },
    { "vibRate", "Vibrato rate", 3, 8, 5.2f },
    { "autoVib", "Vibrato on long notes", 0, 1, 0.5f },
    { "legato", "Slur when overlapping", 0, 1, 1 },
    { "tongue", "Tongue hardness", 0, 1, 0.6f },
    { "release", "Release", 0, 1, 0.5f },
    { "slop", "Finger spread on slurs", 0, 1, 0.5f },
    { "noise", "Breath noise", 0, 2, 1 },
    { "chiff", "Chiff", 0, 2, 1 },
    { "inc", "Clicks and finger taps", 0, 2, 1 },
    { "bendRange", "Bend range", 1, 12, 2 },
    { "tuneA", "Tuning A", 415, 466, 440 },
    { "vol", "Volume", 0, 1, 0.7f },
    { "wet", "Room", 0, 1, 0.3f },
    { "size", "Room size", 0, 1, 0.4f },
    { "life", "Life", 0, 1, 0 },
    { "vibWidth", "Vibrato width", 1, 4, 1 },
    { "onset", "Slow onsets", 0, 1, 0 },
    { "breathCC", "Breath controller", 0, 4, 0 },
    { "breathCurve", "Breath curve", -1, 1, 0 },
    { "mpe", "MPE", 0, 1, 0 },
    { "mpeBend", "MPE bend range", 1, 96, 48 },
};
} // namespace

TEST (Parameters, HostSeesAllInTableOrderWithRangesDefaultsAndNames)
{
    OcaProcessor proc;
    const auto& list = proc.getParameters();
    // Must stop the test on a mismatch: the loop indexes kParams by position in the list, so a
    // longer list would read past its end.
    ASSERT_EQ (list.size(), (int) std::size (kParams));
    for (int i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE (kParams[i].id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (list[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), kParams[i].id);
        EXPECT_EQ (p->getName (100), kParams[i].name);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, kParams[i].min);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, kParams[i].max);
        // A new processor still holds its defaults, so the current value stands for the default.
        // At 440 neighbouring floats are about 3e-5 apart, so for "tuneA" this tolerance demands
        // the exact value.
        EXPECT_NEAR (p->convertFrom0to1 (p->getValue()), kParams[i].def, 1e-6);
        EXPECT_NEAR (proc.getPlainValue (i), kParams[i].def, 1e-6);
        // The host's list and the processor's index lookup must give the same object, not just
        // equal ones.
        EXPECT_EQ (proc.getHostParameter (i), p);
        // Later parameters carry a higher version hint, so hosts that order
        // by it keep the earlier ones where they were.
        EXPECT_EQ (list[i]->getVersionHint(), i < 20 ? 1 : i < 23 ? 2 : 3);
    }
}

TEST (Parameters, TypeIsAChoiceOfSevenInstrumentsStartingAtOcarina)
{
    OcaProcessor proc;
    auto* type = wrappedAs<juce::AudioParameterChoice> (proc, "type");
    ASSERT_NE (type, nullptr);
    const juce::StringArray expected { "Ocarina", "Bass Ocarina", "Tin Whistle in C", "Tin Whistle in D",
                                       "Conical Whistle in D", "Conic Tin Whistle in C", "Tenor Recorder" };
    // The order counts as much as the names, because the parameter's plain value is the index into
    // this list.
    EXPECT_EQ (type->choices, expected);
    EXPECT_EQ (type->getCurrentChoiceName(), "Ocarina");
    auto* host = proc.getHostParameter (oca::paramIndex ("type"));
    // Plain 3 picks the fourth name, counting from 0. The change must show both in the processor's
    // plain value and in the wrapped choice.
    host->setValueNotifyingHost (host->convertTo0to1 (3.0f));
    EXPECT_FLOAT_EQ (proc.getPlainValue (0), 3.0f);
    EXPECT_EQ (type->getCurrentChoiceName(), "Tin Whistle in D");
}

TEST (Parameters, SwitchesAreBooleanWithTheirDefaults)
{
    OcaProcessor proc;
    // The cast is the real check here: a range of 0 to 1 in the table would fit a slider just as
    // well.
    auto* src = wrappedAs<juce::AudioParameterBool> (proc, "breathSrc");
    auto* legato = wrappedAs<juce::AudioParameterBool> (proc, "legato");
    ASSERT_NE (src, nullptr);
    ASSERT_NE (legato, nullptr);
    EXPECT_FALSE (src->get());
    EXPECT_TRUE (legato->get());
}

TEST (Parameters, ContinuousParametersAreNotStepped)
{
    struct Case { const char* id; float value; };
    // Values off any coarse grid: with whole-number steps 2.5 would come back as 2 or 3. The 1e-4
    // allowed below covers float rounding on the way through 0 to 1 and back.
    const Case cases[] = { { "bendRange", 2.5f }, { "tuneA", 441.3f }, { "floor", 0.123f }, { "vibRate", 3.37f } };
    OcaProcessor proc;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* p = proc.getHostParameter (oca::paramIndex (c.id));
        p->setValueNotifyingHost (p->convertTo0to1 (c.value));
        EXPECT_NEAR (proc.getPlainValue (oca::paramIndex (c.id)), c.value, 1e-4);
    }
}

TEST (Parameters, StateTreeIsNamedOcarina)
{
    OcaProcessor proc;
    juce::MemoryBlock blob;
    proc.getStateInformation (blob);
    const auto xml = OcaState::readXml (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "OCARINA");
}

TEST (Preparation, LatencyIsTheLimiterLookAhead)
{
    struct Case { double rate; int latency; };
    // Each latency is 1.5 ms in whole samples: 44100 * 0.0015 = 66.15 gives 66, and 22050 * 0.0015
    // = 33.075 gives 33.
    const Case cases[] = { { 44100.0, 66 }, { 48000.0, 72 }, { 96000.0, 144 }, { 22050.0, 33 } };
    for (const auto& c : cases)
    {
        OcaProcessor proc;
        proc.prepareToPlay (c.rate, 256);
        EXPECT_EQ (proc.getLatencySamples(), c.latency) << c.rate;
        EXPECT_EQ (OcaProcessor::Probe (proc).limiter().look, c.latency);
        // The ring and the gain history hold one entry more than the look-ahead, so the current
        // sample and the one `look` samples back fit together.
        EXPECT_EQ (OcaProcessor::Probe (proc).limiter().ringSize, c.latency + 1);
        EXPECT_FLOAT_EQ (OcaProcessor::Probe (proc).limiter().ceiling, 0.8912509f);
        EXPECT_EQ ((int) OcaProcessor::Probe (proc).limiter().gains.size(), c.latency + 1);
    }
}

TEST (Preparation, TwiceLeavesTheSameStateAsOnce)
{
    OcaProcessor once, twice;
    once.prepareToPlay (44100.0, 512);
    // The first preparation differs in both rate and block size, so the second must shrink the
    // limiter from 144 samples of look-ahead to 66 and grow the block from 64 to 512. Anything
    // left over from the first would show below.
    twice.prepareToPlay (96000.0, 64);
    twice.prepareToPlay (44100.0, 512);

    EXPECT_EQ (once.getLatencySamples(), twice.getLatencySamples());
    EXPECT_EQ (OcaProcessor::Probe (once).limiter().releaseCoef, OcaProcessor::Probe (twice).limiter().releaseCoef);
    EXPECT_EQ (OcaProcessor::Probe (once).limiter().delayL, OcaProcessor::Probe (twice).limiter().delayL);
    EXPECT_EQ (OcaProcessor::Probe (once).limiter().mins, OcaProcessor::Probe (twice).limiter().mins);
    EXPECT_EQ (OcaProcessor::Probe (once).roomBuffer().getNumChannels(), OcaProcessor::Probe (twice).roomBuffer().getNumChannels());
    // At least, not exactly: the buffer may be larger than the block.
    EXPECT_GE (OcaProcessor::Probe (twice).roomBuffer().getNumSamples(), 512);

    // The engines and output stages behave alike: the same note gives the same
    // samples. (Comparing the engines' bytes would also compare padding.)
    // With "wet" at 0 the rooms, which load on their own thread, add nothing.
    auto render = [] (OcaProcessor& p) {
        p.getHostParameter (oca::paramIndex ("wet"))->setValueNotifyingHost (0.0f);
        juce::AudioBuffer<float> out (2, 512 * 8);
        for (int b = 0; b < 8; ++b)
        {
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 17);
            p.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, b * 512, block, ch, 0, 512);
        }
        return out;
    };
    const auto a = render (once);
    const auto b = render (twice);
    // Two silent renders would also be identical, so the comparison below means something only if
    // the note sounds.
    EXPECT_GT (a.getMagnitude (0, 0, a.getNumSamples()), 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (0, std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()));
}

TEST (Preparation, ZeroBlockSizePreparesForOneSample)
{
    OcaProcessor proc;
    // A block size of 0 must still leave a stereo room buffer with room for a sample.
    proc.prepareToPlay (48000.0, 0);
    EXPECT_EQ (OcaProcessor::Probe (proc).roomBuffer().getNumChannels(), 2);
    EXPECT_GE (OcaProcessor::Probe (proc).roomBuffer().getNumSamples(), 1);
}
