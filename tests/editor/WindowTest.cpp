// The editor in a real window under an X server (started by the test command):
// the page loads from the resources, the bridge carries messages both ways,
// and closing leaves no process behind.
#include "MessageThread.h"
#include "OpenEditor.h"
#include "Processes.h"
#include "PluginEditor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
    for (const auto& p : processes())
        EXPECT_NE (p.ppid, ::getpid()) << "child left behind: " << p.pid << " (" << p.comm << ", state " << p.state << ")";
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

    const juce::File shots (BREZZO_ARTIFACT_DIR);
    shots.createDirectory();
    const auto shot = shots.getChildFile ("editor.png");
    shot.deleteFile();
    const auto area = w.call ([&] { return w.window->getScreenBounds(); });
    const auto cmd = "import -window root -crop " + juce::String (area.getWidth()) + "x" + juce::String (area.getHeight())
                     + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY()) + " "
                     + shot.getFullPathName().quoted() + " 2>/dev/null";
    EXPECT_EQ (std::system (cmd.toRawUTF8()), 0);
    EXPECT_TRUE (shot.existsAsFile());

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
