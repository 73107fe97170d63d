// A tuning table as text: written and read back exactly, and text that is not
// such a table refused with the table left as it was.
#include "TableText.h"

#include <gtest/gtest.h>

#include <string>

using oca::TuningTable;

namespace {

TEST(TableText, RoundTripIsExact)
{
    TuningTable t;
    // Tenths less 3/7 have no short decimal form, so a writer that drops digits fails the exact
    // comparison below.
    for (int k = 0; k < TuningTable::KEYS; ++k)
        t.offsetC[k] = k * 0.1 - 3.0 / 7.0;
    // An unmapped key must come back with both its flag and a zero offset.
    t.unmapped[3] = true;
    t.offsetC[3] = 0;
    TuningTable back;
    std::string error;
    ASSERT_TRUE(oca::offsetsFromText(oca::offsetsToText(t), back, error)) << error;
    for (int k = 0; k < TuningTable::KEYS; ++k) {
        EXPECT_EQ(back.offsetC[k], t.offsetC[k]) << k;
        EXPECT_EQ(back.unmapped[k], t.unmapped[k]) << k;
    }
}

// Joins n copies with single spaces and no trailing one, so a case can append " ten" as entry 128.
std::string keys(int n, const std::string& each)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? " " : "") + each;
    return s;
}

TEST(TableText, RefusesWhatIsNotATable)
{
    // From "word" to "inaudible" the count is right and just the last entry is bad, so the refusal
    // can't come from the count.
    const struct { const char* name; std::string text; } cases[] = {
        { "empty", "" },
        { "tooFew", keys(127, "0") },
        { "tooMany", keys(129, "0") },
        { "word", keys(127, "0") + " ten" },
        { "trailingJunk", keys(127, "0") + " 5c" },
        { "infinite", keys(127, "0") + " inf" },
        { "nan", keys(127, "0") + " nan" },
        { "inaudible", keys(127, "0") + " 9000" },
        { "huge", std::string(oca::TABLE_TEXT_MAX_BYTES + 1, ' ') },
    };
    for (const auto& c : cases) {
        TuningTable t;
        // A marker: a parser storing entries as it reads them would overwrite this with 0 before
        // reaching the bad last entry.
        t.offsetC[10] = 12.5;
        std::string error;
        EXPECT_FALSE(oca::offsetsFromText(c.text, t, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(t.offsetC[10], 12.5) << c.name;
        EXPECT_FALSE(t.unmapped[0]) << c.name;
    }
}

} // namespace
