#include "ParameterLayout.h"

#include "FiniteParameter.h"
#include "Params.h"
#include "Types.h"

namespace OcaParameters
{
namespace
{
juce::StringArray typeLabels()
{
    juce::StringArray labels;
    for (const auto& t : oca::TYPES)
        labels.add (t.name);
    return labels;
}

juce::StringArray breathSourceLabels()
{
    juce::StringArray labels;
    for (const auto* name : oca::BREATH_SOURCE_NAMES)
        labels.add (name);
    return labels;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
    {
        const auto& r = oca::PARAMS[i];
        const juce::ParameterID id { r.id, versionHint (i) };
        std::unique_ptr<juce::RangedAudioParameter> p;
        if (i == oca::P_TYPE)
            p = std::make_unique<juce::AudioParameterChoice> (id, r.name, typeLabels(), (int) r.def);
        else if (i == oca::P_BREATH_CC)
            p = std::make_unique<juce::AudioParameterChoice> (id, r.name, breathSourceLabels(), (int) r.def);
        else if (i == oca::P_BREATH_SRC || i == oca::P_LEGATO || i == oca::P_MPE)
            p = std::make_unique<juce::AudioParameterBool> (id, r.name, r.def >= 0.5);
        else
            p = std::make_unique<juce::AudioParameterFloat> (
                id, r.name, juce::NormalisableRange<float> ((float) r.min, (float) r.max, 0.0f, 1.0f), (float) r.def);
        layout.add (std::make_unique<FiniteParameter> (id, r.name, std::move (p)));
    }
    return layout;
}
} // namespace OcaParameters
