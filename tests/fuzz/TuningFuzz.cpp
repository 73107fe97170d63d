// libFuzzer target: bytes read as Scala scale text, keyboard mapping text, or
// a MIDI tuning message. The first byte picks which (and, for a scale with a
// mapping, the next two where the text splits). Whatever the input, nothing
// may throw or crash; a refusal must say why in one short printable line and
// leave the table as it was; an accepted tuning must give every mapped key a
// finite offset inside the audible span, and every unmapped key 0.
#include "MidiTuning.h"
#include "Scala.h"
#include "SoundingPitch.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace
{
void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "tuning fuzz: %s\n", what);
        std::abort();
    }
}

bool same (const oca::TuningTable& a, const oca::TuningTable& b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

void checkTable (const oca::TuningTable& t)
{
    check (std::memchr (t.description, '\0', sizeof t.description) != nullptr, "description not terminated");
    for (int key = 0; key < oca::TuningTable::KEYS; ++key)
    {
        for (double tuneA : { 415.0, 440.0, 466.0 })
            check (std::isfinite (t.centsAt (key, tuneA)), "an offset is not finite");
        if (! t.isMapped (key))
            check (t.offsetC[key] == 0.0, "an unmapped key has an offset");
        for (int other : { 0, 60, 127 })
            check (std::isfinite (oca::intervalCents (t, key, other)), "an interval is not finite");
    }
}

void checkScalaKeys (const oca::TuningTable& t)
{
    int mapped = 0;
    for (int key = 0; key < oca::TuningTable::KEYS; ++key)
    {
        if (! t.isMapped (key))
            continue;
        ++mapped;
        const double hz = 440.0 * std::exp2 ((key - 69) / 12.0 + t.centsAt (key, 440.0) / 1200.0);
        check (hz >= oca::TUNED_KEY_HZ_MIN * 0.999999 && hz <= oca::TUNED_KEY_HZ_MAX * 1.000001,
               "a mapped key is tuned outside the audible span");
    }
    check (mapped > 0, "an accepted tuning maps no key");
}

// A table that is not the default, so that "unchanged" means something.
oca::TuningTable startingTable()
{
    oca::TuningTable t;
    for (int key = 0; key < oca::TuningTable::KEYS; ++key)
        t.offsetC[key] = (key % 7) * 3.5;
    t.unmapped[61] = true;
    t.offsetC[61] = 0.0;
    return t;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0] % 4;
    const std::string_view rest (reinterpret_cast<const char*> (data + 1), size - 1);

    const oca::TuningTable before = startingTable();
    oca::TuningTable table = before;

    if (mode == 3)
    {
        const auto result = oca::applyMidiTuning (table, data + 1, size - 1, 432.0);
        if (result == oca::MidiTuningResult::applied)
            check (table.fixedReference, "a tuning message left the table following Tuning A");
        else
            check (same (table, before), "a refused message changed the table");
        checkTable (table);
        return 0;
    }

    std::optional<std::string_view> scl, kbm;
    if (mode == 0)
        scl = rest;
    else if (mode == 1)
        kbm = rest;
    else
    {
        const std::size_t split = rest.size() < 2 ? 0 : (static_cast<std::size_t> (data[1]) | (static_cast<std::size_t> (data[2]) << 8));
        const std::string_view both = rest.size() < 2 ? rest : rest.substr (2);
        const std::size_t at = split < both.size() ? split : both.size();
        scl = both.substr (0, at);
        kbm = both.substr (at);
    }

    std::string error;
    bool ok = false;
    try
    {
        ok = oca::loadScala (table, scl, kbm, error);
    }
    catch (...)
    {
        check (false, "loadScala threw");
    }
    if (ok)
    {
        check (error.empty(), "an accepted tuning came with an error");
        checkTable (table);
        checkScalaKeys (table);
    }
    else
    {
        check (! error.empty(), "a refusal without a message");
        check (error.size() <= 203, "a refusal with a long message");
        for (char c : error)
            check (c >= 0x20 && c < 0x7f, "a refusal message with a byte that is not printable ASCII");
        check (same (table, before), "a refused tuning changed the table");
    }
    return 0;
}
