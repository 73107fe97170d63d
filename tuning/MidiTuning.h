// MIDI Tuning Standard system-exclusive messages applied to a TuningTable:
// the single-note tuning change (real-time 7F 08 02, and with a bank 7F 08 07
// or non-real-time 7E 08 07) and the bulk tuning dump (7E 08 01).
//
// Safe on the audio thread: no allocation, no exceptions, bounded work.
#pragma once

#include "TuningTable.h"

#include <cstddef>
#include <cstdint>

namespace oca
{
enum class MidiTuningResult
{
    applied,    // a tuning message, applied
    notTuning,  // some other message: nothing to do with tuning
    malformed,  // a tuning message with bad lengths, bytes, keys or checksum; nothing changed
};

// data: one system-exclusive message, with or without its F0 and F7 framing.
// Device id, tuning program and bank are not checked: the instrument has one
// tuning and takes every tuning message as meant for it. A tuning from these
// messages has its own reference, so a table that followed "Tuning A" first
// fixes every key where it sounds at tuneA.
MidiTuningResult applyMidiTuning (TuningTable& table, const std::uint8_t* data, std::size_t size,
                                  double tuneA) noexcept;
} // namespace oca
