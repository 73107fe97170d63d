// The idle paths of the engine, the room and the output stage: every phrase
// renders the very same samples (bit for bit) with them on and off, and in
// long silence they are really taken.
#include "ProcessorFixture.h"
#include "RoomResponse.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// Renders a phrase on one processor, block after block, into one long
// interleaved record of both channels.
struct Player
{
    std::unique_ptr<OcaProcessor> proc;
    std::vector<int> blocks; // host block sizes, used in turn
    size_t nextBlock = 0;
    std::vector<float> out;

    Player (std::vector<int> blockSizes, bool idlePaths)
        : proc (fixture::prepared (rate, blockSizes.front())), blocks (std::move (blockSizes))
    {
        OcaProcessor::Probe (*proc).setIdlePaths (idlePaths);
        EXPECT_TRUE (proc->settleRoom (5000));
    }

    // `seconds` of blocks; `first` goes to the first of them, `each` runs
    // before every block with its index.
    void play (double seconds, juce::MidiBuffer first = {}, const std::function<void (OcaProcessor&, int)>& each = {})
    {
        const auto total = (long long) (seconds * rate);
        for (long long done = 0, b = 0; done < total; ++b)
        {
            const int n = blocks[nextBlock++ % blocks.size()];
            if (each)
                each (*proc, (int) b);
            auto block = fixture::run (*proc, n, b == 0 ? first : juce::MidiBuffer());
            for (int i = 0; i < n; ++i)
            {
                out.push_back (block.getSample (0, i));
                out.push_back (block.getSample (1, i));
            }
            done += n;
        }
    }

    void note (int key, double seconds)
    {
        play (seconds, fixture::midiOf ({ { 0, { 0x90, (juce::uint8) key, 100 } } }));
        play (0.0001, fixture::midiOf ({ { 0, { 0x80, (juce::uint8) key, 0 } } }));
    }

    void silence (double seconds) { play (seconds); }
};

// Before a block: a room handed over in the block before is loaded first, so
// both renders install it in the same block; then the timer's work.
void timerBetweenBlocks (OcaProcessor& proc)
{
    fixture::awaitRoomLoader (proc);
    proc.timerCallback();
}

juce::MemoryBlock otherState()
{
    auto other = fixture::prepared (rate, 256);
    fixture::setParam (*other, "type", 3.0f);
    fixture::setParam (*other, "wet", 0.6f);
    fixture::setParam (*other, "size", 0.7f);
    fixture::setParam (*other, "vol", 0.5f);
    juce::MemoryBlock state;
    other->getStateInformation (state);
    return state;
}

struct Phrase
{
    const char* name;
    std::vector<int> blocks;
    std::function<void (Player&)> play;
    bool idleTaken; // long enough silence for every idle path
};

std::vector<Phrase> phrases()
{
    const auto state = std::make_shared<juce::MemoryBlock> (otherState());
    return {
        { "note, long silence, note", { 256 },
          [] (Player& p) { p.note (72, 0.5); p.silence (8.0); p.note (74, 0.5); p.silence (0.5); }, true },
        { "the same in uneven blocks shorter than prepared", { 100, 37, 64, 100, 3 },
          [] (Player& p) { p.note (72, 0.5); p.silence (8.0); p.note (74, 0.5); p.silence (0.5); }, true },
        { "silence from the start", { 256 },
          [] (Player& p) { p.silence (6.0); p.note (76, 0.5); p.silence (0.3); }, true },
        { "silence with automation moving", { 256 },
          [] (Player& p) {
              p.note (72, 0.3);
              p.play (6.0, {}, [] (OcaProcessor& proc, int b) {
                  fixture::setParam (proc, "vib", (float) (b % 100) / 100.0f);
                  fixture::setParam (proc, "tuneA", 430.0f + (float) (b % 20));
                  fixture::setParam (proc, "vol", 0.4f + (float) (b % 50) / 100.0f);
              });
              p.note (72, 0.5);
          }, true },
        { "silence with wet and size changing", { 256 },
          [] (Player& p) {
              p.note (72, 0.3);
              p.silence (5.0);
              p.play (3.0, {}, [] (OcaProcessor& proc, int b) {
                  fixture::setParam (proc, "wet", (float) (b % 30) / 30.0f);
                  if (b % 150 == 0)
                  {
                      fixture::setParam (proc, "size", 0.2f + 0.1f * (float) (b / 150));
                  }
                  timerBetweenBlocks (proc);
              });
              p.silence (1.0);
              p.note (74, 0.5);
              p.silence (0.3);
          }, true },
        { "a type change during silence", { 256 },
          [] (Player& p) {
              p.note (72, 0.3);
              p.silence (5.0);
              fixture::setParam (*p.proc, "type", 6.0f);
              p.silence (1.0);
              p.note (60, 0.5);
          }, true },
        { "a state restore during silence", { 256 },
          [state] (Player& p) {
              p.note (72, 0.3);
              p.silence (5.0);
              p.proc->setStateInformation (state->getData(), (int) state->getSize());
              p.play (1.0, {}, [] (OcaProcessor& proc, int) { timerBetweenBlocks (proc); });
              p.note (74, 0.5);
              p.silence (0.3);
          }, true },
        { "wet at zero through a note, raised in its tail", { 256 },
          [] (Player& p) {
              fixture::setParam (*p.proc, "wet", 0.0f);
              p.note (72, 0.5);
              fixture::setParam (*p.proc, "wet", 1.0f);
              p.silence (1.0);
          }, false },
    };
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

TEST (IdlePath, EveryPhraseRendersTheSameSamplesWithAndWithoutIt)
{
    for (const auto& phrase : phrases())
    {
        SCOPED_TRACE (phrase.name);
        Player full (phrase.blocks, false), idle (phrase.blocks, true);
        phrase.play (full);
        phrase.play (idle);

        ASSERT_EQ (full.out.size(), idle.out.size());
        size_t firstDifference = 0;
        while (firstDifference < full.out.size()
               && std::memcmp (&full.out[firstDifference], &idle.out[firstDifference], sizeof (float)) == 0)
            ++firstDifference;
        EXPECT_TRUE (sameBits (full.out, idle.out))
            << "first difference at sample " << firstDifference / 2 << ": " << full.out[firstDifference] << " vs "
            << idle.out[firstDifference];
        // The phrase must have sound in it for the comparison to mean anything.
        EXPECT_GT (*std::max_element (full.out.begin(), full.out.end()), 0.01f);

        EXPECT_EQ (OcaProcessor::Probe (*full.proc).roomSkippedBlocks(), 0);
        EXPECT_EQ (OcaProcessor::Probe (*full.proc).compressorSkips(), 0);
        EXPECT_EQ (OcaProcessor::Probe (*full.proc).limiterSkips(), 0);
        EXPECT_EQ (OcaProcessor::Probe (*full.proc).engine().idleSamples(), 0u);
        if (phrase.idleTaken)
        {
            EXPECT_GT (OcaProcessor::Probe (*idle.proc).engine().idleSamples(), 0u);
            EXPECT_GT (OcaProcessor::Probe (*idle.proc).roomSkippedBlocks(), 0);
            EXPECT_GT (OcaProcessor::Probe (*idle.proc).compressorSkips(), 0);
            EXPECT_GT (OcaProcessor::Probe (*idle.proc).limiterSkips(), 0);
        }
    }
}

// The room idles only once a new response has been installed and the
// convolution's crossfade to it is over, also when blocks render far faster
// than real time and nothing waits for the loader. The new response here has
// the old one's length, so its install cannot be told by the length.
TEST (IdlePath, RoomIdlesOnlyOnceTheNewResponseIsInstalledAndCrossfadedWhenRenderingFast)
{
    const float start = 0.4f;
    float other = start;
    for (float d = 2e-6f; d < 1e-4f && other == start; d += 1e-6f)
        if (OcaRoom::length ((double) (start + d), rate) == OcaRoom::length ((double) start, rate))
            other = start + d;
    ASSERT_NE (other, start) << "no size near the default has its length";

    auto proc = fixture::prepared (rate, 256);
    OcaProcessor::Probe probe (*proc);
    fixture::run (*proc, 256, fixture::midiOf ({ { 0, { 0x90, 72, 100 } } }));
    for (int b = 0; b < 50; ++b)
        fixture::run (*proc, 256);
    fixture::run (*proc, 256, fixture::midiOf ({ { 0, { 0x80, 72, 0 } } }));
    fixture::setParam (*proc, "size", other);
    proc->timerCallback();
    const auto wanted = probe.builtRoomGeneration();
    ASSERT_NE (probe.installedRoomGeneration(), wanted);

    long long position = 0, installedAt = -1;
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (probe.roomSkippedBlocks() == 0)
    {
        ASSERT_LT (juce::Time::getMillisecondCounter(), deadline) << "the room never went idle";
        fixture::run (*proc, 256);
        position += 256;
        if (installedAt < 0 && probe.installedRoomGeneration() == wanted)
            installedAt = position;
    }
    ASSERT_GE (installedAt, 0) << "idle before the new response was installed";
    EXPECT_GE (position - installedAt, (long long) (0.05 * rate))
        << "idle before the crossfade to the new response was over";
}
