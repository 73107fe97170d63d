// A tuning of the 128 host keys, as the engine will read it: each key's offset
// in cents from twelve-tone equal temperament, and whether it sounds at all.
//
// Offsets are kept in cents rather than frequencies so that the equal scale is
// exactly 0.0 everywhere and an untuned instrument computes what it always did.
// The table is a plain fixed-size value (no heap): it is prepared off the audio
// thread and handed over by copy.
#pragma once

#include <cstddef>
#include <type_traits>

namespace oca
{
struct TuningTable
{
    static constexpr int KEYS = 128;
    static constexpr std::size_t DESCRIPTION_BYTES = 128; // with the closing zero

    // While following "Tuning A": cents from equal temperament at whatever
    // "Tuning A" is. With a reference of its own: cents from equal temperament
    // at A = 440 Hz, so that the reference frequency stands whatever "Tuning A" is.
    // An unmapped key's offset is 0.
    double offsetC[KEYS] {};
    bool unmapped[KEYS] {};
    bool fixedReference = false;
    char description[DESCRIPTION_BYTES] = "12-tone equal temperament";

    // Cents to add to key's equal-tempered pitch at tuneA (Hz). Keys outside
    // 0..127 read as the nearest key. While following "Tuning A" this is the
    // stored offset itself, so the equal scale gives exactly 0.
    double centsAt (int key, double tuneA) const noexcept;

    bool isMapped (int key) const noexcept;

    // Copies text (UTF-8) into description, cut at a character boundary to fit,
    // with control characters dropped.
    void setDescription (const char* text, std::size_t length) noexcept;

    // Turns a table that follows "Tuning A" into one with its own reference,
    // keeping every key where it sounds now at tuneA.
    void fixReferenceAt (double tuneA) noexcept;
};

static_assert (std::is_trivially_copyable_v<TuningTable>, "handed to the audio thread by copy");

// Key frequencies outside this span make the key unmapped: no instrument plays
// there, and the engine's pitch arithmetic stays finite.
constexpr double TUNED_KEY_HZ_MIN = 1.0;
constexpr double TUNED_KEY_HZ_MAX = 20000.0;
} // namespace oca
