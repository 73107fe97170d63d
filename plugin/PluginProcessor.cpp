#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "FftwPlanner.h"
#include "MidiMap.h"
#include "ParameterLayout.h"
#include "SavedState.h"

#include "Room.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The framework's convolution crossfades this long to a new response.
constexpr double roomCrossfadeSeconds = 0.05;
// A "size" this close to the built one needs no new room.
constexpr double roomSizeTolerance = 1e-6;

// The load display: each block moves it this far towards the block's load.
constexpr float loadSmoothing = 0.05f;
constexpr int messageTimerMs = 33;
} // namespace

OcaProcessor::OcaProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, OcaState::rootTag, OcaParameters::makeLayout())
{
    for (auto& v : viz)
        v.store (0.0f, std::memory_order_relaxed);
    for (auto& w : wave)
        w.store (0.0f, std::memory_order_relaxed);

    makeFftwPlannerThreadSafe();
    engine.init (48000.0, 0);

    for (int i = 0; i < oca::NUM_PARAMS; ++i)
    {
        lastPushed[(size_t) i] = std::numeric_limits<double>::quiet_NaN();
        rawValues[(size_t) i] = apvts.getRawParameterValue (oca::PARAMS[i].id);
        params[(size_t) i] = apvts.getParameter (oca::PARAMS[i].id);
        apvts.addParameterListener (oca::PARAMS[i].id, this);
    }

    startTimer (messageTimerMs);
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
    mpeZone.reset();
    lastPushed.fill (std::numeric_limits<double>::quiet_NaN());

    const auto n = (juce::uint32) juce::jmax (1, samplesPerBlock);
    // The convolution partitions its response by the block it is prepared for;
    // tiny announced blocks would make thousands of partitions per sample.
    const auto roomMax = juce::jmax (n, (juce::uint32) minRoomBlock);
    room.prepare ({ sampleRate, roomMax, 2 });

    output.prepare (sampleRate);
    setLatencySamples (output.latency());

    roomBuf.setSize (2, (int) n, false, false, true);

    roomBlock = (int) roomMax;
    roomIdle.prepare (sampleRate, roomBlock);
    builtSize = -1.0;
    buildRoom();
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
    const auto startTicks = juce::Time::getHighResolutionTicks();

    const int n = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    pushParameters();
    drainEvents();

    if (roomBuf.getNumChannels() < 2 || roomBuf.getNumSamples() < n)
        roomBuf.setSize (2, n, false, false, true);

    // Without an output channel the engine still renders (into the work buffer)
    // so that notes and controllers keep their timing.
    float* const left = numChannels > 0 ? buffer.getWritePointer (0) : roomBuf.getWritePointer (0);
    float* const right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    renderWithMidi (left, right, n, midi);
    writeWaveform (left, n);

    if (numChannels > 0)
    {
        mixRoom (left, right, n);
        for (int ch = 2; ch < numChannels; ++ch)
            buffer.clear (ch, 0, n);
        output.process (left, right, n);
        raisePeakLevel (left, right, n);
    }

    publishDisplayValues();
    updateAudioLoad (startTicks, n);
}

void OcaProcessor::pushParameters() noexcept
{
    // NaN never compares equal, so a fresh prepare pushes all.
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
    {
        const double v = (double) rawValues[(size_t) i]->load (std::memory_order_relaxed);
        if (! (v == lastPushed[(size_t) i]) && ! std::isnan (v))
        {
            engine.setParam (i, v);
            lastPushed[(size_t) i] = v;
        }
    }
}

void OcaProcessor::renderWithMidi (float* left, float* right, int n, juce::MidiBuffer& midi) noexcept
{
    // Each message acts at its sample: the engine renders up to it first.
    int done = 0;
    for (const auto meta : midi)
    {
        const int s = juce::jlimit (0, n, meta.samplePosition);
        if (s > done)
        {
            engine.process (left + done, right != nullptr ? right + done : nullptr, s - done);
            done = s;
        }
        handleMidi (meta.data, meta.numBytes);
    }
    if (done < n)
        engine.process (left + done, right != nullptr ? right + done : nullptr, n - done);
    midi.clear();
}

void OcaProcessor::writeWaveform (const float* dry, int n) noexcept
{
    // The dry signal, before the room and the output stage.
    int wp = wavePos.load (std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
    {
        wave[(size_t) wp].store (dry[i], std::memory_order_relaxed);
        wp = (wp + 1) % oca::WAVE_SIZE;
    }
    wavePos.store (wp, std::memory_order_release);
}

void OcaProcessor::readWaveform (std::array<float, oca::WAVE_SIZE>& out) const noexcept
{
    constexpr int size = oca::WAVE_SIZE;
    const int pos = ((wavePos.load (std::memory_order_acquire) % size) + size) % size;
    for (int i = 0; i < size; ++i)
        out[(size_t) i] = wave[(size_t) ((pos + i) % size)].load (std::memory_order_relaxed);
}

void OcaProcessor::mixRoom (float* left, float* right, int n) noexcept
{
    output.setWet (rawValues[oca::P_WET]->load (std::memory_order_relaxed));

    float* const r0 = roomBuf.getWritePointer (0);
    float* const r1 = roomBuf.getWritePointer (1);
    juce::FloatVectorOperations::copy (r0, left, n);
    juce::FloatVectorOperations::copy (r1, left, n);

    takeRoomIr();
    roomIdle.process (room, roomBuf, n);

    output.mixRoom (left, r0, r1, left, right, n);
}

void OcaProcessor::convolveRoom (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    roomIdle.beforeRunElsewhere (room);
    // The convolution cannot take more than it was prepared for in one call.
    for (int pos = 0; pos < n; pos += roomBlock)
    {
        const int len = std::min (roomBlock, n - pos);
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, (size_t) pos, (size_t) len);
        room.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
}

void OcaProcessor::raisePeakLevel (const float* left, const float* right, int n) noexcept
{
    float peak = 0.0f;
    if (n > 0)
    {
        peak = juce::FloatVectorOperations::findMaximum (left, n);
        peak = std::max (peak, -juce::FloatVectorOperations::findMinimum (left, n));
        if (right != nullptr)
        {
            peak = std::max (peak, juce::FloatVectorOperations::findMaximum (right, n));
            peak = std::max (peak, -juce::FloatVectorOperations::findMinimum (right, n));
        }
    }
    // One read-modify-write, so a peak the editor takes in between is
    // neither lost nor reported twice.
    float previous = peakLevel.load (std::memory_order_relaxed);
    while (peak > previous && ! peakLevel.compare_exchange_weak (previous, peak))
    {
    }
}

void OcaProcessor::publishDisplayValues() noexcept
{
    double display[oca::VIZ_SIZE];
    engine.getViz (display);
    for (int i = 0; i < oca::VIZ_SIZE; ++i)
        viz[(size_t) i].store ((float) display[i], std::memory_order_relaxed);
}

void OcaProcessor::updateAudioLoad (juce::int64 startTicks, int n) noexcept
{
    // A zero-length block has no budget: keep the last load.
    if (n > 0 && sampleRate > 0.0)
    {
        const double used = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
        const double budget = n / sampleRate;
        const float old = audioLoad.load (std::memory_order_relaxed);
        audioLoad.store ((1.0f - loadSmoothing) * old + loadSmoothing * (float) (used / budget));
    }
}

void OcaProcessor::handleMidi (const juce::uint8* data, int size) noexcept
{
    if (size < 1)
        return;
    const int d1 = size > 1 ? data[1] : 0;
    const int d2 = size > 2 ? data[2] : 0;
    const auto& p = engine.view().p;
    if (p.mpe >= 0.5 && data[0] < 0xF0 && handleMpe (data[0] & 0xF0, data[0] & 0x0F, d1, d2))
        return;
    const auto* entry = OcaMidi::find (data[0], d1, (int) std::lround (p.breathCC));
    if (entry == nullptr)
        return;

    using OcaMidi::Action;
    switch (entry->action)
    {
        case Action::noteOn:
            if (d2 > 0)
                engine.noteOn (d1 + OcaMidi::noteShift, (double) ((float) d2 * (1.0f / 127.0f)));
            else
                engine.noteOff (d1 + OcaMidi::noteShift);
            break;
        case Action::noteOff: engine.noteOff (d1 + OcaMidi::noteShift); break;
        case Action::polyPressure: engine.aftertouch (std::min (1.0, d2 / 127.0)); break;
        case Action::channelPressure: engine.aftertouch (std::min (1.0, d1 / 127.0)); break;
        case Action::bend: engine.bend (juce::jlimit (-1.0, 1.0, ((d2 * 128 + d1) - 8192) / 8192.0)); break;
        case Action::modWheel: engine.modWheel (std::min (1.0, d2 / 127.0)); break;
        case Action::expression: engine.expression (std::min (1.0, d2 / 127.0)); break;
        case Action::breath:
        case Action::channelBreath:
            engine.control (std::min (1.0, (double) ((float) (entry->action == Action::breath ? d2 : d1) / 127.0f)));
            // The engine switches now; the host parameter follows on the
            // timer, and until it does lastPushed keeps the old value so the
            // push does not switch the engine back.
            if (engine.view().p.breathSrc < 0.5)
            {
                engine.setParam (oca::P_BREATH_SRC, 1.0);
                breathSwitchPending.store (true, std::memory_order_release);
            }
            break;
        case Action::sustain: engine.sustain ((float) d2 / 127.0f >= 0.5f); break;
        case Action::panic: engine.panic(); break;
    }
}

// A member channel's notes and expression, and the registered parameters
// that configure the zone; false for whatever plays as without MPE.
bool OcaProcessor::handleMpe (int status, int ch, int d1, int d2) noexcept
{
    if (status == 0xB0)
    {
        OcaMidi::MpeZone::Outcome out;
        if (mpeZone.control (ch, d1, d2, out))
        {
            using Request = OcaMidi::MpeZone::Request;
            if (out.request == Request::memberBendRange)
                setMpeBendFromMidi (out.value);
            else if (out.request == Request::zone)
                setMpeBendFromMidi (OcaMidi::MpeZone::defaultMemberBend);
            return true;
        }
    }
    if (! mpeZone.isMember (ch))
        return false;

    const int note = d1 + OcaMidi::noteShift;
    switch (status)
    {
        case 0x90:
            if (d2 > 0)
                engine.noteOn (note, (double) ((float) d2 * (1.0f / 127.0f)), ch);
            else
                engine.noteOff (note, ch);
            return true;
        case 0x80: engine.noteOff (note, ch); return true;
        case 0xA0: engine.channelPressure (ch, d2 / 127.0); return true;
        case 0xD0: engine.channelPressure (ch, d1 / 127.0); return true;
        case 0xE0: engine.channelBend (ch, juce::jlimit (-1.0, 1.0, ((d2 * 128 + d1) - 8192) / 8192.0)); return true;
        case 0xB0:
            if (d1 == 74)
            {
                engine.channelTimbre (ch, d2 / 127.0);
                return true;
            }
            return false;
        default: return false;
    }
}

void OcaProcessor::setMpeBendFromMidi (int semitones) noexcept
{
    // As with the breath switch: the engine now, the host on the timer.
    engine.setParam (oca::P_MPE_BEND, (double) semitones);
    mpeBendPending.store (semitones, std::memory_order_release);
}

bool OcaProcessor::pushEvent (const Ev& ev) noexcept
{
    return editorEvents.push (ev);
}

void OcaProcessor::drainEvents() noexcept
{
    editorEvents.drain ([this] (const Ev& ev) { applyEvent (ev); });
}

void OcaProcessor::applyEvent (const Ev& ev) noexcept
{
    switch (ev.type)
    {
        case Ev::noteOn: engine.noteOn (ev.note, (double) ev.value); break;
        case Ev::noteOff: engine.noteOff (ev.note); break;
        case Ev::control: engine.control ((double) ev.value); break;
        case Ev::aftertouch: engine.aftertouch ((double) ev.value); break;
        case Ev::bend: engine.bend ((double) ev.value); break;
        case Ev::sustain: engine.sustain (ev.value > 0.5f); break;
        case Ev::panic: engine.panic(); break;
        default: break;
    }
}

void OcaProcessor::buildRoom()
{
    const double s = (double) rawValues[oca::P_SIZE]->load();
    if (std::abs (s - builtSize) < roomSizeTolerance)
        return;

    // On failure the previous response stays loaded and builtSize keeps its
    // value, so the next timer call tries again.
    juce::AudioBuffer<float> ir;
    if (! OcaRoom::build (s, sampleRate, ir))
        return;

    builtSize = s;

    // Into the hand-over slot; a response the audio thread has not taken yet
    // is replaced (and freed here, not on the audio thread).
    for (;;)
    {
        int state = roomIrState.load (std::memory_order_acquire);
        if ((state == irEmpty || state == irFull) && roomIrState.compare_exchange_weak (state, irFilling, std::memory_order_acquire))
            break;
        juce::Thread::yield(); // the audio thread is moving the previous one out
    }
    roomIr = std::move (ir);
    roomIrRate = sampleRate;
    roomIrState.store (irFull, std::memory_order_release);
}

void OcaProcessor::takeRoomIr() noexcept
{
    int expected = irFull;
    if (! roomIrState.compare_exchange_strong (expected, irTaking, std::memory_order_acquire))
        return;
    roomIdle.beforeHandOver (room, roomIr.getNumSamples());
    // Moves the buffer into the convolution's queue: nothing is allocated or
    // freed here, the loader thread builds the new engine.
    room.loadImpulseResponse (std::move (roomIr), roomIrRate, juce::dsp::Convolution::Stereo::yes,
                              juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    roomIrState.store (irEmpty, std::memory_order_release);
}

juce::AudioProcessorEditor* OcaProcessor::createEditor()
{
    return new OcaEditor (*this);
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

bool OcaProcessor::settleRoom (int timeoutMs)
{
    const long long expected = OcaRoom::length (builtSize, sampleRate);
    if (builtSize < 0.0 || expected < 1)
        return false;

    juce::AudioBuffer<float> silence (2, roomBlock);
    auto process = [&] {
        takeRoomIr();
        roomIdle.beforeRunElsewhere (room);
        silence.clear();
        juce::dsp::AudioBlock<float> block (silence);
        room.process (juce::dsp::ProcessContextReplacing<float> (block));
    };

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) std::max (0, timeoutMs);
    while (room.getCurrentIRSize() != (int) expected)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        process(); // lets the convolution pick up the response when it is ready
        if (room.getCurrentIRSize() != (int) expected)
            juce::Thread::sleep (1);
    }

    // The convolution crossfades over 50 ms from the response it had before.
    const int blocks = (int) std::ceil (roomCrossfadeSeconds * sampleRate / roomBlock) + 1;
    for (int i = 0; i < blocks; ++i)
        process();
    return true;
}

void OcaProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void OcaProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (const auto xml = OcaState::readXml (data, sizeInBytes))
        if (xml->getTagName().equalsIgnoreCase (OcaState::rootTag))
        {
            OcaState::dropRepeatedAttributes (*xml);
            auto tree = juce::ValueTree::fromXml (*xml);
            std::array<double, oca::NUM_PARAMS> current {};
            for (int i = 0; i < oca::NUM_PARAMS; ++i)
                current[(size_t) i] = (double) rawValues[(size_t) i]->load();
            OcaState::completeParameters (tree, current);
            apvts.replaceState (tree);
        }

    // Raised even for a blob that changed nothing, so the page refreshes.
    paramVersion.fetch_add (1);
}

void OcaProcessor::parameterChanged (const juce::String&, float)
{
    paramVersion.fetch_add (1);
}

void OcaProcessor::timerCallback()
{
    if (breathSwitchPending.exchange (false, std::memory_order_acquire) && params[oca::P_BREATH_SRC] != nullptr)
        params[oca::P_BREATH_SRC]->setValueNotifyingHost (1.0f);

    const int bend = mpeBendPending.exchange (0, std::memory_order_acquire);
    if (bend > 0 && params[oca::P_MPE_BEND] != nullptr)
        params[oca::P_MPE_BEND]->setValueNotifyingHost (params[oca::P_MPE_BEND]->convertTo0to1 ((float) bend));

    if (rawValues[oca::P_SIZE] != nullptr && std::abs ((double) rawValues[oca::P_SIZE]->load() - builtSize) > roomSizeTolerance)
        buildRoom();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OcaProcessor();
}
