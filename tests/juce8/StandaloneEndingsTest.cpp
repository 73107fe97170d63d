// The Standalone's web view processes (the framework's child and WebKit's
// processes under it) end with the Standalone, however it ends: its window
// closed (also while its web view is slow to quit), SIGTERM or SIGKILL. Runs
// the real Standalone under the test's X server; this process adopts
// whatever the Standalone leaves behind, so nothing escapes the check by
// being handed to init.
#include "Processes.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

bool waitFor (const std::function<bool()>& pred, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (! pred())
    {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return true;
}

void reapAdopted()
{
    while (::waitpid (-1, nullptr, WNOHANG) > 0) {}
}

bool hasArgument (pid_t pid, const std::string& argument)
{
    const auto cmdline = testprocs::slurp ("/proc/" + std::to_string (pid) + "/cmdline");
    return cmdline.find (argument + '\0') != std::string::npos;
}

std::set<pid_t> runningAmong (const std::set<pid_t>& pids)
{
    std::set<pid_t> left;
    for (const auto& p : testprocs::processes())
        if (pids.count (p.pid) != 0 && p.state != 'Z')
            left.insert (p.pid);
    return left;
}

pid_t startStandalone (const std::string& home)
{
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        if (entry.rfind ("HOME=", 0) != 0 && entry.rfind ("XDG_", 0) != 0)
            envStore.push_back (entry);
    }
    // Its settings and the page's storage in a scratch folder, not the user's.
    for (const char* var : { "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=" })
        envStore.push_back (var + home);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string exe = BREZZO_STANDALONE;
    char* argv[] = { exe.data(), nullptr };
    pid_t pid = -1;
    const int rc = ::posix_spawn (&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy (&actions);
    return rc == 0 ? pid : -1;
}

// A connection to the test's X server, open for the whole test. It names the
// window manager's atoms before any application starts, as a desktop's window
// manager would: the framework looks them up once, only if they exist. (With
// no client left the server would reset and forget them.)
Display* display()
{
    static Display* d = []
    {
        // A window can close between listing it and reading its property;
        // Xlib's default handler would end the test on that error.
        ::XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        auto* opened = ::XOpenDisplay (nullptr);
        if (opened != nullptr)
            for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_PID" })
                ::XInternAtom (opened, name, False);
        return opened;
    }();
    return d;
}

// Asks the window manager's way: WM_DELETE_WINDOW to every top-level window of `pid`.
bool closeWindowsOf (pid_t pid)
{
    Display* d = display();
    if (d == nullptr)
        return false;
    const Atom wmPid = ::XInternAtom (d, "_NET_WM_PID", True);
    const Atom protocols = ::XInternAtom (d, "WM_PROTOCOLS", False);
    const Atom deleteWindow = ::XInternAtom (d, "WM_DELETE_WINDOW", False);
    int sent = 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (wmPid != None && ::XQueryTree (d, DefaultRootWindow (d), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (::XGetWindowProperty (d, children[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
                && data != nullptr && items == 1 && format == 32 && (pid_t) *reinterpret_cast<unsigned long*> (data) == pid)
            {
                XEvent ev {};
                ev.xclient.type = ClientMessage;
                ev.xclient.window = children[i];
                ev.xclient.message_type = protocols;
                ev.xclient.format = 32;
                ev.xclient.data.l[0] = (long) deleteWindow;
                ev.xclient.data.l[1] = CurrentTime;
                ::XSendEvent (d, children[i], False, NoEventMask, &ev);
                ++sent;
            }
            if (data != nullptr)
                ::XFree (data);
        }
        if (children != nullptr)
            ::XFree (children);
    }
    ::XFlush (d);
    return sent > 0;
}
} // namespace

TEST (StandaloneEndings, NoWebViewProcessOutlivesTheStandalone)
{
    ASSERT_EQ (::prctl (PR_SET_CHILD_SUBREAPER, 1), 0);
    ASSERT_NE (display(), nullptr);
    char scratch[] = "/tmp/brezzo-endings-XXXXXX";
    ASSERT_NE (::mkdtemp (scratch), nullptr);

    struct Case
    {
        const char* what;
        std::function<bool (pid_t app, pid_t webViewChild)> end;
    };
    const std::vector<Case> cases {
        { "window closed", [] (pid_t app, pid_t) { return closeWindowsOf (app); } },
        // The framework gives its child 1.5 s to quit before it sends SIGTERM.
        { "window closed, web view slow to quit", [] (pid_t app, pid_t webViewChild)
          {
              ::kill (webViewChild, SIGSTOP);
              const bool closed = closeWindowsOf (app);
              std::this_thread::sleep_for (std::chrono::milliseconds (2500));
              ::kill (webViewChild, SIGCONT);
              return closed;
          } },
        { "SIGTERM", [] (pid_t app, pid_t) { return ::kill (app, SIGTERM) == 0; } },
        { "SIGKILL", [] (pid_t app, pid_t) { return ::kill (app, SIGKILL) == 0; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const pid_t app = startStandalone (scratch);
        ASSERT_GT (app, 0) << "cannot start " << BREZZO_STANDALONE;

        // Up: the framework's web view child, and WebKit's web process under it.
        pid_t webViewChild = -1;
        const bool up = waitFor ([&]
        {
            for (const auto& p : testprocs::processes())
                if (p.ppid == app && hasArgument (p.pid, "--juce-gtkwebkitfork-child"))
                    webViewChild = p.pid;
            if (webViewChild <= 0)
                return false;
            for (const auto& p : testprocs::processes())
                if (p.ppid == webViewChild && p.comm == "WebKitWebProces")
                    return true;
            return false;
        }, std::chrono::seconds (40));
        const auto family = testprocs::descendantsOf (app);
        EXPECT_TRUE (up) << "the Standalone's web view never started";
        EXPECT_GE (family.size(), 3u) << "expected the web view's process and WebKit's web and network processes";

        if (up)
        {
            // The window may map a moment after the web view starts.
            EXPECT_TRUE (waitFor ([&] { return c.end (app, webViewChild); }, std::chrono::seconds (10)));
            EXPECT_TRUE (waitFor ([&] { return ::waitpid (app, nullptr, WNOHANG) == app; }, std::chrono::seconds (10)))
                << "the Standalone did not end";
        }

        const bool clean = waitFor ([&] { reapAdopted(); return runningAmong (family).empty(); }, std::chrono::seconds (10));
        std::string left;
        for (const auto& p : testprocs::processes())
            if (runningAmong (family).count (p.pid) != 0)
                left += " " + std::to_string (p.pid) + " (" + p.comm + ")";
        EXPECT_TRUE (clean) << "left behind:" << left;

        // Whatever is left must not spoil the next case.
        ::kill (app, SIGKILL);
        for (auto pid : family)
            ::kill (pid, SIGKILL);
        waitFor ([&] { reapAdopted(); return ::waitpid (app, nullptr, WNOHANG) != 0; }, std::chrono::seconds (5));
        reapAdopted();
    }
    std::system ((std::string ("rm -rf ") + scratch).c_str());
}
