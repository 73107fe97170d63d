// The plug-in's audio processor: parameters, per-block processing, the editor's
// event queue, the room, the output stage, saved state and published values.
#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <vector>

#include "Display.h"
#include "Engine.h"
#include "Limiter.h"
#include "OutputIdle.h"
#include "Params.h"
#include "RoomIdle.h"

class OcaProcessor : public juce::AudioProcessor,
                     private juce::AudioProcessorValueTreeState::Listener,
                     private juce::Timer
{
public:
    // One editor event, queued by the message thread for the audio thread.
    // `type` holds a Kind; any other code is drained and ignored.
    struct Ev
    {
        enum Kind : int
        {
            noteOn,     // note, velocity in value
            noteOff,    // note
            control,    // breath controller value
            aftertouch, // value
            bend,       // -1..1
            sustain,    // pedal down when value > 0.5
            panic,      // every note off, at once
        };

        int type = noteOn;
        int note = 0;
        float value = 0.0f;
    };
    static_assert (sizeof (Ev) == 12, "the queue's record: three 32-bit fields");

    // The output stage's look-ahead limiter (Limiter.h).
    using Limiter = OcaLimiter;
    using LinearGain = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    OcaProcessor();
    ~OcaProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    const juce::String getName() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // The XML inside a saved state blob, or null: the framework's envelope
    // rules, and text that is not valid UTF-8 counts as text that does not parse.
    static std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);

    // For offline hosts, between prepareToPlay and the first block: feeds
    // silence through the room until the response last built is installed and
    // the convolution's crossfade to it is over, so the first note already
    // sounds in its room. False if that did not happen within the time limit.
    bool settleRoom (int timeoutMs);
    // The message-thread work: reports a MIDI-caused switch of "breathSrc" to
    // the host and rebuilds the room when "size" moved. Public so that an
    // offline host without a message loop can run it between blocks.
    void timerCallback() override;
    // Runs n samples of both channels of `buffer` through the room's
    // convolution in place, in pieces it was prepared for (audio thread).
    void convolveRoom (juce::AudioBuffer<float>& buffer, int n) noexcept;

    // Tests and benchmarks render with and without the idle paths (on unless
    // told otherwise) and check that they are taken.
    void setIdlePaths (bool on) noexcept
    {
        roomIdle.enabled = on;
        outputIdle.enabled = on;
        engine.setIdleFastPath (on);
    }
    long long getRoomSkippedBlocks() const noexcept { return roomIdle.skippedBlocks; }
    long long getCompressorSkips() const noexcept { return outputIdle.compressorSkips; }
    long long getLimiterSkips() const noexcept { return outputIdle.limiterSkips; }

    // What the editor reads and writes (message thread). The published values
    // are written by the audio thread and read without locks; a reading may
    // mix two blocks, which the displays tolerate.
    juce::RangedAudioParameter* getHostParameter (int index) const noexcept { return params[(size_t) index]; }
    float getPlainValue (int index) const noexcept { return rawValues[(size_t) index]->load (std::memory_order_relaxed); }
    // Raised on every parameter change and state restore: only a difference
    // from an earlier reading means anything.
    int getParamVersion() const noexcept { return paramVersion.load (std::memory_order_acquire); }
    // Queues one event for the audio thread's next block; false (and dropped)
    // when the queue is full.
    bool pushEvent (const Ev& ev) noexcept;
    // The largest output sample since the previous call.
    float takePeakLevel() noexcept { return peakLevel.exchange (0.0f); }
    // Smoothed share of real time spent in a block.
    float getAudioLoad() const noexcept { return audioLoad.load(); }
    // The engine's display value in `slot` after the last block.
    float getDisplayValue (oca::VizSlot slot) const noexcept { return viz[(size_t) slot].load (std::memory_order_relaxed); }
    // The last WAVE_SIZE dry samples, oldest first.
    void readWaveform (std::array<float, oca::WAVE_SIZE>& out) const noexcept;

    // Inspection for tests and benchmarks; none of it changes the processor.
    const oca::Engine& getEngine() const noexcept { return engine; }
    const Limiter& getLimiter() const noexcept { return limiter; }
    const LinearGain& getDryGain() const noexcept { return dryGain; }
    const LinearGain& getWetGain() const noexcept { return wetGain; }
    const juce::AudioBuffer<float>& getRoomBuffer() const noexcept { return roomBuf; }
    // The "size" the room response was last built for (-1 before the first).
    double getBuiltRoomSize() const noexcept { return builtSize; }
    // Length of the response the convolution runs now.
    int getRoomResponseLength() const { return room.getCurrentIRSize(); }
    bool isBreathSwitchPending() const noexcept { return breathSwitchPending.load (std::memory_order_acquire); }
    int getNumQueuedEvents() const noexcept { return eventFifo.getNumReady(); }
    // Takes the queued events off the queue without carrying them out; only
    // while no block runs.
    std::vector<Ev> takeQueuedEvents();

private:
    static constexpr int eventCapacity = 512;
    // Smallest block the convolution is prepared for.
    static constexpr int minRoomBlock = 64;

    // The hand-over slot of a finished room response (roomIrState).
    enum RoomIrState : int
    {
        irEmpty,
        irFull,
        irFilling, // the message thread is replacing it
        irTaking,  // the audio thread is moving it out
    };

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // The stages of a block, in the order processBlock runs them.
    void pushParameters() noexcept;
    void drainEvents() noexcept;
    void applyEvent (const Ev& ev) noexcept;
    void renderWithMidi (float* left, float* right, int n, juce::MidiBuffer& midi) noexcept;
    void handleMidi (const juce::uint8* data, int size) noexcept;
    void writeWaveform (const float* dry, int n) noexcept;
    void mixRoom (float* left, float* right, int n) noexcept;
    void outputStage (float* left, float* right, int n) noexcept;
    void raisePeakLevel (const float* left, const float* right, int n) noexcept;
    void publishDisplayValues() noexcept;
    void updateAudioLoad (juce::int64 startTicks, int n) noexcept;

    // Synthesises the room for the current "size" unless it already matches.
    void buildRoom();
    void takeRoomIr() noexcept;

    // Published for the editor: written by the audio thread, read without
    // locks. viz and wave are relaxed atomics so that a concurrent read is no
    // data race.
    std::atomic<int> paramVersion { 1 };
    std::atomic<float> peakLevel { 0.0f };
    std::atomic<float> audioLoad { 0.0f };
    std::array<std::atomic<float>, oca::VIZ_SIZE> viz {};
    std::array<std::atomic<float>, oca::WAVE_SIZE> wave {};
    std::atomic<int> wavePos { 0 };

    juce::AudioProcessorValueTreeState apvts;
    oca::Engine engine;

    std::array<double, oca::NUM_PARAMS> lastPushed {};
    std::array<std::atomic<float>*, oca::NUM_PARAMS> rawValues {};
    std::array<juce::RangedAudioParameter*, oca::NUM_PARAMS> params {};

    juce::AbstractFifo eventFifo { eventCapacity };
    std::array<Ev, eventCapacity> events {};
    std::atomic<bool> breathSwitchPending { false };

    juce::dsp::Convolution room;
    RoomIdle roomIdle;
    juce::dsp::Compressor<float> compressor;
    Limiter limiter;
    OutputIdle outputIdle;
    juce::AudioBuffer<float> roomBuf;
    double builtSize = -1.0;
    double sampleRate = 48000.0;
    LinearGain dryGain { 0.0f };
    LinearGain wetGain { 0.0f };
    // Largest block the convolution was prepared for; longer host blocks go
    // through the room in pieces of this size.
    int roomBlock = 1;
    // A finished impulse response waiting for the audio thread, which hands it
    // to the convolution at the start of its next block. The framework's
    // convolution may only be given new responses from the thread that runs
    // it: its hand-over is not safe against a concurrent process call.
    juce::AudioBuffer<float> roomIr;
    double roomIrRate = 48000.0;
    std::atomic<int> roomIrState { irEmpty };

    // The one way in for tests: a rate no room can be built for, to show
    // that a failed build keeps the response it had.
    friend struct RoomBuildFailure;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OcaProcessor)
};
