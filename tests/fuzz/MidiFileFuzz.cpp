// libFuzzer target: brezzo-render's MIDI file reader fed arbitrary files.
// A file may be refused (with one line of error), but an accepted one must
// give events in playing order, at sample positions a render can reach, with
// a finite end time.
#include <JuceHeader.h>

#include "MidiTuning.h"
#include "Score.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "MIDI file fuzz: %s\n", what);
        std::abort();
    }
}

const juce::File& scratch()
{
    static const juce::File f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile ("brezzo-midi-fuzz-" + juce::String ((int) getpid()) + ".mid");
    return f;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto& file = scratch();
    check (file.replaceWithData (data, size), "cannot write the scratch file");

    for (const double rate : { 44100.0, 192000.0 })
    {
        Score score;
        juce::String error;
        if (! readMidiFile (file, rate, score, error))
        {
            check (error.isNotEmpty() && ! error.containsChar ('\n'), "a refusal without one line of error");
            continue;
        }
        check (std::isfinite (score.lastSeconds) && score.lastSeconds >= 0.0, "the end time is not a finite time");
        // A render must be able to count its samples to the end.
        check (score.lastSeconds * rate < 9.0e15, "the end time is beyond any render");
        juce::int64 previous = 0;
        for (const auto& e : score.events)
        {
            check (e.sample >= previous, "events out of playing order");
            check (e.sample <= (juce::int64) std::llround (score.lastSeconds * rate), "an event after the end time");
            check (e.message.getRawDataSize() > 0, "an empty message");
            check (! e.message.isMetaEvent(), "a meta event was kept");
            // What the processor does with a tuning message from the file.
            if (e.message.isSysEx())
            {
                oca::TuningTable t;
                oca::applyMidiTuning (t, e.message.getRawData(), (std::size_t) e.message.getRawDataSize(), 440.0);
                for (int k = 0; k < oca::TuningTable::KEYS; ++k)
                    check (std::isfinite (t.centsAt (k, 440.0)), "a tuning message left a key without a pitch");
            }
            previous = e.sample;
        }
        ChannelOverlap overlap;
        if (findChannelOverlap (score, rate, overlap))
            check (overlap.first >= 1 && overlap.first < overlap.second && overlap.second <= 16, "an overlap of no two channels");
    }
    return 0;
}
