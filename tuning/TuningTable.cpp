/*
 * Answers pitch lookups for a key table whose stored cents have two meanings, told apart by
 * fixedReference. centsAt takes off a fixed table the same shift that fixReferenceAt adds, so the
 * two formulas must stay in step.
 */
#include "TuningTable.h"

#include <cmath>

namespace oca
{
namespace
{
int clampKey (int key) noexcept
{
    return key < 0 ? 0 : (key >= TuningTable::KEYS ? TuningTable::KEYS - 1 : key);
}
} // namespace

double TuningTable::centsAt (int key, double tuneA) const noexcept
{
    const double c = offsetC[clampKey (key)];
    if (! fixedReference)
        return c;
    // At tuneA = 880 the equal pitch is already 1200 cents up, so 1200 comes off.
    return c - 1200.0 * std::log2 (tuneA / 440.0);
}

bool TuningTable::isMapped (int key) const noexcept
{
    return ! unmapped[clampKey (key)];
}

void TuningTable::setDescription (const char* text, std::size_t length) noexcept
{
    std::size_t out = 0;
    for (std::size_t i = 0; i < length && out + 1 < DESCRIPTION_BYTES; ++i)
    {
        const auto c = static_cast<unsigned char> (text[i]);
        if (c < 0x20 || c == 0x7f)
            continue;
        description[out++] = static_cast<char> (c);
    }
    // A multi-byte character cut short at the end would be invalid UTF-8.
    std::size_t end = out;
    // Steps back to the last lead byte: with a three-byte character's first two bytes at 125 and
    // 126, out drops from 127 to 125.
    while (end > 0 && (static_cast<unsigned char> (description[end - 1]) & 0xc0) == 0x80)
        --end;
    if (end > 0 && static_cast<unsigned char> (description[end - 1]) >= 0xc0)
    {
        const auto lead = static_cast<unsigned char> (description[end - 1]);
        const std::size_t need = lead >= 0xf0 ? 4 : (lead >= 0xe0 ? 3 : 2);
        if (out - (end - 1) < need)
            out = end - 1;
    }
    description[out] = '\0';
}

void TuningTable::fixReferenceAt (double tuneA) noexcept
{
    // A second call would add the shift twice.
    if (fixedReference)
        return;
    const double shift = 1200.0 * std::log2 (tuneA / 440.0);
    for (int key = 0; key < KEYS; ++key)
        if (! unmapped[key])
            offsetC[key] += shift;
    fixedReference = true;
}
} // namespace oca
