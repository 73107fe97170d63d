/*
 * Turns timed MIDI into one flat list of events at sample positions, sorted by time. A file is
 * loaded, its ticks become seconds, and each chosen track passes through `place`, which filters
 * and converts it, before one sort merges them. The built-in phrase is already in seconds and
 * enters at `place`. The overlap check walks the finished list and depends on its order.
 */
#include "Score.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// Beyond 2^53 a sample position no longer survives the trip through double.
constexpr double maxSamples = 9007199254740992.0;

// Tuning messages have no channel and tune whichever part is chosen.
bool inPart (const juce::MidiMessage& m, int channel)
{
    return channel == 0 || m.isSysEx() || m.getChannel() == channel;
}

void place (const juce::MidiMessageSequence& sequence, double sampleRate, int channel, std::vector<ScoreEvent>& out,
            double& last)
{
    for (const auto* holder : sequence)
    {
        const auto& m = holder->message;
        // Tempo changes are already worked into the timestamps, so meta events can go. Skipping
        // them before `last` is updated also keeps a late end-of-track mark from lengthening the
        // render.
        if (m.isMetaEvent() || m.isEndOfTrackMetaEvent() || ! inPart (m, channel))
            continue;
        // Negative times move to 0. The cap comes before llround, whose result is unspecified for
        // values too large for it. At 48000 Hz, 0.5 s becomes sample 24000.
        const double t = std::max (0.0, m.getTimeStamp());
        out.push_back ({ (juce::int64) std::llround (std::min (t * sampleRate, maxSamples)), m });
        last = std::max (last, t);
    }
}

void sortByTime (Score& score)
{
    // At one time, earlier tracks and earlier events come first.
    std::stable_sort (score.events.begin(), score.events.end(),
                      [] (const ScoreEvent& a, const ScoreEvent& b) { return a.sample < b.sample; });
}

juce::String partName (const PartChoice& part)
{
    if (part.track >= 0 && part.channel > 0)
        return "track " + juce::String (part.track) + " on channel " + juce::String (part.channel);
    if (part.track >= 0)
        return "track " + juce::String (part.track);
    return "channel " + juce::String (part.channel);
}
} // namespace

bool loadMidiFile (const juce::File& file, juce::MidiFile& midi, juce::String& error)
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

    // SMPTE time with no ticks per frame would divide by zero.
    const auto division = midi.readFrom (in) ? midi.getTimeFormat() : 0;
    // A failed read also arrives here as 0. The low byte of a negative division holds the ticks
    // per frame.
    if (division == 0 || (division < 0 && (division & 0xff) == 0))
    {
        error = "cannot read MIDI file '" + file.getFullPathName() + "': not a standard MIDI file";
        return false;
    }
    midi.convertTimestampTicksToSeconds();
    return true;
}

bool readMidiFile (const juce::File& file, double sampleRate, Score& score, juce::String& error, const PartChoice& part)
{
    juce::MidiFile midi;
    if (! loadMidiFile (file, midi, error))
        return false;

    const int tracks = midi.getNumTracks();
    if (part.track >= tracks)
    {
        error = "no track " + juce::String (part.track) + " in '" + file.getFileName() + "': it has "
                + (tracks == 1 ? juce::String ("one track, 0") : juce::String (tracks) + " tracks, 0 to " + juce::String (tracks - 1))
                + " (see --list)";
        return false;
    }

    // Built in a local and moved out at the end, so `score` stays untouched on failure. Tracks are
    // appended in order, which the stable sort then keeps for events at the same sample.
    Score read;
    for (int t = 0; t < tracks; ++t)
        if (part.track < 0 || part.track == t)
            place (*midi.getTrack (t), sampleRate, part.channel, read.events, read.lastSeconds);
    // Long delta times under a slow tempo add up past where sample positions
    // can be counted.
    if (! (read.lastSeconds * sampleRate < maxSamples))
    {
        error = "cannot read MIDI file '" + file.getFullPathName() + "': its events lie too far apart to render";
        return false;
    }
    // Only a chosen part has to contain notes; a whole file without them is accepted. Note-ons
    // with velocity 0 do not count, as isNoteOn() treats them as releases.
    if (! part.choosesAll()
        && std::none_of (read.events.begin(), read.events.end(), [] (const ScoreEvent& e) { return e.message.isNoteOn(); }))
    {
        error = partName (part) + " of '" + file.getFileName() + "' has no notes (see --list)";
        return false;
    }
    score = std::move (read);
    sortByTime (score);
    return true;
}

Score scoreFromSeconds (const juce::MidiMessageSequence& sequence, double sampleRate)
{
    Score score;
    place (sequence, sampleRate, 0, score.events, score.lastSeconds);
    sortByTime (score);
    return score;
}

// Needs events sorted by sample. Each group at one sample is walked twice, releases first and then
// note-ons, and the search ends at the first overlap.
bool findChannelOverlap (const Score& score, double sampleRate, ChannelOverlap& overlap)
{
    // Sounding notes per channel, by note number (a repeated note-on counts
    // twice). A file's data bytes are not checked, hence the masks.
    std::array<std::array<int, 128>, 16> held {};
    std::array<int, 16> sounding {};
    const auto& events = score.events;
    for (size_t from = 0; from < events.size();)
    {
        size_t to = from;
        while (to < events.size() && events[to].sample == events[from].sample)
            ++to;
        // A note that ends where another begins is no overlap, whatever the
        // order of the two in the file.
        for (size_t i = from; i < to; ++i)
        {
            const auto& m = events[i].message;
            const int ch = m.getChannel();
            if (ch < 1)
                continue;
            auto& count = held[(size_t) ch - 1][(size_t) m.getNoteNumber() & 127];
            // isNoteOff() includes note-ons with velocity 0. The count test ignores a release with
            // no matching note, which would otherwise push the totals below zero.
            if (m.isNoteOff() && count > 0)
            {
                --count;
                --sounding[(size_t) ch - 1];
            }
            else if (m.isAllNotesOff() || m.isAllSoundOff())
            {
                held[(size_t) ch - 1] = {};
                sounding[(size_t) ch - 1] = 0;
            }
        }
        for (size_t i = from; i < to; ++i)
        {
            const auto& m = events[i].message;
            const int ch = m.getChannel();
            if (ch < 1 || ! m.isNoteOn())
                continue;
            // Notes starting at the same sample on two channels do overlap, because the first is
            // already counted when the second is tested. At 48000 Hz, a channel 1 note ending at
            // sample 48000 does not clash with a channel 2 note starting there; ending at 48001 it
            // does, reported at 1.0 s.
            for (int other = 1; other <= 16; ++other)
                if (other != ch && sounding[(size_t) other - 1] > 0)
                {
                    overlap = { std::min (ch, other), std::max (ch, other), (double) events[i].sample / sampleRate };
                    return true;
                }
            ++held[(size_t) ch - 1][(size_t) m.getNoteNumber() & 127];
            ++sounding[(size_t) ch - 1];
        }
        from = to;
    }
    return false;
}
