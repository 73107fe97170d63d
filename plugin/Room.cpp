#include "Room.h"

#include "RoomBuild.h"

#include <algorithm>
#include <cmath>

namespace
{
// The convolution partitions its response by the block it is prepared for;
// tiny announced blocks would make thousands of partitions per sample.
constexpr int minRoomBlock = 64;
// A "size" this close to the built one needs no new room.
constexpr double sizeTolerance = 1e-6;

bool sameSize (double a, double b) noexcept { return std::abs (a - b) < sizeTolerance; }

using Conv = juce::dsp::Convolution;
} // namespace

Room::Room() : convolution (Conv::Latency { 0 }, loader), mark (loader) {}

Room::~Room() = default;

void Room::prepare (double sampleRate, int samplesPerBlock, double size)
{
    const int n = std::max (1, samplesPerBlock);
    const int block = std::max (n, minRoomBlock);
    work.setSize (2, n, false, false, true);
    buildRate = sampleRate;

    // A response still in the slot was built before this preparation: it is
    // used when it is the one wanted, and freed here otherwise.
    juce::AudioBuffer<float> response;
    std::uint64_t generation = 0;
    bool slotTaken = false;
    if (slotState.load (std::memory_order_acquire) == slotFull)
    {
        if (sameSize (slotSize, size) && slotRate == sampleRate)
        {
            response = std::move (slotResponse);
            generation = slotGeneration;
        }
        slotResponse = {};
        slotMark = {};
        slotState.store (slotEmpty, std::memory_order_release);
        slotTaken = true;
    }

    const bool loadedFits = sameSize (loadedSize, size) && loadedRate == sampleRate;
    if (loadedFits && ! slotTaken && ! inFlight && sampleRate == preparedRate && block == roomBlock)
        return; // nothing changed: the response and the convolution's state stay

    if (response.getNumSamples() == 0 && ! loadedFits && OcaRoom::build (size, sampleRate, response))
        generation = ++lastGeneration;
    // On failure the previous response stays, and the next preparation tries again.
    if (response.getNumSamples() > 0)
    {
        convolution.loadImpulseResponse (std::move (response), sampleRate, Conv::Stereo::yes, Conv::Trim::no,
                                         Conv::Normalise::no);
        loadedSize = size;
        loadedRate = sampleRate;
        loadedGeneration = generation;
    }

    // Installs the response given last, at once and without a crossfade.
    convolution.prepare ({ sampleRate, (juce::uint32) block, 2 });
    mark.prepare (sampleRate);
    preparedRate = sampleRate;
    roomBlock = block;
    inFlight = false;
    idle.prepare (sampleRate, roomBlock, crossfadeSeconds);

    lastBuiltSize = loadedSize;
    built.store (loadedGeneration, std::memory_order_release);
    installed.store (loadedGeneration, std::memory_order_release);
}

bool Room::isBuiltFor (double size) const noexcept
{
    return sameSize (size, lastBuiltSize);
}

void Room::build (double size)
{
    if (isBuiltFor (size))
        return;

    juce::AudioBuffer<float> response;
    if (! OcaRoom::build (size, buildRate, response))
        return; // the size is not taken, so the next timer call tries again
    auto markResponse = RoomLoaderMark::make();
    lastBuiltSize = size;
    const auto generation = ++lastGeneration;

    // Into the slot; a response the audio thread has not taken yet is
    // replaced (and freed here, not on the audio thread).
    for (;;)
    {
        int state = slotState.load (std::memory_order_acquire);
        if ((state == slotEmpty || state == slotFull)
            && slotState.compare_exchange_weak (state, slotFilling, std::memory_order_acquire))
            break;
        juce::Thread::yield(); // the audio thread is moving the previous one out
    }
    slotResponse = std::move (response);
    slotMark = std::move (markResponse);
    slotSize = size;
    slotRate = buildRate;
    slotGeneration = generation;
    slotState.store (slotFull, std::memory_order_release);
    built.store (generation, std::memory_order_release);
}

void Room::process (const float* dry, int n) noexcept
{
    juce::FloatVectorOperations::copy (work.getWritePointer (0), dry, n);
    juce::FloatVectorOperations::copy (work.getWritePointer (1), dry, n);
    takeResponse();
    idle.process (convolution, work, n);
    if (inFlight)
        checkInstalled();
}

void Room::takeResponse() noexcept
{
    // One response on its way at a time: the convolution installs a response
    // only once the previous crossfade is over, and the mark tells which one
    // arrived only while it is the only one queued.
    if (inFlight || idle.handingOver())
        return;
    int expected = slotFull;
    if (! slotState.compare_exchange_strong (expected, slotTaking, std::memory_order_acquire))
        return;

    idle.beforeHandOver (convolution);
    lengthBefore = convolution.getCurrentIRSize();
    lengthChanged = false;
    // Moves the buffers into the loader's queue: nothing is allocated or freed
    // here, the loader thread builds the new engine.
    convolution.loadImpulseResponse (std::move (slotResponse), slotRate, Conv::Stereo::yes, Conv::Trim::no,
                                     Conv::Normalise::no);
    mark.queue (std::move (slotMark));
    loadedSize = slotSize;
    loadedRate = slotRate;
    loadedGeneration = slotGeneration;
    inFlight = true;
    slotState.store (slotEmpty, std::memory_order_release);
}

void Room::checkInstalled() noexcept
{
    // A new length shows the block of the install exactly.
    if (! lengthChanged && convolution.getCurrentIRSize() != lengthBefore)
    {
        lengthChanged = true;
        idle.installed();
    }
    if (! mark.arrived())
        return;
    // The loader is past the response: the convolution installed it already
    // or does at its next call.
    if (! lengthChanged)
        idle.installed();
    inFlight = false;
    installed.store (loadedGeneration, std::memory_order_release);
}

bool Room::awaitLoader (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) std::max (0, timeoutMs);
    for (;;)
    {
        if (inFlight)
            checkInstalled();
        if (! inFlight)
            return true;
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (1); // the loader polls its queue every 10 ms
    }
}

void Room::convolveElsewhere (juce::AudioBuffer<float>& target, int n) noexcept
{
    idle.runElsewhere (convolution, target.getArrayOfWritePointers(), n);
    if (inFlight)
        checkInstalled();
}

bool Room::settle (int timeoutMs)
{
    if (loadedGeneration == 0)
        return false; // no response was ever built

    const auto start = juce::Time::getMillisecondCounter();
    auto left = [&] { return std::max (0, timeoutMs - (int) (juce::Time::getMillisecondCounter() - start)); };

    // Silence through the room for a whole crossfade: the install block and
    // the crossfade's length in blocks, one more for its last part.
    juce::AudioBuffer<float> silence (2, roomBlock);
    const int blocks = (int) std::ceil (crossfadeSeconds * preparedRate / roomBlock) + 2;
    auto feed = [&] {
        for (int i = 0; i < blocks; ++i)
        {
            silence.clear();
            convolveElsewhere (silence, roomBlock);
        }
        idle.settled();
    };

    if (idle.handingOver() && ! inFlight)
        feed(); // a crossfade is running; the slot is taken after it
    takeResponse();
    if (inFlight && ! awaitLoader (left()))
        return false;
    feed();
    return true;
}
