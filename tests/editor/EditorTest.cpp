// OcaEditor without a window: resources, the page's messages, and what is published.
#include "PluginEditor.h"
#include "ProcessorProbe.h"
#include "webview/PageJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
// Parsed as the bridge parses what the page sends.
juce::var json (const char* text)
{
    juce::var v;
    ocaweb::parsePageJson (text, v);
    return v;
}

// The samples of a tick's "wave" text, or none when it is not 2048 floats.
std::vector<float> decodeWave (const juce::var& text)
{
    // The size is checked before any byte is read, so the loop below can take four bytes for each
    // of the 2048 floats without running past the decoded data. Callers assert the returned size,
    // which turns an empty result into a test failure.
    juce::MemoryOutputStream bytes;
    if (! text.isString() || ! juce::Base64::convertFromBase64 (bytes, text.toString())
        || bytes.getDataSize() != (size_t) oca::WAVE_SIZE * 4)
        return {};
    std::vector<float> wave (oca::WAVE_SIZE);
    const auto* b = static_cast<const std::uint8_t*> (bytes.getData());
    for (size_t i = 0; i < wave.size(); ++i)
    {
        // Puts the little-endian bytes together with shifts, so the result does not depend on the
        // machine's byte order: 00 00 80 3f gives 0x3f800000, which is 1.0f. The memcpy then moves
        // the bits unchanged, which keeps denormals and signed zeros exact.
        std::uint32_t u = 0;
        for (size_t k = 0; k < 4; ++k)
            u |= (std::uint32_t) b[4 * i + k] << (8 * k);
        std::memcpy (&wave[i], &u, 4);
    }
    return wave;
}

// Reads a parameter by its id in its own units, so tuneA comes back as 432 and not as a fraction
// between 0 and 1.
float raw (OcaProcessor& p, const char* id)
{
    return p.getPlainValue (oca::paramIndex (id));
}

// Joins an editor to a fresh processor and collects in `sent`, in order, what the editor emits.
// Tests play the page by calling handleMessage, the clock by calling timerCallback, and the host
// through hostSets or processBlock.
struct EditorFixture : public ::testing::Test
{
    EditorFixture()
    {
        processor = std::make_unique<OcaProcessor>();
        editor = std::make_unique<OcaEditor> (*processor);
        editor->onEmit = [this] (const juce::var& m) { sent.push_back (m); };
    }

    ~EditorFixture() override
    {
        // The editor refers to the processor, so it has to go first. Resetting it here also ends
        // onEmit while `sent` still exists; left to member order, `sent` would be destroyed before
        // the editor that writes to it.
        editor.reset();
        processor.reset();
    }

    // The "t" of each message in the order sent, so that one comparison checks the kinds, their
    // number and their order.
    std::vector<juce::String> sentTypes() const
    {
        std::vector<juce::String> t;
        for (const auto& m : sent)
            t.push_back (m["t"].toString());
        return t;
    }

    // The timer calls from one tick to the next.
    void tickPeriod()
    {
        for (int i = 0; i < OcaEditor::timerCallsPerTick; ++i)
            editor->timerCallback();
    }

    // Changes a parameter from outside the editor, as automation does. The value is given in the
    // parameter's own units and converted, because setValueNotifyingHost expects 0 to 1. The
    // editor is not told directly, so it has to notice the change by itself at a later timer call.
    void hostSets (const char* id, float plain)
    {
        auto* param = processor->getHostParameter (oca::paramIndex (id));
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
    }

    std::unique_ptr<OcaProcessor> processor;
    std::unique_ptr<OcaEditor> editor;
    std::vector<juce::var> sent;
};
} // namespace

//==============================================================================
TEST (EditorResources, PathsMapToThePageFiles)
{
    // The cases fix the lookup rules. The query is cut first, so "/?x=/core.js" is just "/". Then
    // the name after the last slash decides, so "/deep/folder/style.css" finds style.css and
    // "/js/" has an empty name, which means index.html. Names match exactly, including case, and a
    // fragment is not cut here: "core.js#top" finds nothing.
    const struct
    {
        const char* path;
        const char* file; // relative to web/, or nullptr for not found
        const char* mime;
    } cases[] = {
        { "/", "index.html", "text/html" },
        { "", "index.html", "text/html" },
        { "/index.html", "index.html", "text/html" },
        { "index.html", "index.html", "text/html" },
        { "/style.css", "style.css", "text/css" },
        { "/bridge.js", "bridge.js", "text/javascript" },
        { "/js/core.js?v=2", "js/core.js", "text/javascript" },
        { "/js/ui.js", "js/ui.js", "text/javascript" },
        { "/deep/folder/style.css", "style.css", "text/css" },
        { "/js/", "index.html", "text/html" },
        { "/?x=/core.js", "index.html", "text/html" },
        { "/Index.html", nullptr, nullptr },
        { "/favicon.ico", nullptr, nullptr },
        { "/core.js/", "index.html", "text/html" },
        { "/core.jsx", nullptr, nullptr },
        { "/js/core.js#top", nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        const auto r = OcaEditor::getResource (c.path);
        if (c.file == nullptr)
        {
            EXPECT_FALSE (r.has_value()) << c.path;
            continue;
        }
        // Stops the test before an empty optional is dereferenced below.
        ASSERT_TRUE (r.has_value()) << c.path;
        EXPECT_EQ (r->mimeType, c.mime) << c.path;

        // Exactly the file's bytes: the stored terminating zero is never served.
        juce::MemoryBlock expected;
        ASSERT_TRUE (juce::File (BREZZO_WEB_DIR).getChildFile (c.file).loadFileAsData (expected)) << c.file;
        // The sizes must agree before memcmp runs, since it reads the expected length from both
        // buffers.
        ASSERT_EQ (r->data.size(), expected.getSize()) << c.path;
        EXPECT_EQ (std::memcmp (r->data.data(), expected.getData(), expected.getSize()), 0) << c.path;
    }
}

TEST (EditorResources, RepeatedRequestsGetFreshEqualCopies)
{
    auto a = OcaEditor::getResource ("/js/core.js");
    // Both conditions guard the write to data[0] below: there must be a resource, and it must hold
    // at least one byte.
    ASSERT_TRUE (a.has_value() && ! a->data.empty());
    const auto before = a->data;
    a->data[0] = std::byte { 0 }; // a consumer scribbling on its copy changes nothing shared
    const auto b = OcaEditor::getResource ("/js/core.js");
    ASSERT_TRUE (b.has_value());
    EXPECT_EQ (b->data, before);
}

//==============================================================================
TEST_F (EditorFixture, WindowSizeAndLimits)
{
    EXPECT_EQ (editor->getWidth(), 1280);
    EXPECT_EQ (editor->getHeight(), 690);
    EXPECT_TRUE (editor->isResizable());
    auto* c = editor->getConstrainer();
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getMinimumWidth(), 900);
    EXPECT_EQ (c->getMaximumWidth(), 2800);
    EXPECT_EQ (c->getMinimumHeight(), 640);
    EXPECT_EQ (c->getMaximumHeight(), 1900);
    EXPECT_EQ (editor->webView.getBounds(), editor->getLocalBounds());
    // 1500 by 900 lies within the limits checked above. setSize lays the children out before it
    // returns, so the web view's new bounds can be read straight away.
    editor->setSize (1500, 900);
    EXPECT_EQ (editor->webView.getBounds(), juce::Rectangle<int> (0, 0, 1500, 900));
    EXPECT_TRUE (editor->webView.isVisible());
    // Without a display the view says why it is empty instead of failing.
    EXPECT_TRUE (editor->webView.getStatusMessage().isNotEmpty());
}

// Each message must queue exactly one event, with the fields its type does not use set to zero:
// "off" drops its 0.9, "cc" drops its note 5, and "panic" drops both numbers.
TEST_F (EditorFixture, QueueMessagesPushTheirEvents)
{
    using Ev = OcaProcessor::Ev;
    // Note numbers lose their fraction towards zero, so 60.9 gives 60 and -3.7 gives -3, and 1e12
    // stops at the largest int. Values stop at 1e9. Numbers written as text are read as numbers,
    // while null, arrays, objects and missing fields count as 0. Sustain becomes 0 or 1, so a 2
    // arrives as 1.
    const struct
    {
        const char* message;
        int type, note;
        float value;
    } cases[] = {
        { R"({"t":"on","n":60,"v":0.5})", Ev::noteOn, 60, 0.5f },
        { R"({"t":"on","n":60.9,"v":0.5})", Ev::noteOn, 60, 0.5f },
        { R"({"t":"on","n":-3.7,"v":1})", Ev::noteOn, -3, 1.0f },
        { R"({"t":"on"})", Ev::noteOn, 0, 0.0f },
        { R"({"t":"on","n":1e12,"v":1e300})", Ev::noteOn, 2147483647, 1.0e9f },
        { R"({"t":"on","n":null,"v":[1,2]})", Ev::noteOn, 0, 0.0f },
        { R"({"t":"on","n":"61.5","v":"0.5"})", Ev::noteOn, 61, 0.5f },
        { R"({"t":"on","n":"-2147483648","v":"1e99999999999"})", Ev::noteOn, -2147483647 - 1, 1.0e9f },
        { R"({"t":"on","n":{},"v":{"x":1}})", Ev::noteOn, 0, 0.0f },
        { R"({"t":"off","n":72,"v":0.9})", Ev::noteOff, 72, 0.0f },
        { R"({"t":"off","n":71.99})", Ev::noteOff, 71, 0.0f },
        { R"({"t":"cc","n":5,"v":0.3})", Ev::control, 0, 0.3f },
        { R"({"t":"cc","v":-0.2})", Ev::control, 0, -0.2f },
        { R"({"t":"at","v":0.7})", Ev::aftertouch, 0, 0.7f },
        { R"({"t":"bend","v":-1.7})", Ev::bend, 0, -1.7f },
        { R"({"t":"bend"})", Ev::bend, 0, 0.0f },
        { R"({"t":"sus","v":true})", Ev::sustain, 0, 1.0f },
        { R"({"t":"sus","v":false})", Ev::sustain, 0, 0.0f },
        { R"({"t":"sus","v":2})", Ev::sustain, 0, 1.0f },
        { R"({"t":"sus","v":0})", Ev::sustain, 0, 0.0f },
        { R"({"t":"sus"})", Ev::sustain, 0, 0.0f },
        { R"({"t":"panic","n":9,"v":9})", Ev::panic, 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        editor->handleMessage (json (c.message));
        // Taking the events also empties the queue, so each case finds its own event alone.
        const auto got = OcaProcessor::Probe (*processor).takeQueuedEvents();
        ASSERT_EQ (got.size(), 1u) << c.message;
        EXPECT_EQ (got[0].type, c.type) << c.message;
        EXPECT_EQ (got[0].note, c.note) << c.message;
        EXPECT_FLOAT_EQ (got[0].value, c.value) << c.message;
    }
    EXPECT_TRUE (sent.empty()) << "queue messages send nothing back";
}

TEST_F (EditorFixture, MessagesOutsideTheProtocolDoNothing)
{
    // A copy of all parameters from before the messages, to show afterwards that none of them
    // moved.
    std::array<float, oca::NUM_PARAMS> before {};
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
        before[(size_t) i] = processor->getPlainValue (i);

    // Types are matched exactly, so "On" and "READY" are unknown. The rest are a type that is
    // empty, missing, a number or an array, roots that are not objects, and "tick" and "state",
    // which the editor sends but does not accept.
    for (const char* m : { R"({"t":"On","n":60,"v":1})", R"({"t":"noteon","n":60,"v":1})", R"({"t":""})",
                           R"({"n":60,"v":1})", R"({"t":0})", R"({"t":["on"]})", R"("on")", R"([{"t":"on"}])",
                           R"(42)", R"(null)", R"({"t":"READY"})", R"({"t":"tick"})", R"({"t":"state"})" })
    {
        editor->handleMessage (json (m));
        EXPECT_TRUE (OcaProcessor::Probe (*processor).takeQueuedEvents().empty()) << m;
    }
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
        EXPECT_EQ (processor->getPlainValue (i), before[(size_t) i]) << oca::PARAMS[i].id;
    // "READY" was among the messages, and it must not start the publishing that "ready" starts.
    EXPECT_FALSE (editor->pageReady);
    EXPECT_TRUE (sent.empty());
}

TEST_F (EditorFixture, NumbersNoJsonCanSpellAreReadSafely)
{
    // The bridge hands over parsed values; built in code, a message can also
    // carry NaN or infinities where text or numbers belong.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto message = [] (std::initializer_list<std::pair<const char*, juce::var>> props)
    {
        // The object is reference counted and the returned var holds it, so nothing here has to
        // delete it.
        auto* o = new juce::DynamicObject();
        for (const auto& [key, value] : props)
            o->setProperty (key, value);
        return juce::var (o);
    };

    // Gives vol a known value that differs from the 0.1 sent under a NaN id, so a write that
    // reached it by mistake would show.
    hostSets ("vol", 0.5f);
    for (const auto& m : { message ({ { "t", nan } }), message ({ { "t", inf }, { "n", 60 }, { "v", 1 } }),
                           message ({ { "t", "set" }, { "k", nan }, { "v", 0.1 } }),
                           message ({ { "t", "copy" }, { "text", nan } }) })
    {
        editor->handleMessage (m);
        EXPECT_TRUE (OcaProcessor::Probe (*processor).takeQueuedEvents().empty()) << juce::JSON::toString (m, true);
    }
    EXPECT_FLOAT_EQ (raw (*processor, "vol"), 0.5f) << "a NaN id names no parameter";

    editor->handleMessage (message ({ { "t", "set" }, { "k", "vol" }, { "v", nan } }));
    EXPECT_FLOAT_EQ (raw (*processor, "vol"), 0.0f) << "a NaN number reads as a missing one";
    // Minus infinity ends at the lower end of the parameter's range, which for tuneA is 415.
    editor->handleMessage (message ({ { "t", "set" }, { "k", "tuneA" }, { "v", -inf } }));
    EXPECT_FLOAT_EQ (raw (*processor, "tuneA"), 415.0f);

    // The same rules hold for queued events: a NaN note reads as 0, and an infinite value stops at
    // the 1e9 that also bounds 1e300.
    editor->handleMessage (message ({ { "t", "on" }, { "n", nan }, { "v", inf } }));
    const auto got = OcaProcessor::Probe (*processor).takeQueuedEvents();
    ASSERT_EQ (got.size(), 1u);
    EXPECT_EQ (got[0].note, 0);
    EXPECT_FLOAT_EQ (got[0].value, 1.0e9f);
}

TEST_F (EditorFixture, SetChangesTheParameterInItsOwnUnits)
{
    // Values outside a parameter's range move to its nearer end: tuneA stays within 415 to 466, so
    // 500 gives 466 and -5 gives 415, and a type of 9 gives 6. Text is read as a number where it
    // spells one, "Infinity" included; "nan", null and arrays count as 0.
    const struct
    {
        const char* message;
        const char* id;
        float expected;
    } cases[] = {
        { R"({"t":"set","k":"vol","v":0.25})", "vol", 0.25f },
        { R"({"t":"set","k":"tuneA","v":500})", "tuneA", 466.0f },
        { R"({"t":"set","k":"tuneA","v":-5})", "tuneA", 415.0f },
        { R"({"t":"set","k":"tuneA","v":"432"})", "tuneA", 432.0f },
        { R"({"t":"set","k":"type","v":3})", "type", 3.0f },
        { R"({"t":"set","k":"type","v":9})", "type", 6.0f },
        { R"({"t":"set","k":"legato","v":0})", "legato", 0.0f },
        { R"({"t":"set","k":"bendRange","v":7})", "bendRange", 7.0f },
        { R"({"t":"set","k":"size","v":0.9,"n":3})", "size", 0.9f },
        { R"({"t":"set","k":"wet"})", "wet", 0.0f }, // a missing number reads as 0
        // JSON has no NaN or infinity; what a page can still send reads as a number in range.
        { R"({"t":"set","k":"tuneA","v":1e999})", "tuneA", 466.0f },
        { R"({"t":"set","k":"tuneA","v":-1e999})", "tuneA", 415.0f },
        { R"({"t":"set","k":"tuneA","v":1e99999999999})", "tuneA", 466.0f },
        { R"({"t":"set","k":"tuneA","v":"-1e99999999999"})", "tuneA", 415.0f },
        { R"({"t":"set","k":"vol","v":"nan"})", "vol", 0.0f },
        { R"({"t":"set","k":"vol","v":"-inf"})", "vol", 0.0f },
        { R"({"t":"set","k":"type","v":"Infinity"})", "type", 6.0f },
        { R"({"t":"set","k":"legato","v":null})", "legato", 0.0f },
        { R"({"t":"set","k":"size","v":[1,2]})", "size", 0.0f },
    };

    for (const auto& c : cases)
    {
        // Spoils the recorded counter, so the check below passes only if handleMessage stored the
        // processor's current one. Without that record the next timer call would take the page's
        // own change for a host's and send a state back.
        editor->seenVersion = -1;
        editor->handleMessage (json (c.message));
        EXPECT_NEAR (raw (*processor, c.id), c.expected, 1.0e-4f) << c.message;
        EXPECT_EQ (editor->seenVersion, processor->getParamVersion()) << c.message;
    }
    EXPECT_TRUE (OcaProcessor::Probe (*processor).takeQueuedEvents().empty());
    EXPECT_TRUE (sent.empty()) << "a page's own change is not sent back to it";
}

TEST_F (EditorFixture, SetWithUnknownIdChangesNothingButRecordsTheCounter)
{
    hostSets ("vol", 0.5f); // moves the counter away from anything the editor saw
    // Taken after hostSets, so the 0.5 just given to vol is part of what must stay the same.
    std::array<float, oca::NUM_PARAMS> before {};
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
        before[(size_t) i] = processor->getPlainValue (i);

    // A wrong case, a longer name, a number and a missing id all name no parameter. The counter is
    // recorded for them just as for a known id.
    for (const char* m : { R"({"t":"set","k":"Vol","v":0.1})", R"({"t":"set","k":"volume","v":0.1})",
                           R"({"t":"set","k":17,"v":0.1})", R"({"t":"set","v":0.1})" })
    {
        editor->seenVersion = -1;
        editor->handleMessage (json (m));
        EXPECT_EQ (editor->seenVersion, processor->getParamVersion()) << m;
    }
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
        EXPECT_EQ (processor->getPlainValue (i), before[(size_t) i]) << oca::PARAMS[i].id;
}

TEST_F (EditorFixture, PublishingStartsWithReadyAndSendsStateOnlyOnOtherChanges)
{
    // Before "ready": nothing goes out, but messages already act.
    editor->timerCallback();
    // The set takes effect although the page has not reported ready; the timer calls before and
    // after it must still send nothing.
    editor->handleMessage (json (R"({"t":"set","k":"vol","v":0.4})"));
    editor->timerCallback();
    EXPECT_TRUE (sent.empty());
    EXPECT_FLOAT_EQ (raw (*processor, "vol"), 0.4f);

    // The page hears the state and the tuning once it is ready...
    editor->handleMessage (json (R"({"t":"ready"})"));
    EXPECT_TRUE (editor->pageReady);
    // The order counts as well: the state goes out before the tuning, both from within
    // handleMessage and without a timer call.
    EXPECT_EQ (sentTypes(), (std::vector<juce::String> { "state", "tuning" }));

    // ...and its first tick at the next timer call, then one a tick interval.
    sent.clear();
    editor->timerCallback();
    EXPECT_EQ (sentTypes(), std::vector<juce::String> { "tick" });
    tickPeriod();
    EXPECT_EQ (sentTypes(), (std::vector<juce::String> { "tick", "tick" }));

    // The page's own change is not echoed...
    sent.clear();
    // Handling the set records the new counter, so the timer calls that follow see no difference
    // and send a tick without a state.
    editor->handleMessage (json (R"({"t":"set","k":"wet","v":0.6})"));
    tickPeriod();
    EXPECT_EQ (sentTypes(), std::vector<juce::String> { "tick" });

    // ...a host change is, at the very next timer call, tick or not.
    sent.clear();
    hostSets ("vol", 0.9f);
    editor->timerCallback();
    // The last tick went out on the previous timer call. With several calls per tick, the next one
    // falls between ticks and the state goes alone. With one call per tick, the same call sends
    // both, the state first.
    const auto stateAlone = OcaEditor::timerCallsPerTick > 1 ? std::vector<juce::String> { "state" }
                                                             : std::vector<juce::String> { "state", "tick" };
    // Has to stop the test on a mismatch, because sent[0] is read next.
    ASSERT_EQ (sentTypes(), stateAlone);
    EXPECT_NEAR ((double) sent[0]["p"]["vol"], 0.9, 1.0e-6);
    // Runs the rest of the interval, starting at 1 because one call was made above. The tick comes
    // on schedule, and the state is not sent a second time.
    for (int i = 1; i < OcaEditor::timerCallsPerTick; ++i)
        editor->timerCallback();
    EXPECT_EQ (sentTypes(), (std::vector<juce::String> { "state", "tick" }));

    // An unknown id records the counter; a host change after it still shows.
    sent.clear();
    editor->handleMessage (json (R"({"t":"set","k":"nope","v":1})"));
    // This change moves the counter past the value recorded for the unknown id, so the next timer
    // call must still report it.
    hostSets ("tuneA", 415.0f);
    tickPeriod();
    EXPECT_EQ (sentTypes(), (std::vector<juce::String> { "state", "tick" }));

    // A second "ready" (a reloaded page) gets a fresh state and tuning.
    sent.clear();
    // Nothing has changed since the last state, so this answer comes from the message itself and
    // not from a comparison of counters.
    editor->handleMessage (json (R"({"t":"ready"})"));
    EXPECT_EQ (sentTypes(), (std::vector<juce::String> { "state", "tuning" }));
}

TEST_F (EditorFixture, TheTuningGoesToThePageWhenItChangesAndOnlyThen)
{
    // The processor is prepared as a host would do it, since this test passes its tuning messages
    // through processBlock.
    processor->setRateAndBufferSizeDetails (48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    editor->handleMessage (json (R"({"t":"ready"})"));
    // Picks out the tuning messages and adds the fixed flag to the description, so one text
    // comparison covers both, and the length of the list shows how often the tuning was sent.
    auto tuningsSent = [this]
    {
        std::vector<juce::String> d;
        for (const auto& m : sent)
            if (m["t"].toString() == "tuning")
                d.push_back (m["desc"].toString() + (static_cast<bool> (m["fixed"]) ? " (fixed)" : ""));
        return d;
    };
    // Real-time single-note tuning change: key 69 a quarter-tone sharp.
    const juce::uint8 quarterSharpA[] { 0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 69, 69, 0x40, 0x00, 0xF7 };
    // Delivers the message the way a host does, at the first sample of a silent block, without
    // going through the editor.
    auto hostSendsTuning = [&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (quarterSharpA, (int) sizeof quarterSharpA, 0);
        buffer.clear();
        processor->processBlock (buffer, midi);
    };

    // A MIDI tuning message from the host changes no parameter: the next
    // timer call tells the page all the same, once (single notes keep the
    // name and set their own reference).
    sent.clear();
    // One message is followed by two timer calls: the first must report the new tuning and the
    // second must find nothing new, which makes exactly one entry.
    hostSendsTuning();
    editor->timerCallback();
    editor->timerCallback();
    EXPECT_EQ (tuningsSent(), std::vector<juce::String> { "12-tone equal temperament (fixed)" });
    // Another one changes what the table holds, not what the page shows.
    sent.clear();
    // The description and the fixed flag are the same as after the first message, so there is
    // nothing for the page to update.
    hostSendsTuning();
    editor->timerCallback();
    EXPECT_TRUE (tuningsSent().empty());
    // A host's automation brings a state, not the tuning again.
    sent.clear();
    hostSets ("vol", 0.3f);
    editor->timerCallback();
    EXPECT_TRUE (tuningsSent().empty());
    EXPECT_EQ (sentTypes().front(), "state");

    // The page's own files and reset are answered at once, and not again by the timer.
    sent.clear();
    // The timer call after each message would add a repeat if the answer had not been noted as
    // sent. Two messages and two timer calls must therefore leave two entries, not four.
    editor->handleMessage (json (R"({"t":"tuning","scl":"Five\n5\n240.\n480.\n720.\n960.\n2/1\n","kbm":""})"));
    editor->timerCallback();
    editor->handleMessage (json (R"({"t":"tuningReset"})"));
    editor->timerCallback();
    EXPECT_EQ (tuningsSent(), (std::vector<juce::String> { "Five", "12-tone equal temperament" }));
}

TEST_F (EditorFixture, ASilentProcessorStopsTheTicksAndAChangeIsSentAtTheNextOne)
{
    editor->handleMessage (json (R"({"t":"ready"})"));
    // Starts from an empty list and counts every message, whatever its type. The result is a
    // number of ticks as long as no state or tuning falls due during the calls.
    auto ticksOver = [this] (int timerCalls)
    {
        sent.clear();
        for (int i = 0; i < timerCalls; ++i)
            editor->timerCallback();
        return (int) sent.size();
    };
    // The first tick is followed by settleTicks unchanged ones, then silence. The 100 calls must
    // be enough for all of these, at timerCallsPerTick calls each; a shorter timer interval or a
    // longer settling would need more calls here.
    EXPECT_EQ (ticksOver (100), 1 + OcaEditor::TickPacer::settleTicks) << "no block has run: nothing changes";
    EXPECT_EQ (ticksOver (100), 0);

    processor->setRateAndBufferSizeDetails (48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    buffer.clear();
    processor->processBlock (buffer, midi);
    // Sound after a silence must bring a tick within a single interval. The assertion also
    // protects the reads of sent[0] below.
    ASSERT_EQ (ticksOver (OcaEditor::timerCallsPerTick), 1);
    // The displayed note is an octave above the key with the default parameters: key 60 shows as
    // 72.
    EXPECT_EQ ((double) sent[0]["viz"][oca::VIZ_NOTE], 72.0);
    const auto wave = decodeWave (sent[0]["wave"]);
    ASSERT_EQ (wave.size(), (size_t) oca::WAVE_SIZE);
    // The waveform ends with its newest sample. One block of 256 samples has run, so what the note
    // produced lies at the end.
    EXPECT_NE (wave.back(), 0.0f) << "the note's first samples end the waveform";

    // The page's "load" decides whether the load figure alone is a change;
    // its heartbeat changes nothing.
    ticksOver (100);
    sent.clear();
    for (const char* m : { R"({"t":"load","v":true})", R"({"t":"alive"})" })
        editor->handleMessage (json (m));
    // Still true after "alive" was handled, so the heartbeat leaves the flag alone.
    EXPECT_TRUE (editor->loadShown);
    EXPECT_TRUE (OcaProcessor::Probe (*processor).takeQueuedEvents().empty());
    EXPECT_TRUE (sent.empty());
    editor->handleMessage (json (R"({"t":"load","v":false})"));
    EXPECT_FALSE (editor->loadShown);
}

// Being hidden must silence both ways out: the timer's publishing and a direct call to sendState.
TEST_F (EditorFixture, NothingIsEmittedWhileTheWebViewIsHidden)
{
    editor->handleMessage (json (R"({"t":"ready"})"));
    sent.clear();
    editor->webView.setVisible (false);
    editor->timerCallback();
    editor->sendState();
    EXPECT_TRUE (sent.empty());
    editor->webView.setVisible (true);
    // Once the view is visible a single tick goes out within an interval. The state asked for
    // while hidden is dropped, not saved up for later.
    tickPeriod();
    EXPECT_EQ (sentTypes(), std::vector<juce::String> { "tick" });
}

TEST_F (EditorFixture, TicksComeOneATickIntervalWhileTheSoundChanges)
{
    // The page derives its smoothing per tick from the same interval.
    EXPECT_EQ (OcaEditor::timerMs * OcaEditor::timerCallsPerTick, oca::TICK_MS);

    processor->setRateAndBufferSizeDetails (48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    editor->handleMessage (json (R"({"t":"ready"})"));
    sent.clear();

    // A block of a held note between timer calls: every reading differs.
    std::vector<int> tickCalls;
    // Enough timer calls for ten ticks, since every interval must send one while the sound
    // changes.
    const int calls = 10 * OcaEditor::timerCallsPerTick;
    for (int call = 0; call < calls; ++call)
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        // The note starts in the first block alone and is then held. Left in the buffer, the
        // note-on would be sent again with each block.
        midi.clear();
        // Comparing the count before and after tells which timer call sent something, and that
        // call's index is noted.
        const auto before = sent.size();
        editor->timerCallback();
        if (sent.size() > before)
            tickCalls.push_back (call);
    }
    ASSERT_EQ (tickCalls.size(), (size_t) 10);
    // Ticks must fall on calls 0, N, 2N and so on, with N calls per tick. If N were 2, that would
    // be calls 0, 2, 4 up to 18.
    for (size_t i = 0; i < tickCalls.size(); ++i)
        EXPECT_EQ (tickCalls[i], (int) i * OcaEditor::timerCallsPerTick) << "tick " << i;
}

TEST_F (EditorFixture, StateHoldsAllParametersInTableOrder)
{
    // Three parameters get values of their own; wet is left alone so that the last check can
    // compare it with its default.
    hostSets ("type", 4.0f);
    hostSets ("tuneA", 415.0f);
    hostSets ("vol", 0.25f);

    // The var takes its own reference to the object, which keeps it alive after the pointer
    // returned by makeState is gone.
    const juce::var state (OcaEditor::makeState (*processor).get());
    auto* obj = state.getDynamicObject();
    ASSERT_NE (obj, nullptr);
    ASSERT_EQ (obj->getProperties().size(), 2);
    EXPECT_EQ (obj->getProperties().getName (0).toString(), "t");
    EXPECT_EQ (obj->getProperties().getName (1).toString(), "p");
    EXPECT_EQ (state["t"].toString(), "state");

    auto* p = state["p"].getDynamicObject();
    ASSERT_NE (p, nullptr);
    // The count is checked first, so the loop can ask for each name and value by index and confirm
    // the table order.
    ASSERT_EQ (p->getProperties().size(), oca::NUM_PARAMS);
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
    {
        EXPECT_EQ (p->getProperties().getName (i).toString(), oca::PARAMS[i].id);
        const auto& v = p->getProperties().getValueAt (i);
        // Every value travels as a double, including one such as type that is set to whole numbers
        // here. Widening a float to a double is exact, so the next check can compare for equality.
        EXPECT_TRUE (v.isDouble()) << oca::PARAMS[i].id;
        EXPECT_EQ ((double) v, (double) processor->getPlainValue (i)) << oca::PARAMS[i].id;
    }
    EXPECT_EQ ((double) state["p"]["type"], 4.0);
    EXPECT_EQ ((double) state["p"]["tuneA"], 415.0);
    EXPECT_EQ ((double) state["p"]["vol"], 0.25);
    // The default goes through float because the stored value did. A default such as 0.1 would
    // otherwise differ in its last digits from the float widened to a double.
    EXPECT_EQ ((double) state["p"]["wet"], (double) (float) oca::PARAMS[oca::P_WET].def) << "untouched values are the defaults";
}

TEST (EditorTick, CarriesLevelRateDisplayValuesAndTheWaveformInOrder)
{
    OcaEditor::TickValues values;
    values.level = 0.75f;
    values.rate = 44100.0;
    // Each slot gets a different number, so a swapped or shifted entry cannot go unnoticed. The
    // waveform below does the same with 0 to 2047, all of which a float holds exactly.
    for (size_t i = 0; i < values.viz.size(); ++i)
        values.viz[i] = 100.0f + (float) i;
    for (size_t i = 0; i < values.wave.size(); ++i)
        values.wave[i] = (float) i;

    const juce::var tick (OcaEditor::makeTick (values).get());
    auto* obj = tick.getDynamicObject();
    ASSERT_NE (obj, nullptr);
    const std::vector<juce::String> order { "t", "level", "rate", "viz", "wave" };
    // The names are compared by position, so the number of properties has to match before the
    // loop.
    ASSERT_EQ (obj->getProperties().size(), (int) order.size());
    for (int i = 0; i < (int) order.size(); ++i)
        EXPECT_EQ (obj->getProperties().getName (i).toString(), order[(size_t) i]);

    EXPECT_EQ (tick["t"].toString(), "tick");
    EXPECT_EQ ((double) tick["level"], 0.75);
    EXPECT_EQ ((double) tick["rate"], 44100.0);

    const auto* viz = tick["viz"].getArray();
    ASSERT_NE (viz, nullptr);
    ASSERT_EQ (viz->size(), oca::VIZ_SIZE);
    for (int i = 0; i < oca::VIZ_SIZE; ++i)
        EXPECT_EQ ((double) (*viz)[i], 100.0 + i) << i;

    const auto wave = decodeWave (tick["wave"]);
    ASSERT_EQ (wave.size(), (size_t) oca::WAVE_SIZE);
    // Asserts instead of expecting, so a shifted waveform reports its first wrong sample and not
    // up to 2048 of them.
    for (int i = 0; i < oca::WAVE_SIZE; ++i)
        ASSERT_EQ (wave[(size_t) i], (float) i) << i;
}

TEST (EditorTick, NumbersJsonCannotCarryBecomeZero)
{
    OcaEditor::TickValues values;
    values.level = std::numeric_limits<float>::quiet_NaN();
    values.viz[oca::VIZ_FREQ] = std::numeric_limits<float>::quiet_NaN();
    values.viz[oca::VIZ_AMP] = std::numeric_limits<float>::infinity();
    values.wave[5] = -std::numeric_limits<float>::infinity();

    // Goes through text and back, because JSON has no spelling for NaN or infinity. One such
    // number written as it stands could make the whole tick unreadable, not just its own field.
    const auto text = juce::JSON::toString (juce::var (OcaEditor::makeTick (values).get()), true);
    juce::var back;
    ASSERT_TRUE (juce::JSON::parse (text, back).wasOk()) << text.substring (0, 200);
    EXPECT_EQ ((double) back["level"], 0.0);
    EXPECT_EQ ((double) back["viz"][0], 0.0);
    EXPECT_EQ ((double) back["viz"][3], 0.0);
    const auto wave = decodeWave (back["wave"]);
    ASSERT_EQ (wave.size(), (size_t) oca::WAVE_SIZE);
    // Base64 could carry the bits of an infinity, but the encoder replaces them too, so waveform
    // samples follow the same rule as the plain numbers.
    EXPECT_EQ (wave[5], 0.0f);
}

TEST (EditorTick, WaveTextIsLittleEndianFloats)
{
    std::array<float, oca::WAVE_SIZE> wave {};
    wave[0] = 1.0f;         // 00 00 80 3f
    wave[1] = -0.5f;        // 00 00 00 bf
    wave[2] = std::numeric_limits<float>::quiet_NaN();
    wave[2047] = 1.0e-40f;  // a denormal passes unchanged
    juce::MemoryOutputStream bytes;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (bytes, OcaEditor::encodeWave (wave)));
    ASSERT_EQ (bytes.getDataSize(), (size_t) oca::WAVE_SIZE * 4);
    const auto* b = static_cast<const std::uint8_t*> (bytes.getData());
    // Twelve bytes cover the first three samples: 1.0, -0.5 and the NaN, which has become four
    // zero bytes.
    EXPECT_EQ (std::vector<int> (b, b + 12), (std::vector<int> { 0, 0, 0x80, 0x3f, 0, 0, 0, 0xbf, 0, 0, 0, 0 }));
    // The round trip must return the denormal exactly; flushing it to zero on either side would
    // fail here.
    EXPECT_EQ (decodeWave (OcaEditor::encodeWave (wave)).back(), 1.0e-40f);
}

TEST (EditorTick, PacerSendsChangesThenLetsThePageSettleThenStops)
{
    using Pacer = OcaEditor::TickPacer;
    // The starting point has a pitch and a load but no amplitude. A changed pitch or load can
    // therefore be tested both where the page shows it and where it does not.
    OcaEditor::TickValues base;
    base.viz[oca::VIZ_FREQ] = 440.0f;
    base.viz[oca::VIZ_LOAD] = 0.01f;

    // Returns a copy of `base` with one change applied, so each case differs from the first
    // reading only in what its name says.
    auto with = [&base] (auto change)
    {
        auto v = base;
        change (v);
        return v;
    };
    // Runs `settle` unchanged readings after `first`, then `next`: whether `next` is due.
    auto dueAfterQuiet = [] (const OcaEditor::TickValues& first, const OcaEditor::TickValues& next, bool loadShown)
    {
        // The pacer remembers earlier readings and counts the quiet ones, so each case needs a new
        // one. The calls must answer true once for the first reading, true settleTicks times, then
        // false; only then does the answer for `next` depend on the change alone.
        Pacer pacer;
        EXPECT_TRUE (pacer.isDue (first, loadShown)) << "the first reading always goes out";
        for (int i = 0; i < Pacer::settleTicks; ++i)
            EXPECT_TRUE (pacer.isDue (first, loadShown)) << "settling tick " << i;
        EXPECT_FALSE (pacer.isDue (first, loadShown)) << "quiet once the page has settled";
        return pacer.isDue (next, loadShown);
    };

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // What counts is a change the page would show. A waveform, peak or rate change is due however
    // small, and so is a zero that changes sign, although -0.0f equals 0.0f in a plain comparison.
    // The load counts only while it is shown, and the pitch only with an amplitude. A slot the
    // page does not read never makes a reading due by itself.
    const struct
    {
        const char* name;
        OcaEditor::TickValues next;
        bool loadShown, due;
    } cases[] = {
        { "nothing changed", base, false, false },
        { "a waveform sample", with ([] (auto& v) { v.wave[2047] = 1.0e-30f; }), false, true },
        { "a display value", with ([] (auto& v) { v.viz[oca::VIZ_NOTE] = 61.0f; }), false, true },
        { "the peak", with ([] (auto& v) { v.level = 0.001f; }), false, true },
        { "the rate", with ([] (auto& v) { v.rate = 44100.0; }), false, true },
        { "the sign of a zero", with ([] (auto& v) { v.wave[0] = -0.0f; }), false, true },
        { "the load, not shown", with ([] (auto& v) { v.viz[oca::VIZ_LOAD] = 0.02f; }), false, false },
        { "the load, shown", with ([] (auto& v) { v.viz[oca::VIZ_LOAD] = 0.02f; }), true, true },
        { "the pitch, silent", with ([] (auto& v) { v.viz[oca::VIZ_FREQ] = 441.0f; }), false, false },
        { "the pitch as a tone starts", with ([] (auto& v) { v.viz[oca::VIZ_FREQ] = 441.0f; v.viz[oca::VIZ_AMP] = 0.02f; }), false, true },
        { "a value the page does not read", with ([] (auto& v) { v.viz[oca::VIZ_BREATH_S] = 0.3f; }), false, false },
    };
    // While a tone sounds, its pitch is shown.
    auto sounding = with ([] (auto& v) { v.viz[oca::VIZ_AMP] = 0.5f; });
    // The assignment replaces the copy of `base` with the sounding values, so the two readings
    // differ in pitch alone: 440 and then 441, both at amplitude 0.5.
    EXPECT_TRUE (dueAfterQuiet (sounding, with ([&] (auto& v) { v = sounding; v.viz[oca::VIZ_FREQ] = 441.0f; }), false));
    for (const auto& c : cases)
        EXPECT_EQ (dueAfterQuiet (base, c.next, c.loadShown), c.due) << c.name;

    // A NaN that stays a NaN is no change.
    const auto withNan = with ([nan] (auto& v) { v.viz[oca::VIZ_NOTE] = nan; });
    // NaN is unequal even to itself, so a plain comparison would see a change in every reading and
    // the ticks would never stop.
    EXPECT_FALSE (dueAfterQuiet (withNan, withNan, false));

    // A change in the middle of settling starts the settling over.
    Pacer pacer;
    // The first reading and five quiet ones use up part of the settling. If the change below did
    // not start the count again, fewer than settleTicks ticks would follow it.
    pacer.isDue (base, false);
    for (int i = 0; i < 5; ++i)
        pacer.isDue (base, false);
    const auto moved = with ([] (auto& v) { v.viz[oca::VIZ_CC] = 0.5f; });
    EXPECT_TRUE (pacer.isDue (moved, false));
    int settling = 0;
    // The limit of 100 ends the loop if the pacer never goes quiet, so that mistake shows as a
    // wrong count and not as a test that hangs.
    while (pacer.isDue (moved, false) && settling < 100)
        ++settling;
    EXPECT_EQ (settling, Pacer::settleTicks);
    // The settling lasts 16 steps of the spectrum's 33 ms smoothing, whatever the tick interval.
    EXPECT_GE (Pacer::settleTicks * oca::TICK_MS, 16 * 33);
    // Together with the line above, this makes settleTicks the smallest count that covers 16 * 33
    // = 528 ms. With ticks of 50 ms it would be 11, because 11 * 50 = 550 is enough and 10 * 50 =
    // 500 is not.
    EXPECT_LT ((Pacer::settleTicks - 1) * oca::TICK_MS, 16 * 33);

    // restart() sends the next reading even when it is unchanged.
    pacer.restart();
    // The loop above ended with this same reading not being due, so a true here can only come from
    // the restart.
    EXPECT_TRUE (pacer.isDue (moved, false));
}

TEST_F (EditorFixture, TickReadsThePublishedValuesAndTakesThePeak)
{
    auto& p = *processor;
    EXPECT_EQ (OcaEditor::readTick (p).rate, 48000.0) << "no rate before the first prepare";

    // 44100 differs from the 48000 reported before the first prepare, so the rate read below
    // cannot be that fallback.
    p.setRateAndBufferSizeDetails (44100.0, 256);
    p.prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    // Eight blocks of 256 samples make 2048, the length of the waveform, so the note's sound has
    // had time to fill it once.
    for (int b = 0; b < 8; ++b)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }

    // Read once and kept, because reading a tick also takes the peak. The checks below use this
    // copy, and the second reading at the end finds the peak gone.
    const auto values = OcaEditor::readTick (p);
    EXPECT_EQ (values.rate, 44100.0);
    EXPECT_GT (values.level, 0.0f);
    // No block runs between readTick and these calls, so the processor still holds the same
    // numbers and they can be compared for equality. The load slot is the exception to the rule:
    // its value comes from getAudioLoad and not from the display values.
    for (int i = 0; i < oca::VIZ_SIZE; ++i)
    {
        const auto slot = (oca::VizSlot) i;
        EXPECT_EQ (values.viz[(size_t) i], slot == oca::VIZ_LOAD ? p.getAudioLoad() : p.getDisplayValue (slot)) << oca::VIZ_NAMES[i];
    }
    EXPECT_GT (values.viz[oca::VIZ_LOAD], 0.0f) << "the processor's load, not the engine's empty slot";
    EXPECT_EQ (values.viz[oca::VIZ_NOTE], 72.0f);
    // Left without initial values because readWaveform fills it. It holds the same samples as the
    // tick, which shows that reading the waveform does not use it up as reading the peak does.
    std::array<float, oca::WAVE_SIZE> ring;
    p.readWaveform (ring);
    EXPECT_EQ (values.wave, ring);

    EXPECT_EQ (OcaEditor::readTick (p).level, 0.0f) << "the peak is taken, not read: no block since";
}
