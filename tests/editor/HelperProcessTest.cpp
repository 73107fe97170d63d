// The process side of the web view, driven with small shell stand-ins for the
// helper: what the child inherits, frames through a real socket, a child
// that talks garbage, one that will not quit.
#include "Processes.h"
#include "webview/HelperProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace ocaweb;

namespace
{
struct Recorder
{
    std::mutex lock;
    std::condition_variable cv;
    std::vector<Frame> frames;
    std::vector<std::pair<std::string, bool>> closes;

    HelperProcess::Callbacks callbacks()
    {
        HelperProcess::Callbacks cb;
        cb.onFrame = [this] (Frame&& f)
        {
            std::lock_guard<std::mutex> g (lock);
            frames.push_back (std::move (f));
            cv.notify_all();
        };
        cb.onClosed = [this] (const std::string& reason, bool expected)
        {
            std::lock_guard<std::mutex> g (lock);
            closes.emplace_back (reason, expected);
            cv.notify_all();
        };
        return cb;
    }

    template <typename Pred>
    bool waitFor (Pred pred, int ms = 5000)
    {
        std::unique_lock<std::mutex> g (lock);
        return cv.wait_for (g, std::chrono::milliseconds (ms), [&] { return pred (*this); });
    }
};

std::string tempPath (const char* name)
{
    return "/tmp/brezzo-editor-test-" + std::to_string (::getpid()) + "-" + name;
}

using testprocs::slurp;

bool processExists (pid_t pid)
{
    return ::kill (pid, 0) == 0;
}

// Children of this process that are zombies (or still alive).
std::vector<pid_t> childrenOfThisProcess()
{
    std::vector<pid_t> out;
    for (const auto& p : testprocs::processes())
        if (p.ppid == ::getpid())
            out.push_back (p.pid);
    return out;
}
} // namespace

TEST (HelperProcess, MissingExecutableIsReported)
{
    HelperProcess h;
    Recorder r;
    std::string error;
    EXPECT_FALSE (h.start ("/nonexistent/brezzo-webview", {}, {}, r.callbacks(), error));
    EXPECT_NE (error.find ("/nonexistent/brezzo-webview"), std::string::npos) << error;
    EXPECT_FALSE (h.isConnected());
    h.close(); // harmless when never started
}

TEST (HelperProcess, ChildGetsOnlyItsSocketCleanSignalsAndX11Backend)
{
    // Something the child must not inherit: an ordinary descriptor without close-on-exec.
    const int leaky = ::open ("/dev/null", O_RDONLY);
    ASSERT_GE (leaky, 4);

    // Blocked and ignored signals in the parent must not reach the child.
    sigset_t usr1, old;
    sigemptyset (&usr1);
    sigaddset (&usr1, SIGUSR1);
    ASSERT_EQ (::pthread_sigmask (SIG_BLOCK, &usr1, &old), 0);
    auto* oldUsr2 = std::signal (SIGUSR2, SIG_IGN);

    const auto out = tempPath ("inherit");
    const std::string script =
        "exec > " + out + "\n"
        "[ -S /proc/$$/fd/3 ] && echo socket3\n"
        "[ -e /proc/$$/fd/" + std::to_string (leaky) + " ] && echo leaked\n"
        "echo \"backend=$GDK_BACKEND\"\n"
        "echo \"extra=$BREZZO_TEST_VAR\"\n"
        // The shell masks signals around its own forks: ask a process that has just been exec'd.
        "exec grep -E '^Sig(Blk|Ign):' /proc/self/status\n";

    HelperProcess h;
    Recorder r;
    std::string error;
    ASSERT_TRUE (h.start ("/bin/sh", { "-c", script }, { { "GDK_BACKEND", "x11" }, { "BREZZO_TEST_VAR", "yes" } },
                          r.callbacks(), error)) << error;

    // The child exits on its own; its end of the socket closes with it.
    EXPECT_TRUE (r.waitFor ([] (Recorder& x) { return ! x.closes.empty(); }));
    h.close();

    ::pthread_sigmask (SIG_SETMASK, &old, nullptr);
    std::signal (SIGUSR2, oldUsr2);
    ::close (leaky);

    const auto text = slurp (out);
    std::remove (out.c_str());
    EXPECT_NE (text.find ("socket3"), std::string::npos) << text;
    EXPECT_EQ (text.find ("leaked"), std::string::npos) << text;
    EXPECT_NE (text.find ("SigBlk:\t0000000000000000"), std::string::npos) << text;
    // SIGUSR2 is signal 12: bit 11 of the ignored mask.
    const auto ign = text.find ("SigIgn:\t");
    ASSERT_NE (ign, std::string::npos) << text;
    const auto mask = std::stoull (text.substr (ign + 8, 16), nullptr, 16);
    EXPECT_EQ (mask & (1ull << 11), 0u) << text;
    EXPECT_NE (text.find ("backend=x11"), std::string::npos) << text;
    EXPECT_NE (text.find ("extra=yes"), std::string::npos) << text;
    ASSERT_EQ (r.closes.size(), 1u);
    EXPECT_FALSE (r.closes[0].second) << "the child left on its own";
}

TEST (HelperProcess, FramesTravelBothWaysThroughTheSocket)
{
    // `cat` on fd 3 sends every byte back: what we send must come back as the same frames,
    // including one large enough to arrive in many reads.
    HelperProcess h;
    h.quitTimeoutMs = 200; // cat ignores the quit frame
    Recorder r;
    std::string error;
    ASSERT_TRUE (h.start ("/bin/sh", { "-c", "exec cat <&3 >&3" }, {}, r.callbacks(), error)) << error;

    const std::vector<Frame> sent = {
        { FrameType::eventToNative, 0, { "toPlugin", R"({"t":"ready"})" } },
        { FrameType::resourceRequest, 9, { std::string (3 * 1024 * 1024, 'w') } },
        { FrameType::loadState, 0, { "finished" } },
    };
    for (const auto& f : sent)
        h.send (f);

    ASSERT_TRUE (r.waitFor ([&] (Recorder& x) { return x.frames.size() >= sent.size(); }));
    for (std::size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_EQ (r.frames[i].type, sent[i].type);
        EXPECT_EQ (r.frames[i].id, sent[i].id);
        EXPECT_EQ (r.frames[i].fields, sent[i].fields);
    }

    const auto pid = h.processId();
    h.close();
    EXPECT_FALSE (processExists (pid));
    EXPECT_FALSE (h.isConnected());
    ASSERT_EQ (r.closes.size(), 1u);
    EXPECT_TRUE (r.closes[0].second) << "close() caused it";
}

TEST (HelperProcess, CoalescedFramesKeepOnlyTheNewestUnsent)
{
    // A child that reads nothing for a while: the queue backs up behind a frame
    // that fills the socket, and keyed frames replace each other meanwhile.
    HelperProcess h;
    h.quitTimeoutMs = 200;
    Recorder r;
    std::string error;
    ASSERT_TRUE (h.start ("/bin/sh", { "-c", "sleep 0.5; exec cat <&3 >&3" }, {}, r.callbacks(), error)) << error;

    h.send ({ FrameType::evaluate, 1, { std::string (4 * 1024 * 1024, 'f') } });
    for (int i = 0; i < 50; ++i)
        h.send ({ FrameType::eventToPage, 0, { "fromPlugin", "tick", std::to_string (i) } }, "tick");
    h.send ({ FrameType::eventToPage, 0, { "fromPlugin", "state", "s" } }, "state");
    h.send ({ FrameType::loadState, 0, { "last" } });

    ASSERT_TRUE (r.waitFor ([] (Recorder& x)
    {
        return ! x.frames.empty() && x.frames.back().type == FrameType::loadState;
    }));
    h.close();

    std::vector<std::string> ticks;
    bool sawState = false;
    for (const auto& f : r.frames)
    {
        if (f.type == FrameType::eventToPage && f.fields[1] == "tick")
            ticks.push_back (f.fields[2]);
        sawState |= (f.type == FrameType::eventToPage && f.fields[1] == "state");
    }
    ASSERT_FALSE (ticks.empty());
    EXPECT_LT (ticks.size(), 50u) << "ticks were not coalesced";
    EXPECT_EQ (ticks.back(), "49") << "the newest tick must survive";
    EXPECT_TRUE (sawState) << "a state is never replaced by a tick";
}

TEST (HelperProcess, GarbageFromTheChildClosesTheConnection)
{
    HelperProcess h;
    Recorder r;
    std::string error;
    ASSERT_TRUE (h.start ("/bin/sh", { "-c", "printf 'HTTP/1.1 200 OK\\r\\n\\r\\nnot a frame' >&3; exec sleep 30" },
                          {}, r.callbacks(), error)) << error;

    ASSERT_TRUE (r.waitFor ([] (Recorder& x) { return ! x.closes.empty(); }));
    EXPECT_NE (r.closes[0].first.find ("malformed"), std::string::npos) << r.closes[0].first;
    EXPECT_FALSE (r.closes[0].second);
    EXPECT_FALSE (h.isConnected());
    EXPECT_TRUE (r.frames.empty());

    // Sending after the break is a no-op, not a crash.
    h.send ({ FrameType::quit, 0, {} });

    const auto pid = h.processId();
    h.quitTimeoutMs = 100;
    h.close();
    EXPECT_FALSE (processExists (pid));
}

TEST (HelperProcess, ChildThatIgnoresQuitAndTermIsKilledAndReaped)
{
    HelperProcess h;
    h.quitTimeoutMs = 100;
    Recorder r;
    std::string error;
    // Ignores SIGTERM and never reads its socket; `exec` keeps the trap in the sleeping process.
    ASSERT_TRUE (h.start ("/bin/sh", { "-c", "trap '' TERM; exec sleep 60" }, {}, r.callbacks(), error)) << error;

    const auto pid = h.processId();
    ASSERT_TRUE (processExists (pid));
    h.close();
    EXPECT_FALSE (processExists (pid));
    for (auto child : childrenOfThisProcess())
        EXPECT_NE (child, pid) << "left a zombie";
    h.close(); // idempotent
}

TEST (HelperProcess, AlreadyDeadChildDoesNotHangClose)
{
    HelperProcess h;
    Recorder r;
    std::string error;
    ASSERT_TRUE (h.start ("/bin/sh", { "-c", "exit 0" }, {}, r.callbacks(), error)) << error;
    ASSERT_TRUE (r.waitFor ([] (Recorder& x) { return ! x.closes.empty(); }));

    // The writer still has frames to push into a socket nobody reads.
    for (int i = 0; i < 20; ++i)
        h.send ({ FrameType::evaluate, (std::uint32_t) i, { std::string (1 << 20, 'd') } });
    const auto pid = h.processId();
    h.close();
    EXPECT_FALSE (processExists (pid));
}

TEST (HelperProcess, HostThatReapsChildrenItselfIsTolerated)
{
    // With SIGCHLD ignored the kernel reaps for us and waitpid reports no child:
    // close() must take that as "gone" rather than wait out its whole quit timeout.
    auto* old = std::signal (SIGCHLD, SIG_IGN);

    HelperProcess h;
    h.quitTimeoutMs = 20000;
    Recorder r;
    std::string error;
    // Quits on the first byte it reads, which is the quit frame.
    ASSERT_TRUE (h.start ("/bin/sh", { "-c", "head -c 1 <&3 > /dev/null" }, {}, r.callbacks(), error)) << error;
    const auto pid = h.processId();
    const auto t0 = std::chrono::steady_clock::now();
    h.close();
    const auto waited = std::chrono::steady_clock::now() - t0;
    std::signal (SIGCHLD, old);

    EXPECT_FALSE (processExists (pid));
    EXPECT_LT (waited, std::chrono::seconds (10)) << "close() sat out the quit timeout";
}
