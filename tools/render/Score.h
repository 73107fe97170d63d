// What is played: MIDI messages at sample positions, from a file or the demo.
#pragma once

#include <JuceHeader.h>

#include <vector>

struct ScoreEvent
{
    juce::int64 sample = 0;
    juce::MidiMessage message;
};

struct Score
{
    std::vector<ScoreEvent> events; // in playing order
    double lastSeconds = 0.0;       // time of the last event
};

// All tracks merged, with the file's tempo map; meta events dropped. On failure
// returns false with one line in `error`.
bool readMidiFile (const juce::File& file, double sampleRate, Score& score, juce::String& error);

// A sequence whose timestamps are seconds, placed at this rate.
Score scoreFromSeconds (const juce::MidiMessageSequence& sequence, double sampleRate);
