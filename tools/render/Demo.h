// The built-in phrase: tongued notes, a slurred run, a register leap and a
// long note that ends with a breath release, placed inside the instrument's range.
#pragma once

#include <JuceHeader.h>

#include "Types.h"

// Host MIDI (an octave below the sounding notes), timestamps in seconds.
juce::MidiMessageSequence demoPhrase (const oca::Type& type);
