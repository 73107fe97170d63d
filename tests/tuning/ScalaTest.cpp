/*
 * Checks the reading of Scala scale and keyboard mapping texts into a tuning table. Each text is
 * optional: without a scale the equal one is used, and without a mapping the scale starts on key
 * 60 and follows the "Tuning A" passed to centsAt, while a mapping fixes the pitch by its own
 * reference key and frequency. For accepted text, load returns the table and keyHz turns its
 * offsets back into frequencies. Refused text goes to loadScala directly, so that the error and
 * the untouched table can be examined.
 */
#include "Scala.h"
#include "TuningFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
using oca::TuningTable;

// An empty string here means that the text is absent, not that it is empty, so the refusal of
// empty text cannot be tested through this. The views point into the two parameters, which outlive
// the call. A failed load marks the test as failed but still returns a table.
TuningTable load (const std::string& scl, const std::string& kbm = {})
{
    TuningTable t;
    std::string error;
    std::optional<std::string_view> s, k;
    if (! scl.empty())
        s = scl;
    if (! kbm.empty())
        k = kbm;
    EXPECT_TRUE (oca::loadScala (t, s, k, error)) << error;
    EXPECT_TRUE (error.empty());
    return t;
}

// The offset is added to the equal-tempered note, whose distance from A is (key - 69) / 12
// octaves. With A at 440 Hz and no offset, key 60 gives 440 * 2^(-9/12), about 261.63 Hz.
double keyHz (const TuningTable& t, int key, double tuneA)
{
    return tuneA * std::exp2 ((key - 69) / 12.0 + t.centsAt (key, tuneA) / 1200.0);
}

bool sameTable (const TuningTable& a, const TuningTable& b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// The body holds, one to a line: the number of keys in the pattern, first key, last key, middle
// key, reference key, reference frequency, octave degree, then one degree or x for each key of the
// pattern. The line added in front makes the mapping start with a comment to be skipped.
std::string kbmLines (const std::string& body)
{
    return "! test mapping\n" + body;
}
} // namespace

TEST (ScalaTuning, EqualScaleGivesExactlyZeroOffsetsAtEveryTuningA)
{
    std::string error;
    TuningTable noFiles;
    noFiles.offsetC[5] = 3.0; // shows that a load overwrites
    ASSERT_TRUE (oca::loadScala (noFiles, std::nullopt, std::nullopt, error)) << error;

    for (const TuningTable& t : { load (tuningFile ("12-tet.scl")), noFiles })
    {
        EXPECT_FALSE (t.fixedReference);
        for (int key = 0; key < TuningTable::KEYS; ++key)
            for (double tuneA : { 415.0, 440.0, 441.3, 466.0 })
            {
                EXPECT_EQ (t.centsAt (key, tuneA), 0.0) << "key " << key << " A " << tuneA;
                EXPECT_TRUE (t.isMapped (key));
            }
    }
}

TEST (ScalaTuning, EqualScaleWithMappingAt440GivesZeroAndKeepsItsReference)
{
    // A pattern size of 0 needs no entries after the octave degree: keys then take the scale's
    // degrees one after another.
    const auto kbm = kbmLines ("0\n0\n127\n60\n69\n440.0\n12\n");
    const auto t = load (tuningFile ("12-tet.scl"), kbm);
    EXPECT_TRUE (t.fixedReference);
    for (int key = 0; key < TuningTable::KEYS; ++key)
        EXPECT_EQ (t.centsAt (key, 440.0), 0.0) << key;
    // "Tuning A" has no effect: A stays at 440 Hz.
    EXPECT_NEAR (keyHz (t, 69, 466.0), 440.0, 1e-9);
    EXPECT_NEAR (keyHz (t, 60, 415.0), 261.6255653, 1e-6);
}

TEST (ScalaTuning, ScalesSoundTheirIntervalsFromKey60)
{
    struct Case
    {
        const char* file;
        int key;
        double centsAbove60;
    };
    const double justThird = 1200.0 * std::log2 (5.0 / 4.0);
    // Keys count scale steps, not semitones: 19-edo reaches its octave 19 keys up at 79, the
    // seven-note just-major at 67 and the five-note mixed at 65.
    const Case cases[] = {
        { "19-edo.scl", 61, 63.15789 },
        { "19-edo.scl", 79, 1200.0 },
        { "19-edo.scl", 41, -1200.0 },
        { "19-edo.scl", 72, 12 * 63.15789 },
        { "just-major.scl", 62, justThird },
        { "just-major.scl", 64, 1200.0 * std::log2 (3.0 / 2.0) },
        { "just-major.scl", 59, 1200.0 * std::log2 (15.0 / 8.0) - 1200.0 },
        { "just-major.scl", 67, 1200.0 },
        { "just-major.scl", 46, -2400.0 },
        { "mixed.scl", 61, 1200.0 * std::log2 (9.0 / 8.0) },
        { "mixed.scl", 62, 386.3137 },
        { "mixed.scl", 64, 1200.0 * std::log2 (27.0 / 16.0) },
        { "mixed.scl", 65, 1200.0 },
        { "mixed.scl", 67, 1200.0 + 386.3137 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.file) + " key " + std::to_string (c.key));
        const auto t = load (tuningFile (c.file));
        EXPECT_FALSE (t.fixedReference);
        EXPECT_EQ (t.centsAt (60, 440.0), 0.0);
        for (double tuneA : { 415.0, 440.0 })
        {
            const double hz60 = tuneA * std::exp2 (-9.0 / 12.0);
            EXPECT_NEAR (1200.0 * std::log2 (keyHz (t, c.key, tuneA) / hz60), c.centsAbove60, 1e-3);
        }
    }
}

TEST (ScalaTuning, DescriptionComesFromTheScale)
{
    EXPECT_STREQ (load (tuningFile ("19-edo.scl")).description, "19 equal divisions of the octave");
    EXPECT_STREQ (load (tuningFile ("mixed.scl")).description, "Pentatonic, ratios and cents mixed");
    // A blank first line followed by a count is an empty description and is not skipped, or the 3
    // would be taken for the description.
    EXPECT_STREQ (load ("\n3\n100.0\n200.0\n2/1\n").description, "");
}

TEST (ScalaTuning, MappingSetsItsReferenceAndLeavesKeysUnmapped)
{
    const auto t = load (tuningFile ("just-major.scl"), tuningFile ("reference-a432.kbm"));
    EXPECT_TRUE (t.fixedReference);
    struct Case
    {
        int key;
        double hz; // 0: unmapped
    };
    // Key 69 is degree 5 (5/3) at 432 Hz, so the 1/1 on key 60 is 259.2 Hz.
    const Case cases[] = {
        { 69, 432.0 }, { 60, 259.2 }, { 62, 259.2 * 9 / 8 }, { 64, 259.2 * 5 / 4 }, { 65, 259.2 * 4 / 3 },
        { 71, 259.2 * 15 / 8 }, { 72, 518.4 }, { 48, 129.6 }, { 81, 864.0 }, { 59, 259.2 * 15 / 16 },
        { 61, 0 }, { 63, 0 }, { 66, 0 }, { 68, 0 }, { 70, 0 }, { 73, 0 }, { 58, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("key " + std::to_string (c.key));
        EXPECT_EQ (t.isMapped (c.key), c.hz > 0);
        if (c.hz > 0)
        {
            for (double tuneA : { 415.0, 440.0, 466.0 })
                EXPECT_NEAR (keyHz (t, c.key, tuneA), c.hz, 1e-9 * c.hz);
        }
    }
}

TEST (ScalaTuning, MappingAloneRetunesTheEqualScale)
{
    // The keys from 30 to 90 only, the 1/1 on key 62 and A (key 69) at 432 Hz.
    std::string error;
    TuningTable t;
    const auto kbm = kbmLines ("0\n30\n90\n62\n69\n432\n0\n");
    ASSERT_TRUE (oca::loadScala (t, std::nullopt, kbm, error)) << error;
    EXPECT_TRUE (t.fixedReference);
    EXPECT_FALSE (t.isMapped (29));
    EXPECT_FALSE (t.isMapped (91));
    EXPECT_TRUE (t.isMapped (30));
    EXPECT_TRUE (t.isMapped (90));
    EXPECT_NEAR (keyHz (t, 57, 440.0), 216.0, 1e-9);
    // Key 90 is 21 semitones above the reference key, about 1453 Hz. In an equal scale the 1/1 on
    // key 62 does not alter that distance.
    EXPECT_NEAR (keyHz (t, 90, 466.0), 432.0 * std::exp2 (21 / 12.0), 1e-9);
}

TEST (ScalaTuning, KeysTunedOutsideTheAudibleSpanAreUnmapped)
{
    // Steps of 1200 cents: seven keys above key 60 already pass 20 kHz.
    const auto t = load ("octaves\n1\n2/1\n");
    EXPECT_TRUE (t.isMapped (60));
    EXPECT_TRUE (t.isMapped (66)); // 16.7 kHz
    EXPECT_FALSE (t.isMapped (67));
    EXPECT_TRUE (t.isMapped (52)); // about 1 Hz
    EXPECT_FALSE (t.isMapped (51));
    // An unmapped key has an offset of 0 rather than the 7700 cents its pitch would need.
    EXPECT_EQ (t.offsetC[67], 0.0);
}

TEST (ScalaTuning, RefusedTextSaysWhyAndChangesNothing)
{
    struct Case
    {
        const char* name;
        std::string scl; // "-" for no scale
        std::string kbm; // "" for no mapping
        const char* message;
    };
    const std::string validKbm = kbmLines ("0\n0\n127\n60\n69\n440.0\n0\n");
    // About 20 KB in all, well under the 64 KiB limit, so it is the note count that gets refused.
    std::string manyNotes = "too many\n3000\n";
    for (int i = 1; i <= 3000; ++i)
        manyNotes += std::to_string (i) + ".0\n";
    // The length is given because the text contains zero bytes, at which a plain literal would
    // end. The literal is split after \x7f since the E would otherwise be read as another hex
    // digit.
    std::string binary ("\x7f" "ELF\x02\x01\x01\x00\x00\x00\x00\x12\xff\xfe\n12\n", 18);

    const Case cases[] = {
        { "empty", "", "", "scale is empty" },
        { "comments and blanks only", "! a comment\n\n  \n!\n", "", "scale is empty" },
        { "missing count", "A description\n", "", "reading scale count" },
        { "count not a number", "A description\nmany\n100.0\n", "", "Invalid SCL note count" },
        { "zero count", "A description\n0\n", "", "Invalid SCL note count" },
        { "fewer notes than the count", "A description\n3\n100.0\n2/1\n", "", "fewer notes than count" },
        { "note not a number", "A description\n2\nhello\n2/1\n", "", "Invalid tone" },
        { "long bad note, quoted briefly", "A description\n2\n" + std::string (5000, 'z') + "\n2/1\n", "", "Invalid tone" },
        { "bad note in UTF-8, quoted in ASCII", "A description\n2\nquint\xc3\xa9\n2/1\n", "", "Line is 'quint?" "?'" },
        { "zero ratio", "A description\n2\n0/1\n2/1\n", "", "Invalid tone" },
        { "zero denominator", "A description\n2\n3/0\n2/1\n", "", "Invalid tone" },
        { "negative ratio", "A description\n2\n-3/2\n2/1\n", "", "not a positive ratio" },
        { "negative denominator", "A description\n2\n3/-2\n2/1\n", "", "not a positive ratio" },
        { "period of 1/1", "A description\n2\n3/2\n1/1\n", "", "must be above 1/1" },
        { "period below 1/1", "A description\n1\n-100.0\n", "", "must be above 1/1" },
        { "number too long", "A description\n2\n3/2\n99999999999/1\n", "", "number too long on line 4" },
        { "count too long", "A description\n123456789012\n", "", "number too long on line 2" },
        { "number too long, CR line ends", "A description\r2\r3/2\r99999999999/1\r", "", "number too long on line 4" },
        { "number too long, CR LF line ends", "A description\r\n2\r\n3/2\r\n99999999999/1\r\n", "", "number too long on line 4" },
        { "too many notes", manyNotes, "", "number of notes must be 1 to 2048" },
        { "huge input", "big\n1\n2/1\n" + std::string (70000, ' '), "", "larger than 64 KiB" },
        { "binary junk", binary, "", "not text" },
        { "mapping: text in a number line", "-", kbmLines ("0\n0\n127\n60 middle C\n69\n440\n0\n"), "Invalid line" },
        { "mapping: missing lines", "-", kbmLines ("0\n0\n127\n60\n"), "Incomplete KBM" },
        { "mapping: fewer keys than its size", "-", kbmLines ("3\n0\n127\n60\n60\n440\n3\n0\n1\n"), "Different number of keys" },
        { "mapping: reference key beyond 127", "-", kbmLines ("0\n0\n127\n60\n200\n440\n0\n"), "reference key must be 0 to 127" },
        { "mapping: middle key beyond 127", "-", kbmLines ("0\n0\n127\n128\n69\n440\n0\n"), "middle key must be 0 to 127" },
        { "mapping: last key before first", "-", kbmLines ("0\n100\n20\n60\n69\n440\n0\n"), "first and last keys" },
        { "mapping: reference frequency zero", "-", kbmLines ("0\n0\n127\n60\n69\n0\n0\n"), "reference frequency" },
        { "mapping: reference frequency with an exponent", "-", kbmLines ("0\n0\n127\n60\n69\n1.0e99\n0\n"), "Invalid line" },
        { "mapping: reference frequency beyond hearing", "-", kbmLines ("0\n0\n127\n60\n69\n96000.0\n0\n"), "reference frequency" },
        { "mapping: reference key unmapped", "-", kbmLines ("2\n0\n127\n60\n69\n440\n2\n0\nx\n"), "reference key 69 is unmapped" },
        { "mapping: huge input", "-", std::string (65 * 1024, '0'), "larger than 64 KiB" },
        { "mapping with a bad scale", "A description\n2\n3/0\n2/1\n", validKbm, "Invalid tone" },
    };

    std::string error;
    // Holds a scale unlike the default one, so that a refused load which reset the table to equal
    // temperament would be noticed too.
    TuningTable before;
    ASSERT_TRUE (oca::loadScala (before, tuningFile ("19-edo.scl"), std::nullopt, error)) << error;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TuningTable t = before;
        std::optional<std::string_view> scl, kbm;
        // Unlike in load, an empty scale is passed on as present but empty, which the first row
        // needs.
        if (c.scl != "-")
            scl = c.scl;
        if (! c.kbm.empty())
            kbm = c.kbm;
        // Cleared so that a message left by the row before cannot satisfy the search below.
        error.clear();
        EXPECT_FALSE (oca::loadScala (t, scl, kbm, error));
        EXPECT_NE (error.find (c.message), std::string::npos) << error;
        // The row with a 5000-character note puts this bound to the test: the message may quote
        // only part of such a line.
        EXPECT_LE (error.size(), 203u);
        for (char ch : error)
            EXPECT_TRUE (ch >= 0x20 && ch < 0x7f) << error;
        EXPECT_TRUE (sameTable (t, before));
    }

    // An empty mapping file is refused, not read as "no mapping".
    TuningTable t = before;
    EXPECT_FALSE (oca::loadScala (t, std::nullopt, std::string_view (""), error));
    EXPECT_NE (error.find ("keyboard mapping is empty"), std::string::npos) << error;
    EXPECT_TRUE (sameTable (t, before));
}

TEST (ScalaTuning, LongNumbersInTheDescriptionOrFractionsAreFine)
{
    // The same text with LF, CR LF and CR line ends. The limit on long numbers, shown by the
    // refusals above, must spare digits in the description and after a decimal point.
    for (const char* text : { "Scale number 1234567890123\n2\n100.000000000000001\n2/1\n",
                              "Scale number 1234567890123\r\n2\r\n100.000000000000001\r\n2/1\r\n",
                              "Scale number 1234567890123\r2\r100.000000000000001\r2/1\r" })
    {
        const auto t = load (text);
        EXPECT_NEAR (t.centsAt (61, 440.0), 0.0, 1e-9);
        EXPECT_EQ (t.centsAt (62, 440.0), 1200.0 - 200.0);
    }
}

TEST (ScalaTuning, FormalOctaveDegreeSetsTheStepBetweenMappingPatterns)
{
    struct Case
    {
        const char* name;
        std::string kbm;
        int key;
        double centsAbove60;
    };
    // The distance from key 60 splits into whole patterns, rounded down, and an entry within one.
    // Key 59 is pattern -1, entry 6: -1200 + 1100 = -100. Key 47 is 13 keys below, so pattern -2,
    // entry 11: -3800 + 1100 = -2700.
    const Case cases[] = {
        // Seven keys in a row play the white notes; the pattern repeats at degree 12.
        { "white notes, key 67", kbmLines ("7\n0\n127\n60\n60\n261.6255653\n12\n0\n2\n4\n5\n7\n9\n11\n"), 67, 1200.0 },
        { "white notes, key 69", kbmLines ("7\n0\n127\n60\n60\n261.6255653\n12\n0\n2\n4\n5\n7\n9\n11\n"), 69, 1600.0 },
        { "white notes, key 59", kbmLines ("7\n0\n127\n60\n60\n261.6255653\n12\n0\n2\n4\n5\n7\n9\n11\n"), 59, -100.0 },
        // Twelve keys repeating at a twelfth (degree 19).
        { "twelfth, key 72", kbmLines ("12\n0\n127\n60\n60\n261.6255653\n19\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n"), 72, 1900.0 },
        { "twelfth, key 47", kbmLines ("12\n0\n127\n60\n60\n261.6255653\n19\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n"), 47, -2 * 1900.0 + 1100.0 },
        // Degree 0 in the file means the scale's own size.
        { "octave degree 0", kbmLines ("3\n0\n127\n60\n60\n261.6255653\n0\n0\n4\n7\n"), 63, 1200.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto t = load (tuningFile ("12-tet.scl"), c.kbm);
        EXPECT_NEAR (1200.0 * std::log2 (keyHz (t, c.key, 440.0) / 261.6255653), c.centsAbove60, 1e-6);
    }
}

TEST (ScalaTuning, TextAfterANoteValueIsIgnored)
{
    const auto t = load ("With remarks\n4\n 9/8 major tone.\n386.3137 just third, 5/4\n3/2\tfifth\n2/1 octave.\n");
    struct Case
    {
        int key;
        double cents;
    };
    const Case cases[] = {
        { 61, 1200.0 * std::log2 (9.0 / 8.0) }, { 62, 386.3137 }, { 63, 1200.0 * std::log2 (1.5) }, { 64, 1200.0 },
    };
    // Adding back the equal-tempered distance gives cents above key 60: key 61 has an offset of
    // about 103.91, and with 100 more that is the 203.91 of 9/8.
    for (const auto& c : cases)
        EXPECT_NEAR (t.centsAt (c.key, 440.0) + 100.0 * (c.key - 60), c.cents, 1e-9) << c.key;

    TuningTable u;
    std::string error;
    // Only text after the value is ignored; a word before it makes the line an invalid tone.
    EXPECT_FALSE (oca::loadScala (u, std::string_view ("Remark only\n2\nfifth 3/2\n2/1\n"), std::nullopt, error));
    EXPECT_NE (error.find ("Invalid tone"), std::string::npos) << error;
}
