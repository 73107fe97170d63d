#include "PluginEditor.h"
#include "NumberText.h"
#include "Scala.h"

#include <BinaryData.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
const juce::Colour pageColour { 0xff17120d };

struct PageFile
{
    const char* name;
    const char* data;
    int size;
    const char* mime;
};

const PageFile pageFiles[] = {
    { "index.html", BinaryData::index_html, BinaryData::index_htmlSize, "text/html" },
    { "style.css", BinaryData::style_css, BinaryData::style_cssSize, "text/css" },
    { "bridge.js", BinaryData::bridge_js, BinaryData::bridge_jsSize, "text/javascript" },
    { "core.js", BinaryData::core_js, BinaryData::core_jsSize, "text/javascript" },
    { "ui.js", BinaryData::ui_js, BinaryData::ui_jsSize, "text/javascript" },
};

// JSON has no NaN or infinity, and huge values mean nothing to any message:
// keep what the page sends inside a range every consumer can narrow safely.
double asDouble (const juce::var& v)
{
    return v.isString() ? numberFromText (v.toString()) : static_cast<double> (v);
}

double readNumber (const juce::var& v)
{
    const auto d = asDouble (v);
    if (std::isnan (d))
        return 0.0;
    return juce::jlimit (-1.0e9, 1.0e9, d);
}

int readInt (const juce::var& v)
{
    // Text too: the framework's integer reading negates "-2147483648" in an int.
    if (v.isDouble() || v.isString())
    {
        const auto d = asDouble (v);
        if (std::isnan (d))
            return 0;
        return (int) std::trunc (juce::jlimit ((double) INT_MIN, (double) INT_MAX, d));
    }
    return static_cast<int> (v);
}

// Kinds, ids and texts are strings; anything else names nothing. (The
// framework's text for a NaN number converts it to int on the way.)
juce::String readText (const juce::var& v)
{
    return v.isString() ? v.toString() : juce::String();
}

double finiteOrZero (float f)
{
    return std::isfinite (f) ? (double) f : 0.0;
}
} // namespace

OcaEditor::OcaEditor (OcaProcessor& p)
    : AudioProcessorEditor (p),
      ocaProcessor (p),
      webView (OcaWebView::Options()
                   .withBackgroundColour (pageColour)
                   .withInitialisationData ("inDaw", p.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
                   .withKeepPageLoadedWhenBrowserIsHidden()
                   .withResourceProvider ([] (const juce::String& path) { return getResource (path); })
                   .withEventListener ("toPlugin", [this] (const juce::var& m) { handleMessage (m); }))
{
    pageReady = false;
    seenVersion = 0;
    addAndMakeVisible (webView);
    webView.goToURL (OcaWebView::getResourceProviderRoot());
    setResizable (true, true);
    setResizeLimits (900, 640, 2800, 1900);
    setSize (1280, 690);
    startTimer (timerMs);
}

OcaEditor::~OcaEditor()
{
    stopTimer();
}

void OcaEditor::paint (juce::Graphics& g)
{
    g.fillAll (pageColour);
}

void OcaEditor::resized()
{
    webView.setBounds (0, 0, getWidth(), getHeight());
}

std::optional<OcaWebView::Resource> OcaEditor::getResource (const juce::String& path)
{
    auto name = path.upToFirstOccurrenceOf ("?", false, false).fromLastOccurrenceOf ("/", false, false);
    if (name.isEmpty())
        name = "index.html";

    for (const auto& f : pageFiles)
    {
        if (name == f.name)
        {
            const auto* bytes = reinterpret_cast<const std::byte*> (f.data);
            return OcaWebView::Resource { std::vector<std::byte> (bytes, bytes + f.size), f.mime };
        }
    }
    return std::nullopt;
}

void OcaEditor::handleMessage (const juce::var& m)
{
    const auto t = readText (m["t"]);
    using Ev = OcaProcessor::Ev;
    auto push = [this] (Ev::Kind type, int note, double value)
    {
        ocaProcessor.pushEvent ({ type, note, (float) value });
    };

    if (t == "ready")
    {
        pageReady = true;
        loadShown = false;
        tickPacer.restart();
        // The new page's first tick comes with the next timer call.
        callsSinceTick = timerCallsPerTick - 1;
        tuningShown.reset();
        sendState();
    }
    else if (t == "load")
    {
        loadShown = static_cast<bool> (m["v"]);
    }
    else if (t == "set")
    {
        const auto k = readText (m["k"]);
        for (int i = 0; i < oca::NUM_PARAMS; ++i)
        {
            if (k == oca::PARAMS[i].id)
            {
                auto* param = ocaProcessor.getHostParameter (i);
                param->setValueNotifyingHost (param->convertTo0to1 ((float) readNumber (m["v"])));
                break;
            }
        }
        seenVersion = ocaProcessor.getParamVersion();
    }
    else if (t == "on")    push (Ev::noteOn, readInt (m["n"]), readNumber (m["v"]));
    else if (t == "off")   push (Ev::noteOff, readInt (m["n"]), 0.0);
    else if (t == "cc")    push (Ev::control, 0, readNumber (m["v"]));
    else if (t == "at")    push (Ev::aftertouch, 0, readNumber (m["v"]));
    else if (t == "bend")  push (Ev::bend, 0, readNumber (m["v"]));
    else if (t == "sus")   push (Ev::sustain, 0, static_cast<bool> (m["v"]) ? 1.0 : 0.0);
    else if (t == "panic") push (Ev::panic, 0, 0.0);
    else if (t == "copy")  juce::SystemClipboard::copyTextToClipboard (readText (m["text"]));
    else if (t == "tuning")
    {
        juce::String error;
        const auto scl = readText (m["scl"]), kbm = readText (m["kbm"]);
        // Checked before the text is copied any further.
        if (scl.getNumBytesAsUTF8() > oca::SCALA_TEXT_MAX_BYTES || kbm.getNumBytesAsUTF8() > oca::SCALA_TEXT_MAX_BYTES)
            error = "The file is too large for a tuning.";
        else
            ocaProcessor.loadTuning (scl, kbm, error);
        sendTuning (error);
    }
    else if (t == "tuningReset")
    {
        ocaProcessor.resetTuning();
        sendTuning();
    }
}

void OcaEditor::emit (juce::DynamicObject::Ptr object)
{
    if (! webView.isVisible())
        return;
    const juce::var message (object.get());
    if (onEmit)
        onEmit (message);
    webView.emitEventIfBrowserIsVisible ("fromPlugin", message);
}

juce::DynamicObject::Ptr OcaEditor::makeState (const OcaProcessor& p)
{
    auto* values = new juce::DynamicObject();
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
        values->setProperty (oca::PARAMS[i].id, finiteOrZero (p.getPlainValue (i)));

    juce::DynamicObject::Ptr state (new juce::DynamicObject());
    state->setProperty ("t", "state");
    state->setProperty ("p", juce::var (values));
    return state;
}

OcaEditor::TickValues OcaEditor::readTick (OcaProcessor& p)
{
    TickValues values;
    values.level = p.takePeakLevel();
    values.rate = p.getSampleRate() > 0.0 ? p.getSampleRate() : 48000.0;
    for (int i = 0; i < oca::VIZ_SIZE; ++i)
    {
        const auto slot = (oca::VizSlot) i;
        // The engine measures no load; the processor does.
        values.viz[(size_t) i] = slot == oca::VIZ_LOAD ? p.getAudioLoad() : p.getDisplayValue (slot);
    }
    p.readWaveform (values.wave);
    return values;
}

namespace
{
// What the page reads of the display values ("sounding" is its own threshold):
// the pitch only while a tone sounds, since the engine's pitch keeps moving in
// silence; slots the page never reads are no reason for a tick.
constexpr float soundingAmp = 0.01f;
bool pageShows (oca::VizSlot slot, bool sounding, bool loadShown)
{
    switch (slot)
    {
        case oca::VIZ_FREQ:        return sounding;
        case oca::VIZ_LOAD:        return loadShown;
        case oca::VIZ_AMP:
        case oca::VIZ_NOTE:
        case oca::VIZ_CC:
        case oca::VIZ_TARGET_FREQ:
        case oca::VIZ_BEND:        return true;
        default:                   return false;
    }
}
} // namespace

bool OcaEditor::TickPacer::isDue (const TickValues& now, bool loadShown)
{
    // Bit patterns, so a NaN equals itself and a changed zero's sign counts.
    auto same = [] (const auto& a, const auto& b) { return std::memcmp (&a, &b, sizeof (a)) == 0; };
    bool changed = ! anySent || ! same (now.level, last.level) || ! same (now.rate, last.rate)
                   || ! same (now.wave, last.wave);
    const bool sounding = now.viz[oca::VIZ_AMP] > soundingAmp || last.viz[oca::VIZ_AMP] > soundingAmp;
    for (int i = 0; i < oca::VIZ_SIZE && ! changed; ++i)
        if (pageShows ((oca::VizSlot) i, sounding, loadShown))
            changed = ! same (now.viz[(size_t) i], last.viz[(size_t) i]);

    if (changed)
    {
        last = now;
        anySent = true;
        unchangedSent = 0;
        return true;
    }
    if (unchangedSent >= settleTicks)
        return false;
    ++unchangedSent;
    return true;
}

juce::String OcaEditor::encodeWave (const std::array<float, oca::WAVE_SIZE>& wave)
{
    std::array<std::uint8_t, oca::WAVE_SIZE * 4> bytes;
    for (size_t i = 0; i < wave.size(); ++i)
    {
        const auto f = (float) finiteOrZero (wave[i]);
        std::uint32_t u;
        std::memcpy (&u, &f, 4);
        for (size_t b = 0; b < 4; ++b)
            bytes[4 * i + b] = (std::uint8_t) (u >> (8 * b));
    }
    return juce::Base64::toBase64 (bytes.data(), bytes.size());
}

juce::DynamicObject::Ptr OcaEditor::makeTick (const TickValues& values)
{
    juce::Array<juce::var> viz;
    viz.ensureStorageAllocated (oca::VIZ_SIZE);
    for (const auto v : values.viz)
        viz.add (finiteOrZero (v));

    juce::DynamicObject::Ptr tick (new juce::DynamicObject());
    tick->setProperty ("t", "tick");
    tick->setProperty ("level", finiteOrZero (values.level));
    tick->setProperty ("rate", values.rate);
    tick->setProperty ("viz", viz);
    tick->setProperty ("wave", encodeWave (values.wave));
    return tick;
}

void OcaEditor::sendState()
{
    seenVersion = ocaProcessor.getParamVersion();
    emit (makeState (ocaProcessor));
    // A restored state may have brought a tuning.
    sendTuningIfChanged();
}

void OcaEditor::sendTuningIfChanged()
{
    const auto table = ocaProcessor.getTuning();
    const ShownTuning shown { juce::String::fromUTF8 (table.description), table.fixedReference };
    if (tuningShown != shown)
        sendTuning();
}

juce::DynamicObject::Ptr OcaEditor::makeTuning (const oca::TuningTable& table, const juce::String& error)
{
    juce::DynamicObject::Ptr tuning (new juce::DynamicObject());
    tuning->setProperty ("t", "tuning");
    tuning->setProperty ("desc", juce::String::fromUTF8 (table.description));
    tuning->setProperty ("fixed", table.fixedReference);
    tuning->setProperty ("error", error);
    return tuning;
}

void OcaEditor::sendTuning (const juce::String& error)
{
    const auto table = ocaProcessor.getTuning();
    tuningShown = ShownTuning { juce::String::fromUTF8 (table.description), table.fixedReference };
    emit (makeTuning (table, error));
}

void OcaEditor::sendTick()
{
    const auto values = readTick (ocaProcessor);
    // What a hidden view misses goes out once it shows again.
    if (! webView.isVisible())
    {
        tickPacer.restart();
        return;
    }
    if (tickPacer.isDue (values, loadShown))
        emit (makeTick (values));
}

void OcaEditor::timerCallback()
{
    if (! pageReady)
        return;
    if (ocaProcessor.getParamVersion() != seenVersion)
        sendState();
    else
        sendTuningIfChanged(); // MIDI tuning messages from the host change no parameter
    if (++callsSinceTick < timerCallsPerTick)
        return;
    callsSinceTick = 0;
    sendTick();
}
