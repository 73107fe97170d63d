// The host parameters: one per engine parameter, in the engine's order.
#pragma once

#include <JuceHeader.h>

namespace OcaParameters
{
// The version hint a parameter carries. Hosts recognise a parameter by its
// id and hint, so a hint never changes once released: parameters appended
// later start a new row with a higher hint. This is the only place they are set.
struct VersionFrom
{
    int firstIndex; // this and every later parameter index...
    int hint;       // ...carry this hint, up to the next row
};
constexpr VersionFrom versionHints[] = {
    { 0, 1 },
    { 20, 2 }, // life, vibWidth, onset
    { 23, 3 }, // breathCC, breathCurve, mpe, mpeBend
};

constexpr int versionHint (int index) noexcept
{
    int hint = versionHints[0].hint;
    for (const auto& v : versionHints)
        if (index >= v.firstIndex)
            hint = v.hint;
    return hint;
}

// A parameter released after the first version: a saved state that lacks it
// was saved before it existed, so it loads at its default.
constexpr bool isLaterParameter (int index) noexcept
{
    return versionHint (index) > versionHints[0].hint;
}

juce::AudioProcessorValueTreeState::ParameterLayout makeLayout();
} // namespace OcaParameters
