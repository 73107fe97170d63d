// Long run of everything a host and a page can throw at the processor at
// once: dense random MIDI, automation of every parameter every block (now and
// then with values no host should send), the page's queue kept at its limit
// from another thread, state saves and restores, preparation at changing
// rates and block sizes, type switches in the middle of register changes.
//
//   brezzo-soak [SECONDS]   wall-clock length (default 60; one hour: 3600)
//
// Checked throughout: every sample finite and never above the limiter's
// ceiling, engine parameters finite and in range, no allocation on the audio
// thread once a preparation has settled, resident memory flat after the first
// few sessions, and silence once every note has ended and the tail passed.
#include <malloc.h>
#include <map>
#include <JuceHeader.h>

#include "PluginProcessor.h"
#include "ProcessorProbe.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../plugin/AllocationWatch.h" // last: it defines what the headers above declare

namespace
{
using Ev = OcaProcessor::Ev;

int failures = 0;

void fail (const char* what, double rate, int block, long detail = 0)
{
    if (++failures <= 20)
        std::fprintf (stderr, "soak: %s (rate %.0f, block %d, %ld)\n", what, rate, block, detail);
}

long residentKb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return resident * (sysconf (_SC_PAGESIZE) / 1024);
}

constexpr double RATES[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
constexpr int BREATH_CCS[] = { 1, 2, 11, 64 };
constexpr int BLOCKS[] = { 1, 2, 16, 33, 64, 128, 256, 441, 512, 1024, 2048, 4096, 8192 };

// The page's side: keeps the queue at its limit until told to stop.
class Page
{
public:
    Page (OcaProcessor& p, unsigned seed) : proc (p), rng (seed), thread ([this] { run(); }) {}
    ~Page()
    {
        stop = true;
        thread.join();
    }

private:
    void run()
    {
        // Every kind, as codes.
        std::uniform_int_distribution<int> type (Ev::noteOn, Ev::panic), note (40, 110);
        std::uniform_real_distribution<float> value (-0.2f, 1.2f);
        while (! stop)
        {
            while (! stop && proc.pushEvent ({ type (rng), note (rng), value (rng) }))
            {
            }
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    }

    OcaProcessor& proc;
    std::mt19937 rng;
    std::atomic<bool> stop { false };
    std::thread thread;
};

struct Soak
{
    OcaProcessor proc;
    std::mt19937 rng { 20240611 };
    double rate = 48000.0;
    int prepared = 256; // as announced to prepareToPlay
    int block = 256;    // this block's length
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    double uniform() { return std::uniform_real_distribution<double> (0.0, 1.0) (rng); }
    int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }

    void prepare()
    {
        rate = RATES[pick ((int) std::size (RATES))];
        block = prepared = BLOCKS[pick ((int) std::size (BLOCKS))];
        proc.setRateAndBufferSizeDetails (rate, prepared);
        proc.prepareToPlay (rate, prepared);
        buffer.setSize (2, 2 * BLOCKS[std::size (BLOCKS) - 1]);
        midi.ensureSize (4096);
    }

    // Hosts send any length up to the announced one, down to single samples,
    // and now and then more than they announced.
    bool nextLength()
    {
        const int r = pick (64);
        block = r == 0 ? 2 * prepared : r < 8 ? 1 + pick (8) : 1 + pick (prepared);
        return block <= prepared;
    }

    // What a host does with automation, including now and then what it should not.
    void automate()
    {
        for (int i = 0; i < oca::NUM_PARAMS; ++i)
        {
            auto* p = proc.getHostParameter (i);
            float v = juce::jlimit (0.0f, 1.0f, p->getValue() + (float) (uniform() - 0.5) * 0.1f);
            const int odd = pick (400);
            if (odd == 0) v = std::numeric_limits<float>::quiet_NaN();
            else if (odd == 1) v = std::numeric_limits<float>::infinity();
            else if (odd == 2) v = -7.5f;
            else if (odd == 3) v = 1.0e6f;
            if (i == oca::P_TYPE && pick (8) != 0)
                continue; // type moves, but not every block
            p->setValue (v);
        }
    }

    void randomMidi()
    {
        midi.clear();
        const int count = pick (6);
        for (int k = 0; k < count; ++k)
        {
            const int at = pick (block);
            const int ch = 1 + pick (16);
            switch (pick (9))
            {
                case 0: case 1: midi.addEvent (juce::MidiMessage::noteOn (ch, pick (128), (juce::uint8) pick (128)), at); break;
                case 2: case 3: midi.addEvent (juce::MidiMessage::noteOff (ch, pick (128)), at); break;
                case 4: midi.addEvent (juce::MidiMessage::controllerEvent (ch, BREATH_CCS[pick (4)], pick (128)), at); break;
                case 5: midi.addEvent (juce::MidiMessage::pitchWheel (ch, pick (16384)), at); break;
                case 6: midi.addEvent (juce::MidiMessage::channelPressureChange (ch, pick (128)), at); break;
                case 7: midi.addEvent (juce::MidiMessage::aftertouchChange (ch, pick (128), pick (128)), at); break;
                default:
                    if (pick (20) == 0)
                        midi.addEvent (juce::MidiMessage::controllerEvent (ch, pick (2) ? 120 : 123, 0), at);
                    break;
            }
        }
    }

    // A slur across the register break with the instrument changed under it.
    void registerChangeWithTypeSwitch()
    {
        block = prepared;
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        render (true, true);
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 0);
        render (true, true);
        for (int k = 0; k < 3; ++k)
        {
            auto* type = proc.getHostParameter (oca::P_TYPE);
            type->setValue ((float) pick (7) / 6.0f);
            midi.clear();
            render (true, true);
        }
    }

    float render (bool watch, bool withMidi)
    {
        if (! withMidi)
            midi.clear();
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, block);
        view.clear();
        const long before = allocwatch::allocations.load();
        allocwatch::watched = watch;
        proc.processBlock (view, midi);
        allocwatch::watched = false;
        if (watch && allocwatch::allocations.load() != before)
            fail ("the audio thread allocated", rate, block, allocwatch::allocations.load() - before);

        float peak = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < block; ++s)
            {
                const float x = view.getSample (c, s);
                if (! std::isfinite (x))
                {
                    fail ("a sample is not finite", rate, block);
                    return INFINITY;
                }
                peak = std::max (peak, std::abs (x));
            }
        if (peak > OcaProcessor::Probe (proc).limiter().ceiling)
            fail ("a sample is above the ceiling", rate, block);
        for (int i = 0; i < oca::NUM_PARAMS; ++i)
        {
            const double v = OcaProcessor::Probe (proc).engine().view().p[i];
            if (! (v >= oca::PARAMS[i].min && v <= oca::PARAMS[i].max))
                fail ("an engine parameter is not finite or left its range", rate, block, i);
        }
        return peak;
    }

    void saveAndRestore()
    {
        juce::MemoryBlock saved;
        proc.getStateInformation (saved);
        proc.setStateInformation (saved.getData(), (int) saved.getSize());
    }

    // Every note ends (host and page), then the tail must die away to silence.
    void endAndListen()
    {
        block = prepared;
        midi.clear();
        for (int ch = 1; ch <= 16; ++ch)
        {
            midi.addEvent (juce::MidiMessage::controllerEvent (ch, 64, 0), 0);
            for (int n = 0; n < 128; ++n)
                midi.addEvent (juce::MidiMessage::noteOff (ch, n), 0);
        }
        proc.pushEvent ({ Ev::sustain, 0, 0.0f });
        render (false, true);
        for (int n = 0; n < 128; ++n)
        {
            while (! proc.pushEvent ({ Ev::noteOff, n, 0.0f }))
                render (false, false);
        }
        render (false, false);

        const int tail = (int) std::ceil ((proc.getTailLengthSeconds() + 0.5) * rate / block);
        for (int k = 0; k < tail; ++k)
            render (true, false);
        float loudest = 0.0f;
        for (int k = 0; k < (int) std::ceil (0.1 * rate / block); ++k)
            loudest = std::max (loudest, render (true, false));
        // -100 dBFS: nothing but the last bits of a decay.
        if (loudest > 1.0e-5f)
            fail ("no silence after the notes ended and the tail passed", rate, block, (long) (loudest * 1e9f));
    }
};
} // namespace

// The watch must see what it is there to catch, or a quiet run means nothing.
bool allocationWatchWorks()
{
#if BREZZO_COUNTS_ALLOCATIONS
    const long before = allocwatch::allocations.load();
    allocwatch::watched = true;
    void* volatile raw = std::malloc (24);
    auto* volatile object = new std::vector<float> (100);
    allocwatch::watched = false;
    delete object;
    std::free (raw);
    return allocwatch::allocations.load() - before >= 3; // malloc, the vector, its buffer
#else
    return true;
#endif
}

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 60.0;
    if (! allocationWatchWorks())
    {
        std::fprintf (stderr, "soak: the allocation watch does not see allocations\n");
        return 1;
    }
    juce::ScopedJuceInitialiser_GUI runtime;
    auto soak = std::make_unique<Soak>();
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(); };

    long warmRss = 0, peakRss = 0;
    std::map<double, long> rateBaseRss;
    int sessions = 0;
    while (elapsed() < seconds || sessions < 3)
    {
        soak->prepare();
        {
            Page page (soak->proc, (unsigned) sessions);
            // The first blocks after a preparation may still settle the framework's buffers.
            for (int k = 0; k < 4; ++k)
                soak->render (false, false);
            // Two seconds of audio a session; a quarter at the tiniest blocks,
            // where a call per sample would leave little time for the rest.
            const double audioSeconds = soak->block < 16 ? 0.25 : 2.0;
            const int blocks = (int) std::ceil (audioSeconds * soak->rate / soak->block);
            for (int k = 0; k < blocks; ++k)
            {
                // A block longer than announced grows the room's buffer: the
                // one allocation the audio thread may make.
                const bool steady = soak->nextLength();
                soak->automate();
                soak->randomMidi();
                soak->render (steady, true);
                if (k % 512 == 100)
                    soak->registerChangeWithTypeSwitch();
            }
        }
        soak->saveAndRestore();
        soak->endAndListen();
        soak->saveAndRestore();

        ++sessions;
        // Hand freed pages back first, so resident memory shows what is live
        // rather than the allocator's high-water mark of a larger session.
        ::malloc_trim (0);
        const long rss = residentKb();
        if (sessions == 4)
            warmRss = rss;
        peakRss = std::max (peakRss, rss);
        // The room's buffers grow with the sample rate, so memory is compared
        // between sessions at the same rate: a leak keeps climbing there.
        if (sessions >= 4)
        {
            auto [base, first] = rateBaseRss.try_emplace (soak->rate, rss);
            if (! first && rss > base->second + base->second / 10 + 16 * 1024)
                fail ("resident memory grew after warm-up", soak->rate, soak->block, rss - base->second);
        }
    }

    std::printf ("soak: %d sessions in %.0f s, resident %ld kB after warm-up, %ld kB at most, %d failures%s\n",
                 sessions, elapsed(), warmRss, peakRss, failures,
                 BREZZO_COUNTS_ALLOCATIONS ? "" : " (allocations not counted in this build)");
    return failures == 0 ? 0 : 1;
}
