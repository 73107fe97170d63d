/*
 * Checks how key intervals and absolute key pitches are measured under a tuning. The tests work in
 * two steps: intervalCents turns two keys of a table into cents, then soundingSemitones and
 * isOctave classify those cents. soundingNote instead gives one key as a fractional equal-tempered
 * note number relative to a given tuning A. Tables come from the default constructor or from
 * example scale files read through load, and no state is shared between tests.
 */
#include "Scala.h"
#include "SoundingPitch.h"
#include "TuningFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// A load error is a non-fatal expectation, so the test still goes on with the table. The
// string_view points into the by-value kbm, which outlives the loadScala call.
oca::TuningTable load (const std::string& scl, std::optional<std::string> kbm = std::nullopt)
{
    oca::TuningTable t;
    std::string error;
    std::optional<std::string_view> k;
    if (kbm)
        k = *kbm;
    EXPECT_TRUE (oca::loadScala (t, scl, k, error)) << error;
    return t;
}
} // namespace

TEST (SoundingPitch, IntervalsRoundToTheNearestSemitoneAndOctavesLieWithin50Cents)
{
    struct Case
    {
        double cents;
        int semitones;
        bool octave;
    };
    // Halves round away from zero: 50.0 gives 1, 1250.0 gives 13 and -1250.0 gives -13. An octave
    // is one that rounds to 12 either way, so 2400.0 is not one. NaN and infinity must give 0
    // semitones.
    const Case cases[] = {
        { 0.0, 0, false },         { 49.9, 0, false },         { 50.0, 1, false },
        { 700.0, 7, false },       { 1149.9, 11, false },      { 1150.0, 12, true },
        { 1200.0, 12, true },      { 1249.9, 12, true },       { 1250.0, 13, false },
        { -1150.0, -12, true },    { -1249.9, -12, true },     { -1250.0, -13, false },
        { -1149.9, -11, false },   { 2400.0, 24, false },      { 1200.0 * 1.5, 18, false },
        { std::numeric_limits<double>::quiet_NaN(), 0, false },
        { std::numeric_limits<double>::infinity(), 0, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (oca::soundingSemitones (c.cents), c.semitones) << c.cents;
        EXPECT_EQ (oca::isOctave (c.cents), c.octave) << c.cents;
    }
}

TEST (SoundingPitch, IntervalsBetweenKeysFollowTheTuning)
{
    const auto equal = oca::TuningTable {};
    const auto edo19 = load (tuningFile ("19-edo.scl"));
    const auto a432 = load (tuningFile ("just-major.scl"), tuningFile ("reference-a432.kbm"));
    struct Case
    {
        const char* name;
        const oca::TuningTable& table;
        int from, to;
        double cents;
        bool octave;
    };
    // In 19-EDO a key is 1200 / 19 = 63.16 cents, so 12 keys make 757.9 cents and miss the octave
    // that 19 keys reach. With the white-key mapping, key counts match the usual keyboard: 60 to
    // 69 is the ratio 5/3, about 884.4 cents.
    const Case cases[] = {
        { "equal: 12 keys", equal, 60, 72, 1200.0, true },
        { "equal: 7 keys down", equal, 67, 60, -700.0, false },
        { "19-EDO: 19 keys", edo19, 60, 79, 1200.0, true },
        { "19-EDO: 19 keys down from above", edo19, 100, 81, -1200.0, true },
        { "19-EDO: 12 keys", edo19, 60, 72, 12 * 1200.0 / 19, false },
        { "19-EDO: 11 keys is a fifth", edo19, 60, 71, 11 * 1200.0 / 19, false },
        { "white keys: 12 keys is an octave", a432, 60, 72, 1200.0, true },
        { "white keys: 9 keys is a sixth", a432, 60, 69, 1200.0 * std::log2 (5.0 / 3.0), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double cents = oca::intervalCents (c.table, c.from, c.to);
        EXPECT_NEAR (cents, c.cents, 1e-3);
        EXPECT_EQ (oca::isOctave (cents), c.octave);
    }
    EXPECT_EQ (oca::soundingSemitones (oca::intervalCents (edo19, 60, 71)), 7);
    // Exact on purpose: the default table may add no rounding error at all.
    EXPECT_EQ (oca::intervalCents (equal, 60, 72), 1200.0);
}

TEST (SoundingPitch, SoundingNoteIsWhereTheKeySoundsInEqualTemperament)
{
    const auto edo19 = load (tuningFile ("19-edo.scl"));
    EXPECT_EQ (oca::soundingNote (oca::TuningTable {}, 64, 415.0), 64.0);
    // Key 79 is 19 steps above key 60, so it sounds as note 72; key 41 is 19 below and sounds as
    // 48. Tuning A moves scale and reference together, so it cancels out.
    EXPECT_NEAR (oca::soundingNote (edo19, 79, 440.0), 72.0, 1e-9);
    EXPECT_NEAR (oca::soundingNote (edo19, 41, 466.0), 48.0, 1e-9);

    // A fixed reference: A at 432 Hz sits below A at 440 and above A at 415.
    const auto a432 = load (tuningFile ("just-major.scl"), tuningFile ("reference-a432.kbm"));
    // About 68.68 against A = 440, and 69.70 against A = 415 on the next line.
    EXPECT_NEAR (oca::soundingNote (a432, 69, 440.0), 69.0 + 12.0 * std::log2 (432.0 / 440.0), 1e-9);
    EXPECT_NEAR (oca::soundingNote (a432, 69, 415.0), 69.0 + 12.0 * std::log2 (432.0 / 415.0), 1e-9);
}
