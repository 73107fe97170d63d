#include "FiniteParameter.h"
#include "NumberText.h"

#include <cmath>

FiniteParameter::FiniteParameter (const juce::ParameterID& id, const juce::String& name,
                                  std::unique_ptr<juce::RangedAudioParameter> wrapped)
    : juce::RangedAudioParameter (id, name), inner (std::move (wrapped))
{
    jassert (inner != nullptr && inner->getParameterID() == id.getParamID());
}

float FiniteParameter::getValue() const { return inner->getValue(); }

void FiniteParameter::setValue (float newValue)
{
    if (std::isnan (newValue))
        return;
    // Through the base interface: the framework's parameters keep this private.
    static_cast<juce::AudioProcessorParameter&> (*inner).setValue (newValue);
}

float FiniteParameter::getDefaultValue() const { return inner->getDefaultValue(); }
juce::String FiniteParameter::getLabel() const { return inner->getLabel(); }
int FiniteParameter::getNumSteps() const { return inner->getNumSteps(); }
bool FiniteParameter::isDiscrete() const { return inner->isDiscrete(); }
bool FiniteParameter::isBoolean() const { return inner->isBoolean(); }
juce::String FiniteParameter::getText (float v, int maximumLength) const { return inner->getText (v, maximumLength); }
float FiniteParameter::getValueForText (const juce::String& text) const { return inner->getValueForText (boundedNumberText (text)); }
bool FiniteParameter::isOrientationInverted() const { return inner->isOrientationInverted(); }
bool FiniteParameter::isAutomatable() const { return inner->isAutomatable(); }
bool FiniteParameter::isMetaParameter() const { return inner->isMetaParameter(); }
juce::AudioProcessorParameter::Category FiniteParameter::getCategory() const { return inner->getCategory(); }
juce::StringArray FiniteParameter::getAllValueStrings() const { return inner->getAllValueStrings(); }
const juce::NormalisableRange<float>& FiniteParameter::getNormalisableRange() const { return inner->getNormalisableRange(); }
