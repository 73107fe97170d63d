/*
 * Pins down how a tuning table answers for a key: its offset in cents from equal temperament at
 * the tuning A passed in, and whether it is mapped. The tests set the public arrays directly and
 * read them back through centsAt and isMapped. They also cover freezing the table to a fixed
 * reference, and the clean-up of its description.
 */
#include "TuningTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

TEST (TuningTable, DefaultIsTheEqualScaleFollowingTuningA)
{
    const oca::TuningTable t;
    EXPECT_FALSE (t.fixedReference);
    EXPECT_STREQ (t.description, "12-tone equal temperament");
    for (int key : { -5, 0, 69, 127, 400 })
    {
        EXPECT_EQ (t.centsAt (key, 466.0), 0.0);
        EXPECT_TRUE (t.isMapped (key));
    }
}

TEST (TuningTable, KeysOutsideTheKeyboardReadTheNearestKey)
{
    oca::TuningTable t;
    t.offsetC[0] = -7.0;
    t.offsetC[127] = 9.0;
    t.unmapped[127] = true;
    // Keys clamp to 0 to 127: -1 reads key 0, while 128 and 1000 read key 127.
    EXPECT_EQ (t.centsAt (-1, 440.0), -7.0);
    EXPECT_EQ (t.centsAt (128, 440.0), 9.0);
    EXPECT_FALSE (t.isMapped (1000));
}

TEST (TuningTable, FixingTheReferenceKeepsEveryKeyWhereItSounds)
{
    oca::TuningTable t;
    t.offsetC[60] = 15.0;
    t.unmapped[62] = true;
    t.fixReferenceAt (415.0);
    EXPECT_EQ (t.offsetC[62], 0.0); // silent keys have no pitch to keep
    EXPECT_TRUE (t.fixedReference);
    EXPECT_NEAR (t.centsAt (60, 415.0), 15.0, 1e-12);
    EXPECT_NEAR (t.centsAt (61, 415.0), 0.0, 1e-12);
    // The pitch stays put while A rises from 415 to 440, so the offset becomes about -101.3 cents.
    EXPECT_NEAR (t.centsAt (61, 440.0), -1200.0 * std::log2 (440.0 / 415.0), 1e-9);
    // A table that has its own reference keeps it.
    const auto fixed = t;
    t.fixReferenceAt (466.0);
    // Comparing bytes covers the flags and description as well as the offsets.
    EXPECT_EQ (std::memcmp (&t, &fixed, sizeof t), 0);
}

TEST (TuningTable, DescriptionIsBoundedCleanUtf8)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::string longText (300, 'a');
    // 126 bytes of 'a', then a three-byte character that does not fit whole.
    const std::string cutChar = std::string (126, 'a') + "\xe2\x82\xac";
    // At most 127 bytes are kept. In cutChar, 126 + 3 bytes would exceed that, so the whole last
    // character goes and 126 remain.
    const Case cases[] = {
        { "plain", "Just major", "Just major" },
        { "control characters dropped", "Tab\there\r\x01 end", "Tabhere end" },
        { "non-ASCII kept", "Pythagor\xc3\xa4isch", "Pythagor\xc3\xa4isch" },
        { "long text cut", longText, std::string (127, 'a') },
        { "character not cut in half", cutChar, std::string (126, 'a') },
        { "empty", "", "" },
    };
    for (const auto& c : cases)
    {
        oca::TuningTable t;
        t.setDescription (c.text.data(), c.text.size());
        EXPECT_EQ (std::string (t.description), c.expected) << c.name;
    }
}
