// What both soak clients share: signals that end the run, and connecting our
// port to every matching port of another client as that client's ports appear.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <csignal>
#include <string>

namespace soak
{

inline std::atomic<bool> stopRequested { false };

inline void onStopSignal (int) { stopRequested.store (true); }

inline void handleStopSignals()
{
    std::signal (SIGINT, onStopSignal);
    std::signal (SIGTERM, onStopSignal);
}

// Connects `ours` to each port of `client` of the given type and direction
// that it is not yet connected to. Returns how many connections now exist.
inline int connectTo (jack_client_t* jack, jack_port_t* ours, const std::string& client,
                      const char* type, unsigned long theirFlags)
{
    const std::string pattern = "^" + client + ":";
    const char** names = jack_get_ports (jack, pattern.c_str(), type, theirFlags);
    if (names == nullptr)
        return 0;
    int connected = 0;
    const bool oursIsOutput = (jack_port_flags (ours) & JackPortIsOutput) != 0;
    for (const char** n = names; *n != nullptr; ++n)
    {
        if (jack_port_connected_to (ours, *n) == 0)
        {
            const char* src = oursIsOutput ? jack_port_name (ours) : *n;
            const char* dst = oursIsOutput ? *n : jack_port_name (ours);
            if (jack_connect (jack, src, dst) != 0)
                continue;
        }
        ++connected;
    }
    jack_free (names);
    return connected;
}

} // namespace soak
