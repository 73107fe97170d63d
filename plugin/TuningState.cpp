/*
 * Moves a tuning between its sources (Scala text, a table built from MIDI messages, a saved
 * element) and the one tagged table handed onward. Every new choice goes through changed(), which
 * raises the generation; a MIDI table must carry the current generation to be taken. The two flags
 * say which source is in force, and so which form is saved.
 */
#include "TuningState.h"

#include "Scala.h"
#include "TableText.h"

#include <optional>
#include <string>

namespace
{
// The view points into the caller's string, which has to outlive it; loadScala keeps s and k as
// locals for that reason.
std::optional<std::string_view> present (const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string_view> (text);
}
} // namespace

bool TuningState::loadScala (const juce::String& scl, const juce::String& kbm, juce::String& error)
{
    if (scl.isEmpty() && kbm.isEmpty())
    {
        error = "Neither a scale nor a keyboard mapping was given.";
        return false;
    }
    const std::string s = scl.toStdString(), k = kbm.toStdString();
    // Parsed into a local table, so a fault returns before any member has changed.
    oca::TuningTable t;
    std::string why;
    if (! oca::loadScala (t, present (s), present (k), why))
    {
        error = juce::String::fromUTF8 (why.c_str());
        return false;
    }
    sclText = scl;
    kbmText = kbm;
    hasScala = true;
    fromMidi = false;
    changed (t);
    return true;
}

void TuningState::reset()
{
    sclText = kbmText = {};
    hasScala = fromMidi = false;
    changed (oca::TuningTable {});
}

void TuningState::adoptMidiTable (const TaggedTuning& t)
{
    // The generation stays as it is below: this table came from the audio thread, and later ones
    // built on the same choice must still match.
    if (t.generation != tagged.generation)
        return;
    // The text no longer describes the table, so it is dropped and the table itself gets saved.
    sclText = kbmText = {};
    hasScala = false;
    fromMidi = true;
    tagged.table = t.table;
}

void TuningState::changed (const oca::TuningTable& t)
{
    tagged.table = t;
    ++tagged.generation;
}

void TuningState::writeTo (juce::XmlElement& root) const
{
    if (isEqualTemperament())
        return;
    auto* e = root.createNewChildElement (tag);
    if (hasScala)
    {
        if (sclText.isNotEmpty())
            e->setAttribute ("scl", sclText);
        if (kbmText.isNotEmpty())
            e->setAttribute ("kbm", kbmText);
        // The text alone is enough here, since readFrom builds the table again from it.
        return;
    }
    e->setAttribute ("cents", juce::String (oca::offsetsToText (tagged.table)));
    e->setAttribute ("fixed", tagged.table.fixedReference ? 1 : 0);
    e->setAttribute ("name", juce::String::fromUTF8 (tagged.table.description));
}

bool TuningState::readFrom (const juce::XmlElement& root, juce::String& error)
{
    const auto* e = root.getChildByName (tag);
    if (e == nullptr)
    {
        reset();
        return true;
    }
    // "cents" marks a saved table and wins over any Scala text in the same element. An element
    // with none of the three attributes ends in loadScala's error.
    if (e->hasAttribute ("cents"))
    {
        oca::TuningTable t;
        std::string why;
        if (! oca::offsetsFromText (e->getStringAttribute ("cents").toStdString(), t, why))
        {
            error = juce::String::fromUTF8 (why.c_str());
            return false;
        }
        t.fixedReference = e->getIntAttribute ("fixed") != 0;
        const std::string name = e->getStringAttribute ("name").toStdString();
        t.setDescription (name.data(), name.size());
        sclText = kbmText = {};
        hasScala = false;
        fromMidi = true;
        changed (t);
        return true;
    }
    return loadScala (e->getStringAttribute ("scl"), e->getStringAttribute ("kbm"), error);
}
