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

int main (int argc, char** argv)
{
    return runEditorWindowTests (argc, argv);
}
