#include "SavedState.h"

#include "ParameterLayout.h"

#include "NumberText.h"
#include "StateMarkup.h"

#include <cmath>

namespace OcaState
{
std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes)
{
    // As the framework reads its envelope, but the text is checked first: its
    // parser decodes a broken multi-byte sequence past the end of the text,
    // and hangs or recurses without end on markup a saved state never holds.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356u)
        return {};
    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};
    const auto* text = static_cast<const char*> (data) + 8;
    const int n = juce::jmin (sizeInBytes - 8, length);
    if (! isValidUtf8 (text, (std::size_t) n) || ! hasOnlyPlainMarkup (text, (std::size_t) n))
        return {};
    return juce::parseXML (juce::String::fromUTF8 (text, n));
}

void dropRepeatedAttributes (juce::XmlElement& e)
{
    juce::StringArray names, values;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        if (! names.contains (e.getAttributeName (i)))
        {
            names.add (e.getAttributeName (i));
            values.add (e.getAttributeValue (i));
        }
    if (names.size() != e.getNumAttributes())
    {
        e.removeAllAttributes();
        for (int i = 0; i < names.size(); ++i)
            e.setAttribute (names[i], values[i]);
    }
    for (auto* child : e.getChildIterator())
        dropRepeatedAttributes (*child);
}

void completeParameters (juce::ValueTree& tree, const std::array<double, oca::NUM_PARAMS>& current)
{
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
    {
        const juce::String id (oca::PARAMS[i].id);
        bool present = false;
        for (auto child : tree)
            if (child.getProperty ("id").toString() == id)
            {
                present = true;
                // Read here, safely, so the framework never reads the text.
                if (child.getProperty ("value").isString())
                    child.setProperty ("value", numberFromText (child.getProperty ("value").toString()), nullptr);
                if (child.hasProperty ("value") && std::isnan ((double) child.getProperty ("value")))
                    child.setProperty ("value", current[(size_t) i], nullptr);
            }
        // A partial blob leaves a parameter it lacks alone, except one that did
        // not exist when the blob was saved: that one sounds as it was saved.
        if (! present)
            tree.appendChild (juce::ValueTree ("PARAM", { { "id", id },
                                                          { "value", OcaParameters::isLaterParameter (i) ? oca::PARAMS[i].def
                                                                                                         : current[(size_t) i] } }),
                              nullptr);
    }
}
} // namespace OcaState
