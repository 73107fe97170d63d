/*
 * Turns parameters, MIDI and editor events into sound, block by block, and publishes readings for
 * the editor. In a block, changed parameters, queued events and a new tuning reach the engine
 * first; it then renders between MIDI messages, and the room and output stage finish the dry
 * signal in place. The message thread meets the audio thread through atomics, an event queue and
 * one tuning handover in each direction. Where MIDI changes a host parameter, the engine follows
 * at once and the timer tells the host later. prepareToPlay has to run before the first block, as
 * it gives the engine, room and output stage the host's sample rate.
 */
#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "FftwPlanner.h"
#include "MidiMap.h"
#include "MidiTuning.h"
#include "ParameterLayout.h"
#include "SavedState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The load display: each block moves it this far towards the block's load.
constexpr float loadSmoothing = 0.05f;
// Roughly how long the host waits to hear of a parameter that MIDI changed, and how often the room
// looks at its size.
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

    // FFTW's planner is not thread-safe by default, and several instances can live in one process,
    // so this comes before any other set-up.
    makeFftwPlannerThreadSafe();
    // Provisional values, so the engine is set up before the host names its rate; prepareToPlay
    // repeats this with the real ones.
    engine.init (48000.0, 0);

    for (int i = 0; i < oca::NUM_PARAMS; ++i)
    {
        // NaN stands for "never pushed" and makes the first block send this parameter.
        lastPushed[(size_t) i] = std::numeric_limits<double>::quiet_NaN();
        // Looked up once here, so the audio thread reads values by index without searching for an
        // id.
        rawValues[(size_t) i] = apvts.getRawParameterValue (oca::PARAMS[i].id);
        params[(size_t) i] = apvts.getParameter (oca::PARAMS[i].id);
        apvts.addParameterListener (oca::PARAMS[i].id, this);
    }

    // Started last, because the callback uses the pointers filled in above.
    startTimer (messageTimerMs);
}

OcaProcessor::~OcaProcessor()
{
    // The callback touches the parameters and the room, so it is stopped before anything is taken
    // down.
    stopTimer();
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
        apvts.removeParameterListener (oca::PARAMS[i].id, this);
}

// May run again with another rate or block size, so everything that depends on them is set up
// anew, and an MPE zone configured by earlier MIDI is forgotten.
void OcaProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    engine.init (sampleRate, samplesPerBlock);
    mpeZone.reset();
    lastPushed.fill (std::numeric_limits<double>::quiet_NaN());

    // The size comes straight from the parameter, since the engine gets its values only in the
    // next block.
    room.prepare (sampleRate, samplesPerBlock, (double) rawValues[oca::P_SIZE]->load());

    output.prepare (sampleRate);
    // Asked after prepare, as the latency may depend on the sample rate.
    setLatencySamples (output.latency());
    // An LV2 host hears a parameter's value only when the plug-in reports it,
    // and asks in a way the wrapper does not answer; until then it shows
    // every parameter at 0. The wrapper sends what its listeners hear.
    if (wrapperType == wrapperType_LV2)
        for (auto* p : getParameters())
            p->sendValueChangedMessageToListeners (p->getValue());
}

void OcaProcessor::releaseResources() {}

// Accepts mono or stereo only. A disabled output is refused here, although processBlock copes with
// zero channels.
bool OcaProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void OcaProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // Taken before any other work, so the load figure covers the whole block.
    const auto startTicks = juce::Time::getHighResolutionTicks();

    const int n = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // Parameters go before events, so a note queued by the editor starts with this block's values.
    pushParameters();
    drainEvents();
    // The table taken here becomes the audio thread's own copy, which later MIDI tuning messages
    // then modify.
    if (tuningToAudio.take (audioTuning))
        engine.setTuning (audioTuning.table);

    // The room buffer needs two channels of at least n samples, and a host may send a longer block
    // than it announced.
    auto& roomBuf = room.buffer();
    if (roomBuf.getNumChannels() < 2 || roomBuf.getNumSamples() < n)
        roomBuf.setSize (2, n, false, false, true);

    // Without an output channel the engine still renders (into the work buffer)
    // so that notes and controllers keep their timing.
    float* const left = numChannels > 0 ? buffer.getWritePointer (0) : roomBuf.getWritePointer (0);
    // Null means mono; the stages below get the null pointer and have to allow for it.
    float* const right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    renderWithMidi (left, right, n, midi);
    // Has to come before mixRoom, which overwrites left with the mix.
    writeWaveform (left, n);

    if (numChannels > 0)
    {
        mixRoom (left, right, n);
        for (int ch = 2; ch < numChannels; ++ch)
            buffer.clear (ch, 0, n);
        output.process (left, right, n);
        // Measured after the output stage, so the level is that of the signal the host receives.
        raisePeakLevel (left, right, n);
    }

    publishDisplayValues();
    updateAudioLoad (startTicks, n);
}

// lastPushed records what the host parameter last said, not what the engine holds. MIDI may set an
// engine parameter without touching it, and the host's unmoved value then does not undo that.
void OcaProcessor::pushParameters() noexcept
{
    // NaN never compares equal, so a fresh prepare pushes all.
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
    {
        const double v = (double) rawValues[(size_t) i]->load (std::memory_order_relaxed);
        // A NaN from the host is skipped: it would never equal the stored value and would be
        // pushed again in every block.
        if (! (v == lastPushed[(size_t) i]) && ! std::isnan (v))
        {
            engine.setParam (i, v);
            lastPushed[(size_t) i] = v;
        }
    }
}

// With n = 512 and messages at 100, 100 and 300, the engine renders 100 samples, takes two
// messages, renders 200, takes the third and renders the last 212.
void OcaProcessor::renderWithMidi (float* left, float* right, int n, juce::MidiBuffer& midi) noexcept
{
    // Each message acts at its sample: the engine renders up to it first.
    int done = 0;
    for (const auto meta : midi)
    {
        // A position past the end is clamped to n, so its message acts after the whole block has
        // been rendered and is heard from the next one.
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
    // The plug-in produces no MIDI, so the input must not travel on to the host.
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
    // Released after the samples are stored, so a reader that acquires this position also sees the
    // samples written before it.
    wavePos.store (wp, std::memory_order_release);
}

void OcaProcessor::readWaveform (std::array<float, oca::WAVE_SIZE>& out) const noexcept
{
    constexpr int size = oca::WAVE_SIZE;
    // The next write position holds the oldest sample. With 2048 samples and pos = 5, out[0] is
    // wave[5], out[2043] wraps to wave[0] and out[2047] is wave[4], the newest.
    const int pos = ((wavePos.load (std::memory_order_acquire) % size) + size) % size;
    for (int i = 0; i < size; ++i)
        out[(size_t) i] = wave[(size_t) ((pos + i) % size)].load (std::memory_order_relaxed);
}

// The room is fed from the left channel alone. In the mixing call left is both the dry input and
// an output, so the mix has to work in place.
void OcaProcessor::mixRoom (float* left, float* right, int n) noexcept
{
    output.setWet (rawValues[oca::P_WET]->load (std::memory_order_relaxed));
    room.process (left, n);
    const auto& wet = room.buffer();
    output.mixRoom (left, wet.getReadPointer (0), wet.getReadPointer (1), left, right, n);
}

void OcaProcessor::raisePeakLevel (const float* left, const float* right, int n) noexcept
{
    float peak = 0.0f;
    if (n > 0)
    {
        // The largest magnitude needs both ends: samples from -0.8 to 0.5 give 0.5 here and 0.8
        // after the next line.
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
    // A failed exchange reloads previous. With 0.6 stored and a peak of 0.8, an editor that takes
    // the level meanwhile leaves 0, and the retry stores 0.8 for its next reading.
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
        // 512 samples at 48000 Hz allow about 10.7 ms, so 2 ms of work is a load of about 0.19. A
        // value above 1 means the block took longer than it lasts.
        const double budget = n / sampleRate;
        const float old = audioLoad.load (std::memory_order_relaxed);
        // At 5 % per block, half of a sudden change shows after about 14 blocks.
        audioLoad.store ((1.0f - loadSmoothing) * old + loadSmoothing * (float) (used / budget));
    }
}

// Routes one raw message: system exclusive goes to the tuning, then MPE may claim it, and what is
// left goes through the controller map. Missing data bytes count as 0.
void OcaProcessor::handleMidi (const juce::uint8* data, int size) noexcept
{
    if (size < 1)
        return;
    if (data[0] == 0xF0)
    {
        applyTuningMessage (data, size);
        return;
    }
    const int d1 = size > 1 ? data[1] : 0;
    const int d2 = size > 2 ? data[2] : 0;
    const auto& p = engine.view().p;
    // System messages from 0xF0 up carry no channel and bypass MPE. Otherwise the byte splits in
    // two: 0x93 is a note-on (0x90) on channel index 3.
    if (p.mpe >= 0.5 && data[0] < 0xF0 && handleMpe (data[0] & 0xF0, data[0] & 0x0F, d1, d2))
        return;
    const auto* entry = OcaMidi::find (data[0], d1, (int) std::lround (p.breathCC));
    if (entry == nullptr)
        return;

    using OcaMidi::Action;
    switch (entry->action)
    {
        case Action::noteOn:
            // In MIDI a note-on with velocity 0 is a note-off.
            if (d2 > 0)
                engine.noteOn (d1 + OcaMidi::noteShift, (double) ((float) d2 * (1.0f / 127.0f)));
            else
                engine.noteOff (d1 + OcaMidi::noteShift);
            break;
        case Action::noteOff: engine.noteOff (d1 + OcaMidi::noteShift); break;
        case Action::polyPressure: engine.aftertouch (std::min (1.0, d2 / 127.0)); break;
        // Channel pressure has a single data byte, so its value is in d1, not d2.
        case Action::channelPressure: engine.aftertouch (std::min (1.0, d1 / 127.0)); break;
        // d2 holds the upper seven bits: 64 and 0 give 8192, which is 0 after centring; 0 and 0
        // give -1, and 127 and 127 just under 1.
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
        // The pedal is down from 64 (0.504) and up at 63 (0.496).
        case Action::sustain: engine.sustain ((float) d2 / 127.0f >= 0.5f); break;
        case Action::panic: engine.panic(); break;
    }
}

// Changes the audio thread's table in place, so successive messages add up. Any result other than
// applied leaves the engine alone. The whole audioTuning is published, so whatever came down
// beside the table returns with it.
void OcaProcessor::applyTuningMessage (const juce::uint8* data, int size) noexcept
{
    if (oca::applyMidiTuning (audioTuning.table, data, (std::size_t) size, engine.view().p.tuneA)
        != oca::MidiTuningResult::applied)
        return;
    engine.setTuning (audioTuning.table);
    tuningFromAudio.publish (audioTuning);
}

bool OcaProcessor::loadTuning (const juce::String& scl, const juce::String& kbm, juce::String& error)
{
    // Takes in a table still waiting from MIDI before the new files are loaded, rather than at a
    // later collect that would follow them.
    collectMidiTuning();
    if (! tuningState.loadScala (scl, kbm, error))
        return false;
    tuningToAudio.publish (tuningState.current());
    return true;
}

void OcaProcessor::resetTuning()
{
    tuningState.reset();
    tuningToAudio.publish (tuningState.current());
}

// Not const, because a waiting MIDI table is adopted first; the caller gets a copy.
oca::TuningTable OcaProcessor::getTuning()
{
    collectMidiTuning();
    return tuningState.current().table;
}

void OcaProcessor::collectMidiTuning()
{
    TaggedTuning t;
    if (tuningFromAudio.take (t))
        tuningState.adoptMidiTable (t);
}

// A member channel's notes and expression, and the registered parameters
// that configure the zone; false for whatever plays as without MPE.
bool OcaProcessor::handleMpe (int status, int ch, int d1, int d2) noexcept
{
    if (status == 0xB0)
    {
        // Controllers are offered to the zone before the member test, since zone configuration
        // arrives on a channel that need not be a member.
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
    // Other channels fall back to the ordinary map and so act on the engine without a channel.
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
            // Controller 74 is timbre in MPE. Other controllers on a member channel return false
            // and get their ordinary meaning.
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
    // Holds one value, so of several ranges set between two timer calls only the last is reported.
    mpeBendPending.store (semitones, std::memory_order_release);
}

bool OcaProcessor::pushEvent (const Ev& ev) noexcept
{
    return editorEvents.push (ev);
}

void OcaProcessor::drainEvents() noexcept
{
    // Runs before rendering, so queued events act at the block's first sample, whenever they were
    // pushed.
    editorEvents.drain ([this] (const Ev& ev) { applyEvent (ev); });
}

void OcaProcessor::applyEvent (const Ev& ev) noexcept
{
    switch (ev.type)
    {
        // The note number is used as it is, without the noteShift that MIDI notes get.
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

void OcaProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
    {
        // Without this, a tuning set by MIDI since the last timer call would be absent from the
        // saved state.
        collectMidiTuning();
        tuningState.writeTo (*xml);
        copyXmlToBinary (*xml, destData);
    }
}

void OcaProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (const auto xml = OcaState::readXml (data, sizeInBytes))
        if (xml->getTagName().equalsIgnoreCase (OcaState::rootTag))
        {
            OcaState::dropRepeatedAttributes (*xml);
            // A tuning that does not read leaves the current one playing.
            juce::String tuningError;
            if (tuningState.readFrom (*xml, tuningError))
                tuningToAudio.publish (tuningState.current());
            // The tuning is kept in tuningState. Left in the tree, its element would come back
            // with every copyState and be saved beside the current one.
            xml->deleteAllChildElementsWithTagName (TuningState::tag);
            auto tree = juce::ValueTree::fromXml (*xml);
            std::array<double, oca::NUM_PARAMS> current {};
            // Read before replaceState, while the parameters still hold their present values.
            for (int i = 0; i < oca::NUM_PARAMS; ++i)
                current[(size_t) i] = (double) rawValues[(size_t) i]->load();
            OcaState::completeParameters (tree, current);
            apvts.replaceState (tree);
        }

    // Raised even for a blob that changed nothing, so the page refreshes.
    paramVersion.fetch_add (1);
}

// Can be called from whichever thread changes a parameter, so it only raises an atomic counter;
// pushParameters picks up the value itself in the next block.
void OcaProcessor::parameterChanged (const juce::String&, float)
{
    paramVersion.fetch_add (1);
}

void OcaProcessor::timerCallback()
{
    collectMidiTuning();
    // Reading and clearing in one step keeps a request raised meanwhile for the next call. Once
    // the parameter moves, the next block pushes 1 again, which the engine already has.
    if (breathSwitchPending.exchange (false, std::memory_order_acquire) && params[oca::P_BREATH_SRC] != nullptr)
        params[oca::P_BREATH_SRC]->setValueNotifyingHost (1.0f);

    const int bend = mpeBendPending.exchange (0, std::memory_order_acquire);
    // The pending value is in semitones, while the host call expects the normalised 0 to 1.
    if (bend > 0 && params[oca::P_MPE_BEND] != nullptr)
        params[oca::P_MPE_BEND]->setValueNotifyingHost (params[oca::P_MPE_BEND]->convertTo0to1 ((float) bend));

    // Building from the timer keeps this work off the audio thread.
    if (rawValues[oca::P_SIZE] != nullptr)
        room.build ((double) rawValues[oca::P_SIZE]->load());
}

// The entry point JUCE's wrappers call for each new instance; the caller owns the result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OcaProcessor();
}
