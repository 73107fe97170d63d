// A tuning table as text, for tunings that came as MIDI tuning messages and
// so have no file to keep: each key's offset in cents, or "x" for a key that
// does not sound, 128 of them separated by spaces.
#pragma once

#include "TuningTable.h"

#include <string>
#include <string_view>

namespace oca
{
constexpr std::size_t TABLE_TEXT_MAX_BYTES = 16 * 1024;

std::string offsetsToText (const TuningTable& table);

// Reads text written by offsetsToText into table's offsets and mapped flags
// (its reference flag and description are left to the caller). On any fault
// returns false with a message in error, and table is left as it was.
bool offsetsFromText (std::string_view text, TuningTable& table, std::string& error);
} // namespace oca
