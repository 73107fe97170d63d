#include "MidiTuning.h"

namespace oca
{
namespace
{
constexpr std::uint8_t NON_REAL_TIME = 0x7e;
constexpr std::uint8_t REAL_TIME = 0x7f;
constexpr std::uint8_t TUNING = 0x08;
constexpr std::uint8_t BULK_DUMP = 0x01;
constexpr std::uint8_t SINGLE_NOTE = 0x02;
constexpr std::uint8_t SINGLE_NOTE_BANK = 0x07;

constexpr std::size_t NAME_BYTES = 16;
constexpr std::size_t FREQ_BYTES = 3;
// 7E dev 08 01 program name[16] 128 x (xx yy zz) checksum
constexpr std::size_t BULK_BYTES = 5 + NAME_BYTES + TuningTable::KEYS * FREQ_BYTES + 1;

bool allData (const std::uint8_t* d, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        if (d[i] > 0x7f)
            return false;
    return true;
}

// xx yy zz: the equal-tempered semitone at A = 440 Hz below the frequency, and
// the 14-bit fraction of a semitone above it. 7F 7F 7F means "leave as it is".
bool isNoChange (const std::uint8_t* f) noexcept
{
    return f[0] == 0x7f && f[1] == 0x7f && f[2] == 0x7f;
}

double frequencyCents (const std::uint8_t* f, int key) noexcept
{
    const double semitones = f[0] + ((f[1] << 7) | f[2]) / 16384.0;
    return 100.0 * (semitones - key);
}

void setKey (TuningTable& table, int key, const std::uint8_t* f) noexcept
{
    if (isNoChange (f))
        return;
    table.offsetC[key] = frequencyCents (f, key);
    table.unmapped[key] = false;
}

// The standard's checksum is the XOR of every byte from 7E to the last data
// byte; some senders leave out the 7E. Either is taken.
bool checksumMatches (const std::uint8_t* body, std::size_t n, std::uint8_t sum) noexcept
{
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < n; ++i)
        x ^= body[i];
    x &= 0x7f;
    return sum == x || sum == (x ^ NON_REAL_TIME);
}

MidiTuningResult bulkDump (TuningTable& table, const std::uint8_t* body, std::size_t n, double tuneA) noexcept
{
    if (n != BULK_BYTES || ! checksumMatches (body, n - 1, body[n - 1]))
        return MidiTuningResult::malformed;
    table.fixReferenceAt (tuneA);
    const std::uint8_t* f = body + 5 + NAME_BYTES;
    for (int key = 0; key < TuningTable::KEYS; ++key, f += FREQ_BYTES)
        setKey (table, key, f);

    const auto* name = reinterpret_cast<const char*> (body + 5);
    std::size_t len = NAME_BYTES;
    while (len > 0 && (name[len - 1] == ' ' || name[len - 1] == '\0'))
        --len;
    if (len > 0)
        table.setDescription (name, len);
    else
        table.setDescription ("MIDI tuning", 11);
    return MidiTuningResult::applied;
}

// header: bytes before the count (7F dev 08 02 program, or with the bank byte).
MidiTuningResult singleNotes (TuningTable& table, const std::uint8_t* body, std::size_t n,
                              std::size_t header, double tuneA) noexcept
{
    if (n < header + 1)
        return MidiTuningResult::malformed;
    const std::size_t count = body[header];
    const std::uint8_t* changes = body + header + 1;
    if (count == 0 || n != header + 1 + count * (1 + FREQ_BYTES))
        return MidiTuningResult::malformed;
    table.fixReferenceAt (tuneA);
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::uint8_t* c = changes + i * (1 + FREQ_BYTES);
        setKey (table, c[0], c + 1);
    }
    return MidiTuningResult::applied;
}
} // namespace

MidiTuningResult applyMidiTuning (TuningTable& table, const std::uint8_t* data, std::size_t size,
                                  double tuneA) noexcept
{
    if (data == nullptr)
        return MidiTuningResult::notTuning;
    if (size > 0 && data[0] == 0xf0)
    {
        ++data;
        --size;
    }
    if (size > 0 && data[size - 1] == 0xf7)
        --size;
    if (size < 4 || (data[0] != NON_REAL_TIME && data[0] != REAL_TIME) || data[2] != TUNING)
        return MidiTuningResult::notTuning;

    const std::uint8_t kind = data[3];
    const bool realTime = data[0] == REAL_TIME;
    const bool known = (! realTime && kind == BULK_DUMP) || (realTime && kind == SINGLE_NOTE)
                    || kind == SINGLE_NOTE_BANK;
    if (! known)
        return MidiTuningResult::notTuning;
    // Every byte inside a system-exclusive message is a 7-bit data byte.
    if (! allData (data, size))
        return MidiTuningResult::malformed;

    if (kind == BULK_DUMP)
        return bulkDump (table, data, size, tuneA);
    return singleNotes (table, data, size, kind == SINGLE_NOTE_BANK ? 6 : 5, tuneA);
}
} // namespace oca
