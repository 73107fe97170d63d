#include "Score.h"

#include <algorithm>
#include <cmath>

namespace
{
void place (const juce::MidiMessageSequence& sequence, double sampleRate, std::vector<ScoreEvent>& out, double& last)
{
    for (const auto* holder : sequence)
    {
        const auto& m = holder->message;
        if (m.isMetaEvent() || m.isEndOfTrackMetaEvent())
            continue;
        const double t = std::max (0.0, m.getTimeStamp());
        out.push_back ({ (juce::int64) std::llround (t * sampleRate), m });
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
    if (! midi.readFrom (in) || midi.getTimeFormat() == 0)
    {
        error = "cannot read MIDI file '" + file.getFullPathName() + "': not a standard MIDI file";
        return false;
    }
    midi.convertTimestampTicksToSeconds();

    score = {};
    for (int t = 0; t < midi.getNumTracks(); ++t)
        place (*midi.getTrack (t), sampleRate, score.events, score.lastSeconds);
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
