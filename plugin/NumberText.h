#pragma once

#include <JuceHeader.h>

#include <string>

// Numbers written as text (saved state, a host's typed value, a page's
// string) are read by the framework, which adds up exponent digits in an int:
// "1e9999999999" overflows it (undefined behaviour). Such exponents mean
// infinity or zero anyway, so runs of more than five significant exponent
// digits are written as 99999 before the framework reads them.
std::string withBoundedExponents (const std::string& text);
// The same for the framework's strings.
juce::String boundedNumberText (const juce::String& text);

// The framework's reading of a number, exponents bounded first.
double numberFromText (const juce::String& text);
