// The plug-in's audio processor: parameters, per-block processing, the editor's
// event queue, the room, the output stage, saved state and published values.
#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <vector>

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
    // One editor event: codes 0..6 (see applyEvent).
    struct Ev
    {
        int type = 0;
        int note = 0;
        float value = 0.0f;
    };

    // The output stage's look-ahead limiter (Limiter.h).
    using Limiter = OcaLimiter;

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

    // Editor side of the event queue (message thread only). Dropped when full.
    void pushEvent (const Ev& ev) noexcept;
    // Carries out one queued event on the engine (audio thread).
    void applyEvent (const Ev& ev) noexcept;
    // Synthesises the room for the current "size" unless it already matches.
    void buildRoom();
    // For offline hosts, between prepareToPlay and the first block: feeds
    // silence through the room until the response last built is installed and
    // the convolution's crossfade to it is over, so the first note already
    // sounds in its room. False if that did not happen within the time limit.
    bool settleRoom (int timeoutMs);
    // The message-thread work: reports a MIDI-caused switch of "breathSrc" to
    // the host and rebuilds the room when "size" moved. Public so that an
    // offline host without a message loop can run it between blocks.
    void timerCallback() override;

    // Published for the editor: written by the audio thread, read without locks.
    // viz and wave are relaxed atomics so that a concurrent read is no data
    // race; a reading may still mix two blocks, which the displays tolerate.
    std::atomic<int> paramVersion { 1 };
    std::atomic<float> peakLevel { 0.0f };
    std::atomic<float> audioLoad { 0.0f };
    std::array<std::atomic<float>, oca::VIZ_SIZE> viz {};
    std::array<std::atomic<float>, 2048> wave {};
    std::atomic<int> wavePos { 0 };

    juce::AudioProcessorValueTreeState apvts;
    oca::Engine engine;

    std::array<double, oca::NUM_PARAMS> lastPushed {};
    std::array<std::atomic<float>*, oca::NUM_PARAMS> rawValues {};
    std::array<juce::RangedAudioParameter*, oca::NUM_PARAMS> params {};

    juce::AbstractFifo eventFifo { 512 };
    std::array<Ev, 512> events {};
    std::atomic<bool> breathSwitchPending { false };

    juce::dsp::Convolution room;
    RoomIdle roomIdle;
    juce::dsp::Compressor<float> compressor;
    Limiter limiter;
    OutputIdle outputIdle;
    juce::AudioBuffer<float> roomBuf;
    double builtSize = -1.0;
    double sampleRate = 48000.0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dryGain { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetGain { 0.0f };
    // Largest block the convolution was prepared for; longer host blocks go
    // through the room in pieces of this size.
    int roomBlock = 1;
    static constexpr int minRoomBlock = 64;
    // A finished impulse response waiting for the audio thread, which hands it
    // to the convolution at the start of its next block. The framework's
    // convolution may only be given new responses from the thread that runs
    // it: its hand-over is not safe against a concurrent process call.
    // roomIrState: 0 empty, 1 full, 2 being replaced, 3 being taken.
    juce::AudioBuffer<float> roomIr;
    double roomIrRate = 48000.0;
    std::atomic<int> roomIrState { 0 };

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleMidi (const juce::uint8* data, int size) noexcept;
    void drainEvents() noexcept;
    void outputStage (float* left, float* right, int n) noexcept;
    void takeRoomIr() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OcaProcessor)
};
