// brezzo-soak-score: plays a seeded random score into a JACK client's MIDI
// inputs until SIGTERM or SIGINT, then lets every note go.
//   brezzo-soak-score CLIENT [SEED]
// Prints the seed first, so a failing run can be replayed.
#include "JackSession.h"
#include "ScoreGenerator.h"

#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

namespace
{
// The most MIDI events one process cycle can send: it sizes Player::events and is the limit passed
// to render and releaseAll.
constexpr int eventCapacity = 64;

// Shared by main and the JACK process callback. main sets port and score before it activates the
// client; from then on the two sides signal each other through the flags, and only the callback
// touches events. It lives on main's stack, so the client must be closed before main returns.
struct Player
{
    jack_port_t* port = nullptr;
    soak::ScoreGenerator* score = nullptr;
    std::atomic<bool> releasing { false }, released { false };
    soak::MidiEvent events[eventCapacity];
};

int process (jack_nframes_t frames, void* arg)
{
    auto& p = *static_cast<Player*> (arg);
    void* buffer = jack_port_get_buffer (p.port, frames);
    // JACK keeps old contents in a port buffer, so it has to be cleared in every cycle, even one
    // that sends nothing.
    jack_midi_clear_buffer (buffer);

    int count = 0;
    if (p.releasing.load())
    {
        // releaseAll runs in one cycle only; later cycles keep count at 0 and send an empty
        // buffer.
        if (! p.released.load())
        {
            count = p.score->releaseAll (p.events, eventCapacity);
            p.released.store (true);
        }
    }
    else
    {
        count = p.score->render (frames, p.events, eventCapacity);
    }
    for (int i = 0; i < count; ++i)
        jack_midi_event_write (buffer, p.events[i].frame, p.events[i].bytes.data(), p.events[i].size);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf (stderr, "usage: brezzo-soak-score CLIENT [SEED]\n");
        return 2;
    }
    const std::string target = argv[1];
    // The cast comes before the shift, so the first 32-bit draw lands in the upper half and
    // survives. A SEED that is not a number reads as 0.
    const std::uint64_t seed = argc == 3 ? std::strtoull (argv[2], nullptr, 10)
                                         : (std::uint64_t) std::random_device {}() << 32 | std::random_device {}();
    std::printf ("seed %llu\n", (unsigned long long) seed);
    std::fflush (stdout);

    soak::handleStopSignals();
    jack_client_t* jack = jack_client_open ("brezzo-soak-score", JackNoStartServer, nullptr);
    if (jack == nullptr)
    {
        std::fprintf (stderr, "brezzo-soak-score: no JACK server\n");
        return 1;
    }

    soak::ScoreGenerator score (seed, (double) jack_get_sample_rate (jack));
    Player player;
    player.score = &score;
    player.port = jack_port_register (jack, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    // The callback is set before activation, as JACK refuses to change it on an active client.
    if (player.port == nullptr || jack_set_process_callback (jack, process, &player) != 0 || jack_activate (jack) != 0)
    {
        std::fprintf (stderr, "brezzo-soak-score: cannot start the JACK client\n");
        jack_client_close (jack);
        return 1;
    }

    // The host's ports may come later than we do.
    while (! soak::stopRequested.load())
    {
        soak::connectTo (jack, player.port, target, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }

    player.releasing.store (true);
    // Waits at most 50 x 10 ms = 500 ms, so a server that no longer runs the callback cannot block
    // the exit.
    for (int i = 0; i < 50 && ! player.released.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    // process sets released before it writes the events to the port, so that cycle needs time to
    // finish and deliver them before the client closes.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    jack_client_close (jack);
    std::printf ("score ended at frame %llu\n", (unsigned long long) score.position());
    return 0;
}
