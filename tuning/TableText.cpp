/*
 * Writes a table's per-key offsets as 128 tokens separated by spaces, and reads such text back.
 * Only offsets and unmapped flags travel; the table's other fields are neither written nor
 * changed.
 */
#include "TableText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace oca
{
namespace
{
bool isSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
} // namespace

std::string offsetsToText (const TuningTable& table)
{
    std::string out;
    // The longest %.17g result for a finite double is 24 characters, so 40 leaves room for the
    // terminator.
    char number[40];
    for (int key = 0; key < TuningTable::KEYS; ++key)
    {
        if (key > 0)
            out += ' ';
        // An unmapped key's offset is not saved; it reads back as 0.
        if (table.unmapped[key])
        {
            out += 'x';
            continue;
        }
        // Enough digits that the number reads back as the same double.
        std::snprintf (number, sizeof number, "%.17g", table.offsetC[key]);
        out += number;
    }
    return out;
}

// Parses into local arrays and copies them to the table only once the whole text has passed, so a
// failure leaves the table as it was. The error string is written only on failure.
bool offsetsFromText (std::string_view text, TuningTable& table, std::string& error)
{
    if (text.size() > TABLE_TEXT_MAX_BYTES)
    {
        error = "The tuning table is too long.";
        return false;
    }
    double offsets[TuningTable::KEYS] {};
    bool unmapped[TuningTable::KEYS] {};
    int key = 0;
    std::size_t i = 0;
    while (true)
    {
        while (i < text.size() && isSpace (text[i]))
            ++i;
        if (i == text.size())
            break;
        std::size_t end = i;
        while (end < text.size() && ! isSpace (text[end]))
            ++end;
        const std::string_view token = text.substr (i, end - i);
        i = end;
        // Tested before the token is stored, so a 129th token is refused instead of being written
        // past the arrays.
        if (key == TuningTable::KEYS)
        {
            error = "The tuning table has more than 128 keys.";
            return false;
        }
        if (token == "x")
        {
            unmapped[key++] = true;
            continue;
        }
        double cents = 0;
        // Parsing must use up the whole token: "12abc" stops early and is refused, as is a leading
        // plus sign.
        const auto [stop, ec] = std::from_chars (token.data(), token.data() + token.size(), cents);
        // Far enough to move any key anywhere a key can sound, and no further.
        if (ec != std::errc() || stop != token.data() + token.size() || ! std::isfinite (cents))
        {
            error = "The tuning table has something other than a number of cents for key " + std::to_string (key) + ".";
            return false;
        }
        // Key 69 with 1200 cents gives 880 Hz. The limit applies to the resulting pitch, so the
        // offsets allowed differ from key to key.
        const double hz = 440.0 * std::exp2 ((key - 69) / 12.0 + cents / 1200.0);
        if (! (hz >= TUNED_KEY_HZ_MIN && hz <= TUNED_KEY_HZ_MAX))
        {
            error = "The tuning table puts key " + std::to_string (key) + " outside the audible range.";
            return false;
        }
        offsets[key++] = cents;
    }
    // Unmapped keys need their x too, because position alone says which key a token belongs to.
    if (key != TuningTable::KEYS)
    {
        error = "The tuning table has fewer than 128 keys.";
        return false;
    }
    for (int k = 0; k < TuningTable::KEYS; ++k)
    {
        table.offsetC[k] = offsets[k];
        table.unmapped[k] = unmapped[k];
    }
    return true;
}
} // namespace oca
