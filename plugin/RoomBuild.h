// The room's impulse response as the framework's buffer: the synthesis itself
// is in RoomResponse, shared with the browser build.
#pragma once

#include <JuceHeader.h>

#include "RoomResponse.h"

namespace OcaRoom
{
// Fills `out` with the two-channel response. False (and `out` untouched) when
// the buffer cannot be allocated.
bool build (double size, double sampleRate, juce::AudioBuffer<float>& out);
} // namespace OcaRoom
