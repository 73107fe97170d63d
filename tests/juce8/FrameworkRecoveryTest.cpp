// The editor on the framework's web view brings its page back when WebKit's
// web process crashes or hangs, with the editor's state, and after repeated
// losses shows why the page is gone instead of a blank area.
#include "OpenEditor.h"
#include "PageWatch.h"
#include "Processes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include <unistd.h>

namespace
{
using testthreads::waitUntil;

// WebKit's process running the page, as the kernel names it (15 bytes).
std::vector<pid_t> webProcesses()
{
    const auto family = testprocs::descendantsOf (::getpid());
    std::vector<pid_t> found;
    for (const auto& p : testprocs::processes())
        if (family.count (p.pid) != 0 && p.comm == "WebKitWebProces" && p.state != 'Z')
            found.push_back (p.pid);
    return found;
}

pid_t theWebProcess()
{
    pid_t pid = -1;
    waitUntil ([&]
    {
        const auto found = webProcesses();
        pid = found.size() == 1 ? found[0] : -1;
        return pid > 0;
    });
    return pid;
}

juce::String shows (double hz)
{
    // Within a slider step.
    return "Math.abs(document.querySelector('label.row[data-k=\"tuneA\"] input').value - " + juce::String (hz) + ") < 0.2";
}

// Opens the editor, waits for its page, shows a host-set value in it and
// marks the page, so that a page loaded afresh can be told from it.
void openWithTuning (OpenEditor& w, double hz)
{
    ASSERT_TRUE (waitUntil ([&] { return w.call ([&] { return w.editor->webView.isPageEmbedded(); }); }, 20000));
    ASSERT_TRUE (w.waitForReady());
    w.call ([&]
    {
        auto* p = w.processor->getHostParameter (oca::P_TUNE_A);
        p->setValueNotifyingHost (p->convertTo0to1 ((float) hz));
        return 0;
    });
    ASSERT_TRUE (waitUntil ([&] { return w.evaluate (shows (hz)).equals (true); }));
    ASSERT_TRUE (w.evaluate ("window.__beforeLoss = true").equals (true));
}

// A fresh page (no mark) that shows the value set before it was lost.
bool reloadedWithTuning (OpenEditor& w, double hz)
{
    const auto script = "window.__beforeLoss === undefined && " + shows (hz);
    return waitUntil ([&] { return w.evaluate (script).equals (true); }, 25000);
}

juce::String statusOf (OpenEditor& w)
{
    return w.call ([&] { return w.editor->webView.getStatusMessage(); });
}
} // namespace

TEST (FrameworkWebViewRecovery, LostPageComesBackWithTheEditorsState)
{
    struct Case
    {
        const char* what;
        int signal;
    };
    // SIGKILL: the web process crashed. SIGSTOP: it hangs, and only its missing heartbeat tells.
    for (const auto& c : { Case { "crashed", SIGKILL }, Case { "hung", SIGSTOP } })
    {
        SCOPED_TRACE (c.what);
        OpenEditor w;
        ASSERT_NO_FATAL_FAILURE (openWithTuning (w, 415.0));
        const auto lost = theWebProcess();
        ASSERT_GT (lost, 0) << "no web process found";

        ASSERT_EQ (::kill (lost, c.signal), 0);
        EXPECT_TRUE (reloadedWithTuning (w, 415.0)) << "the page did not come back with its state";
        EXPECT_TRUE (waitUntil ([&] { return ! testprocs::ours (lost); }, 5000)) << "the lost web process " << lost << " is still there";
        EXPECT_TRUE (statusOf (w).isEmpty()) << statusOf (w);
        ::kill (lost, SIGCONT);
    }
}

TEST (FrameworkWebViewRecovery, RepeatedCrashesEndInAMessage)
{
    OpenEditor w;
    ASSERT_NO_FATAL_FAILURE (openWithTuning (w, 430.0));

    for (int crash = 1; crash <= ocaweb::PageWatch::maxReloads; ++crash)
    {
        SCOPED_TRACE (crash);
        const auto lost = theWebProcess();
        ASSERT_GT (lost, 0);
        ::kill (lost, SIGKILL);
        ASSERT_TRUE (reloadedWithTuning (w, 430.0));
        ASSERT_TRUE (statusOf (w).isEmpty());
        ASSERT_TRUE (w.evaluate ("window.__beforeLoss = true").equals (true));
    }

    const auto last = theWebProcess();
    ASSERT_GT (last, 0);
    ::kill (last, SIGKILL);
    EXPECT_TRUE (waitUntil ([&] { return statusOf (w) == ocaweb::PageWatch::gaveUpMessage; }, 15000)) << statusOf (w).toStdString();
    EXPECT_FALSE (w.call ([&] { return w.editor->webView.isPageEmbedded(); }));
    // Giving up ends the page's processes rather than leave them idle.
    EXPECT_TRUE (waitUntil ([&] { return webProcesses().empty(); }, 5000));
}
