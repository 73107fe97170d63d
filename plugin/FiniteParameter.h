#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A host parameter that refuses values that are not numbers.
//
// The framework's parameters take whatever normalised value a host hands
// them: a NaN passes every range limit, so a float parameter would then read
// NaN (and save it), and a choice would round it to its first entry. Hosts
// reach a parameter only through its virtual interface, so this wraps one of
// the framework's own parameters and forwards everything, dropping NaN on the
// way in. Infinities and values outside 0..1 are left to the wrapped
// parameter, which limits them to its range.
class FiniteParameter final : public juce::RangedAudioParameter
{
public:
    // The id and name must be the wrapped parameter's own.
    FiniteParameter (const juce::ParameterID& id, const juce::String& name,
                     std::unique_ptr<juce::RangedAudioParameter> wrapped);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isOrientationInverted() const override;
    bool isAutomatable() const override;
    bool isMetaParameter() const override;
    Category getCategory() const override;
    juce::StringArray getAllValueStrings() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    juce::RangedAudioParameter& wrapped() const { return *inner; }

private:
    std::unique_ptr<juce::RangedAudioParameter> inner;
};
