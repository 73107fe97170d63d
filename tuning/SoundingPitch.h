// Key numbers say which key was pressed; under a tuning they no longer say how
// far apart two notes sound (in 19-EDO a 19-key leap is an octave). Range
// checks, register changes and the kind of each slur go by these instead.
#pragma once

#include "TuningTable.h"

namespace oca
{
// How far above key `from` key `to` sounds, in cents (negative below).
// "Tuning A" moves both keys alike, so it does not enter.
double intervalCents (const TuningTable& table, int from, int to) noexcept;

// The key's sounding pitch as a fractional note number of equal temperament
// at tuneA: what the instrument's range (in note numbers) is checked against.
double soundingNote (const TuningTable& table, int key, double tuneA) noexcept;

// An interval sounds as the equal-tempered interval nearest to it, in
// semitones, halves rounded away from zero: 1150 cents up to (not including)
// 1250 is 12, -1150 down to (not including) -1250 is -12.
int soundingSemitones (double cents) noexcept;

// The octave rule: an interval within 50 cents of 1200 (up or down) is an
// octave, that is, soundingSemitones is 12 or -12.
bool isOctave (double cents) noexcept;
} // namespace oca
