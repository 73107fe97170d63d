#include "Demo.h"

#include <algorithm>

namespace
{
struct Note
{
    int degree;      // of the major scale from the tonic
    double start;    // seconds
    double end;
    int velocity;
};

// Detached notes leave gaps (each is tongued); slurred notes overlap the next
// by 30 ms (legato). Degree 7 is the octave: on the whistles and the recorder
// the leap to it and the long note on it sit in the second register, so the
// release falls back as the breath dies.
const Note PHRASE[] = {
    { 0, 0.30, 0.72, 96 },  { 2, 0.80, 1.22, 88 },  { 4, 1.30, 1.72, 100 }, { 4, 1.80, 1.98, 80 },
    { 4, 2.10, 2.38, 92 },  { 5, 2.35, 2.63, 92 },  { 6, 2.60, 2.88, 96 },  { 7, 2.85, 3.40, 100 },
    { 0, 3.70, 4.23, 100 }, { 7, 4.20, 4.73, 104 }, { 8, 4.70, 5.03, 100 }, { 7, 5.00, 5.33, 96 },
    { 4, 5.55, 5.95, 90 },  { 7, 6.05, 8.00, 104 },
};
const int MAJOR[] = { 0, 2, 4, 5, 7, 9, 11, 12, 14 };
} // namespace

juce::MidiMessageSequence demoPhrase (const oca::Type& type)
{
    // The key of the instrument: D for the D whistles, C otherwise, from the
    // lowest such note in range.
    const int pitchClass = juce::String (type.name).endsWith ("in D") ? 2 : 0;
    int tonic = type.lo;
    while (((tonic % 12) + 12) % 12 != pitchClass)
        ++tonic;
    if (tonic + 14 > type.hi)
        tonic = type.lo;

    juce::MidiMessageSequence seq;
    for (const auto& n : PHRASE)
    {
        const int sounding = std::clamp (tonic + MAJOR[n.degree], type.lo, type.hi);
        const int host = sounding - 12;
        seq.addEvent (juce::MidiMessage::noteOn (1, host, (juce::uint8) n.velocity), n.start);
        seq.addEvent (juce::MidiMessage::noteOff (1, host), n.end);
    }
    seq.updateMatchedPairs();
    return seq;
}
