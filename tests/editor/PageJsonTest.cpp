// The page's JSON made safe for the framework's parser: long integer parts
// are rewritten in exponent form with the same value; nothing else changes.
#include "webview/PageJson.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (PageJson, LongIntegerPartsAreRewrittenAndEverythingElseKept)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        { R"({"t":"on","n":60,"v":0.5})", R"({"t":"on","n":60,"v":0.5})" },
        { "123456789012345678", "123456789012345678" }, // eighteen digits still fit
        { "1234567890123456789", "1.234567890123456789e18" },
        { "100000000000000000000", "1.00000000000000000000e20" },
        { "-100000000000000000000.5", "-1.000000000000000000005e20" },
        { "12345678901234567890e-5", "1.2345678901234567890e14" },
        { "12345678901234567890E+2", "1.2345678901234567890e21" },
        { "[1,22222222222222222222,3]", "[1,2.2222222222222222222e19,3]" },
        { R"({"k":"12345678901234567890123"})", R"({"k":"12345678901234567890123"})" },
        { R"(["a\"12345678901234567890123", 12345678901234567890123])", R"(["a\"12345678901234567890123", 1.2345678901234567890123e22])" },
        { "12345678901234567890e", "1.2345678901234567890e19e" },
        { "[1e99999999999,-2.5E-123456789]", "[1e99999,-2.5E-99999]" },
        { R"({"text":"1e99999999999"})", R"({"text":"1e99999999999"})" }, // inside a string: text, not a number
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ocaweb::withParsableNumbers (c.in), c.out) << c.in;
}

TEST (PageJson, ParsedValuesAreTheNumbersWritten)
{
    const struct
    {
        const char* json;
        double value;
    } cases[] = {
        { "[100000000000000000000]", 1e20 },
        { "[-123456789012345678901234567890]", -1.2345678901234568e29 },
        { "[12345678901234567890e-5]", 123456789012345.67890 },
        { "[99999999999999999999999999999e999999999999]", HUGE_VAL },
        { "[60]", 60.0 },
    };
    for (const auto& c : cases)
    {
        juce::var v;
        ASSERT_TRUE (ocaweb::parsePageJson (c.json, v).wasOk()) << c.json;
        ASSERT_TRUE (v.isArray()) << c.json;
        const double got = v[0];
        if (std::isinf (c.value))
            EXPECT_EQ (got, c.value) << c.json;
        else
            EXPECT_NEAR (got, c.value, std::abs (c.value) * 1e-15) << c.json;
    }

    juce::var v;
    EXPECT_TRUE (ocaweb::parsePageJson ("[12345678901234567890e]", v).failed());
    EXPECT_TRUE (ocaweb::parsePageJson ("{\"t\":", v).failed());
    // Not UTF-8: the framework would read the stray byte as '5' and join the digits.
    EXPECT_TRUE (ocaweb::parsePageJson ("[1234567890\xb5" "1234567890]", v).failed());
    EXPECT_TRUE (ocaweb::parsePageJson ("[\"\xff\xfe\"]", v).failed());
    EXPECT_TRUE (ocaweb::parsePageJson ("[\"caf\xc3\xa9\"]", v).wasOk()) << "valid UTF-8 passes";
}
