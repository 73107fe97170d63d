// The plug-in's audio processor: parameters, per-block processing, the editor's
// event queue, the room, the output stage, saved state and published values.
#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>

#include "Display.h"
#include "EditorEvents.h"
#include "Engine.h"
#include "Handover.h"
#include "MpeZone.h"
#include "OutputChain.h"
#include "Params.h"
#include "Room.h"
#include "TuningState.h"

class OcaProcessor : public juce::AudioProcessor,
                     private juce::AudioProcessorValueTreeState::Listener,
                     private juce::Timer
{
public:
    using Ev = EditorEvent;
    // Inspection and set-up for tests and benchmarks (ProcessorProbe.h).
    class Probe;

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

    // For offline hosts, between prepareToPlay and the first block: feeds
    // silence through the room until the response last built is installed and
    // the convolution's crossfade to it is over, so the first note already
    // sounds in its room. False if that did not happen within the time limit.
    bool settleRoom (int timeoutMs) { return room.settle (timeoutMs); }
    // The message-thread work: reports a MIDI-caused switch of "breathSrc" to
    // the host and rebuilds the room when "size" moved. Public so that an
    // offline host without a message loop can run it between blocks.
    void timerCallback() override;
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

    // The tuning (message thread). A scale and a keyboard mapping as text,
    // either may be empty: false with a message fit for the player on a
    // fault, and the tuning stays as it was.
    bool loadTuning (const juce::String& scl, const juce::String& kbm, juce::String& error);
    void resetTuning();
    // The tuning as it sounds now, MIDI tuning messages included: what the
    // page shows (a tuning with a reference of its own leaves "Tuning A"
    // without effect).
    oca::TuningTable getTuning();

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // The stages of a block, in the order processBlock runs them.
    void pushParameters() noexcept;
    void drainEvents() noexcept;
    void applyEvent (const Ev& ev) noexcept;
    void renderWithMidi (float* left, float* right, int n, juce::MidiBuffer& midi) noexcept;
    void handleMidi (const juce::uint8* data, int size) noexcept;
    void applyTuningMessage (const juce::uint8* data, int size) noexcept;
    bool handleMpe (int status, int ch, int d1, int d2) noexcept;
    void setMpeBendFromMidi (int semitones) noexcept;
    void writeWaveform (const float* dry, int n) noexcept;
    void mixRoom (float* left, float* right, int n) noexcept;
    void raisePeakLevel (const float* left, const float* right, int n) noexcept;
    void publishDisplayValues() noexcept;
    void updateAudioLoad (juce::int64 startTicks, int n) noexcept;

    // Message thread: a table MIDI tuning messages changed becomes the tuning.
    void collectMidiTuning();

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

    EditorEventQueue editorEvents;
    std::atomic<bool> breathSwitchPending { false };
    // An MPE bend range set by MIDI, for the timer to tell the host; 0 when none.
    std::atomic<int> mpeBendPending { 0 };
    OcaMidi::MpeZone mpeZone;

    Room room;
    OcaOutputChain output;
    double sampleRate = 48000.0;

    // The tuning goes down to the audio thread as a whole table; one changed
    // there by MIDI tuning messages comes back up to be saved.
    TuningState tuningState;
    oca::Handover<TaggedTuning> tuningToAudio, tuningFromAudio;
    TaggedTuning audioTuning; // the audio thread's own

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OcaProcessor)
};
