/*
 * Runs a helper program in a process group of its own and exchanges frames with it over a socket
 * pair. start() spawns it and then two threads: the writer drains a locked queue that send()
 * fills, and the reader decodes what arrives and runs the callbacks. close() asks the helper to
 * quit, ends its group by force if it does not, then wakes and joins both threads before the
 * socket is closed. Because it joins the reader, close() must not be called from a callback.
 */
#include "HelperProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ocaweb
{

HelperProcess::~HelperProcess()
{
    close();
}

bool HelperProcess::start (const std::string& executable,
                           const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& env,
                           Callbacks cb,
                           std::string& error)
{
    // close() leaves started set, so an object runs one helper in its life; after a failed start
    // it may be tried again.
    if (started)
    {
        error = "already started";
        return false;
    }
    if (::access (executable.c_str(), X_OK) != 0)
    {
        error = "missing or not executable: " + executable;
        return false;
    }

    // Close-on-exec keeps both ends out of other programs the host starts. The copy made on
    // descriptor 3 does not carry the flag, so the helper keeps that one.
    int sv[2];
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
    {
        error = std::string ("socketpair: ") + std::strerror (errno);
        return false;
    }

    // dup2 onto itself would keep close-on-exec set, so never hand over fd 3 as is.
    int childEnd = sv[1];
    if (childEnd == 3)
    {
        // Takes the lowest free descriptor from 10 up, so the result cannot be 3 again.
        childEnd = ::fcntl (sv[1], F_DUPFD_CLOEXEC, 10);
        ::close (sv[1]);
        if (childEnd < 0)
        {
            ::close (sv[0]);
            error = "fcntl failed";
            return false;
        }
    }

    // These run in the child in the order added. The socket has to be on 3 before everything from
    // 4 up is closed, or its original would be gone; output and error stay the host's.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, childEnd, 3);
    posix_spawn_file_actions_addclosefrom_np (&actions, 4);

    posix_spawnattr_t attr;
    posix_spawnattr_init (&attr);
    // A spawned process inherits the blocked and ignored signals of its parent, so both are reset
    // for the helper. SIGKILL and SIGSTOP are left out because their handling cannot be changed.
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    sigdelset (&all, SIGKILL);
    sigdelset (&all, SIGSTOP);
    posix_spawnattr_setsigmask (&attr, &none);
    posix_spawnattr_setsigdefault (&attr, &all);
    // Group 0 means a new group whose id is the helper's own pid; the kill (-pid, ...) calls
    // further down rely on it.
    posix_spawnattr_setpgroup (&attr, 0);
    posix_spawnattr_setflags (&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    // argv points into these strings, so the store is filled completely first: growing it later
    // could move them.
    std::vector<std::string> argStore { executable };
    argStore.insert (argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    {
        const std::string entry (*e);
        bool replaced = false;
        // The "=" is part of the comparison: a key FOO replaces "FOO=1" but leaves "FOOBAR=1"
        // alone.
        for (const auto& kv : env)
            if (entry.compare (0, kv.first.size() + 1, kv.first + "=") == 0)
                replaced = true;
        if (! replaced)
            envStore.push_back (entry);
    }
    for (const auto& kv : env)
        envStore.push_back (kv.first + "=" + kv.second);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    const int rc = ::posix_spawn (&pid, executable.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attr);
    ::close (childEnd);

    // posix_spawn returns the error number itself, hence rc and not errno. The child's end is
    // already closed on this side; held open, it would keep the reader from seeing the end of the
    // stream when the helper exits.
    if (rc != 0)
    {
        ::close (sv[0]);
        pid = -1;
        error = std::string ("posix_spawn: ") + std::strerror (rc);
        return false;
    }

    // Set before the threads exist, since they read fd and callbacks without a lock.
    fd = sv[0];
    callbacks = std::move (cb);
    started = true;
    connected = true;
    reader = std::thread ([this] { readLoop(); });
    writer = std::thread ([this] { writeLoop(); });
    return true;
}

// Frames are dropped without notice when there is no connection, the payload is over the cap or
// the writer is stopping. A frame with a key replaces the waiting one with the same key.
void HelperProcess::send (const Frame& frame, const std::string& coalesceKey)
{
    if (! started || ! connected.load())
        return;

    std::string bytes;
    if (! encodeFrame (frame, bytes))
        return;

    {
        std::lock_guard<std::mutex> g (queueLock);
        if (stopWriter)
            return;
        if (! coalesceKey.empty())
        {
            for (auto& item : queue)
            {
                if (item.key == coalesceKey)
                {
                    // The new bytes take the old place in the queue: with A (key k) and B waiting,
                    // a C with key k leaves C, B. A frame the writer has already taken out is not
                    // affected.
                    item.bytes = std::move (bytes);
                    return;
                }
            }
        }
        queue.push_back ({ std::move (bytes), coalesceKey });
    }
    queueSignal.notify_one();
}

void HelperProcess::writeLoop()
{
    for (;;)
    {
        Item item;
        {
            std::unique_lock<std::mutex> g (queueLock);
            queueSignal.wait (g, [this] { return stopWriter || ! queue.empty(); });
            // Stopping wins over frames still queued; they are not sent.
            if (stopWriter)
                return;
            item = std::move (queue.front());
            queue.pop_front();
        }

        // Sent outside the lock, so a full socket holds up only this thread and not the callers of
        // send(). One call may take just part of the bytes, so it goes on from done.
        std::size_t done = 0;
        while (done < item.bytes.size())
        {
            // MSG_NOSIGNAL turns a write to a closed socket into an error; the SIGPIPE it would
            // otherwise raise ends the host by default.
            const auto n = ::send (fd, item.bytes.data() + done, item.bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                // The reader notices the same broken socket and reports it.
                ::shutdown (fd, SHUT_RDWR);
                return;
            }
            done += (std::size_t) n;
        }
    }
}

void HelperProcess::readLoop()
{
    FrameReader decoder;
    std::vector<Frame> frames;
    char buf[65536];

    for (;;)
    {
        const auto n = ::recv (fd, buf, sizeof (buf), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return finish ("the helper closed the connection");
        if (n < 0)
            return finish (std::string ("read failed: ") + std::strerror (errno));

        frames.clear();
        // Frames decoded ahead of a malformed one are still delivered, before the closing is
        // reported.
        const bool ok = decoder.feed (buf, (std::size_t) n, frames);
        for (auto& f : frames)
            if (callbacks.onFrame)
                callbacks.onFrame (std::move (f));
        if (! ok)
        {
            ::shutdown (fd, SHUT_RDWR);
            return finish ("malformed frame from the helper");
        }
    }
}

void HelperProcess::finish (const std::string& reason)
{
    connected = false;
    // The exchange lets onClosed run once at most. Its second argument tells an ending that
    // close() began from one that came unasked.
    if (! reported.exchange (true) && callbacks.onClosed)
        callbacks.onClosed (reason, closing.load());
}

// True means there is nothing left to wait for, false that the helper still ran when the time was
// up. The look comes before the clock, so even 0 ms checks once.
bool HelperProcess::reapWithin (int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    for (;;)
    {
        // Look before reaping: while the helper is an unreaped zombie its id
        // cannot be reused, so its group can still be named safely. A helper
        // that crashed leaves WebKit's processes in that group; they go with it.
        siginfo_t info {};
        // WNOWAIT leaves the zombie in place. With WNOHANG the call also returns 0 when nothing
        // has ended, and the zeroed si_pid tells that case apart.
        const auto r = ::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT);
        if (r == 0 && info.si_pid == pid)
        {
            ::kill (-pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            return true;
        }
        // Someone else (a host with its own SIGCHLD handling) reaped it already.
        if (r < 0 && errno == ECHILD)
            return true;
        if (r < 0 && errno != EINTR)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

void HelperProcess::close()
{
    if (! started || closed)
        return;
    // Set before the quit frame goes out, so that the reader reports the hang-up that follows as
    // expected.
    closed = true;
    closing = true;

    send (Frame { FrameType::quit, 0, {} });

    // Blocks the caller through up to three waits: quitTimeoutMs, 500 ms after SIGTERM and 5 s
    // after SIGKILL. A helper that has already crashed is reaped on the first look.
    if (! reapWithin (quitTimeoutMs))
    {
        // Still our unreaped child, so the group id cannot have been reused.
        ::kill (-pid, SIGTERM);
        if (! reapWithin (500))
        {
            ::kill (-pid, SIGKILL);
            reapWithin (5000);
        }
    }

    ::shutdown (fd, SHUT_RDWR);
    {
        // The shutdown above releases a thread blocked in recv or send. The flag is set under the
        // lock so that the writer cannot miss it between testing its condition and going to sleep.
        std::lock_guard<std::mutex> g (queueLock);
        stopWriter = true;
        queue.clear();
    }
    queueSignal.notify_one();
    // Both threads must be done before the descriptor is closed, as its number could be given to
    // another file while they still use it.
    if (writer.joinable())
        writer.join();
    if (reader.joinable())
        reader.join();
    ::close (fd);
    fd = -1;
    connected = false;
}

} // namespace ocaweb
