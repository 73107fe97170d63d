#include "Score.h"

#include <algorithm>
#include <cmath>

namespace
{
// Beyond 2^53 a sample position no longer survives the trip through double.
constexpr double maxSamples = 9007199254740992.0;

void place (const juce::MidiMessageSequence& sequence, double sampleRate, std::vector<ScoreEvent>& out, double& last)
{
    for (const auto* holder : sequence)
    {
        const auto& m = holder->message;
        if (m.isMetaEvent() || m.isEndOfTrackMetaEvent())
            continue;
        const double t = std::max (0.0, m.getTimeStamp());
        out.push_back ({ (juce::int64) std::llround (std::min (t * sampleRate, maxSamples)), m });
        last = std::max (last, t);
    }
}
} // namespace

bool readMidiFile (const juce::File& file, double sampleRate, Score& score, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "cannot read MIDI file '" + file.getFullPathName() + "': no such file";
        return false;
    }
    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        error = "cannot read MIDI file '" + file.getFullPathName() + "': " + in.getStatus().getErrorMessage();
        return false;
    }

    juce::MidiFile midi;
    // SMPTE time with no ticks per frame would divide by zero.
    const auto division = midi.readFrom (in) ? midi.getTimeFormat() : 0;
    if (division == 0 || (division < 0 && (division & 0xff) == 0))
    {
        error = "cannot read MIDI file '" + file.getFullPathName() + "': not a standard MIDI file";
        return false;
    }
    midi.convertTimestampTicksToSeconds();

    Score read;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        place (*midi.getTrack (t), sampleRate, read.events, read.lastSeconds);
    // Long delta times under a slow tempo add up past where sample positions
    // can be counted.
    if (! (read.lastSeconds * sampleRate < maxSamples))
    {
        error = "cannot read MIDI file '" + file.getFullPathName() + "': its events lie too far apart to render";
        return false;
    }
    score = std::move (read);
    // Tracks are merged by time; at one time, earlier tracks and earlier
    // events come first.
    std::stable_sort (score.events.begin(), score.events.end(),
                      [] (const ScoreEvent& a, const ScoreEvent& b) { return a.sample < b.sample; });
    return true;
}

Score scoreFromSeconds (const juce::MidiMessageSequence& sequence, double sampleRate)
{
    Score score;
    place (sequence, sampleRate, score.events, score.lastSeconds);
    std::stable_sort (score.events.begin(), score.events.end(),
                      [] (const ScoreEvent& a, const ScoreEvent& b) { return a.sample < b.sample; });
    return score;
}
