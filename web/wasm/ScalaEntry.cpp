// The browser build's Scala reader, for the page's own instance of the
// module: text in, the tuning table (or why not) out. The voice gets the
// table through its own instance's brezzo_tuning_apply.
#include "Scala.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#define BREZZO_EXPORT extern "C" __attribute__ ((used, visibility ("default")))

namespace
{
char sclText[oca::SCALA_TEXT_MAX_BYTES];
char kbmText[oca::SCALA_TEXT_MAX_BYTES];
oca::TuningTable loaded;
std::string error;

std::optional<std::string_view> textOf (const char* text, int length)
{
    if (length < 0)
        return std::nullopt;
    return std::string_view (text, (std::size_t) length);
}
} // namespace

BREZZO_EXPORT char* brezzo_scala_scl() { return sclText; }
BREZZO_EXPORT char* brezzo_scala_kbm() { return kbmText; }
BREZZO_EXPORT int brezzo_scala_capacity() { return (int) oca::SCALA_TEXT_MAX_BYTES; }

// The texts' lengths in bytes, -1 for a file not given. 1 when they read,
// 0 with brezzo_scala_error() saying why.
BREZZO_EXPORT int brezzo_scala_load (int sclLength, int kbmLength)
{
    const int cap = (int) oca::SCALA_TEXT_MAX_BYTES;
    if (sclLength > cap || kbmLength > cap)
    {
        error = "The file is too large for a tuning.";
        return 0;
    }
    loaded = oca::TuningTable();
    return oca::loadScala (loaded, textOf (sclText, sclLength), textOf (kbmText, kbmLength), error) ? 1 : 0;
}

BREZZO_EXPORT const double* brezzo_scala_offsets() { return loaded.offsetC; }
BREZZO_EXPORT const bool* brezzo_scala_unmapped() { return loaded.unmapped; }
BREZZO_EXPORT int brezzo_scala_fixed() { return loaded.fixedReference ? 1 : 0; }
BREZZO_EXPORT const char* brezzo_scala_description() { return loaded.description; }
BREZZO_EXPORT const char* brezzo_scala_error() { return error.c_str(); }
