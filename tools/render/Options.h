// Command line of brezzo-render.
#pragma once

#include <JuceHeader.h>

#include <utility>
#include <vector>

struct RenderOptions
{
    juce::String midiFile;            // empty: the demo phrase
    juce::String output;              // empty: derived from the input
    bool demo = false;
    juce::String type;                // label or index, empty: keep
    std::vector<std::pair<juce::String, juce::String>> sets; // id, value text
    double rate = 48000.0;
    int block = 512;
    int bits = 24;
    bool mono = false;
    double tail = 3.5;
    juce::String stateIn, stateOut;
    juce::String scl, kbm;            // tuning files, empty: none
    bool json = false;
    bool help = false;
    bool list = false;                // print the file's tracks and exit
    int channel = 0;                  // 1 to 16; 0: every channel
    int track = -1;                   // 0-based; -1: every track
};

// Reads argv into `options`. On a usage error returns false with one line in `error`.
bool parseOptions (const juce::StringArray& args, RenderOptions& options, juce::String& error);

// The output file when -o is not given: the MIDI file's name with .wav, or demo.wav.
juce::File outputFileFor (const RenderOptions& options);

const char* usageText();

// Strict number parsing: the whole text must be a finite number.
bool parseNumber (const juce::String& text, double& value);
