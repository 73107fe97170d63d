// libFuzzer target: the editor's "toPlugin" handler fed arbitrary values, as
// JSON text the page might send or as values no JSON can spell (NaN,
// infinities, 64-bit integers, nested arrays). After each run of messages a
// block drains the queue into the engine: every parameter stays finite and in
// its range and the output stays finite and under the limiter's ceiling.
#include <JuceHeader.h>

#include "FuzzInput.h"
#include "PluginEditor.h"
#include "ProcessorProbe.h"
#include "webview/PageJson.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace
{
void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "page message fuzz: %s\n", what);
        std::abort();
    }
}

struct Rig
{
    juce::ScopedJuceInitialiser_GUI runtime;
    OcaProcessor processor;
    std::unique_ptr<OcaEditor> editor;
    juce::AudioBuffer<float> buffer { 2, 256 };

    Rig()
    {
        processor.setRateAndBufferSizeDetails (48000.0, 256);
        processor.prepareToPlay (48000.0, 256);
        editor = std::make_unique<OcaEditor> (processor);
    }
};

Rig& rig()
{
    static Rig r;
    return r;
}

const char* const TYPES[] = { "ready", "set", "on", "off", "cc", "at", "bend", "sus", "panic", "", "SET", "state",
                              "tuning", "tuningReset" };

// Scala-like text: lines of numbers, ratios and words, sometimes a whole scale.
juce::String scalaText (FuzzInput& in)
{
    static const char* const pieces[] = { "\n", "!", " ", "x", "5", "12", "0", "-", ".", "/", "2/1", "100.0",
                                          "1200.0", "3/2", "1e308", "440", "127", "60", "69", "\r", "\t" };
    if ((in.byte() & 3) == 0)
        return "fuzz\n3\n" + juce::String (in.value (-2000.0, 2000.0)) + "\n3/2\n2/1\n";
    juce::String text;
    for (int i = in.byte() % 48; i > 0 && ! in.done(); --i)
        text << pieces[in.byte() % std::size (pieces)];
    return text;
}

juce::var anyValue (FuzzInput& in, int depth)
{
    switch (in.byte() % 11)
    {
        case 0: return {};
        case 1: return juce::var::undefined();
        case 2: return in.value (-200.0, 200.0);
        case 3: return (int) (std::uint32_t) (in.word() | ((std::uint32_t) in.word() << 16));
        case 4:
        {
            // Any 64-bit pattern, the large integers JSON numbers can become.
            const double bits = in.rawDouble();
            juce::int64 i;
            std::memcpy (&i, &bits, sizeof i);
            return i;
        }
        case 5: return (bool) (in.byte() & 1);
        case 6: return juce::String (in.value (-200.0, 200.0));
        case 7: return oca::PARAMS[in.byte() % oca::NUM_PARAMS].id;
        case 8:
        {
            juce::Array<juce::var> a;
            if (depth < 3)
                for (int i = in.byte() % 4; i > 0; --i)
                    a.add (anyValue (in, depth + 1));
            return a;
        }
        case 9:
        {
            auto* o = new juce::DynamicObject();
            if (depth < 3)
                o->setProperty ("v", anyValue (in, depth + 1));
            return juce::var (o);
        }
        default: return in.value (0.0, 127.0);
    }
}

juce::var builtMessage (FuzzInput& in)
{
    auto* o = new juce::DynamicObject();
    const int b = in.byte();
    if (b % 16 != 0)
        o->setProperty ("t", TYPES[b % std::size (TYPES)]);
    else
        o->setProperty ("t", anyValue (in, 1));
    const int present = in.byte();
    if (present & 1) o->setProperty ("k", in.byte() & 1 ? juce::var (oca::PARAMS[in.byte() % oca::NUM_PARAMS].id) : anyValue (in, 1));
    if (present & 2) o->setProperty ("v", anyValue (in, 1));
    if (present & 4) o->setProperty ("n", anyValue (in, 1));
    if (present & 8) o->setProperty ("scl", in.byte() & 1 ? juce::var (scalaText (in)) : anyValue (in, 1));
    if (present & 16) o->setProperty ("kbm", in.byte() & 1 ? juce::var (scalaText (in)) : anyValue (in, 1));
    return juce::var (o);
}

void renderAndCheck (Rig& r)
{
    r.buffer.clear();
    juce::MidiBuffer midi;
    r.processor.processBlock (r.buffer, midi);
    for (int c = 0; c < r.buffer.getNumChannels(); ++c)
        for (int s = 0; s < r.buffer.getNumSamples(); ++s)
        {
            const float x = r.buffer.getSample (c, s);
            check (std::isfinite (x), "a sample is not finite");
            check (std::abs (x) <= OcaProcessor::Probe (r.processor).limiter().ceiling, "a sample is above the ceiling");
        }
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
    {
        const float v = r.processor.getPlainValue (i);
        check (std::isfinite (v), "a parameter is not finite");
        check (v >= (float) oca::PARAMS[i].min && v <= (float) oca::PARAMS[i].max, "a parameter left its range");
        const double e = OcaProcessor::Probe (r.processor).engine().view().p[i];
        check (e >= oca::PARAMS[i].min && e <= oca::PARAMS[i].max, "an engine parameter left its range");
    }
}

void handle (Rig& r, const juce::var& m)
{
    // "copy" hands its text to the system clipboard and nothing to the processor.
    if (! (m["t"].isString() && m["t"].toString() == "copy"))
        r.editor->handleMessage (m);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& r = rig();
    if (size == 0)
        return 0;

    if (data[0] & 1)
    {
        // JSON text: one message, or an array of them.
        // As the bridge parses what the page sends.
        juce::var parsed;
        ocaweb::parsePageJson (std::string (reinterpret_cast<const char*> (data + 1), size - 1), parsed);
        if (auto* list = parsed.getArray())
            for (const auto& m : *list)
                handle (r, m);
        else
            handle (r, parsed);
    }
    else
    {
        FuzzInput in (data + 1, size - 1);
        int count = 0;
        while (! in.done() && ++count < 1200) // past the queue's 512 slots
            handle (r, builtMessage (in));
    }
    renderAndCheck (r);
    renderAndCheck (r); // a value pushed in one block is heard in the next
    return 0;
}
