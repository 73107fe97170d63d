// What each host MIDI message does to the instrument: one table, read by the
// processor, dumped for the browser build (whose own mapping is tested
// against it entry by entry). Plain C++ so the table dump needs no framework.
#pragma once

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
    breath,          // the breath controller; switches the breath source to it
    sustain,         // pedal down from 64
    panic,           // every note off, at once
};

struct Entry
{
    int status;     // upper nibble of the status byte; the channel is ignored
    int controller; // for control changes (0xB0) the controller number, else -1
    Action action;
    const char* name; // the action's name in the dumped table
};

// A controller not listed here, and any other message, does nothing.
constexpr Entry table[] = {
    { 0x90, -1, Action::noteOn, "noteOn" },
    { 0x80, -1, Action::noteOff, "noteOff" },
    { 0xA0, -1, Action::polyPressure, "polyPressure" },
    { 0xD0, -1, Action::channelPressure, "channelPressure" },
    { 0xE0, -1, Action::bend, "bend" },
    { 0xB0, 1, Action::breath, "breath" },   // modulation wheel
    { 0xB0, 2, Action::breath, "breath" },   // breath controller
    { 0xB0, 11, Action::breath, "breath" },  // expression
    { 0xB0, 64, Action::sustain, "sustain" },
    { 0xB0, 120, Action::panic, "panic" },   // all sound off
    { 0xB0, 123, Action::panic, "panic" },   // all notes off
};

// The entry for a message's status byte and first data byte, or null.
constexpr const Entry* find (int statusByte, int data1) noexcept
{
    const int status = statusByte & 0xF0;
    for (const auto& e : table)
        if (e.status == status && (e.controller < 0 || e.controller == data1))
            return &e;
    return nullptr;
}
} // namespace OcaMidi
