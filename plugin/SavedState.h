// Reading a saved state blob back: the envelope, a check of the markup before
// the framework's parser sees it, and the clean-up that makes what is restored
// also what is saved.
#pragma once

#include <JuceHeader.h>

#include <array>
#include <memory>

#include "Params.h"

namespace OcaState
{
// The root tag of a saved state.
constexpr const char* rootTag = "OCARINA";

// The XML inside a saved state blob, or null: the framework's envelope rules,
// and text that is not valid UTF-8 counts as text that does not parse.
std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);

// An attribute given twice would be read from its first copy but saved from
// its last; keeps only the first, throughout the tree.
void dropRepeatedAttributes (juce::XmlElement& e);

// Makes the tree of a (possibly partial) blob safe to hand to the framework:
// a parameter the blob lacks keeps its current value (the framework would
// give it its default), a value given as text is read here, and a value that
// is not a number (it would pass every range limit and reach the engine as
// NaN) keeps the current value too.
void completeParameters (juce::ValueTree& tree, const std::array<double, oca::NUM_PARAMS>& current);
} // namespace OcaState
