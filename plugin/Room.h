// The room: the dry signal convolved with a response synthesised from "size".
// A response is built off the audio thread, handed to the convolution by the
// audio thread, loaded by the convolution's own thread and crossfaded to; in
// settled silence the idle path stands in for the convolution. Every response
// built gets a generation number, and the audio thread knows which one the
// convolution plays, so nothing that waits for a room has to guess.
#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <cstdint>

#include "RoomIdle.h"
#include "RoomLoaderMark.h"

class Room
{
public:
    // The framework's convolution crossfades this long to a new response.
    static constexpr double crossfadeSeconds = 0.05;

    Room();
    ~Room();

    // The host's preparation thread; allocates. Makes the response for `size`
    // at `sampleRate` the one playing from the first block (built at once
    // unless the loaded one is it). Called again with the same size, rate and
    // block, it keeps the response and everything the convolution holds.
    void prepare (double sampleRate, int samplesPerBlock, double size);

    // Message thread. Whether `size` is the one the last response was built for.
    bool isBuiltFor (double size) const noexcept;
    // Message thread: builds the response for `size`; the next block hands it
    // over. On failure the previous response stays and the size is not taken.
    void build (double size);

    // Two channels of work space, at least as long as the prepared block.
    juce::AudioBuffer<float>& buffer() noexcept { return work; }
    // Audio thread: n dry samples (n at most the buffer's length) through the
    // room; the two channels of `buffer` hold the result.
    void process (const float* dry, int n) noexcept;

    // For offline hosts, between preparation and the first block: feeds
    // silence until the last response built is installed and crossfaded to,
    // so the first note already sounds in its room. False if the loader did
    // not finish within the time limit.
    bool settle (int timeoutMs);

    // Tests and benchmarks.
    RoomIdle& idlePath() noexcept { return idle; }
    double builtSize() const noexcept { return lastBuiltSize; }
    // The rate responses are built for (set by prepare).
    void setBuildRate (double rate) noexcept { buildRate = rate; }
    int responseLength() const { return convolution.getCurrentIRSize(); }
    // Generation of the last response built, and of the one the convolution plays.
    std::uint64_t builtGeneration() const noexcept { return built.load (std::memory_order_acquire); }
    std::uint64_t installedGeneration() const noexcept { return installed.load (std::memory_order_acquire); }
    // Between blocks: waits until the loader has finished the response handed
    // over, so the next block installs it. False on timeout.
    bool awaitLoader (int timeoutMs);
    // Runs n samples of both channels of `buffer` through the convolution in
    // place (audio thread).
    void convolveElsewhere (juce::AudioBuffer<float>& target, int n) noexcept;

private:
    // The hand-over slot (slotState) of a finished response.
    enum SlotState : int
    {
        slotEmpty,
        slotFull,
        slotFilling, // the message thread is replacing it
        slotTaking,  // the audio thread is moving it out
    };

    void takeResponse() noexcept;
    void checkInstalled() noexcept;
    void runPieces (float* const* channels, int n) noexcept;

    // Declared first: the convolutions' loader thread outlives them.
    juce::dsp::ConvolutionMessageQueue loader;
    juce::dsp::Convolution convolution;
    RoomLoaderMark mark;
    RoomIdle idle;
    juce::AudioBuffer<float> work;

    // Message thread.
    double lastBuiltSize = -1.0;
    double buildRate = 48000.0;
    std::uint64_t lastGeneration = 0;
    std::atomic<std::uint64_t> built { 0 };

    // The slot: a response, its mark, and what it was built for.
    std::atomic<int> slotState { slotEmpty };
    juce::AudioBuffer<float> slotResponse, slotMark;
    double slotSize = -1.0, slotRate = 0.0;
    std::uint64_t slotGeneration = 0;

    // Audio thread (and preparation, which never runs beside it).
    double preparedRate = 0.0;
    int roomBlock = 0; // the longest piece the convolution takes
    double loadedSize = -1.0, loadedRate = 0.0; // of the last response given to the convolution
    std::uint64_t loadedGeneration = 0;
    bool inFlight = false;      // given to the convolution, not known installed
    bool lengthChanged = false; // the install was seen by the response's length
    int lengthBefore = 0;
    std::atomic<std::uint64_t> installed { 0 };
};
