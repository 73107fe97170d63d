// The one way into a processor's insides, for tests and benchmarks: what they
// inspect, and the few things they set up that no host can.
#pragma once

#include "PluginProcessor.h"

#include <vector>

class OcaProcessor::Probe
{
public:
    explicit Probe (OcaProcessor& processor) noexcept : p (processor) {}

    const oca::Engine& engine() const noexcept { return p.engine; }
    const OcaLimiter& limiter() const noexcept { return p.output.getLimiter(); }
    const OcaGainRamp& dryGain() const noexcept { return p.output.dryGain(); }
    const OcaGainRamp& wetGain() const noexcept { return p.output.wetGain(); }
    const juce::AudioBuffer<float>& roomBuffer() const noexcept { return p.room.buffer(); }

    // The "size" the room response was last built for (-1 before the first).
    double builtRoomSize() const noexcept { return p.room.builtSize(); }
    // Length of the response the convolution runs now.
    int roomResponseLength() const { return p.room.responseLength(); }
    // Generation of the room response last built, and of the one playing.
    std::uint64_t builtRoomGeneration() const noexcept { return p.room.builtGeneration(); }
    std::uint64_t installedRoomGeneration() const noexcept { return p.room.installedGeneration(); }
    // Between blocks: waits until the room response handed over is loaded,
    // so that the next block installs it. False on timeout.
    bool awaitRoomLoader (int timeoutMs) { return p.room.awaitLoader (timeoutMs); }
    // Blocks each idle path skipped since prepare.
    long long roomSkippedBlocks() const noexcept { return p.room.idlePath().skippedBlocks; }
    long long compressorSkips() const noexcept { return p.output.compressorSkips; }
    long long limiterSkips() const noexcept { return p.output.limiterSkips; }

    bool breathSwitchPending() const noexcept { return p.breathSwitchPending.load (std::memory_order_acquire); }
    int mpeBendPending() const noexcept { return p.mpeBendPending.load (std::memory_order_acquire); }
    int mpeZoneMembers() const noexcept { return p.mpeZone.members; }
    int numQueuedEvents() const noexcept { return p.editorEvents.numQueued(); }
    // Takes the queued events off the queue without carrying them out; only
    // while no block runs.
    std::vector<Ev> takeQueuedEvents() { return p.editorEvents.take(); }

    // Renders with or without the idle paths (on unless told otherwise).
    void setIdlePaths (bool on) noexcept
    {
        p.room.idlePath().enabled = on;
        p.output.idlePaths = on;
        p.engine.setIdleFastPath (on);
    }
    // Runs n samples of both channels of `buffer` through the room's
    // convolution in place (audio thread).
    void convolveRoom (juce::AudioBuffer<float>& buffer, int n) noexcept { p.room.convolveElsewhere (buffer, n); }
    // The rate rooms are built for: one no room can be built for shows that
    // a failed build keeps the response it had.
    void setRoomBuildRate (double rate) noexcept { p.room.setBuildRate (rate); }

private:
    OcaProcessor& p;
};
