#include "PluginProcessor.h"

#include <cmath>
#include <limits>

namespace
{
juce::StringArray typeLabels()
{
    juce::StringArray labels;
    for (const auto& t : oca::TYPES)
        labels.add (t.name);
    return labels;
}

juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
    {
        const auto& r = oca::PARAMS[i];
        const juce::ParameterID id { r.id, 1 };
        if (i == oca::P_TYPE)
            layout.add (std::make_unique<juce::AudioParameterChoice> (id, r.name, typeLabels(), (int) r.def));
        else if (i == oca::P_BREATH_SRC || i == oca::P_LEGATO)
            layout.add (std::make_unique<juce::AudioParameterBool> (id, r.name, r.def >= 0.5));
        else
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                id, r.name, juce::NormalisableRange<float> ((float) r.min, (float) r.max, 0.0f, 1.0f), (float) r.def));
    }
    return layout;
}
} // namespace

OcaProcessor::OcaProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "OCARINA", makeLayout())
{
    engine.init (48000.0, 0);

    for (int i = 0; i < oca::NUM_PARAMS; ++i)
    {
        lastPushed[(size_t) i] = std::numeric_limits<double>::quiet_NaN();
        rawValues[(size_t) i] = apvts.getRawParameterValue (oca::PARAMS[i].id);
        params[(size_t) i] = apvts.getParameter (oca::PARAMS[i].id);
        apvts.addParameterListener (oca::PARAMS[i].id, this);
    }

    startTimer (33);
}

OcaProcessor::~OcaProcessor()
{
    stopTimer();
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
        apvts.removeParameterListener (oca::PARAMS[i].id, this);
}

void OcaProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    engine.init (sampleRate, samplesPerBlock);
    lastPushed.fill (std::numeric_limits<double>::quiet_NaN());

    const auto n = (juce::uint32) juce::jmax (1, samplesPerBlock);
    const juce::dsp::ProcessSpec spec { sampleRate, n, 2 };
    room.prepare (spec);

    compressor.prepare (spec);
    compressor.setThreshold (-6.0f);
    compressor.setRatio (8.0f);
    compressor.setAttack (2.0f);
    compressor.setRelease (200.0f);

    // 1.5 ms look-ahead: 66 samples at 44.1 kHz, 72 at 48 kHz.
    limiter.look = juce::jmax (1, (int) std::lround (sampleRate * 0.0015));
    limiter.ringSize = limiter.look + 1;
    limiter.ceiling = 0.8912509f; // -1 dBFS
    limiter.releaseCoef = 1.0f - std::exp (-1.0f / (float) (sampleRate * 0.1));
    limiter.delayL.assign ((size_t) limiter.ringSize, 0.0f);
    limiter.delayR.assign ((size_t) limiter.ringSize, 0.0f);
    limiter.gains.assign ((size_t) limiter.ringSize, 1.0f);
    limiter.mins.assign ((size_t) limiter.ringSize, 1.0f);
    limiter.pos = 0;
    limiter.below = 0;
    limiter.gain = 1.0f;
    setLatencySamples (limiter.look);

    roomBuf.setSize (2, (int) n, false, false, true);

    dryGain.reset (sampleRate, 0.05);
    wetGain.reset (sampleRate, 0.05);

    builtSize = -1.0;
}

void OcaProcessor::releaseResources() {}

bool OcaProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void OcaProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    midi.clear();
}

juce::AudioProcessorEditor* OcaProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool OcaProcessor::hasEditor() const { return true; }

const juce::String OcaProcessor::getName() const { return "Brezzo"; }
bool OcaProcessor::acceptsMidi() const { return true; }
bool OcaProcessor::producesMidi() const { return false; }
bool OcaProcessor::isMidiEffect() const { return false; }
double OcaProcessor::getTailLengthSeconds() const { return 3.5; }

int OcaProcessor::getNumPrograms() { return 1; }
int OcaProcessor::getCurrentProgram() { return 0; }
void OcaProcessor::setCurrentProgram (int) {}
const juce::String OcaProcessor::getProgramName (int) { return "Rizuderir Alto"; }
void OcaProcessor::changeProgramName (int, const juce::String&) {}

void OcaProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ignoreUnused (destData);
}

void OcaProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    juce::ignoreUnused (data, sizeInBytes);
}

void OcaProcessor::parameterChanged (const juce::String&, float)
{
    paramVersion.fetch_add (1);
}

void OcaProcessor::timerCallback()
{
    if (breathSwitchPending.exchange (false) && params[oca::P_BREATH_SRC] != nullptr)
        params[oca::P_BREATH_SRC]->setValueNotifyingHost (1.0f);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OcaProcessor();
}
