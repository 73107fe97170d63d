/*
 * Checks how MIDI tuning messages, single-note changes and bulk dumps, act on a tuning table. The
 * helpers build messages as raw bytes: a note number becomes three frequency bytes, which are
 * joined to a header and framed. The result goes through send to applyMidiTuning, and the tests
 * read the table back with centsAt, in cents from equal temperament at a given A. A message is
 * applied, malformed or not a tuning at all, and in the last two cases the table must stay the
 * same byte for byte.
 */
#include "MidiTuning.h"
#include "Scala.h"
#include "TuningFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using oca::MidiTuningResult;
using oca::TuningTable;
using Bytes = std::vector<std::uint8_t>;

MidiTuningResult send (TuningTable& t, const Bytes& m, double tuneA = 440.0)
{
    return oca::applyMidiTuning (t, m.data(), m.size(), tuneA);
}

bool sameTable (const TuningTable& a, const TuningTable& b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// Three bytes for a frequency given as a fractional equal-tempered note at 440 Hz.
Bytes frequency (double note)
{
    const int semitone = static_cast<int> (std::floor (note));
    // The fraction counts steps of 1/16384 semitone and is split into two 7-bit halves: 69.25
    // gives 4096, so the bytes are 69, 32, 0.
    const int fraction = static_cast<int> (std::lround ((note - semitone) * 16384.0));
    return { static_cast<std::uint8_t> (semitone), static_cast<std::uint8_t> (fraction >> 7),
             static_cast<std::uint8_t> (fraction & 0x7f) };
}

// push_back rather than insert: GCC 12 misreads range inserts into small vectors at -O3.
void append (Bytes& to, const Bytes& from)
{
    for (auto b : from)
        to.push_back (b);
}

struct Change
{
    int key;
    double note;
};

// header: the bytes after F0 up to the tuning program (with the bank byte when there is one).
Bytes singleNote (const Bytes& header, const std::vector<Change>& changes)
{
    Bytes m { 0xf0 };
    append (m, header);
    // One count byte, then four bytes for each change. With a five-byte header the count is at
    // index 6 and the first change at 7 to 10, which the tests that patch single bytes rely on; a
    // bank byte moves all of these up by one.
    m.push_back (static_cast<std::uint8_t> (changes.size()));
    for (const auto& c : changes)
    {
        m.push_back (static_cast<std::uint8_t> (c.key));
        append (m, frequency (c.note));
    }
    m.push_back (0xf7);
    return m;
}

const Bytes REAL_TIME = { 0x7f, 0x7f, 0x08, 0x02, 0x00 };
const Bytes REAL_TIME_BANK = { 0x7f, 0x10, 0x08, 0x07, 0x03, 0x05 };
const Bytes NON_REAL_TIME_BANK = { 0x7e, 0x00, 0x08, 0x07, 0x00, 0x7f };

enum class Checksum { spec, without7E, wrong };

// A bulk dump whose key k sounds at note(k).
template <typename NoteOf>
Bytes bulkDump (const char* name, NoteOf note, Checksum sum = Checksum::spec)
{
    Bytes body { 0x7e, 0x00, 0x08, 0x01, 0x02 };
    // Sixteen spaces are appended before the cut, so a short name is padded, a long one truncated
    // and an empty one becomes all blanks.
    const std::string padded = (std::string (name) + std::string (16, ' ')).substr (0, 16);
    for (char c : padded)
        body.push_back (static_cast<std::uint8_t> (c));
    for (int key = 0; key < 128; ++key)
    {
        append (body, frequency (note (key)));
    }
    std::uint8_t x = 0;
    // The two accepted sums differ only in whether the leading 0x7E is included. The wrong one has
    // its lowest bit flipped, so it matches neither of them.
    for (std::size_t i = sum == Checksum::without7E ? 1 : 0; i < body.size(); ++i)
        x ^= body[i];
    x &= 0x7f;
    body.push_back (sum == Checksum::wrong ? static_cast<std::uint8_t> (x ^ 0x01) : x);
    Bytes m { 0xf0 };
    append (m, body);
    m.push_back (0xf7);
    return m;
}

Bytes unframed (Bytes m)
{
    return Bytes (m.begin() + 1, m.end() - 1);
}
} // namespace

TEST (MidiTuning, SingleNoteChangesInEveryFormRetuneOnlyTheirKeys)
{
    struct Case
    {
        const char* name;
        Bytes message;
    };
    // In cents from equal temperament at 440 Hz these are +25, -50 and -100: 69.25 is a quarter
    // semitone above key 69, and 126.0 a whole one below key 127.
    const std::vector<Change> changes { { 69, 69.25 }, { 60, 59.5 }, { 127, 126.0 } };
    const Case cases[] = {
        { "real-time", singleNote (REAL_TIME, changes) },
        { "real-time with bank", singleNote (REAL_TIME_BANK, changes) },
        { "non-real-time with bank", singleNote (NON_REAL_TIME_BANK, changes) },
        { "real-time, no framing", unframed (singleNote (REAL_TIME, changes)) },
        { "non-real-time, no framing", unframed (singleNote (NON_REAL_TIME_BANK, changes)) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TuningTable t;
        ASSERT_EQ (send (t, c.message), MidiTuningResult::applied);
        EXPECT_TRUE (t.fixedReference);
        EXPECT_NEAR (t.centsAt (69, 440.0), 25.0, 0.01);
        EXPECT_NEAR (t.centsAt (60, 440.0), -50.0, 0.01);
        EXPECT_NEAR (t.centsAt (127, 440.0), -100.0, 0.01);
        for (int key : { 0, 59, 61, 68, 70, 126 })
            EXPECT_EQ (t.centsAt (key, 440.0), 0.0) << key;
        // The message's frequencies stand whatever "Tuning A" is.
        EXPECT_NEAR (t.centsAt (69, 466.0), 25.0 - 1200.0 * std::log2 (466.0 / 440.0), 0.01);
    }
}

TEST (MidiTuning, TableFollowingTuningAKeepsItsOtherKeysWhereTheySound)
{
    std::string error;
    TuningTable t;
    ASSERT_TRUE (oca::loadScala (t, tuningFile ("19-edo.scl"), std::nullopt, error)) << error;
    const TuningTable scale = t;
    // The table followed A until now. With A at 432 Hz when the message arrives, the untouched
    // keys are pinned to the pitches they have at that moment, so key 60 keeps its frequency even
    // when A moves to 466 Hz.
    ASSERT_EQ (send (t, singleNote (REAL_TIME, { { 64, 64.0 } }), 432.0), MidiTuningResult::applied);
    for (int key : { 0, 60, 61, 65, 100 })
        for (double tuneA : { 432.0, 466.0 })
            EXPECT_NEAR (t.centsAt (key, tuneA), scale.centsAt (key, 432.0) - 1200.0 * std::log2 (tuneA / 432.0), 1e-9)
                << key << " at " << tuneA;
    // The message states its note against 440 Hz, not against the 432 Hz passed in, so key 64 is
    // at 0 cents there.
    EXPECT_NEAR (t.centsAt (64, 440.0), 0.0, 1e-9);
    EXPECT_STREQ (t.description, scale.description);
}

TEST (MidiTuning, NoChangeValueLeavesTheKeyAndUnmappedKeysComeBack)
{
    std::string error;
    TuningTable t;
    // Twelve entries starting at key 60: key 61 meets the first x and is unmapped, key 62 gets
    // degree 1.
    const auto kbm = "! black keys unmapped\n12\n0\n127\n60\n69\n440\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";
    ASSERT_TRUE (oca::loadScala (t, tuningFile ("just-major.scl"), std::string_view (kbm), error)) << error;
    const double before = t.offsetC[62];
    ASSERT_FALSE (t.isMapped (61));

    Bytes m = singleNote (REAL_TIME, { { 62, 70.0 }, { 61, 61.0 } });
    // Indexes 8 to 10 are the frequency bytes of the first change; the 70.0 they held must leave
    // no trace in key 62.
    m[8] = m[9] = m[10] = 0x7f; // key 62: "no change"
    ASSERT_EQ (send (t, m), MidiTuningResult::applied);
    EXPECT_EQ (t.offsetC[62], before);
    EXPECT_TRUE (t.isMapped (61));
    EXPECT_EQ (t.centsAt (61, 440.0), 0.0);
}

TEST (MidiTuning, BulkDumpRetunesEveryKeyAndNamesTheTuning)
{
    // Half a semitone is 8192 of 16384 steps, with no rounding, so the loop below can ask for
    // exactly 50.0.
    const auto quarterSharp = [] (int key) { return key + (key < 127 ? 0.5 : 0.0); };
    for (auto sum : { Checksum::spec, Checksum::without7E })
    {
        TuningTable t;
        ASSERT_EQ (send (t, bulkDump ("Quarter sharp", quarterSharp, sum)), MidiTuningResult::applied);
        EXPECT_TRUE (t.fixedReference);
        EXPECT_STREQ (t.description, "Quarter sharp");
        for (int key = 0; key < 127; ++key)
            EXPECT_EQ (t.centsAt (key, 440.0), 50.0) << key;
        EXPECT_EQ (t.centsAt (127, 440.0), 0.0);
    }

    // The equal scale in a dump gives exactly 0, and a blank name a generic one.
    TuningTable t;
    ASSERT_EQ (send (t, unframed (bulkDump ("", [] (int key) { return double (key); }))), MidiTuningResult::applied);
    for (int key = 0; key < 128; ++key)
        EXPECT_EQ (t.centsAt (key, 440.0), 0.0) << key;
    EXPECT_STREQ (t.description, "MIDI tuning");
}

TEST (MidiTuning, MalformedMessagesChangeNothing)
{
    const auto plain = [] (int key) { return key + 0.25; };
    const Bytes good = singleNote (REAL_TIME, { { 69, 70.0 }, { 70, 71.0 } });
    const Bytes dump = bulkDump ("x", plain);

    auto withByte = [] (Bytes m, std::size_t at, std::uint8_t b) { m[at] = b; return m; };
    // Removes bytes just before the closing F7, so the message stays framed. On the dump, one byte
    // is the checksum, and four are the checksum with the three bytes of key 127.
    auto cut = [] (Bytes m, std::size_t drop) { m.erase (m.end() - 1 - static_cast<std::ptrdiff_t> (drop), m.end() - 1); return m; };
    auto extra = [] (Bytes m) { m.insert (m.end() - 1, 0x00); return m; };

    struct Case
    {
        const char* name;
        Bytes message;
    };
    const Case cases[] = {
        { "count larger than the changes", withByte (good, 6, 3) },
        { "count of zero", withByte (good, 6, 0) },
        { "change cut short", cut (good, 2) },
        { "an extra byte", extra (good) },
        { "key with the top bit set", withByte (good, 7, 0x85) },
        { "frequency byte with the top bit set", withByte (good, 9, 0x80) },
        { "header only", Bytes { 0xf0, 0x7f, 0x7f, 0x08, 0x02, 0xf7 } },
        { "bulk dump with a bad checksum", bulkDump ("x", plain, Checksum::wrong) },
        { "bulk dump cut short", cut (dump, 1) },
        { "bulk dump without its last key", cut (dump, 4) },
        { "bulk dump with an extra byte", extra (dump) },
        { "bulk dump with a status byte inside", withByte (dump, 100, 0x90) },
    };
    // Key 69 is the first one the good message changes. An offset of 12 there reveals a reset of
    // the table as well as a first change applied before the fault behind it was found, as in
    // "change cut short".
    TuningTable before;
    before.offsetC[69] = 12.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TuningTable t = before;
        EXPECT_EQ (send (t, c.message), MidiTuningResult::malformed);
        EXPECT_TRUE (sameTable (t, before));
    }
}

TEST (MidiTuning, OtherMessagesAreNotTuning)
{
    // Under 7E the 08 02 header is not a tuning message, while under 7F, even with nothing after
    // the 02, it counts as malformed in the test above.
    const Bytes cases[] = {
        {},
        { 0xf0, 0xf7 },
        { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 },             // general MIDI on
        { 0xf0, 0x7f, 0x7f, 0x04, 0x01, 0x00, 0x40, 0xf7 }, // master volume
        { 0xf0, 0x7e, 0x00, 0x08, 0x00, 0x00, 0xf7 },       // bulk dump request
        { 0xf0, 0x7f, 0x00, 0x08, 0x01, 0x00, 0xf7 },       // bulk dump is not real-time
        { 0xf0, 0x7e, 0x00, 0x08, 0x02, 0x00, 0x01, 0x45, 0x45, 0x00, 0x00, 0xf7 }, // 02 is real-time only
        { 0xf0, 0x43, 0x10, 0x08, 0x02, 0xf7 },             // a maker's own message
    };
    for (const auto& m : cases)
    {
        TuningTable t;
        const TuningTable before = t;
        EXPECT_EQ (send (t, m), MidiTuningResult::notTuning) << m.size();
        EXPECT_TRUE (sameTable (t, before));
    }
    TuningTable t;
    // A null pointer must be answered before any byte is read, although the length says 10.
    EXPECT_EQ (oca::applyMidiTuning (t, nullptr, 10, 440.0), MidiTuningResult::notTuning);
}
