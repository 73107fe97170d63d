// The editor's end of the web-view helper: spawns the process, owns the socket
// and the two I/O threads, and ends it all within a bounded time.
// Plain C++ and POSIX so it can be tested without a window.
#pragma once

#include "Frame.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace ocaweb
{

class HelperProcess
{
public:
    struct Callbacks
    {
        // Reader thread, one call per frame.
        std::function<void (Frame&&)> onFrame;
        // Reader thread, at most once. `expected` is true when close() caused it.
        std::function<void (const std::string& reason, bool expected)> onClosed;
    };

    HelperProcess() = default;
    ~HelperProcess();

    // The child gets one end of a socket pair as fd 3, /dev/null as stdin, no
    // other inherited descriptors, default signal handling, an empty signal mask,
    // its own process group, and `env` added to (or replacing in) our environment.
    bool start (const std::string& executable,
                const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env,
                Callbacks callbacks,
                std::string& error);

    // Queues a frame for the writer thread; never waits for the socket.
    // A non-empty key replaces a queued, not yet written frame with the same key.
    void send (const Frame& frame, const std::string& coalesceKey = {});

    // Asks the helper to quit, reaps it (escalating to SIGTERM and SIGKILL when
    // it does not go in time), then joins both threads. Idempotent.
    void close();

    pid_t processId() const noexcept { return pid; }
    bool isConnected() const noexcept { return connected.load(); }

    // How long close() waits for a clean exit before it signals.
    int quitTimeoutMs = 1500;

private:
    void readLoop();
    void writeLoop();
    void finish (const std::string& reason);
    bool reapWithin (int ms);

    struct Item
    {
        std::string bytes;
        std::string key;
    };

    Callbacks callbacks;
    pid_t pid = -1;
    int fd = -1;
    bool started = false, closed = false;
    std::atomic<bool> connected { false }, closing { false }, reported { false };

    std::mutex queueLock;
    std::condition_variable queueSignal;
    std::deque<Item> queue;
    bool stopWriter = false;

    std::thread reader, writer;
};

} // namespace ocaweb
