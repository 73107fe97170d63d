// The tuning the player chose, kept on the message thread: the Scala and
// keyboard-mapping text it came from (whole, so that a session opened on
// another machine plays in tune) or, for a tuning sent as MIDI tuning
// messages, the table itself; and the table the engine gets.
#pragma once

#include <JuceHeader.h>

#include <cstdint>

#include "TuningTable.h"

// What goes to the audio thread: the table, and which choice it came from,
// so that a table the audio thread changed (MIDI tuning messages) can be told
// from one already replaced by a newer choice.
struct TaggedTuning
{
    oca::TuningTable table;
    std::uint32_t generation = 0;
};

class TuningState
{
public:
    // The child element of a saved state that holds a tuning.
    static constexpr const char* tag = "TUNING";

    // A scale and a mapping, either of which may be empty (absent). On a fault
    // the tuning stays as it was and error says why, fit for the player.
    bool loadScala (const juce::String& scl, const juce::String& kbm, juce::String& error);
    void reset();
    // A table the audio thread built from MIDI tuning messages on top of the
    // choice with this generation; ignored when a newer choice replaced it.
    void adoptMidiTable (const TaggedTuning& t);

    const TaggedTuning& current() const noexcept { return tagged; }
    bool isEqualTemperament() const noexcept { return ! hasScala && ! fromMidi; }

    // Adds the tuning's element unless it is equal temperament, so that a
    // session without a tuning saves as it always did.
    void writeTo (juce::XmlElement& root) const;
    // From a saved state: without the element, equal temperament; an element
    // that does not read is refused (false, with error) and the tuning kept.
    bool readFrom (const juce::XmlElement& root, juce::String& error);

private:
    void changed (const oca::TuningTable& t);

    TaggedTuning tagged;
    bool hasScala = false, fromMidi = false;
    juce::String sclText, kbmText;
};
