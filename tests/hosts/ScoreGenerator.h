// A random but seeded score for a monophonic wind instrument: phrases of
// tongued and slurred notes over moving breath, bend and pressure controllers.
// The same seed and sample rate always give the same events at the same
// frames, whatever block sizes the caller asks for.
#pragma once

#include <array>
#include <cstdint>

namespace soak
{

struct MidiEvent
{
    std::uint32_t frame = 0; // offset inside the rendered block
    std::uint8_t size = 0;
    std::array<std::uint8_t, 3> bytes {};
};

class ScoreGenerator
{
public:
    ScoreGenerator (std::uint64_t seed, double sampleRate);

    // Events that fall in the next `frames` frames, in frame order; at most
    // `capacity` (the rest follow in later blocks, at frame 0). No allocation.
    int render (std::uint32_t frames, MidiEvent* out, int capacity);

    // Note-offs for every held note and the pedal up, for the end of a run.
    int releaseAll (MidiEvent* out, int capacity);

    std::uint64_t position() const noexcept { return clock; }

private:
    static constexpr int maxHeld = 4;
    static constexpr std::uint64_t never = ~std::uint64_t { 0 };

    std::uint64_t draw() noexcept;
    double uniform() noexcept;                    // [0, 1)
    int between (int lo, int hi) noexcept;        // inclusive
    std::uint64_t seconds (double lo, double hi) noexcept;

    void startNote (MidiEvent& e);
    void endNote (int slot, MidiEvent& e);
    void controller (MidiEvent& e);

    std::uint64_t state;
    double rate;
    std::uint64_t clock = 0; // first frame of the next block
    std::uint64_t now = 0;   // time of the event being made

    std::uint64_t nextOn = 0, nextControl = 0;
    std::array<std::uint64_t, maxHeld> offAt {};
    std::array<int, maxHeld> heldNote {};
    int pitch = 67, breath = 80, bend = 8192, pressure = 0;
    bool pedal = false;
};

} // namespace soak
