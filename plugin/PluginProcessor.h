// The plug-in's audio processor: parameters, per-block processing, the editor's
// event queue, the room, the output stage, saved state and published values.
#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <vector>

#include "Engine.h"
#include "Params.h"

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

    // Look-ahead limiter: gain follows the moving average of the running minimum
    // of the gains each incoming sample needs, over the look-ahead window.
    struct Limiter
    {
        int look = 0;
        int ringSize = 0;
        int pos = 0;
        int below = 0;
        float ceiling = 1.0f;
        float releaseCoef = 0.0f;
        float gain = 1.0f;
        std::vector<float> delayL, delayR, gains, mins;
    };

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

    // Published for the editor (message thread reads, audio thread writes).
    std::atomic<int> paramVersion { 1 };
    std::atomic<float> peakLevel { 0.0f };
    std::atomic<float> audioLoad { 0.0f };
    std::array<float, oca::VIZ_SIZE> viz {};
    std::array<float, 2048> wave {};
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
    juce::dsp::Compressor<float> compressor;
    Limiter limiter;
    juce::AudioBuffer<float> roomBuf;
    double builtSize = -1.0;
    double sampleRate = 48000.0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dryGain { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetGain { 0.0f };

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OcaProcessor)
};
