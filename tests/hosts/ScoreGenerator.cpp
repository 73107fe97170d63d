/*
 * Turns one seeded random stream into timed MIDI messages. The next note, the next controller and
 * the release of each held slot wait as absolute frame times; render takes the earliest, sets
 * `now` to it and lets the matching handler write the event and schedule what follows. Every
 * random choice goes through draw, so adding, removing or reordering a draw changes the rest of
 * the score for a given seed.
 */
#include "ScoreGenerator.h"

#include <algorithm>

namespace soak
{
namespace
{
MidiEvent message (std::uint8_t status, int a, int b, std::uint8_t size = 3)
{
    MidiEvent e;
    e.size = size;
    e.bytes = { status, (std::uint8_t) (a & 0x7f), (std::uint8_t) (b & 0x7f) };
    return e;
}
} // namespace

// A zero state would stay zero through every xorshift step, so seed 0 is swapped for a fixed
// non-zero one.
ScoreGenerator::ScoreGenerator (std::uint64_t seed, double sampleRate)
    : state (seed == 0 ? 0x9e3779b97f4a7c15ull : seed), rate (sampleRate)
{
    // Zero is a valid time and a valid note, so free slots need their own markers: `never` for the
    // release and -1 for the pitch.
    offAt.fill (never);
    heldNote.fill (-1);
    nextOn = seconds (0.05, 0.3);
    nextControl = seconds (0.02, 0.1);
}

std::uint64_t ScoreGenerator::draw() noexcept
{
    // xorshift64*
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545f4914f6cdd1dull;
}

double ScoreGenerator::uniform() noexcept
{
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so the result
    // stays below 1. between relies on that to stay within `hi`.
    return (double) (draw() >> 11) * (1.0 / 9007199254740992.0);
}

int ScoreGenerator::between (int lo, int hi) noexcept
{
    return lo + (int) (uniform() * (hi - lo + 1));
}

std::uint64_t ScoreGenerator::seconds (double lo, double hi) noexcept
{
    // The extra frame makes each delay at least 1, so an event can't reschedule itself at its own
    // time.
    return (std::uint64_t) ((lo + (hi - lo) * uniform()) * rate) + 1;
}

void ScoreGenerator::startNote (MidiEvent& e)
{
    // A small walk keeps phrases inside the instruments' ranges most of the time.
    pitch = std::clamp (pitch + between (-5, 5), 48, 86);
    // A pitch still held (the end of a slur) must not be struck again: its
    // release would end the new note.
    for (int tries = 0; tries < maxHeld && std::find (heldNote.begin(), heldNote.end(), pitch) != heldNote.end(); ++tries)
        pitch += pitch < 67 ? 1 : -1;
    // Stays well above 0, since a note-on with velocity 0 means a release in MIDI.
    const int velocity = between (25, 127);

    int slot = 0;
    while (slot < maxHeld && heldNote[(size_t) slot] >= 0)
        ++slot;
    if (slot == maxHeld)
        slot = 0; // cannot happen with the overlaps below; keeps the arrays safe

    const auto length = seconds (0.06, 1.6);
    heldNote[(size_t) slot] = pitch;
    offAt[(size_t) slot] = now + length;
    e = message (0x90, pitch, velocity);

    const double choice = uniform();
    // The overlap is capped at length - 1 so that the next note starts after this one: with length
    // 3000 and a drawn overlap of 4800, 2999 is taken off and nextOn is now + 1.
    if (choice < 0.35)
        nextOn = now + length - std::min (length - 1, seconds (0.01, 0.12)); // overlap: a slur
    else if (choice < 0.95)
        nextOn = now + length + seconds (0.02, 0.6);
    else
        nextOn = now + length + seconds (1.0, 3.0); // a breath between phrases
}

void ScoreGenerator::endNote (int slot, MidiEvent& e)
{
    e = message (0x80, heldNote[(size_t) slot], between (0, 127));
    heldNote[(size_t) slot] = -1;
    offAt[(size_t) slot] = never;
}

void ScoreGenerator::controller (MidiEvent& e)
{
    const double kind = uniform();
    if (kind < 0.40)
    {
        breath = std::clamp (breath + between (-18, 18), 0, 127);
        static constexpr int breathControllers[] = { 1, 2, 11 };
        e = message (0xb0, breathControllers[between (0, 2)], breath);
    }
    else if (kind < 0.65)
    {
        bend = uniform() < 0.2 ? 8192 : std::clamp (bend + between (-1500, 1500), 0, 16383);
        // Low seven bits go first: the centre, 8192, is sent as 0x00 0x40.
        e = message (0xe0, bend & 0x7f, bend >> 7);
    }
    else if (kind < 0.82)
    {
        pressure = std::clamp (pressure + between (-30, 30), 0, 127);
        // Channel pressure has a single data byte, hence size 2.
        e = message (0xd0, pressure, 0, 2);
    }
    else if (kind < 0.92)
    {
        int held = -1;
        // Key pressure goes to the highest held note, or to the last pitch played when none is
        // held.
        for (int n : heldNote)
            held = std::max (held, n);
        pressure = std::clamp (pressure + between (-30, 30), 0, 127);
        e = message (0xa0, held < 0 ? pitch : held, pressure);
    }
    else if (kind < 0.995)
    {
        pedal = ! pedal;
        e = message (0xb0, 64, pedal ? 127 : 0);
    }
    else
    {
        // Controllers 120 and 123 silence the receiver, but the held slots stay as they are, so
        // the note-offs still follow at their times.
        e = message (0xb0, uniform() < 0.5 ? 120 : 123, 0);
    }
    nextControl = now + seconds (0.015, 0.25);
}

int ScoreGenerator::render (std::uint32_t frames, MidiEvent* out, int capacity)
{
    const std::uint64_t start = clock, end = clock + frames;
    // Moves on by the whole block even if `out` fills up; events left over are then earlier than
    // the next block's start.
    clock = end;
    int count = 0;
    while (count < capacity)
    {
        int offSlot = -1;
        std::uint64_t offTime = never;
        for (int i = 0; i < maxHeld; ++i)
            if (offAt[(size_t) i] < offTime)
                offTime = offAt[(size_t) (offSlot = i)];

        // Offs first at equal times, so a repeated pitch is re-tongued.
        const std::uint64_t at = std::min ({ offTime, nextOn, nextControl });
        if (at >= end)
            break;
        // Scheduling keeps the intended time; only an event that did not fit
        // an earlier block is played late, at the start of this one.
        now = at;
        MidiEvent& e = out[count++];
        if (offTime == at)
            endNote (offSlot, e);
        else if (nextOn == at)
            startNote (e);
        else
            controller (e);
        // Set after the handlers, because they assign the whole event and reset its frame. In a
        // block starting at 1024, an event due at 1030 gets 6 and an overdue one from 1000 gets 0.
        e.frame = (std::uint32_t) (at > start ? at - start : 0);
    }
    return count;
}

// endNote frees each slot as it is written, so if `capacity` runs out a further call carries on
// with what is left.
int ScoreGenerator::releaseAll (MidiEvent* out, int capacity)
{
    int count = 0;
    for (int i = 0; i < maxHeld && count < capacity; ++i)
        if (heldNote[(size_t) i] >= 0)
        {
            endNote (i, out[count]);
            out[count++].frame = 0;
        }
    if (pedal && count < capacity)
    {
        pedal = false;
        out[count++] = message (0xb0, 64, 0);
    }
    return count;
}

} // namespace soak
