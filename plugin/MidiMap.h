// What each host MIDI message does to the instrument: one table, read by the
// processor, dumped for the browser build (whose own mapping is tested
// against it entry by entry). Plain C++ so the table dump needs no framework.
#pragma once

#include "Params.h"

namespace OcaMidi
{
// Host MIDI sounds an octave above its note numbers.
constexpr int noteShift = 12;

enum class Action
{
    noteOn,          // velocity = data 2 / 127 in single precision; velocity 0 is a note off
    noteOff,
    polyPressure,    // aftertouch = data 2 / 127
    channelPressure, // aftertouch = data 1 / 127
    bend,            // 14 bits about 8192, to -1..1
    breath,          // the breath controller (data 2); switches the breath source to it
    channelBreath,   // channel pressure as the breath (data 1); switches likewise
    modWheel,        // vibrato depth = data 2 / 127, added to the aftertouch
    expression,      // level = data 2 / 127
    sustain,         // pedal down from 64
    panic,           // every note off, at once
};

// The "breathCC" choices an entry applies under, one bit per choice.
constexpr int sourceBit (int choice) noexcept { return 1 << choice; }
constexpr int allSources = (1 << oca::NUM_BREATH_SOURCES) - 1;
constexpr int cc1Breath = sourceBit (oca::BREATH_CC_ALL) | sourceBit (oca::BREATH_CC_1);
constexpr int cc2Breath = sourceBit (oca::BREATH_CC_ALL) | sourceBit (oca::BREATH_CC_2);
constexpr int cc11Breath = sourceBit (oca::BREATH_CC_ALL) | sourceBit (oca::BREATH_CC_11);
constexpr int pressureBreath = sourceBit (oca::BREATH_PRESSURE);

struct Entry
{
    int status;     // upper nibble of the status byte; the channel is ignored
    int controller; // for control changes (0xB0) the controller number, else -1
    int sources;    // the "breathCC" choices it applies under (sourceBit)
    Action action;
    const char* name; // the action's name in the dumped table
};

// A controller not listed for the chosen breath source, and any other
// message, does nothing.
constexpr Entry table[] = {
    { 0x90, -1, allSources, Action::noteOn, "noteOn" },
    { 0x80, -1, allSources, Action::noteOff, "noteOff" },
    { 0xA0, -1, allSources & ~pressureBreath, Action::polyPressure, "polyPressure" },
    { 0xA0, -1, pressureBreath, Action::breath, "breath" },
    { 0xD0, -1, allSources & ~pressureBreath, Action::channelPressure, "channelPressure" },
    { 0xD0, -1, pressureBreath, Action::channelBreath, "channelBreath" },
    { 0xE0, -1, allSources, Action::bend, "bend" },
    { 0xB0, 1, cc1Breath, Action::breath, "breath" },
    { 0xB0, 1, allSources & ~cc1Breath, Action::modWheel, "modWheel" },
    { 0xB0, 2, cc2Breath, Action::breath, "breath" },       // breath controller; nothing when another is chosen
    { 0xB0, 11, cc11Breath, Action::breath, "breath" },
    { 0xB0, 11, allSources & ~cc11Breath, Action::expression, "expression" },
    { 0xB0, 64, allSources, Action::sustain, "sustain" },
    { 0xB0, 120, allSources, Action::panic, "panic" },   // all sound off
    { 0xB0, 123, allSources, Action::panic, "panic" },   // all notes off
};

// The entry for a message's status byte and first data byte under the
// "breathCC" choice, or null.
constexpr const Entry* find (int statusByte, int data1, int breathSource) noexcept
{
    const int status = statusByte & 0xF0;
    const int bit = sourceBit (breathSource >= 0 && breathSource < oca::NUM_BREATH_SOURCES ? breathSource : oca::BREATH_CC_ALL);
    for (const auto& e : table)
        if (e.status == status && (e.controller < 0 || e.controller == data1) && (e.sources & bit) != 0)
            return &e;
    return nullptr;
}
} // namespace OcaMidi
