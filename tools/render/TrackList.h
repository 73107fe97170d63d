// brezzo-render --list: what each track of a MIDI file holds, so a part can
// be chosen with --track or --channel.
#pragma once

#include <JuceHeader.h>

// A table with a row per track: index, name, channels, note count, range and
// the times of the first and last note. `midi` has timestamps in seconds.
juce::String describeTracks (const juce::MidiFile& midi, const juce::String& fileName);
