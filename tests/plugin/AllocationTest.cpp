// The audio thread allocates nothing in the steady state. The C allocator is
// replaced in this test binary (operator new and JUCE's heap blocks both end
// in it) and counts calls made by a thread that asked to be watched.
// Sanitizer builds bring their own allocator, so the check is skipped there.
#include "ProcessorFixture.h"

#include <atomic>
#include <cstdlib>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
 #define BREZZO_OWN_ALLOCATOR 0
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
  #define BREZZO_OWN_ALLOCATOR 0
 #endif
#endif
#ifndef BREZZO_OWN_ALLOCATOR
 #if defined(__GLIBC__)
  #define BREZZO_OWN_ALLOCATOR 1
 #else
  #define BREZZO_OWN_ALLOCATOR 0
 #endif
#endif

namespace
{
thread_local bool watched = false;
std::atomic<int> allocations { 0 };
std::atomic<int> releases { 0 };

struct Watch
{
    Watch()
    {
        allocations = 0;
        releases = 0;
        watched = true;
    }
    ~Watch() { watched = false; }
};
} // namespace

#if BREZZO_OWN_ALLOCATOR
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t n)
{
    if (watched)
        ++allocations;
    return __libc_malloc (n);
}

void* calloc (size_t count, size_t n)
{
    if (watched)
        ++allocations;
    return __libc_calloc (count, n);
}

void* realloc (void* p, size_t n)
{
    if (watched)
        ++allocations;
    return __libc_realloc (p, n);
}

void* memalign (size_t alignment, size_t n)
{
    if (watched)
        ++allocations;
    return __libc_memalign (alignment, n);
}

void* aligned_alloc (size_t alignment, size_t n)
{
    if (watched)
        ++allocations;
    return __libc_memalign (alignment, n);
}

int posix_memalign (void** out, size_t alignment, size_t n)
{
    if (watched)
        ++allocations;
    void* p = __libc_memalign (alignment, n);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

void free (void* p)
{
    if (watched && p != nullptr)
        ++releases;
    __libc_free (p);
}
}
#endif

TEST (Allocation, TheCounterSeesAllocations)
{
    if (! BREZZO_OWN_ALLOCATOR)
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
    if (! BREZZO_OWN_ALLOCATOR)
        GTEST_SKIP() << "sanitizer allocator";

    auto proc = fixture::prepared (48000.0, 256);
    ASSERT_TRUE (proc->settleRoom (5000));
    juce::AudioBuffer<float> buffer (2, 256);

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
            proc->pushEvent ({ 0, 72 + b % 5, 0.7f });
            proc->pushEvent ({ 1, 72 + b % 5, 0.0f });
            proc->pushEvent ({ 4, 0, 0.01f * (float) (b % 100) });
            if (b % 40 == 10) // a parameter change from the host between blocks
                fixture::setParam (*proc, "type", (float) (b / 40 % 7));
            if (b % 40 == 20)
                fixture::setParam (*proc, "wet", 0.2f + 0.01f * (float) (b % 50));
            if (b % 40 == 30) // a new room: built on the message thread, taken by the audio thread
            {
                fixture::setParam (*proc, "size", 0.3f + 0.01f * (float) (b % 50));
                proc->timerCallback();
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
        }
    };
    session (50, false);
    const int irBefore = proc->room.getCurrentIRSize();
    session (400, true);
    EXPECT_NE (proc->room.getCurrentIRSize(), irBefore) << "a new room was installed while watched";
}
