// The editor in a real window under an X server (started by the test command):
// the page loads from the resources, the bridge carries messages both ways,
// and closing leaves no process behind.
#include "MessageThread.h"
#include "OpenEditor.h"
#include "Params.h"
#include "Processes.h"
#include "PluginEditor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include <dirent.h>
#include <unistd.h>

namespace
{
using testprocs::alive;
using testprocs::ours;
using testprocs::descendantsOf;
using testprocs::processes;
using testthreads::onMessageThread;
using testthreads::waitUntil;

void expectNothingLeft (pid_t helper, const std::set<pid_t>& family)
{
    // The helper is our child: reaped by the time the editor's close returns.
    EXPECT_FALSE (alive (helper)) << "helper " << helper;
    // WebKit's processes are the helper's; once killed they may take a moment to die.
    for (auto pid : family)
        EXPECT_TRUE (waitUntil ([&] { return ! ours (pid); }, 2000)) << "WebKit process " << pid << " outlived the editor";
    // The framework asks gsettings for the screen scale and stops waiting after
    // 200 ms; on a busy machine that child of the host outlives the wait. It is
    // the framework's, not the editor's.
    for (const auto& p : processes())
    {
        if (p.comm == "gsettings")
            continue;
        EXPECT_NE (p.ppid, ::getpid()) << "child left behind: " << p.pid << " (" << p.comm << ", state " << p.state << ")";
    }
}

// Whether a process started with `entry` ("NAME=value") in its environment.
bool startedWith (pid_t pid, const std::string& entry)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/environ", std::ios::binary);
    std::string item;
    while (std::getline (in, item, '\0'))
        if (item == entry)
            return true;
    return false;
}

// Every parameter by id, as the host sees it (0 to 1).
std::map<juce::String, float> parameterValues (OcaProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            values[withId->paramID] = p->getValue();
    return values;
}

void setParameter (OcaProcessor& processor, const juce::String& id, float value)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == id)
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
}

// Pixels of the screen's area, read back from a screenshot kept with the test's artifacts.
juce::Image screenshot (const juce::Rectangle<int>& area, const char* name)
{
    const juce::File shots (BREZZO_ARTIFACT_DIR);
    shots.createDirectory();
    const auto file = shots.getChildFile (name);
    file.deleteFile();
    const auto cmd = "import -window root -crop " + juce::String (area.getWidth()) + "x" + juce::String (area.getHeight())
                     + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY()) + " "
                     + file.getFullPathName().quoted() + " 2>/dev/null";
    if (std::system (cmd.toRawUTF8()) != 0)
        return {};
    return juce::ImageFileFormat::loadFrom (file);
}
} // namespace

TEST (EditorWindow, PageTalksToTheProcessorAndClosesCleanly)
{
    OpenEditor w;
    const auto helper = (pid_t) w.call ([&] { return w.editor->webView.getHelperProcessId(); });
    ASSERT_GT (helper, 0) << w.call ([&] { return w.editor->webView.getStatusMessage(); });

    ASSERT_TRUE (waitUntil ([&] { return w.call ([&] { return w.editor->webView.isPageEmbedded(); }); }))
        << "the helper's window was never embedded";
    ASSERT_TRUE (w.waitForReady()) << "the page never sent \"ready\"";

    EXPECT_EQ (juce::JSON::toString (w.evaluate ("window.__JUCE__.initialisationData"), true),
               juce::JSON::toString (juce::JSON::parse (R"({"inDaw":[true]})"), true));
    EXPECT_EQ (w.evaluate ("location.protocol").toString(), "brezzo:");

    // The page cannot leave our scheme, open windows, or keep a removed listener.
    w.evaluate ("location.href = 'about:blank'; true");
    EXPECT_TRUE (w.evaluate ("window.open('brezzo://app/') === null").equals (true));
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_EQ (w.evaluate ("location.protocol").toString(), "brezzo:");
    EXPECT_TRUE (w.evaluate (R"JS((function () {
        var b = window.__JUCE__.backend, hits = 0;
        var token = b.addEventListener("x", function () { hits++; });
        b.__deliver("x", "{}");
        b.removeEventListener(token);
        b.__deliver("x", "{}");
        return hits === 1;
      })())JS").equals (true));

    ASSERT_NO_FATAL_FAILURE (expectMessagesBothWays (w));

    // "copy" puts the text on the clipboard.
    w.pageSends (R"({t:"copy", text:"brezzo clipboard check"})");
    EXPECT_TRUE (waitUntil ([&] { return w.call ([] { return juce::SystemClipboard::getTextFromClipboard(); }) == "brezzo clipboard check"; }));

    // Resizing the editor resizes the page.
    w.call ([&] { w.editor->setSize (1000, 700); return 0; });
    EXPECT_TRUE (waitUntil ([&] { return (int) w.evaluate ("window.innerWidth") == 1000 && (int) w.evaluate ("window.innerHeight") == 700; }))
        << (int) w.evaluate ("window.innerWidth") << "x" << (int) w.evaluate ("window.innerHeight");
    w.call ([&] { w.editor->setSize (1280, 690); return 0; });
    waitUntil ([&] { return (int) w.evaluate ("window.innerWidth") == 1280; });
    std::this_thread::sleep_for (std::chrono::milliseconds (500));

    EXPECT_TRUE (screenshot (w.call ([&] { return w.window->getScreenBounds(); }), "editor.png").isValid());

    // A crash of WebKit's web process reloads the page, which talks again.
    pid_t web = 0;
    for (const auto& p : processes())
        if (p.ppid == helper && p.comm.rfind ("WebKitWebProces", 0) == 0)
            web = p.pid;
    ASSERT_GT (web, 0);
    ::kill (web, SIGKILL);
    ASSERT_TRUE (waitUntil ([&] { return w.evaluate ("typeof window.__probe").toString() == "undefined"
                                         && w.evaluate ("typeof window.__JUCE__").toString() == "object"; }, 20000))
        << "the page did not come back";
    ASSERT_TRUE (waitUntil ([&] { return w.installProbe(); }));
    EXPECT_TRUE (waitUntil ([&] { return (int) w.probe ("p.ticks") >= 3; }));
    EXPECT_TRUE (w.call ([&] { return w.editor->webView.getStatusMessage().isEmpty(); }));

    // Closing ends the helper and its WebKit processes, and reaps them.
    const auto family = descendantsOf (helper);
    EXPECT_GE (family.size(), 2u) << "expected WebKit's web and network processes under the helper";

    // The long-lived helper runs on the system's allocator, its WebKit processes on
    // WebKit's; restarting itself for that keeps its name, by which tools find it.
    EXPECT_TRUE (startedWith (helper, "Malloc=1"));
    std::ifstream comm ("/proc/" + std::to_string (helper) + "/comm");
    std::string name;
    std::getline (comm, name);
    EXPECT_EQ (name, "brezzo-webview");
    for (auto pid : family)
        EXPECT_FALSE (startedWith (pid, "Malloc=1")) << "WebKit process " << pid;
    w.close();
    expectNothingLeft (helper, family);
}

TEST (EditorWindow, HelperCrashShowsAMessageInsteadOfABlankWindow)
{
    OpenEditor w;
    const auto helper = (pid_t) w.call ([&] { return w.editor->webView.getHelperProcessId(); });
    ASSERT_GT (helper, 0);
    ASSERT_TRUE (waitUntil ([&] { return w.call ([&] { return w.editor->webView.isPageEmbedded(); }); }));
    const auto family = descendantsOf (helper);

    ::kill (helper, SIGKILL);
    ASSERT_TRUE (waitUntil ([&] { return w.call ([&] { return w.editor->webView.getStatusMessage().isNotEmpty(); }); }));
    EXPECT_TRUE (w.call ([&] { return w.editor->webView.getStatusMessage().contains ("stopped unexpectedly"); }));
    EXPECT_FALSE (w.call ([&] { return w.editor->webView.isPageEmbedded(); }));

    // Messages keep working on the native side; nothing is sent anywhere.
    w.call ([&] { w.editor->handleMessage (juce::JSON::parse (R"({"t":"ready"})")); w.editor->timerCallback(); return 0; });

    w.close();
    expectNothingLeft (helper, family);
}

TEST (EditorWindow, AWebProcessThatKeepsCrashingEndsInAMessage)
{
    OpenEditor w;
    const auto helper = (pid_t) w.call ([&] { return w.editor->webView.getHelperProcessId(); });
    ASSERT_GT (helper, 0);
    ASSERT_TRUE (waitUntil ([&] { return w.call ([&] { return w.editor->webView.isPageEmbedded(); }); }));
    const auto family = descendantsOf (helper);

    auto webProcess = [&]
    {
        for (const auto& p : processes())
            if (p.ppid == helper && p.comm.rfind ("WebKitWebProces", 0) == 0)
                return p.pid;
        return (pid_t) 0;
    };

    // The helper reloads after each of the first crashes, then gives up.
    bool gaveUp = false;
    for (int crash = 0; crash < 8 && ! gaveUp; ++crash)
    {
        // Killed while it starts, WebKit's process takes the whole helper down
        // with it: wait for the reloaded page each time.
        pid_t web = 0;
        ASSERT_TRUE (waitUntil ([&] { return w.evaluate ("typeof window.__JUCE__").toString() == "object"
                                             && (web = webProcess()) > 0; }, 20000)) << "crash " << crash;
        ::kill (web, SIGKILL);
        waitUntil ([&] { return w.call ([&] { return w.editor->webView.getStatusMessage().isNotEmpty(); })
                                || (webProcess() > 0 && webProcess() != web); }, 20000);
        gaveUp = w.call ([&] { return w.editor->webView.getStatusMessage().isNotEmpty(); });
    }
    EXPECT_TRUE (gaveUp);
    const auto status = w.call ([&] { return w.editor->webView.getStatusMessage(); });
    EXPECT_TRUE (status.contains ("could not be shown")) << status;
    EXPECT_FALSE (w.call ([&] { return w.editor->webView.isPageEmbedded(); }));

    w.close();
    expectNothingLeft (helper, family);
}

TEST (EditorWindow, AHungPageIsNoticedByItsHeartbeatAndReloaded)
{
    OpenEditor w;
    const auto helper = (pid_t) w.call ([&] { return w.editor->webView.getHelperProcessId(); });
    ASSERT_GT (helper, 0);
    ASSERT_TRUE (w.waitForReady());
    pid_t hung = 0;
    for (const auto& p : processes())
        if (p.ppid == helper && p.comm.rfind ("WebKitWebProces", 0) == 0)
            hung = p.pid;
    ASSERT_GT (hung, 0);
    ASSERT_TRUE (w.evaluate ("window.__beforeHang = true").equals (true));

    // Stopped, the page sends no heartbeat and answers nothing; only the editor's watch can tell.
    ::kill (hung, SIGSTOP);
    EXPECT_TRUE (waitUntil ([&] { return w.evaluate ("window.__beforeHang === undefined && typeof window.__JUCE__ === 'object'").equals (true); }, 25000))
        << "the hung page was not reloaded";
    EXPECT_TRUE (waitUntil ([&] { return ! ours (hung); }, 5000)) << "the hung web process " << hung << " is still there";
    EXPECT_TRUE (w.call ([&] { return w.editor->webView.getStatusMessage(); }).isEmpty());
    ::kill (hung, SIGCONT);
}

TEST (EditorWindow, PageStorageLastsAcrossOpeningsButIsNeverShared)
{
    auto pageUp = [] (OpenEditor& w)
    {
        return waitUntil ([&] { return w.evaluate ("typeof window.__JUCE__").toString() == "object"; }, 20000);
    };

    {
        OpenEditor first;
        ASSERT_TRUE (pageUp (first));
        first.evaluate ("localStorage.setItem('brezzo-test-key', 'kept'); true");
    }

    OpenEditor second;
    ASSERT_TRUE (pageUp (second));
    EXPECT_EQ (second.evaluate ("localStorage.getItem('brezzo-test-key')").toString(), "kept")
        << "the page's stored keys should survive closing and reopening the editor";

    // While the store is in use, another editor gets a private one rather than a shared file.
    OpenEditor third;
    ASSERT_TRUE (pageUp (third));
    EXPECT_TRUE (third.evaluate ("localStorage.getItem('brezzo-test-key') === null").equals (true));
    third.evaluate ("localStorage.setItem('brezzo-test-key', 'other'); true");
    EXPECT_EQ (second.evaluate ("localStorage.getItem('brezzo-test-key')").toString(), "kept");
}

TEST (EditorWindow, OpeningTheEditorChangesNoParameter)
{
    // Settings a musician made before opening: the opposite of the page's defaults
    // for legato and the breath floor, and a vibrato depth the page's slider shows.
    std::map<juce::String, float> before;
    OpenEditor w ([&] (OcaProcessor& processor)
    {
        setParameter (processor, "legato", 0.0f);
        setParameter (processor, "floor", 0.5f);
        setParameter (processor, "vib", 0.42f);
        before = parameterValues (processor);
    });
    ASSERT_EQ (before.size(), (size_t) oca::NUM_PARAMS);

    ASSERT_TRUE (waitUntil ([&] { return w.call ([&] { return w.editor->pageReady; }); }, 20000))
        << "the page never sent \"ready\"";
    // The first state has arrived once the page shows it.
    ASSERT_TRUE (waitUntil ([&] { return w.evaluate ("Math.abs(document.querySelector('label.row[data-k=\"vib\"] input').value - 0.42) < 1e-6").equals (true); }))
        << "the page never showed the plug-in's state";
    // Time for anything the page sent late to arrive.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    const auto after = w.call ([&] { return parameterValues (*w.processor); });
    for (const auto& [id, value] : before)
        EXPECT_EQ (after.at (id), value) << id;
}

TEST (EditorWindow, PageFitsItsWindowAndDrawsGoldSliders)
{
    OpenEditor w;
    ASSERT_TRUE (waitUntil ([&] { return w.call ([&] { return w.editor->pageReady; }); }, 20000))
        << "the page never sent \"ready\"";
    ASSERT_TRUE (waitUntil ([&] { return (int) w.evaluate ("window.innerWidth") == 1280 && (int) w.evaluate ("window.innerHeight") == 690; }))
        << (int) w.evaluate ("window.innerWidth") << "x" << (int) w.evaluate ("window.innerHeight");
    EXPECT_TRUE (w.evaluate ("document.documentElement.scrollHeight <= innerHeight && document.documentElement.scrollWidth <= innerWidth").equals (true))
        << "the page scrolls: " << w.evaluate ("document.documentElement.scrollHeight").toString();
    ASSERT_TRUE (w.evaluate ("devicePixelRatio").equals (1));

    // Each slider's box and where its thumb's centre is, in page pixels.
    const auto sliders = w.evaluate (R"JS(Array.from(document.querySelectorAll('label.row input')).map(function (e) {
        var r = e.getBoundingClientRect(), fill = (e.value - e.min) / (e.max - e.min);
        return { k: e.parentElement.dataset.k, l: r.left, t: r.top, w: r.width, h: r.height,
                 x: r.left + 7 + (r.width - 14) * fill, y: r.top + r.height / 2 };
      }))JS");
    ASSERT_TRUE (sliders.isArray());
    // Every parameter is a slider but the instrument, the breath source, its
    // floor, legato, slop, the breath controller and MPE, which have controls
    // of their own.
    constexpr int otherControls = 7;
    ASSERT_EQ (sliders.size(), oca::NUM_PARAMS - otherControls);

    // The thumb is the page's gold (232, 194, 122), not a theme's white.
    const auto gold = [] (juce::Colour c)
    {
        return std::abs (c.getRed() - 232) <= 12 && std::abs (c.getGreen() - 194) <= 12 && std::abs (c.getBlue() - 122) <= 12;
    };
    const auto thumbOf = [] (const juce::Image& image, const juce::var& s)
    {
        return image.getPixelAt (juce::roundToInt ((double) s["x"]), juce::roundToInt ((double) s["y"]));
    };

    // The web view paints a moment after the page has run: shoot until the first thumb shows.
    const auto area = w.call ([&] { return w.editor->webView.getScreenBounds(); });
    juce::Image image;
    waitUntil ([&]
    {
        image = screenshot (area, "editor-sliders.png");
        return image.isValid() && gold (thumbOf (image, sliders[0]));
    }, 5000);
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getBounds(), area.withZeroOrigin());

    for (const auto& s : *sliders.getArray())
    {
        const auto id = s["k"].toString();
        const auto thumb = thumbOf (image, s);
        EXPECT_TRUE (gold (thumb)) << id << ": thumb centre " << thumb.toDisplayString (false);
        const auto box = juce::Rectangle<double> ((double) s["l"], (double) s["t"], (double) s["w"], (double) s["h"]).getSmallestIntegerContainer();
        int white = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                white += std::min ({ c.getRed(), c.getGreen(), c.getBlue() }) >= 230;
            }
        EXPECT_EQ (white, 0) << id << ": white pixels in the slider";
    }
}

TEST (EditorWindow, MissingHelperIsReported)
{
    const auto message = onMessageThread ([]
    {
        OcaWebView view (OcaWebView::Options().withHelperExecutable (juce::File ("/nonexistent/brezzo-webview")));
        return view.getStatusMessage();
    });
    EXPECT_TRUE (message.contains ("missing")) << message;
    EXPECT_TRUE (message.contains ("/nonexistent/brezzo-webview")) << message;
}

int main (int argc, char** argv)
{
    return runEditorWindowTests (argc, argv);
}
