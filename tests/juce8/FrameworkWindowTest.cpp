// The editor on the framework's web view (JUCE 8) in a real window under an X
// server: the page comes from the resource provider, the bridge carries
// messages both ways, and closing leaves no process behind.
#include "OpenEditor.h"
#include "Processes.h"

#include <gtest/gtest.h>

#include <set>

#include <unistd.h>

namespace
{
using testprocs::descendantsOf;
using testprocs::ours;
using testprocs::processes;
using testthreads::waitUntil;

bool pageLoaded (OpenEditor& w)
{
    return waitUntil ([&] { return w.call ([&] { return w.editor->webView.isPageEmbedded(); }); }, 20000);
}
} // namespace

TEST (FrameworkWebView, PageTalksToTheProcessorAndClosesCleanly)
{
    const auto before = descendantsOf (::getpid());
    OpenEditor w;
    ASSERT_TRUE (w.call ([&] { return w.editor->webView.getStatusMessage(); }).isEmpty());
    ASSERT_TRUE (pageLoaded (w)) << "the page never finished loading";
    ASSERT_TRUE (w.waitForReady()) << "the page never sent \"ready\"";

    // Served by the resource provider: the document, its style sheet and its scripts.
    EXPECT_EQ (w.evaluate ("location.href").toString(), OcaWebView::getResourceProviderRoot());
    EXPECT_TRUE (w.evaluate ("document.styleSheets.length > 0 && document.styleSheets[0].cssRules.length > 0").equals (true));
    EXPECT_EQ ((int) w.evaluate ("document.scripts.length"), 3);
    EXPECT_EQ (juce::JSON::toString (w.evaluate ("window.__JUCE__.initialisationData.inDaw"), true), "[true]");

    ASSERT_NO_FATAL_FAILURE (expectMessagesBothWays (w));

    // Closing ends the framework's web process and WebKit's own, and reaps them.
    // The framework asks gsettings for the screen scale and stops waiting
    // after 200 ms; on a busy machine that child outlives the wait. It is the
    // framework's, not the web view's.
    const auto now = descendantsOf (::getpid());
    std::set<pid_t> family;
    for (const auto& p : processes())
        if (now.count (p.pid) != 0 && before.count (p.pid) == 0 && p.comm != "gsettings")
            family.insert (p.pid);
    EXPECT_GE (family.size(), 3u) << "expected the web view's process and WebKit's web and network processes";
    w.close();
    for (auto pid : family)
        EXPECT_TRUE (waitUntil ([&] { return ! ours (pid); }, 5000)) << "web view process " << pid << " outlived the editor";
    for (const auto& p : processes())
    {
        if (p.comm == "gsettings")
            continue;
        EXPECT_NE (p.ppid, ::getpid()) << "child left behind: " << p.pid << " (" << p.comm << ", state " << p.state << ")";
    }
}

TEST (FrameworkWebView, EvaluationReportsResultsAndErrors)
{
    OpenEditor w;
    ASSERT_TRUE (pageLoaded (w));
    EXPECT_EQ ((int) w.evaluate ("6 * 7"), 42);
    EXPECT_TRUE (w.evaluate ("throw new Error('no')").isVoid());
}

namespace
{
juce::String quoted (const char* text) { return juce::JSON::toString (juce::var (text)); }

// What the page shows of the tuning: its name, its message (empty while
// hidden) and whether "Tuning A" is dimmed.
juce::String tuningShown (OpenEditor& w)
{
    return w.evaluate (R"JS((function () {
        var msg = document.getElementById("tuningMsg");
        return document.getElementById("tuningDesc").textContent + " | " + (msg.hidden ? "" : msg.textContent) + " | " +
          (document.querySelector('#gTune .row[data-k="tuneA"]').classList.contains("dim") ? "dim" : "lit");
      })())JS")
        .toString();
}

const char* const nineteen = "19 steps\n19\n63.157895\n126.315789\n189.473684\n252.631579\n315.789474\n378.947368\n"
                             "442.105263\n505.263158\n568.421053\n631.578947\n694.736842\n757.894737\n821.052632\n"
                             "884.210526\n947.368421\n1010.526316\n1073.684211\n1136.842105\n2/1\n";
// Key 60 at 256 Hz: a reference of its own.
const char* const middleC256 = "0\n0\n127\n60\n60\n256.0\n0\n";
const char* const five = "Five\n5\n240.\n480.\n720.\n960.\n2/1\n";
const char* const seven = "Seven\n7\n171.4\n342.9\n514.3\n685.7\n857.1\n1028.6\n2/1\n";
} // namespace

TEST (FrameworkWebView, TheTuningReachesThePageAndThePagesFilesReachTheProcessor)
{
    // The session's tuning is there before the editor opens, as a host's restored state would leave it.
    OpenEditor w ([] (OcaProcessor& p)
    {
        p.setRateAndBufferSizeDetails (48000.0, 256);
        p.prepareToPlay (48000.0, 256);
        juce::String error;
        EXPECT_TRUE (p.loadTuning (nineteen, middleC256, error)) << error;
    });
    ASSERT_TRUE (pageLoaded (w));
    ASSERT_TRUE (w.waitForReady());

    const char* const bad = "bad\n3\n100.0\n";
    juce::MemoryBlock sevenSession;
    juce::String refusal;
    {
        OcaProcessor other;
        ASSERT_FALSE (other.loadTuning (bad, {}, refusal));
        juce::String error;
        ASSERT_TRUE (other.loadTuning (seven, {}, error)) << error;
        other.getStateInformation (sevenSession);
    }
    // Real-time single-note tuning change: key 69 a quarter-tone sharp.
    const juce::uint8 quarterSharpA[] { 0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 69, 69, 0x40, 0x00, 0xF7 };

    const struct
    {
        const char* what;
        std::function<void()> act;
        juce::String page;     // name | message | Tuning A
        const char* processor; // the processor's tuning's name
    } cases[] = {
        { "on ready, the tuning the processor has", [] {}, "19 steps |  | dim", "19 steps" },
        { "the page's scale", [&] { w.evaluate ("BrezzoAudio.loadTuning(" + quoted (five) + ", ''); true"); },
          "Five |  | lit", "Five" },
        { "a scale that does not read: refused, the tuning kept",
          [&] { w.evaluate ("BrezzoAudio.loadTuning(" + quoted (bad) + ", ''); true"); }, "Five | " + refusal + " | lit", "Five" },
        { "the page's Equal", [&] { w.evaluate ("document.getElementById('tuningReset').click(); true"); },
          "12-tone equal temperament |  | lit", "12-tone equal temperament" },
        { "a MIDI tuning message from the host", [&]
          {
              juce::AudioBuffer<float> buffer (2, 256);
              juce::MidiBuffer midi;
              midi.addEvent (quarterSharpA, (int) sizeof quarterSharpA, 0);
              buffer.clear();
              w.processor->processBlock (buffer, midi);
          },
          "12-tone equal temperament |  | dim", "12-tone equal temperament" },
        { "a session restored by the host", [&]
          {
              w.call ([&] { w.processor->setStateInformation (sevenSession.getData(), (int) sevenSession.getSize()); return 0; });
          },
          "Seven |  | lit", "Seven" },
    };
    for (const auto& c : cases)
    {
        c.act();
        EXPECT_TRUE (waitUntil ([&] { return tuningShown (w) == c.page; })) << c.what << ": the page shows " << tuningShown (w);
        EXPECT_EQ (w.call ([&] { return juce::String::fromUTF8 (w.processor->getTuning().description); }), c.processor) << c.what;
    }
}

int main (int argc, char** argv)
{
    return runEditorWindowTests (argc, argv);
}
