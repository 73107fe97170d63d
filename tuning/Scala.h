// Scala scale (.scl) and keyboard mapping (.kbm) text into a TuningTable.
// Not for the audio thread: parsing allocates.
#pragma once

#include "TuningTable.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace oca
{
// Bounds on what is read; anything larger is refused before parsing.
constexpr std::size_t SCALA_TEXT_MAX_BYTES = 64 * 1024;
constexpr int SCALA_MAX_NOTES = 2048;
constexpr int KBM_MAX_MAP_SIZE = 2048;
constexpr int KBM_MAX_DEGREE = 65536;

// Builds the tuning from a scale and a keyboard mapping, either of which may be
// absent (no scale: the twelve-tone equal scale; no mapping: the scale's 1/1 on
// key 60, tuned to where equal temperament puts key 60 at "Tuning A", and the
// table follows "Tuning A"; a mapping sets its own reference frequency).
//
// On success fills table and returns true. On any fault returns false with a
// message fit to show the user in error, and table is left as it was.
bool loadScala (TuningTable& table,
                std::optional<std::string_view> scl,
                std::optional<std::string_view> kbm,
                std::string& error);
} // namespace oca
