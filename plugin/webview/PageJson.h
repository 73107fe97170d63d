#pragma once

#include <JuceHeader.h>

#include <string>

namespace ocaweb
{
// Containers nested deeper than this refuse the whole text: no message comes
// near it, and a value nested a million deep would exhaust the stack when it
// is destroyed.
constexpr int maxPageJsonDepth = 64;

// Parses what the page sent: an object or an array, strict JSON in UTF-8.
// Numbers become an int when they fit in 32 bits, an int64 when they fit in
// 64, a double otherwise (beyond a double's range: infinite, up to sixteen of
// them); keys must not be empty, the last of two equal keys wins. Anything
// else fails and leaves result void.
juce::Result parsePageJson (const std::string& json, juce::var& result);
} // namespace ocaweb
