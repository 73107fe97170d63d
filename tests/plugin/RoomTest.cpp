// The synthesised room: generator, length, energy, reflections and rebuilds.
#include "ProcessorFixture.h"
#include "RoomBuild.h"

#include <cmath>

TEST (Room, GeneratorStartsFromSeed99)
{
    OcaRoom::Random rng;
    const std::uint32_t states[] = { 1178692198u, 1109130893u, 2601258632u };
    for (auto s : states)
    {
        const double v = rng.next();
        EXPECT_EQ (rng.a, s);
        EXPECT_EQ (v, s / 4294967296.0);
    }
}

TEST (Room, LengthFollowsSizeAndRate)
{
    struct Case { double size, rate; int samples; };
    const Case cases[] = {
        { 0.0, 48000.0, 25440 },
        { 0.4, 48000.0, 49401 },
        { 0.0, 44100.0, 23373 },
        { 0.4, 44100.0, 45387 },
        { (double) 0.4f, 48000.0, 49401 }, // the parameter's float value
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.size << " @ " << c.rate);
        EXPECT_EQ (OcaRoom::length (c.size, c.rate), c.samples);
        juce::AudioBuffer<float> ir;
        ASSERT_TRUE (OcaRoom::build (c.size, c.rate, ir));
        EXPECT_EQ (ir.getNumChannels(), 2);
        EXPECT_EQ (ir.getNumSamples(), c.samples);
    }
    // Size 1 lands on 3.65 s exactly; its last sample may round either way.
    EXPECT_NEAR ((double) OcaRoom::length (1.0, 48000.0), 175200.0, 1.0);
}

TEST (Room, EachChannelHasUnitEnergyAndStartsFromSilence)
{
    for (double size : { 0.0, 0.4, 1.0 })
    {
        SCOPED_TRACE (size);
        juce::AudioBuffer<float> ir;
        ASSERT_TRUE (OcaRoom::build (size, 48000.0, ir));
        for (int ch = 0; ch < 2; ++ch)
        {
            double energy = 0.0;
            for (int j = 0; j < ir.getNumSamples(); ++j)
                energy += (double) ir.getSample (ch, j) * ir.getSample (ch, j);
            EXPECT_NEAR (energy, 1.0, 1e-4);
            // The onset is 0 at t = 0 and no reflection lands before 4 ms.
            EXPECT_EQ (ir.getSample (ch, 0), 0.0f);
        }
    }
}

TEST (Room, SameSizeAndRateGiveTheSameResponseAndTheChannelsDiffer)
{
    juce::AudioBuffer<float> a, b, c;
    ASSERT_TRUE (OcaRoom::build (0.4, 48000.0, a));
    ASSERT_TRUE (OcaRoom::build (0.4, 48000.0, b));
    ASSERT_TRUE (OcaRoom::build (0.41, 48000.0, c));
    const int n = a.getNumSamples();
    ASSERT_EQ (b.getNumSamples(), n);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (0, std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) n));
    EXPECT_NE (0, std::memcmp (a.getReadPointer (0), a.getReadPointer (1), sizeof (float) * (size_t) n));
    EXPECT_NE (a.getNumSamples(), c.getNumSamples());
}

TEST (Room, ReflectionsLandInsideTheirWindow)
{
    // On silence, the reflections stage leaves only its own impulses: between
    // 4 ms and 4 + 50·size + 10 ms, each of magnitude (0.25 to 0.75)·e^(−w/0.04).
    for (double rate : { 44100.0, 48000.0 })
        for (double size : { 0.0, 0.4, 1.0 })
        {
            SCOPED_TRACE (testing::Message() << size << " @ " << rate);
            const int len = (int) OcaRoom::length (size, rate);
            std::vector<float> x ((size_t) len, 0.0f);
            OcaRoom::Random rng;
            OcaRoom::addReflections (x.data(), len, size, rate, rng);

            const int first = (int) std::floor (0.004 * rate);
            const int last = (int) std::floor ((0.004 + 0.05 * size + 0.01) * rate);
            int found = 0;
            for (int j = 0; j < len; ++j)
            {
                if (x[(size_t) j] == 0.0f)
                    continue;
                ++found;
                EXPECT_GE (j, first);
                EXPECT_LE (j, last);
                EXPECT_LE (std::abs (x[(size_t) j]), 2 * 0.75f * std::exp (-(float) first / (float) rate / 0.04f));
            }
            EXPECT_GE (found, 6) << "twelve reflections, a few may share a sample";
            EXPECT_EQ (rng.a, [] {
                OcaRoom::Random r; // every reflection fits: four draws each
                for (int k = 0; k < 48; ++k)
                    r.next();
                return r.a;
            }());
        }
}

TEST (Room, BuildRunsTheStagesOnOneContinuingSequence)
{
    // Channel 1 is made from where channel 0 left the generator, which is
    // why the channels differ.
    const double size = 0.4, rate = 48000.0;
    juce::AudioBuffer<float> ir;
    ASSERT_TRUE (OcaRoom::build (size, rate, ir));
    const int len = ir.getNumSamples();

    OcaRoom::Random rng;
    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<float> x ((size_t) len, 0.0f);
        OcaRoom::addTail (x.data(), len, size, rate, rng);
        OcaRoom::addReflections (x.data(), len, size, rate, rng);
        OcaRoom::normalise (x.data(), len);
        EXPECT_EQ (0, std::memcmp (x.data(), ir.getReadPointer (ch), sizeof (float) * (size_t) len)) << ch;
    }
}

TEST (Room, ProcessorRebuildsOnlyForARealChangeOfSize)
{
    auto proc = fixture::prepared();
    const double start = OcaProcessor::Probe (*proc).builtRoomSize();
    EXPECT_NEAR (start, 0.4, 1e-7) << "prepareToPlay builds at once";

    struct Step { double delta; bool rebuilds; };
    const Step steps[] = { { 5e-7, false }, { 1e-5, true }, { -1e-5, true }, { 0.0, false } };
    double current = start;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.delta);
        const double before = OcaProcessor::Probe (*proc).builtRoomSize();
        const auto generation = OcaProcessor::Probe (*proc).builtRoomGeneration();
        current += s.delta;
        fixture::setParam (*proc, "size", (float) current);
        proc->timerCallback();
        if (s.rebuilds)
            EXPECT_EQ (OcaProcessor::Probe (*proc).builtRoomSize(), (double) proc->getPlainValue (oca::P_SIZE));
        else
            EXPECT_EQ (OcaProcessor::Probe (*proc).builtRoomSize(), before);
        EXPECT_EQ (OcaProcessor::Probe (*proc).builtRoomGeneration(), generation + (s.rebuilds ? 1u : 0u));
    }
}

TEST (Room, WetDoesNotRebuild)
{
    auto proc = fixture::prepared();
    const double built = OcaProcessor::Probe (*proc).builtRoomSize();
    fixture::setParam (*proc, "wet", 0.9f);
    proc->timerCallback();
    EXPECT_EQ (OcaProcessor::Probe (*proc).builtRoomSize(), built);
}

TEST (Room, ABuildThatCannotBeHeldKeepsThePreviousResponse)
{
    auto proc = fixture::prepared();
    const double built = OcaProcessor::Probe (*proc).builtRoomSize();
    // A rate whose response would not fit one buffer.
    OcaProcessor::Probe (*proc).setRoomBuildRate (1.0e10);
    fixture::setParam (*proc, "size", 0.9f);
    proc->timerCallback();
    EXPECT_EQ (OcaProcessor::Probe (*proc).builtRoomSize(), built);
    OcaProcessor::Probe (*proc).setRoomBuildRate (48000.0);
    proc->timerCallback(); // and the next timer call tries again
    EXPECT_EQ (OcaProcessor::Probe (*proc).builtRoomSize(), (double) 0.9f);
}

TEST (Room, PreparationInstallsTheResponseAtOnce)
{
    auto proc = fixture::prepared (48000.0, 256);
    OcaProcessor::Probe probe (*proc);
    EXPECT_EQ (probe.roomResponseLength(), 49401);
    EXPECT_GT (probe.builtRoomGeneration(), 0u);
    EXPECT_EQ (probe.installedRoomGeneration(), probe.builtRoomGeneration());
}

// Preparing again rebuilds the response only when what it is made from, the
// size and the rate, changed; a changed block only prepares the convolution
// anew with the response it has.
TEST (Room, PreparingAgainRebuildsOnlyForANewSizeOrRate)
{
    struct Step { const char* what; double rate; int block; float size; bool rebuilds; int length; };
    const Step steps[] = {
        { "the same again", 48000.0, 256, 0.4f, false, 49401 },
        { "another rate", 44100.0, 256, 0.4f, true, 45387 },
        { "another block", 44100.0, 512, 0.4f, false, 45387 },
        { "another size", 44100.0, 512, 0.0f, true, 23373 },
        { "a size within the tolerance", 44100.0, 512, 5e-7f, false, 23373 },
        { "back to the first", 48000.0, 256, 0.4f, true, 49401 },
    };
    auto proc = fixture::prepared (48000.0, 256);
    OcaProcessor::Probe probe (*proc);
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        const auto before = probe.builtRoomGeneration();
        fixture::setParam (*proc, "size", s.size);
        proc->prepareToPlay (s.rate, s.block);
        EXPECT_EQ (probe.builtRoomGeneration(), before + (s.rebuilds ? 1u : 0u));
        EXPECT_EQ (probe.installedRoomGeneration(), probe.builtRoomGeneration());
        EXPECT_EQ (probe.roomResponseLength(), s.length);
    }
}

// An unchanged preparation keeps what the convolution holds: the tail of a
// note goes on exactly as in a room that was not prepared again.
TEST (Room, PreparingAgainUnchangedKeepsTheRoomsTail)
{
    auto again = fixture::prepared (48000.0, 256);
    auto once = fixture::prepared (48000.0, 256);
    auto notePlayed = [] (OcaProcessor& proc) {
        fixture::run (proc, 256, fixture::midiOf ({ { 0, { 0x90, 72, 100 } } }));
        for (int b = 0; b < 40; ++b)
            fixture::run (proc, 256);
    };
    notePlayed (*again);
    notePlayed (*once);

    const auto generation = OcaProcessor::Probe (*again).builtRoomGeneration();
    again->prepareToPlay (48000.0, 256);
    EXPECT_EQ (OcaProcessor::Probe (*again).builtRoomGeneration(), generation);
    EXPECT_EQ (OcaProcessor::Probe (*again).installedRoomGeneration(), generation);

    // The room alone on silence, so that the voice (which preparation stops)
    // plays no part.
    float tail = 0.0f;
    for (int b = 0; b < 20; ++b)
    {
        SCOPED_TRACE (b);
        juce::AudioBuffer<float> a (2, 256), o (2, 256);
        a.clear();
        o.clear();
        OcaProcessor::Probe (*again).convolveRoom (a, 256);
        OcaProcessor::Probe (*once).convolveRoom (o, 256);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (0, std::memcmp (a.getReadPointer (ch), o.getReadPointer (ch), sizeof (float) * 256));
        tail = std::max (tail, a.getMagnitude (0, 0, 256));
    }
    EXPECT_GT (tail, 1e-4f) << "the note's tail must still ring for the comparison to mean anything";
}

// A host may announce blocks of one sample. The convolution must not then cut
// the response into one-sample partitions (thousands of them per sample); the
// room keeps a floor on the block it prepares for and still mixes sample by sample.
TEST (Room, OneSampleHostBlocksStillRenderTheRoom)
{
    auto proc = fixture::prepared (48000.0, 1);
    fixture::setParam (*proc, "wet", 1.0f);
    ASSERT_TRUE (proc->settleRoom (5000));
    EXPECT_EQ (OcaProcessor::Probe (*proc).roomResponseLength(), 49401);

    float peak = 0.0f;
    bool finite = true;
    for (int i = 0; i < 2400; ++i)
    {
        auto midi = i == 0 ? fixture::midiOf ({ { 0, { 0x90, 60, 100 } } }) : juce::MidiBuffer();
        const auto out = fixture::run (*proc, 1, midi);
        finite = finite && std::isfinite (out.getSample (0, 0)) && std::isfinite (out.getSample (1, 0));
        peak = std::max (peak, std::abs (out.getSample (0, 0)));
    }
    EXPECT_TRUE (finite);
    EXPECT_GT (peak, 1e-3f);
}
