// The audio thread allocates nothing in the steady state, as the counting
// allocator sees it (skipped in sanitizer builds, which bring their own).
#include "ProcessorFixture.h"

#include <atomic>
#include <cstdlib>

#include "AllocationWatch.h" // last: it defines what the headers above declare

namespace
{
using Ev = OcaProcessor::Ev;

using allocwatch::allocations;
using allocwatch::releases;

struct Watch
{
    Watch()
    {
        allocations = 0;
        releases = 0;
        allocwatch::watched = true;
    }
    ~Watch() { allocwatch::watched = false; }
};
} // namespace

TEST (Allocation, TheCounterSeesAllocations)
{
    if (! BREZZO_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "sanitizer allocator";
    Watch watch;
    {
        std::vector<int> v (100);
        juce::HeapBlock<float> block (100);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::ignoreUnused (v, block, buffer);
    }
    EXPECT_GE (allocations.load(), 3);
    EXPECT_GE (releases.load(), 3);
}

TEST (Allocation, ProcessBlockAllocatesNothingInTheSteadyState)
{
    if (! BREZZO_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "sanitizer allocator";

    auto proc = fixture::prepared (48000.0, 256);
    ASSERT_TRUE (proc->settleRoom (5000));
    juce::AudioBuffer<float> buffer (2, 256);
    bool newRoomPending = false;
    std::uint64_t roomGeneration = 0;
    int roomsInstalledWhileWatched = 0;

    // Everything a session does, first unwatched so one-time set-up is done.
    auto session = [&] (int blocks, bool watch) {
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi; // the host's buffer, filled outside the block
            const juce::uint8 note = (juce::uint8) (58 + b % 12);
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), b % 256);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, b % 128), 30);
            midi.addEvent (juce::MidiMessage::pitchWheel (1, (b * 97) % 16384), 60);
            midi.addEvent (juce::MidiMessage::channelPressureChange (1, b % 128), 90);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, b % 2 == 0 ? 127 : 0), 120);
            midi.addEvent (juce::MidiMessage::noteOff (1, note), 200 + b % 50);
            if (b % 17 == 0)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 250);
            proc->pushEvent ({ Ev::noteOn, 72 + b % 5, 0.7f });
            proc->pushEvent ({ Ev::noteOff, 72 + b % 5, 0.0f });
            proc->pushEvent ({ Ev::bend, 0, 0.01f * (float) (b % 100) });
            if (b % 40 == 10) // a parameter change from the host between blocks
                fixture::setParam (*proc, "type", (float) (b / 40 % 7));
            if (b % 40 == 20)
                fixture::setParam (*proc, "wet", 0.2f + 0.01f * (float) (b % 50));
            if (b % 40 == 30) // a new room: built on the message thread, taken by the audio thread
            {
                fixture::setParam (*proc, "size", 0.3f + 0.01f * (float) (b % 50));
                proc->timerCallback();
                newRoomPending = true;
            }
            else if (newRoomPending)
            {
                // The block after the build gave the response to the
                // convolution, whose loader thread prepares it: once it is
                // done, this block installs it.
                fixture::awaitRoomLoader (*proc);
                newRoomPending = false;
            }

            buffer.clear();
            if (watch)
            {
                Watch w;
                proc->processBlock (buffer, midi);
                ASSERT_EQ (allocations.load(), 0) << "block " << b;
                ASSERT_EQ (releases.load(), 0) << "block " << b;
            }
            else
                proc->processBlock (buffer, midi);
            if (watch && OcaProcessor::Probe (*proc).installedRoomGeneration() != roomGeneration)
            {
                roomGeneration = OcaProcessor::Probe (*proc).installedRoomGeneration();
                ++roomsInstalledWhileWatched;
            }
        }
    };
    session (50, false);
    roomGeneration = OcaProcessor::Probe (*proc).installedRoomGeneration();
    session (400, true);
    EXPECT_GT (roomsInstalledWhileWatched, 0) << "a new room was installed while watched";
}

TEST (Allocation, IdlePathsAllocateNothingWhenTakenOrLeft)
{
    if (! BREZZO_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "sanitizer allocator";

    auto proc = fixture::prepared (48000.0, 256);
    ASSERT_TRUE (proc->settleRoom (5000));
    juce::AudioBuffer<float> buffer (2, 256);
    // The host's buffers, filled outside the watched blocks.
    juce::MidiBuffer none, first, off, again;
    first.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    off.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    again.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
    auto block = [&] (juce::MidiBuffer& midi) {
        buffer.clear();
        proc->processBlock (buffer, midi);
    };

    // A note, then silence until every idle path is taken.
    block (first);
    block (off);
    for (int b = 0; b < 8 * 48000 / 256; ++b)
        block (none);
    ASSERT_GT (OcaProcessor::Probe (*proc).roomSkippedBlocks(), 0);
    ASSERT_GT (OcaProcessor::Probe (*proc).compressorSkips(), 0);
    ASSERT_GT (OcaProcessor::Probe (*proc).limiterSkips(), 0);

    // Watched: more idle blocks, the block that leaves them with a note, and
    // the note going on.
    Watch watch;
    for (int b = 0; b < 50; ++b)
        block (none);
    block (again);
    for (int b = 0; b < 50; ++b)
        block (none);
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (releases.load(), 0);
}

TEST (Allocation, FrameworkTransformsAllocateNothingWhenRun)
{
    if (! BREZZO_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "sanitizer allocator";
    // The sizes the room's convolution uses, and larger; FFTW's in-place
    // inverse real transform allocates at 128 points and from 512 up.
    for (int order = 6; order <= 14; ++order)
    {
        const int n = 1 << order;
        juce::dsp::FFT fft (order);
        std::vector<float> data (2 * (size_t) n);
        std::vector<juce::dsp::Complex<float>> in ((size_t) n), out ((size_t) n);
        for (int i = 0; i < n; ++i)
            data[(size_t) i] = std::sin (0.1f * (float) i);

        Watch watch;
        fft.performRealOnlyForwardTransform (data.data(), true);
        fft.performRealOnlyInverseTransform (data.data());
        fft.perform (in.data(), out.data(), false);
        fft.perform (out.data(), in.data(), true);
        EXPECT_EQ (allocations.load(), 0) << n << " points";
    }
}
