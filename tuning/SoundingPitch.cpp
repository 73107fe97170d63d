/*
 * Measures intervals and pitches as they sound, combining the equal-tempered distance between keys
 * with the table's offsets.
 */
#include "SoundingPitch.h"

#include <cmath>
#include <cstdlib>

namespace oca
{
namespace
{
// Keeps table lookups in bounds: -5 reads key 0 and 200 reads key 127.
int clampKey (int key) noexcept
{
    return key < 0 ? 0 : (key >= TuningTable::KEYS ? TuningTable::KEYS - 1 : key);
}
} // namespace

double intervalCents (const TuningTable& table, int from, int to) noexcept
{
    from = clampKey (from);
    to = clampKey (to);
    // With keys 19 apart and offsets differing by -700, 1900 - 700 gives 1200 cents.
    return 100.0 * (to - from) + (table.offsetC[to] - table.offsetC[from]);
}

double soundingNote (const TuningTable& table, int key, double tuneA) noexcept
{
    return clampKey (key) + table.centsAt (key, tuneA) / 100.0;
}

int soundingSemitones (double cents) noexcept
{
    // Beyond any keyboard's reach (and NaN): no interval the engine could mean.
    if (! (std::fabs (cents) < 1.0e6))
        return 0;
    return static_cast<int> (std::lround (cents / 100.0));
}

bool isOctave (double cents) noexcept
{
    return std::abs (soundingSemitones (cents)) == 12;
}
} // namespace oca
