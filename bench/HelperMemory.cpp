// Memory of the web-view helper under a stream of ticks. Starts the helper as
// the editor does, embeds its plug in a window of its own, serves it a page,
// then runs two phases: the page alone (its heartbeat), then ticks shaped as
// the editor's sent as fast as the page takes them (or TICK_HZ a second).
// Samples the helper's resident memory by kind and judges the growth of its
// private memory per tick (later half of the tick phase, less the idle
// phase's drift) against a limit (none when it is 0). Shared memory (the X
// drawing pool) and file pages are printed, not judged: they belong to the
// libraries and have a ceiling. With WEB_LIMIT_MB it also judges WebKit's web
// process: its private memory's peak under ticks may rise that much above its
// peak while idle. A page that collects its garbage as it goes stays within a
// few MB; one whose collections wait for the script heap's allocation budget
// climbs about 37 MB.
//
//   brezzo-bench-helper-memory HELPER PAGE_DIR [IDLE_S [TICK_S [LIMIT_BYTES_A_TICK [TICK_HZ [WEB_LIMIT_MB]]]]]
//
// Plain C++ and Xlib: the same helper process and frames the editor uses.
#include "webview/HelperProcess.h"
#include "webview/ProcessTable.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <unistd.h>

using namespace ocaweb;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr int waveSize = 2048; // the engine's waveform ring
constexpr int vizSize = 12;
constexpr int distinctWaves = 32;
// Far above what any page takes: the helper's channel keeps only the newest waiting tick.
constexpr double fastestRate = 5000.0;
constexpr double sampleSeconds = 0.5;

std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The page's files by name, as the editor serves them (it ignores folders).
struct Page
{
    std::string dir;

    std::optional<std::string> find (const std::string& name, const std::string& under) const
    {
        DIR* d = ::opendir (under.c_str());
        if (d == nullptr)
            return std::nullopt;
        std::optional<std::string> found;
        while (auto* e = ::readdir (d))
        {
            const std::string entry = e->d_name;
            if (entry == "." || entry == "..")
                continue;
            const auto path = under + "/" + entry;
            if (entry == name)
                found = path;
            else if (e->d_type == DT_DIR)
                found = find (name, path);
            if (found)
                break;
        }
        ::closedir (d);
        return found;
    }

    Frame answer (const Frame& request) const
    {
        auto name = request.fields.empty() ? std::string() : request.fields[0];
        name = name.substr (0, name.find ('?'));
        name = name.substr (name.rfind ('/') + 1);
        if (name.empty())
            name = "index.html";
        const auto path = find (name, dir);
        if (! path)
            return { FrameType::resourceReply, request.id, { "404", "text/plain", "" } };
        const auto ext = name.substr (name.rfind ('.') + 1);
        const char* mime = ext == "html" ? "text/html" : ext == "css" ? "text/css" : "text/javascript";
        return { FrameType::resourceReply, request.id, { "200", mime, readFile (*path) } };
    }
};

std::string base64 (const std::uint8_t* data, std::size_t size)
{
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < size; i += 3)
    {
        const std::uint32_t n = (std::uint32_t) data[i] << 16 | (i + 1 < size ? (std::uint32_t) data[i + 1] << 8 : 0u)
                                | (i + 2 < size ? data[i + 2] : 0u);
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += i + 1 < size ? table[(n >> 6) & 63] : '=';
        out += i + 2 < size ? table[n & 63] : '=';
    }
    return out;
}

// Ticks shaped as the editor's: level, rate, display values and a base64 wave
// (little-endian floats) that changes from tick to tick.
std::vector<std::string> makeTicks()
{
    std::vector<std::string> ticks;
    for (int k = 0; k < distinctWaves; ++k)
    {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < waveSize; ++i)
        {
            const float v = 0.4f * (float) std::sin (0.05 * i + 0.3 * k) + 0.1f * (float) std::sin (0.31 * i);
            std::uint32_t u;
            std::memcpy (&u, &v, 4);
            for (int b = 0; b < 4; ++b)
                bytes.push_back ((std::uint8_t) (u >> (8 * b)));
        }
        std::string viz;
        for (int i = 0; i < vizSize; ++i)
            viz += (i ? "," : "") + std::to_string (i == 0 ? 440.0 + k : 0.1 * i + 0.001 * k);
        ticks.push_back (R"({"t":"tick","level":)" + std::to_string (0.3 + 0.01 * k) + R"(,"rate":48000,"viz":[)" + viz
                         + R"(],"wave":")" + base64 (bytes.data(), bytes.size()) + "\"}");
    }
    return ticks;
}

// The helper's resident memory by kind, in kB (/proc/PID/status).
struct Resident
{
    long total = -1, anon = -1, file = -1, shmem = -1;
};

Resident residentOf (pid_t pid)
{
    Resident r;
    std::ifstream in ("/proc/" + std::to_string (pid) + "/status");
    std::string line;
    auto field = [&line] (const char* name, long& out)
    {
        if (line.rfind (name, 0) == 0)
            out = std::atol (line.c_str() + std::strlen (name));
    };
    while (std::getline (in, line))
    {
        field ("VmRSS:", r.total);
        field ("RssAnon:", r.anon);
        field ("RssFile:", r.file);
        field ("RssShmem:", r.shmem);
    }
    return r;
}

// Frames from the helper, handed from its reader thread to the main loop.
struct Inbox
{
    std::mutex lock;
    std::condition_variable cv;
    std::deque<Frame> frames;
    std::atomic<bool> closed { false };

    std::optional<Frame> take (std::chrono::milliseconds wait)
    {
        std::unique_lock<std::mutex> g (lock);
        if (! cv.wait_for (g, wait, [this] { return closed || ! frames.empty(); }) || frames.empty())
            return std::nullopt;
        auto f = std::move (frames.front());
        frames.pop_front();
        return f;
    }
};

struct Sample
{
    double seconds, ticks, anonKb, webKb;
};

double peakWebKb (const std::vector<Sample>& s)
{
    double peak = 0;
    for (const auto& p : s)
        peak = std::max (peak, p.webKb);
    return peak;
}

// Least-squares slope of private kB against x.
double slope (const std::vector<Sample>& s, double Sample::*x)
{
    double mx = 0, my = 0;
    for (const auto& p : s)
    {
        mx += p.*x;
        my += p.anonKb;
    }
    mx /= (double) s.size();
    my /= (double) s.size();
    double sxy = 0, sxx = 0;
    for (const auto& p : s)
    {
        sxy += (p.*x - mx) * (p.anonKb - my);
        sxx += (p.*x - mx) * (p.*x - mx);
    }
    return sxx > 0 ? sxy / sxx : 0.0;
}

// The later half: the first holds the page's own settling.
std::vector<Sample> laterHalf (const std::vector<Sample>& s)
{
    return { s.begin() + (long) s.size() / 2, s.end() };
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s HELPER PAGE_DIR [IDLE_S [TICK_S [LIMIT_BYTES_A_TICK [TICK_HZ [WEB_LIMIT_MB]]]]]\n",
                      argv[0]);
        return 2;
    }
    const std::string helperPath = argv[1];
    const Page page { argv[2] };
    const double idleSeconds = argc > 3 ? std::atof (argv[3]) : 20.0;
    const double tickSeconds = argc > 4 ? std::atof (argv[4]) : 40.0;
    const double limitBytes = argc > 5 ? std::atof (argv[5]) : 4.0;
    const double tickRate = argc > 6 ? std::atof (argv[6]) : fastestRate;
    const double webLimitMb = argc > 7 ? std::atof (argv[7]) : 0.0;
    if (! (tickRate > 0))
    {
        std::fprintf (stderr, "TICK_HZ must be above zero\n");
        return 2;
    }

    Display* x = XOpenDisplay (nullptr);
    if (x == nullptr)
    {
        std::fprintf (stderr, "no display\n");
        return 2;
    }
    const int width = 1280, height = 690;
    const Window host = XCreateSimpleWindow (x, DefaultRootWindow (x), 0, 0, width, height, 0, 0, 0);
    XMapWindow (x, host);
    XFlush (x);

    Inbox inbox;
    HelperProcess helper;
    HelperProcess::Callbacks cb;
    cb.onFrame = [&] (Frame&& f)
    {
        if (f.type == FrameType::resourceRequest)
            return helper.send (page.answer (f));
        std::lock_guard<std::mutex> g (inbox.lock);
        inbox.frames.push_back (std::move (f));
        inbox.cv.notify_all();
    };
    cb.onClosed = [&] (const std::string& reason, bool expected)
    {
        if (! expected)
            std::fprintf (stderr, "helper ended: %s\n", reason.c_str());
        std::lock_guard<std::mutex> g (inbox.lock);
        inbox.closed = true;
        inbox.cv.notify_all();
    };
    std::string error;
    if (! helper.start (helperPath, {}, { { "GDK_BACKEND", "x11" } }, std::move (cb), error))
    {
        std::fprintf (stderr, "%s\n", error.c_str());
        return 2;
    }
    helper.send ({ FrameType::init, 0, { R"({"inDaw":[true]})", "#17120d" } });
    helper.send ({ FrameType::navigate, 0, { "brezzo://app/" } });

    std::uint32_t nextEvaluation = 1;
    // Runs a script in the page and waits for its result; frames meanwhile (the heartbeat) are dropped.
    auto evaluate = [&] (const std::string& script) -> std::optional<std::string>
    {
        const auto id = nextEvaluation++;
        helper.send ({ FrameType::evaluate, id, { script } });
        const auto end = Clock::now() + std::chrono::seconds (20);
        while (Clock::now() < end && ! inbox.closed)
            if (auto f = inbox.take (std::chrono::milliseconds (100)))
                if (f->type == FrameType::evaluateResult && f->id == id && f->fields.size() == 2)
                    return f->fields[0] == "1" ? std::optional<std::string> (f->fields[1]) : std::nullopt;
        return std::nullopt;
    };

    // The plug goes into our window, as the editor's XEmbed host does, and the page says it is ready.
    bool embedded = false, ready = false;
    const auto loadEnd = Clock::now() + std::chrono::seconds (180);
    while (! (embedded && ready) && Clock::now() < loadEnd && ! inbox.closed)
    {
        auto f = inbox.take (std::chrono::milliseconds (200));
        if (! f)
            continue;
        if (f->type == FrameType::embed && f->fields.size() == 1)
        {
            const Window plug = std::strtoul (f->fields[0].c_str(), nullptr, 10);
            XReparentWindow (x, plug, host, 0, 0);
            XMoveResizeWindow (x, plug, 0, 0, width, height);
            XMapWindow (x, plug);
            XFlush (x);
            embedded = true;
        }
        if (f->type == FrameType::eventToNative && f->fields.size() == 2 && f->fields[0] == "toPlugin"
            && f->fields[1].find (R"("t":"ready")") != std::string::npos)
            ready = true;
    }
    if (! embedded || ! ready)
    {
        std::fprintf (stderr, "the page did not load (embedded %d, ready %d)\n", embedded, ready);
        return 1;
    }

    // Counts the ticks that reach the page's listeners, and the errors the page reports.
    if (! evaluate ("window.__benchTicks = 0; window.__benchErrors = 0;"
                    "window.__JUCE__.backend.addEventListener('fromPlugin', function (m) {"
                    "  if (m && m.t === 'tick') window.__benchTicks++; });"
                    "var e = console.error; console.error = function () { window.__benchErrors++; e.apply(console, arguments); };"
                    "void 0"))
    {
        std::fprintf (stderr, "the page took no script\n");
        return 1;
    }
    auto pageCount = [&] (const char* name) -> long
    {
        const auto r = evaluate (std::string ("window.") + name);
        return r ? std::atol (r->c_str()) : -1;
    };

    const auto ticks = makeTicks();
    const pid_t helperPid = helper.processId();
    std::vector<Sample> idle, busy;

    std::printf ("phase\tseconds\tticks\trss_kb\tprivate_kb\tshared_kb\tfile_kb\tweb_private_kb\n");
    pid_t webPid = -1;
    auto run = [&] (const char* name, double seconds, bool ticking, std::vector<Sample>& out)
    {
        const auto start = Clock::now();
        const auto end = start + std::chrono::duration<double> (seconds);
        const auto sampleStep = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (sampleSeconds));
        const auto tickStep = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (1.0 / tickRate));
        auto nextSample = start, nextTick = start;
        long sent = 0;
        const long before = pageCount ("__benchTicks");
        while (Clock::now() < end && ! inbox.closed)
        {
            if (Clock::now() >= nextSample)
            {
                const long n = pageCount ("__benchTicks") - before;
                const auto r = residentOf (helperPid);
                if (webPid <= 0 || ! isRunning (webPid))
                {
                    const auto found = childrenNamed (helperPid, "WebKitWebProcess");
                    webPid = found.empty() ? -1 : found.front();
                }
                const long web = webPid > 0 ? residentOf (webPid).anon : -1;
                const double t = std::chrono::duration<double> (Clock::now() - start).count();
                out.push_back ({ t, (double) n, (double) r.anon, (double) web });
                std::printf ("%s\t%.1f\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\n", name, t, n, r.total, r.anon, r.shmem, r.file, web);
                std::fflush (stdout);
                nextSample += sampleStep;
            }
            if (ticking && Clock::now() >= nextTick)
            {
                helper.send ({ FrameType::eventToPage, 0, { "fromPlugin", "tick", ticks[(std::size_t) sent % ticks.size()] } },
                             "event:fromPlugin/tick");
                ++sent;
                nextTick += tickStep;
            }
            while (inbox.take (std::chrono::milliseconds (0)))
            {
            }
            std::this_thread::sleep_until (ticking ? std::min (nextSample, nextTick) : nextSample);
        }
    };

    run ("idle", idleSeconds, false, idle);
    run ("ticks", tickSeconds, true, busy);
    const long errors = pageCount ("__benchErrors");
    helper.close();

    if (idle.size() < 8 || busy.size() < 8 || busy.back().ticks < 1000)
    {
        std::fprintf (stderr, "too few samples or ticks to judge (%zu, %zu, %.0f ticks)\n", idle.size(), busy.size(),
                      busy.empty() ? 0.0 : busy.back().ticks);
        return 1;
    }
    const auto later = laterHalf (busy);
    const double ticksPerSecond = (later.back().ticks - later.front().ticks) / (later.back().seconds - later.front().seconds);
    const double idleKbPerSecond = slope (laterHalf (idle), &Sample::seconds);
    // Memory settling back after the page's load is no credit to the ticks.
    const double driftKbPerSecond = std::max (0.0, idleKbPerSecond);
    const double bytesPerTick = 1024.0 * (slope (later, &Sample::ticks) - driftKbPerSecond / ticksPerSecond);
    // A limit of zero or less prints the helper's figure without judging it.
    bool pass = (limitBytes <= 0 || bytesPerTick <= limitBytes) && errors == 0;
    std::printf ("# %.0f ticks reached the page (%.0f a second in the later half), page errors %ld\n",
                 busy.back().ticks, ticksPerSecond, errors);
    if (limitBytes > 0)
        std::printf ("# helper private memory: idle drift %+.2f kB/s; under ticks %+.2f bytes a tick beyond it (limit %.1f): %s\n",
                     idleKbPerSecond, bytesPerTick, limitBytes, pass ? "PASS" : "FAIL");
    else
        std::printf ("# helper private memory: idle drift %+.2f kB/s; under ticks %+.2f bytes a tick beyond it (not judged)\n",
                     idleKbPerSecond, bytesPerTick);
    const double idleWebMb = peakWebKb (idle) / 1024.0, busyWebMb = peakWebKb (busy) / 1024.0;
    if (webLimitMb > 0)
    {
        const bool webPass = idleWebMb > 0 && busyWebMb - idleWebMb <= webLimitMb;
        std::printf ("# web process private memory: peak %.1f MB idle, %.1f MB under ticks (%+.1f, limit %.1f): %s\n",
                     idleWebMb, busyWebMb, busyWebMb - idleWebMb, webLimitMb, webPass ? "PASS" : "FAIL");
        pass = pass && webPass;
    }
    else
    {
        std::printf ("# web process private memory: peak %.1f MB idle, %.1f MB under ticks\n", idleWebMb, busyWebMb);
    }
    return pass ? 0 : 1;
}
