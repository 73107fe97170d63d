/*
 * Renders a MIDI file as a plain-text table: a heading, then a row for each track in file order.
 * One pass over a track's messages gathers its summary, which is then turned into padded text. No
 * state outlives a call.
 */
#include "TrackList.h"

#include <algorithm>
#include <cmath>

namespace
{
// Note names count C4 as 60 and use sharps.
juce::String noteName (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Octaves start at -1: note 60 gives names[0] and 60 / 12 - 1 = 4, so C4. A negative note
    // would index outside the array.
    return juce::String (names[note % 12]) + juce::String (note / 12 - 1);
}

// m:ss.ss, readable for a song of half an hour as for a phrase.
juce::String clockTime (double seconds)
{
    // The cast drops the fraction: 125.5 seconds gives 2 minutes and a rest of 5.5, printed as
    // 2:05.50.
    const int minutes = (int) (seconds / 60.0);
    const double rest = seconds - 60.0 * minutes;
    return juce::String (minutes) + ":" + (rest < 10.0 ? "0" : "") + juce::String (rest, 2);
}

struct TrackSummary
{
    juce::String name;
    juce::uint16 channels = 0; // bit c-1 set for channel c
    int notes = 0;
    // Starts inverted so that the first note replaces both ends. The range and times mean
    // something only when notes is above 0.
    int lowest = 127, highest = 0;
    double first = 0.0, last = 0.0;
};

TrackSummary summarise (const juce::MidiMessageSequence& track)
{
    TrackSummary s;
    for (const auto* holder : track)
    {
        const auto& m = holder->message;
        // The first name that is not blank after trimming wins; later ones are ignored.
        if (m.isTrackNameEvent() && s.name.isEmpty())
            s.name = m.getTextFromTextMetaEvent().trim();
        // Meta and system-exclusive messages report channel 0, which would make the shift count
        // negative.
        if (m.getChannel() > 0)
            s.channels |= (juce::uint16) (1u << (m.getChannel() - 1));
        if (! m.isNoteOn())
            continue;
        const double t = std::max (0.0, m.getTimeStamp());
        // The first note seeds the minimum, since the initial 0.0 would otherwise always win.
        s.first = s.notes == 0 ? t : std::min (s.first, t);
        s.last = std::max (s.last, t);
        s.lowest = std::min (s.lowest, m.getNoteNumber());
        s.highest = std::max (s.highest, m.getNoteNumber());
        ++s.notes;
    }
    return s;
}

// Bits 0 and 9 set give "1,10".
juce::String channelList (juce::uint16 channels)
{
    juce::StringArray list;
    for (int c = 1; c <= 16; ++c)
        if ((channels & (1u << (c - 1))) != 0)
            list.add (juce::String (c));
    return list.isEmpty() ? juce::String ("-") : list.joinIntoString (",");
}

// Text wider than the column is kept whole and pushes the rest of its row right.
juce::String column (const juce::String& text, int width, bool right = false)
{
    const auto pad = juce::String::repeatedString (" ", std::max (0, width - text.length()));
    return right ? pad + text : text + pad;
}
} // namespace

juce::String describeTracks (const juce::MidiFile& midi, const juce::String& fileName)
{
    const int tracks = midi.getNumTracks();
    juce::String out;
    out << fileName << ": " << tracks << (tracks == 1 ? " track" : " tracks") << "\n";
    out << column ("track", 6, true) << "  " << column ("name", 24) << column ("channels", 12) << column ("notes", 6, true)
        << "  " << column ("range", 10) << column ("first", 10, true) << column ("last", 10, true) << "\n";
    for (int t = 0; t < tracks; ++t)
    {
        const auto s = summarise (*midi.getTrack (t));
        const bool any = s.notes > 0;
        const auto name = s.name.isEmpty() ? juce::String ("-") : s.name;
        // Width 23 plus a fixed space matches the heading's 24 and keeps a long name from running
        // into the channels.
        out << column (juce::String (t), 6, true) << "  " << column (name, 23) << " " << column (channelList (s.channels), 12)
            << column (juce::String (s.notes), 6, true) << "  "
            << column (any ? noteName (s.lowest) + "-" + noteName (s.highest) : juce::String ("-"), 10)
            << column (any ? clockTime (s.first) : juce::String ("-"), 10, true)
            << column (any ? clockTime (s.last) : juce::String ("-"), 10, true) << "\n";
    }
    return out;
}
