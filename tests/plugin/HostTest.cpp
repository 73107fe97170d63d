// What the host sees: identity, layouts, the breath-source report, the change
// counter; and the values published for the editor.
#include "ProcessorFixture.h"

#include <algorithm>

namespace
{
// Counts host notifications per parameter index, as a host wrapper sees them.
struct HostSpy : juce::AudioProcessorListener
{
    std::vector<int> changes = std::vector<int> (oca::NUM_PARAMS, 0);
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[(size_t) index]; }
    // The base class requires this override; only parameter calls are counted.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};
} // namespace

TEST (Host, IdentityAndCapabilities)
{
    OcaProcessor proc;
    EXPECT_EQ (proc.getName(), "Brezzo");
    EXPECT_TRUE (proc.acceptsMidi());
    EXPECT_FALSE (proc.producesMidi());
    EXPECT_FALSE (proc.isMidiEffect());
    EXPECT_TRUE (proc.hasEditor());
    EXPECT_DOUBLE_EQ (proc.getTailLengthSeconds(), 3.5);
    EXPECT_EQ (proc.getNumPrograms(), 1);
    EXPECT_EQ (proc.getCurrentProgram(), 0);
    // Must be accepted without effect, as there is just one program.
    proc.setCurrentProgram (0);
    EXPECT_EQ (proc.getProgramName (0), "Rizuderir Alto");
    // An index past the only program gives the same name instead of an empty one.
    EXPECT_EQ (proc.getProgramName (3), "Rizuderir Alto");
    // An instrument takes no audio, so there is no input bus at all.
    EXPECT_EQ (proc.getBusCount (true), 0);
    // Stops the test here if the bus is not there, as the next lines go through its pointer.
    ASSERT_EQ (proc.getBusCount (false), 1);
    EXPECT_EQ (proc.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (proc.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

TEST (Host, OutputLayouts)
{
    struct Case { const char* name; juce::AudioChannelSet set; bool accepted; };
    const Case cases[] = {
        { "stereo", juce::AudioChannelSet::stereo(), true },
        { "mono", juce::AudioChannelSet::mono(), true },
        { "five channels", juce::AudioChannelSet::create5point0(), false },
        { "quadraphonic", juce::AudioChannelSet::quadraphonic(), false },
        { "disabled", juce::AudioChannelSet::disabled(), false },
    };
    OcaProcessor proc;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioProcessor::BusesLayout layout;
        // One output bus and no input for each case. The disabled set is still a bus, only without
        // channels, unlike the empty layout checked after the loop.
        layout.outputBuses.add (c.set);
        EXPECT_EQ (proc.isBusesLayoutSupported (layout), c.accepted);
    }
    EXPECT_FALSE (proc.isBusesLayoutSupported ({})) << "no output bus";
}

TEST (Host, AnLv2HostHearsEveryValueWhenThePluginIsPrepared)
{
    struct Case { const char* name; juce::AudioProcessor::WrapperType wrapper; int reportsEach; };
    const Case cases[] = {
        { "LV2", juce::AudioProcessor::wrapperType_LV2, 1 },
        { "VST3", juce::AudioProcessor::wrapperType_VST3, 0 },
        { "Standalone", juce::AudioProcessor::wrapperType_Standalone, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The processor takes its wrapper type from this setting when it is constructed, so it
        // must be set before the object exists.
        juce::AudioProcessor::setTypeOfNextNewPlugin (c.wrapper);
        OcaProcessor proc;
        // Put back at once, so that processors made later do not take on this type.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        ASSERT_EQ (proc.wrapperType, c.wrapper);

        // Done before the spy listens, so that this change is not counted as a report.
        fixture::setParam (proc, "tuneA", 452.5f);
        struct ValueSpy : juce::AudioProcessorListener
        {
            std::vector<int> reports = std::vector<int> (oca::NUM_PARAMS, 0);
            // Normalised values run from 0 to 1, so -1 marks a parameter that has never been
            // reported.
            std::vector<float> values = std::vector<float> (oca::NUM_PARAMS, -1.0f);
            void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override
            {
                ++reports[(size_t) index];
                values[(size_t) index] = v;
            }
            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        } spy;
        proc.addListener (&spy);
        std::vector<float> before;
        // Kept to show that preparing only repeats the values to the host and does not alter them.
        for (auto* param : proc.getParameters())
            before.push_back (param->getValue());
        proc.setRateAndBufferSizeDetails (48000.0, 256);
        proc.prepareToPlay (48000.0, 256);
        // The spy is destroyed before the processor, so it must not stay registered.
        proc.removeListener (&spy);

        for (int i = 0; i < oca::NUM_PARAMS; ++i)
        {
            auto* param = proc.getParameters()[i];
            EXPECT_EQ (spy.reports[(size_t) i], c.reportsEach) << param->getName (32);
            EXPECT_EQ (param->getValue(), before[(size_t) i]) << param->getName (32) << ": a report changes nothing";
            // Under the other wrappers the spy still holds -1 for each parameter, so there is
            // nothing to compare.
            if (c.reportsEach > 0)
            {
                EXPECT_EQ (spy.values[(size_t) i], param->getValue()) << param->getName (32);
            }
        }
    }
}

TEST (Host, FirstBreathControllerIsReportedOnceThroughTheTimer)
{
    auto proc = fixture::prepared();
    HostSpy spy;
    proc->addListener (&spy);

    // Two breath messages in one block must still end in a single report.
    fixture::run (*proc, 64, fixture::midiOf ({ { 5, { 0xB0, 1, 127 } }, { 9, { 0xB0, 1, 64 } } }));
    EXPECT_EQ (spy.changes[oca::P_BREATH_SRC], 0) << "the audio thread never calls the host";
    // The test calls the timer itself, so it knows exactly when the report is made.
    proc->timerCallback();
    EXPECT_EQ (proc->getPlainValue (oca::P_BREATH_SRC), 1.0f);
    EXPECT_EQ (spy.changes[oca::P_BREATH_SRC], 1);

    // More controllers while it reads 1: no further calls.
    for (int i = 0; i < 5; ++i)
    {
        // The values 0, 20, 40, 60 and 80 come from CC11, which also counts as breath under the
        // default choice. Neither another controller nor another value may lead to a second
        // report.
        fixture::run (*proc, 64, fixture::midiOf ({ { 0, { 0xB0, 11, (juce::uint8) (20 * i) } } }));
        proc->timerCallback();
    }
    EXPECT_EQ (spy.changes[oca::P_BREATH_SRC], 1);
    proc->removeListener (&spy);
}

TEST (Host, EveryParameterChangeRaisesTheCounterByOne)
{
    OcaProcessor proc;
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
    {
        SCOPED_TRACE (oca::PARAMS[i].id);
        auto* p = proc.getHostParameter (i);
        const int before = proc.getParamVersion();
        // Jumps to the end farther from the present value, so it is a real change whatever the
        // default is: 0.7 goes to 0, and 0.5 or less goes to 1.
        p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.0f : 1.0f);
        // Exactly one step: a change counted twice would fail as much as one that was missed.
        EXPECT_EQ (proc.getParamVersion(), before + 1);
    }
    // Setting the same value again is no change.
    const int before = proc.getParamVersion();
    proc.getHostParameter (oca::P_VOL)->setValueNotifyingHost (proc.getHostParameter (oca::P_VOL)->getValue());
    EXPECT_EQ (proc.getParamVersion(), before);
}

TEST (Host, NormalisedValuesOutsideZeroToOneAreLimitedAndNaNIsIgnored)
{
    // Hosts hand normalised values to a parameter as they come; the engine
    // must only ever see a plain value inside the parameter's range.
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float sent;
        // Limited values land on the nearer end of the range, infinities included. NaN has no
        // nearer end, so the earlier value must stay.
        enum { Min, Max, Unchanged } expect;
    };
    const Case cases[] = {
        { nan, Case::Unchanged }, { -nan, Case::Unchanged }, { inf, Case::Max }, { -inf, Case::Min },
        { 1.0e30f, Case::Max },   { -1.0e30f, Case::Min },   { 1.5f, Case::Max }, { -0.5f, Case::Min },
    };

    auto proc = fixture::prepared();
    // The note stays held for the whole test, so the finite-sample check further down looks at a
    // sounding engine and not at silence.
    fixture::run (*proc, 64, fixture::midiOf ({ { 0, { 0x90, 60, 100 } } }));
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
    {
        const auto& r = oca::PARAMS[i];
        auto* param = proc->getHostParameter (i);
        // A known value strictly inside the range, so "unchanged" is visible.
        const float middle = param->convertFrom0to1 (0.5f);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (r.id) + " sent " + std::to_string (c.sent));
            // Back to the middle before each case. Otherwise a value limited to the maximum by one
            // case could pass for the result of the next.
            fixture::setParam (*proc, r.id, middle);
            // Brings the middle value into the engine, so that the value sent next is a change
            // there too.
            fixture::run (*proc, 16);
            const float before = param->getValue();

            param->setValueNotifyingHost (c.sent);
            const float plain = proc->getPlainValue (i);
            // The range is declared in double and the parameter is read as float, so the limits
            // are narrowed before the comparison.
            const float expected = c.expect == Case::Min ? (float) r.min : c.expect == Case::Max ? (float) r.max : middle;
            EXPECT_FLOAT_EQ (plain, expected);
            if (c.expect == Case::Unchanged)
            {
                // Exact here, since a value that was ignored has gone through no conversion.
                EXPECT_EQ (param->getValue(), before) << "the host reads back what it had";
            }

            const auto out = fixture::run (*proc, 64);
            // The engine's own limit is in double: 0.6f lies just above 0.6.
            EXPECT_EQ (OcaProcessor::Probe (*proc).engine().view().p[i], std::clamp ((double) plain, r.min, r.max));
            // A bad value that got past the limits could still show up as NaN or infinity in the
            // sound, so every sample of both channels is looked at.
            for (int s = 0; s < out.getNumSamples(); ++s)
                ASSERT_TRUE (std::isfinite (out.getSample (0, s)) && std::isfinite (out.getSample (1, s)));
        }
    }
}

TEST (Host, TextFromTheHostThatIsNotANumberLandsInsideTheRange)
{
    // Hosts also type values in: the text goes through the parameter's own
    // reading and then through the same limits.
    auto proc = fixture::prepared();
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
    {
        auto* param = proc->getHostParameter (i);
        // Covers words that number parsers accept, numbers too large for a double, exponents of
        // many digits, empty text and plain words.
        for (const char* text : { "nan", "inf", "-inf", "1e999", "1e99999999999", "-1e-99999999999", "", "loud" })
        {
            SCOPED_TRACE (std::string (oca::PARAMS[i].id) + " text '" + text + "'");
            // The parsed value is not judged by itself; what counts is where the parameter lands
            // after it is set.
            const float v = param->getValueForText (text);
            param->setValueNotifyingHost (v);
            const float plain = proc->getPlainValue (i);
            // Only the range is required, as such text stands for no particular number. The finite
            // check names the cause of a failure by NaN, which would fail both comparisons after
            // it.
            EXPECT_TRUE (std::isfinite (plain));
            EXPECT_GE (plain, (float) oca::PARAMS[i].min);
            EXPECT_LE (plain, (float) oca::PARAMS[i].max);
        }
    }
    // One block carries the values left by the last text of each parameter into the engine.
    fixture::run (*proc, 64);
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
        EXPECT_TRUE (std::isfinite (OcaProcessor::Probe (*proc).engine().view().p[i])) << oca::PARAMS[i].id;
}

TEST (Host, SizeMovesRebuildAtTheNextTimerCall)
{
    auto proc = fixture::prepared();
    // Several moves within one timer period: one rebuild, for the last value.
    for (float s : { 0.5f, 0.6f, 0.7f })
        fixture::setParam (*proc, "size", s);
    // The moves alone rebuild nothing, so the room still has the size it was prepared with. The
    // tolerance takes in a 0.4 held in single precision, which is about 6e-9 off.
    EXPECT_NEAR (OcaProcessor::Probe (*proc).builtRoomSize(), 0.4, 1e-7);
    proc->timerCallback();
    // The parameter is a float, so the built size is 0.7f widened to double, which is not equal to
    // the double 0.7.
    EXPECT_EQ (OcaProcessor::Probe (*proc).builtRoomSize(), (double) 0.7f);
}

TEST (Published, PeakIsTakenByExchange)
{
    auto proc = fixture::prepared();
    // Waits until the room is ready, so that it does not come in halfway through the measured
    // blocks.
    EXPECT_TRUE (proc->settleRoom (5000));
    float highest = 0.0f;
    for (int b = 0; b < 20; ++b)
    {
        // Only the first block has the note-on; the note is held through the other nineteen.
        const auto out = fixture::run (*proc, 256, b == 0 ? fixture::midiOf ({ { 0, { 0x90, 60, 120 } } }) : juce::MidiBuffer());
        highest = std::max (highest, fixture::peakOf (out));
    }
    // Without sound, the comparison below would pass as 0 equal to 0.
    ASSERT_GT (highest, 0.0f);
    // Taking the peak also sets it back to 0. A second reading with no block between them
    // therefore gives 0, and the next one covers only what came after.
    EXPECT_EQ (proc->takePeakLevel(), highest) << "the largest output sample since the last reading";
    EXPECT_EQ (proc->takePeakLevel(), 0.0f) << "no block in between";

    const auto out = fixture::run (*proc, 256);
    EXPECT_EQ (proc->takePeakLevel(), fixture::peakOf (out)) << "only the block after the reading";
}

TEST (Published, PeakFallsAfterTheLastNoteIsReleased)
{
    auto proc = fixture::prepared();
    // With the room turned off, its tail cannot hold the level up after the release.
    fixture::setParam (*proc, "wet", 0.0f);
    fixture::run (*proc, 4800, fixture::midiOf ({ { 0, { 0x90, 60, 110 } }, { 4000, { 0x80, 60, 0 } } }));
    // Besides giving the playing level, this clears the peak, so each reading in the loop belongs
    // to its own 4800 samples.
    const float playing = proc->takePeakLevel();
    std::vector<float> levels;
    for (int i = 0; i < 5; ++i)
    {
        fixture::run (*proc, 4800);
        levels.push_back (proc->takePeakLevel());
    }
    EXPECT_GT (playing, 0.05f);
    // The first reading after the release may still hold the end of the note; the last must be
    // both lower and close to silence.
    EXPECT_LT (levels.back(), levels.front());
    EXPECT_LT (levels.back(), 1e-3f);
}

TEST (Published, WaveIsTheDrySignal)
{
    // Two processors that differ only in the room level, one of them driven
    // into the limiter: their rings hold the same samples, and those are the
    // engine's own output.
    auto dry = fixture::prepared (48000.0, 500);
    auto wet = fixture::prepared (48000.0, 500);
    fixture::setParam (*dry, "wet", 0.0f);
    fixture::setParam (*wet, "wet", 1.0f);
    fixture::setParam (*wet, "vol", 1.0f);
    fixture::setParam (*dry, "vol", 1.0f);

    auto e = fixture::referenceEngine (48000.0);
    e.setParam (oca::P_VOL, 1.0);
    e.setParam (oca::P_WET, 1.0);
    std::vector<float> engineOut (3000);
    // The note comes at sample 3 of the first block, so the reference runs 3 samples before it and
    // 2997 after, 3000 in all, like the six blocks of 500.
    e.process (engineOut.data(), nullptr, 3);
    // Single-precision multiplication by the reciprocal can round differently from a division. The
    // samples are compared exactly, so the velocity has to be formed this way.
    e.noteOn (79, (double) (127.0f * (1.0f / 127.0f)));
    e.process (engineOut.data() + 3, nullptr, 2997);

    juce::AudioBuffer<float> outDry, outWet;
    for (int b = 0; b < 6; ++b)
    {
        // Makes a new buffer for each call, so both processors get the same events.
        auto midi = [&] { return b == 0 ? fixture::midiOf ({ { 3, { 0x90, 67, 127 } } }) : juce::MidiBuffer(); };
        outDry = fixture::run (*dry, 500, midi());
        outWet = fixture::run (*wet, 500, midi());
    }
    // 3000 samples in: the ring, oldest first, is the engine's last WAVE_SIZE.
    const auto ringDry = fixture::lastDry (*dry, oca::WAVE_SIZE);
    EXPECT_EQ (ringDry, fixture::lastDry (*wet, oca::WAVE_SIZE));
    // Needs a WAVE_SIZE of at most 3000, or the start would lie before the engine's first sample.
    EXPECT_EQ (ringDry, std::vector<float> (engineOut.end() - oca::WAVE_SIZE, engineOut.end()));
    // The outputs must differ; otherwise equal rings would not prove that they are taken before
    // the room.
    EXPECT_NE (0, std::memcmp (outDry.getReadPointer (0), outWet.getReadPointer (0), sizeof (float) * 500));
    // The end of the ring covers the same 500 samples as the last block. Even with the room off,
    // the output is not the ring's signal, so the ring cannot simply be a copy of the output.
    EXPECT_NE (0, std::memcmp (outDry.getReadPointer (0), ringDry.data() + oca::WAVE_SIZE - 500, sizeof (float) * 500));
}

TEST (Published, DisplayValuesFollowTheEngine)
{
    auto proc = fixture::prepared();
    fixture::run (*proc, 512, fixture::midiOf ({ { 0, { 0x90, 60, 100 } }, { 1, { 0xB0, 1, 32 } }, { 2, { 0xE0, 0, 0x60 } } }));
    double v[oca::VIZ_SIZE];
    // Asks the engine directly after the block, so the published values are checked against their
    // source, narrowed to float.
    OcaProcessor::Probe (*proc).engine().getViz (v);
    for (int i = 0; i < oca::VIZ_SIZE; ++i)
        EXPECT_EQ (proc->getDisplayValue ((oca::VizSlot) i), (float) v[i]) << i;
    EXPECT_EQ (proc->getDisplayValue (oca::VIZ_NOTE), 72.0f);
    // The engine's slot stays 0 although a block has run; the processor's load is read through
    // getAudioLoad.
    EXPECT_EQ (proc->getDisplayValue (oca::VIZ_LOAD), 0.0f);
    EXPECT_EQ (proc->getDisplayValue (oca::VIZ_CC), 32.0f / 127.0f);
    EXPECT_EQ (proc->getDisplayValue (oca::VIZ_HELD), 1.0f);
    // The data bytes 0 and 0x60 make 96 * 128 = 12288, which is 4096 above the centre, or 0.5.
    EXPECT_EQ (proc->getDisplayValue (oca::VIZ_BEND), (float) ((0x60 * 128 - 8192) / 8192.0));
}

TEST (Published, LoadIsAFiniteSmoothedFraction)
{
    auto proc = fixture::prepared();
    EXPECT_EQ (proc->getAudioLoad(), 0.0f);
    // The figure is smoothed over blocks, so a run of them is played before it is read.
    for (int i = 0; i < 50; ++i)
        fixture::run (*proc, 256);
    const float load = proc->getAudioLoad();
    // No upper limit is tested, because the load depends on the machine.
    EXPECT_GT (load, 0.0f);
    EXPECT_TRUE (std::isfinite (load));
}
