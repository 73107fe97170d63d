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

// Which part of a multi-part file is played: every channel of every track
// unless a channel (1 to 16) or a track (0-based, in file order) is chosen.
struct PartChoice
{
    int channel = 0; // 0: every channel
    int track = -1;  // -1: every track

    bool choosesAll() const { return channel == 0 && track < 0; }
};

// Reads a standard MIDI file with timestamps converted to seconds through its
// tempo map. On failure returns false with one line in `error`.
bool loadMidiFile (const juce::File& file, juce::MidiFile& midi, juce::String& error);

// The chosen part, with the file's tempo map; meta events dropped (and, when
// a channel is chosen, every message of another channel or of none). Fails
// with one line in `error` when the file cannot be read, the track does not
// exist or the part has no notes.
bool readMidiFile (const juce::File& file, double sampleRate, Score& score, juce::String& error,
                   const PartChoice& part = {});

// A sequence whose timestamps are seconds, placed at this rate.
Score scoreFromSeconds (const juce::MidiMessageSequence& sequence, double sampleRate);

// The first time notes of two channels sound at once, if they ever do: a
// monophonic voice then plays several parts as one.
struct ChannelOverlap
{
    int first = 0, second = 0; // channels, 1 to 16
    double seconds = 0.0;
};
bool findChannelOverlap (const Score& score, double sampleRate, ChannelOverlap& overlap);
