#pragma once

#include <JuceHeader.h>

#include <string>

namespace ocaweb
{
// The page's JSON as the framework's parser can take it: that parser adds up
// a number's integer digits in 64 bits before it looks for a point or an
// exponent, so twenty digits overflow (undefined behaviour). A page sends
// such numbers for any value from 1e19 to 1e21. Longer digit runs are
// rewritten with the point after the first digit and a matching exponent, the
// same value, which the parser reads as a double. Exponents too long for the
// parser's int are bounded the same way as in any number text.
std::string withParsableNumbers (const std::string& json);

// Parses what the page sent, numbers made safe first.
juce::Result parsePageJson (const std::string& json, juce::var& result);
} // namespace ocaweb
