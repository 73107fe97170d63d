// brezzo-soak-meter: listens to a JACK client's first two audio outputs and
// keeps their peak, the count of samples that are not finite and JACK's xruns.
//   brezzo-soak-meter CLIENT STATUS_FILE
// Once a second it replaces STATUS_FILE with one line:
//   frames F peak P recent R nonfinite N xruns X connected C
// (R: the peak since the previous line). Runs until SIGTERM or SIGINT.
#include "JackSession.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

namespace
{
// Shared between JACK's callbacks, which add to it, and the main loop, which reads it once a
// second. The ports are set before activation and stay fixed; the rest is atomic. Relaxed order is
// enough as each figure stands alone, though one status line may mix figures from neighbouring
// blocks.
struct Meter
{
    jack_port_t* in[2] {};
    std::atomic<unsigned long long> frames { 0 }, nonFinite { 0 };
    std::atomic<float> peak { 0.0f }, recent { 0.0f };
    std::atomic<unsigned> xruns { 0 };
};

// Lock-free maximum. A failed exchange reloads `seen` and tests again, which matters when the main
// loop resets `recent` in between: with 0.5 seen and 0.8 to store, a reset to 0 makes the first
// exchange fail and the second one store 0.8.
void raise (std::atomic<float>& to, float value)
{
    float seen = to.load (std::memory_order_relaxed);
    while (value > seen && ! to.compare_exchange_weak (seen, value, std::memory_order_relaxed))
    {
    }
}

int process (jack_nframes_t frames, void* arg)
{
    auto& m = *static_cast<Meter*> (arg);
    // Gathered locally so that the atomics are touched once per block, not once per sample.
    float blockPeak = 0.0f;
    unsigned long long bad = 0;
    for (auto* port : m.in)
    {
        const auto* x = static_cast<const float*> (jack_port_get_buffer (port, frames));
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            // Kept out of the peak, where an infinity would stay for the rest of the run.
            if (! std::isfinite (x[i]))
                ++bad;
            else
                blockPeak = std::max (blockPeak, std::fabs (x[i]));
        }
    }
    if (bad != 0)
        m.nonFinite.fetch_add (bad, std::memory_order_relaxed);
    raise (m.peak, blockPeak);
    raise (m.recent, blockPeak);
    m.frames.fetch_add (frames, std::memory_order_relaxed);
    return 0;
}

int onXrun (void* arg)
{
    static_cast<Meter*> (arg)->xruns.fetch_add (1, std::memory_order_relaxed);
    return 0;
}

// Each of our inputs to the same-numbered audio output of `client`.
int connectOutputs (jack_client_t* jack, Meter& m, const std::string& client)
{
    // The anchor and the colon make the name match whole: "^synth:" doesn't match "synth2:out_1".
    const std::string pattern = "^" + client + ":";
    const char** names = jack_get_ports (jack, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (names == nullptr)
        return 0;
    int connected = 0;
    // The list ends with a null, so a client with a single output gives one connection.
    for (int i = 0; i < 2 && names[i] != nullptr; ++i)
    {
        // Tested first because jack_connect reports an existing link as an error, and it would
        // then go uncounted.
        if (jack_port_connected_to (m.in[i], names[i]) != 0
            || jack_connect (jack, names[i], jack_port_name (m.in[i])) == 0)
            ++connected;
    }
    jack_free (names);
    return connected;
}

// Writes a neighbouring file and renames it over the old one, so a reader finds either the
// previous line or the new one, never half of it. On failure the previous status stays in place.
bool writeStatus (const std::string& path, const std::string& line)
{
    const auto temp = path + ".new";
    FILE* f = std::fopen (temp.c_str(), "w");
    if (f == nullptr)
        return false;
    std::fputs (line.c_str(), f);
    // Buffered text may reach the disk only here, so a write error can first show up in fclose.
    const bool ok = std::fclose (f) == 0;
    return ok && std::rename (temp.c_str(), path.c_str()) == 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: brezzo-soak-meter CLIENT STATUS_FILE\n");
        return 2;
    }
    const std::string target = argv[1], statusPath = argv[2];

    soak::handleStopSignals();
    // Fails when no server is running instead of starting one.
    jack_client_t* jack = jack_client_open ("brezzo-soak-meter", JackNoStartServer, nullptr);
    if (jack == nullptr)
    {
        std::fprintf (stderr, "brezzo-soak-meter: no JACK server\n");
        return 1;
    }

    // The callbacks hold a pointer to this, so it has to outlive the client, which is closed
    // before main returns.
    Meter meter;
    meter.in[0] = jack_port_register (jack, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    meter.in[1] = jack_port_register (jack, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    // Ports and callbacks must be in place before activation, since process may run at once and
    // uses both ports.
    if (meter.in[0] == nullptr || meter.in[1] == nullptr
        || jack_set_process_callback (jack, process, &meter) != 0
        || jack_set_xrun_callback (jack, onXrun, &meter) != 0
        || jack_activate (jack) != 0)
    {
        std::fprintf (stderr, "brezzo-soak-meter: cannot start the JACK client\n");
        jack_client_close (jack);
        return 1;
    }

    auto next = std::chrono::steady_clock::now();
    int connected = 0;
    while (! soak::stopRequested.load())
    {
        // Repeated every second, so a target that starts late or restarts is picked up.
        connected = connectOutputs (jack, meter, target);
        // Counts from the previous deadline, not from the current time, so the time spent working
        // doesn't add up to drift.
        next += std::chrono::seconds (1);
        std::this_thread::sleep_until (next);

        char line[256];
        // The exchange reads `recent` and resets it in one step, so no peak is lost between the
        // two. A stop during the sleep still gets this last line written.
        std::snprintf (line, sizeof line, "frames %llu peak %.6g recent %.6g nonfinite %llu xruns %u connected %d\n",
                       meter.frames.load(), (double) meter.peak.load(), (double) meter.recent.exchange (0.0f),
                       meter.nonFinite.load(), meter.xruns.load(), connected);
        if (! writeStatus (statusPath, line))
            std::fprintf (stderr, "brezzo-soak-meter: cannot write %s\n", statusPath.c_str());
    }
    jack_client_close (jack);
    return 0;
}
