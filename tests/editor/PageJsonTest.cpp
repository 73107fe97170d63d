// The page's JSON as the editor receives it: numbers of any length read as
// the values written, anything that is not a JSON object or array refused
// whole, and hostile texts refused without undefined behaviour.
#include "webview/PageJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// Parses text that is expected to be good and hands back the value. A refusal is recorded as a
// non-fatal failure with the parser's message, so the caller still gets whatever is in v and has
// to check its shape before indexing.
juce::var parsed (const std::string& json)
{
    juce::var v;
    const auto r = ocaweb::parsePageJson (json, v);
    EXPECT_TRUE (r.wasOk()) << json << ": " << r.getErrorMessage();
    return v;
}
} // namespace

// Each number sits in a one-element array because a bare number is refused as a document. The
// table pins both value and stored type: 2147483648 is one past the largest 32-bit int and must
// become an int64, while 18446744073709551615 is beyond int64 and must become a double.
TEST (PageJson, NumbersAreTheValuesWritten)
{
    enum Kind { asInt, asInt64, asDouble };
    const struct
    {
        std::string json;
        double value;
        Kind kind;
    } cases[] = {
        { "[60]", 60.0, asInt },
        { "[-5]", -5.0, asInt },
        { "[0.5]", 0.5, asDouble },
        { "[2147483648]", 2147483648.0, asInt64 },
        { "[123456789012345678]", 123456789012345678.0, asInt64 },
        { "[-9223372036854775808]", -9223372036854775808.0, asInt64 },
        { "[1234567890123456789]", 1234567890123456789.0, asInt64 },
        { "[18446744073709551615]", 18446744073709551615.0, asDouble },
        { "[100000000000000000000]", 1e20, asDouble },
        { "[-100000000000000000000.5]", -1.000000000000000000005e20, asDouble },
        { "[-123456789012345678901234567890]", -1.2345678901234568e29, asDouble },
        { "[12345678901234567890e-5]", 123456789012345.67890, asDouble },
        { "[12345678901234567890E+2]", 1.2345678901234567890e21, asDouble },
        { "[1e308]", 1e308, asDouble },
        { "[1e400]", HUGE_VAL, asDouble },
        { "[-1e400]", -HUGE_VAL, asDouble },
        { "[99999999999999999999999999999e999999999999]", HUGE_VAL, asDouble },
        { "[-" + std::string (400, '9') + "]", -HUGE_VAL, asDouble },
        { "[-2.5E-123456789]", 0.0, asDouble },
        { "[1e-400]", 0.0, asDouble },
    };
    for (const auto& c : cases)
    {
        const auto v = parsed (c.json);
        // Fatal on purpose: the lines below index v as an array.
        ASSERT_TRUE (v.isArray()) << c.json;
        const auto& n = v[0];
        // All three type checks run for every case, so a number that has the right value but the
        // wrong type still fails.
        EXPECT_EQ (n.isInt(), c.kind == asInt) << c.json;
        EXPECT_EQ (n.isInt64(), c.kind == asInt64) << c.json;
        EXPECT_EQ (n.isDouble(), c.kind == asDouble) << c.json;
        const double got = n;
        // Infinities need exact comparison: infinity minus infinity is NaN, and a tolerance scaled
        // from the value would itself be infinite. Finite values get a relative tolerance, about
        // 1235 for 1234567890123456789, which shrinks to zero when the expected value is 0, so
        // 1e-400 must read as exactly 0.
        if (std::isinf (c.value))
            EXPECT_EQ (got, c.value) << c.json;
        else
            EXPECT_NEAR (got, c.value, std::abs (c.value) * 1e-15) << c.json;
    }

    // Infinities among other numbers keep their places, and the text around them.
    const auto mixed = parsed (R"({"a":[1e999,2,-1e999,3.5,"1e999"],"b":-1E+99999,"c":7})");
    const auto& a = mixed["a"];
    ASSERT_EQ (a.size(), 5);
    EXPECT_EQ ((double) a[0], HUGE_VAL);
    EXPECT_TRUE (a[1].isInt() && (int) a[1] == 2);
    EXPECT_EQ ((double) a[2], -HUGE_VAL);
    EXPECT_EQ ((double) a[3], 3.5);
    EXPECT_EQ (a[4].toString(), "1e999");
    EXPECT_EQ ((double) mixed["b"], -HUGE_VAL);
    EXPECT_EQ ((int) mixed["c"], 7);

    std::string sixteen = "1e999";
    // Starts at 1 because the string already holds one number: 15 more make 16, the largest count
    // tested as accepted. The refusal test below builds 17.
    for (int i = 1; i < 16; ++i)
        sixteen += ",-1e999";
    const auto many = parsed ("[" + sixteen + "]");
    ASSERT_EQ (many.size(), 16);
    EXPECT_EQ ((double) many[15], -HUGE_VAL);
}

TEST (PageJson, ObjectsArraysAndStringsKeepTheirContent)
{
    const auto m = parsed (R"({"t":"on","n":60,"v":0.5,"t":"off","k":"12345678901234567890123"})");
    EXPECT_EQ (m["t"].toString(), "off") << "the last of two equal keys wins";
    EXPECT_EQ ((int) m["n"], 60);
    EXPECT_EQ ((double) m["v"], 0.5);
    EXPECT_TRUE (m["k"].isString()) << "digits in a string stay text";
    EXPECT_EQ (m["k"].toString(), "12345678901234567890123");

    // The raw pieces leave backslashes for the JSON parser to decode, while the ordinary literal
    // between them puts the two UTF-8 bytes of é straight into the text. Both spellings, escaped
    // and direct, must give the same character.
    const auto list = parsed (R"([true,false,null,"a\"b\\\u00e9\n","caf)" "\xc3\xa9" R"(",[[]],{}])");
    ASSERT_EQ (list.size(), 7);
    EXPECT_TRUE (list[0].isBool() && (bool) list[0]);
    EXPECT_TRUE (list[1].isBool() && ! (bool) list[1]);
    // JSON null arrives as a void var, the same state a refused parse leaves behind, so only the
    // parse result tells the two apart.
    EXPECT_TRUE (list[2].isVoid());
    EXPECT_EQ (list[3].toString(), juce::String::fromUTF8 ("a\"b\\\xc3\xa9\n"));
    EXPECT_EQ (list[4].toString(), juce::String::fromUTF8 ("caf\xc3\xa9"));
    EXPECT_TRUE (list[5][0].isArray());
    EXPECT_TRUE (list[6].isObject());

    // Exactly the permitted depth must pass; the refusal test goes one level further.
    const auto deepest = std::string ((std::size_t) ocaweb::maxPageJsonDepth, '[')
                         + std::string ((std::size_t) ocaweb::maxPageJsonDepth, ']');
    EXPECT_TRUE (parsed (deepest).isArray());
}

TEST (PageJson, AnythingButAJsonObjectOrArrayIsRefusedWhole)
{
    // Well-formed messages come first, so the error is met only after much of the text has been
    // read. The last part puts a minus directly before a quote, with 42 digits following inside
    // the string.
    const std::string minusBeforeAQuote =
        R"([{"t":"set","k":"tuneA","v":1e308},{"t":"on","n":-5,"v":1e9},{"t":"bend","v":-1e30},-")"
        + std::string (42, '7') + R"(t":"sus"",v"s"}])";
    std::string tooManyInfinities = "1e999";
    for (int i = 0; i < 16; ++i)
        tooManyInfinities += ",-1e999";
    // The brackets balance, so depth is the only reason to refuse this text.
    const std::string tooDeep = std::string ((std::size_t) ocaweb::maxPageJsonDepth + 1, '[')
                                + std::string ((std::size_t) ocaweb::maxPageJsonDepth + 1, ']');
    // Where a byte escape is followed by digits the literal is split, since a hex escape would
    // otherwise swallow them.
    const struct
    {
        std::string json;
        const char* why;
    } cases[] = {
        { minusBeforeAQuote, "a minus sign before a string" },
        { "[-\"5\"]", "a minus sign before a string" },
        { "[- 5]", "a space after a minus sign" },
        { "[12345678901234567890e]", "an exponent without digits" },
        { "[" + tooManyInfinities + "]", "more infinities than a message needs" },
        { "[1e999,-]", "an error after an infinity" },
        { "[NaN]", "not a JSON number" },
        { "[0x10]", "not a JSON number" },
        { "[01]", "a leading zero" },
        { "{\"t\":", "cut short" },
        { "", "empty" },
        { "60", "not an object or an array" },
        { "\"on\"", "not an object or an array" },
        { "[1] [2]", "text after the value" },
        { "{\"\":1}", "an empty key" },
        { "{'t':'on'}", "single quotes" },
        { "[\"\\a\"]", "an escape JSON does not have" },
        { "[1234567890\xb5" "1234567890]", "a stray byte between digits" },
        { "[\"\xff\xfe\"]", "not UTF-8 in a string" },
        { "[\"\xed\xa0\x80\"]", "an encoded surrogate" },
        { tooDeep, "nested too deep" },
        { std::string (1000000, '['), "a million open arrays" },
    };
    for (const auto& c : cases)
    {
        // Starts as a non-void value, so the check for void below proves that a failed parse
        // clears the output rather than leaving it untouched.
        juce::var v { 1 };
        // Only the first 80 characters are printed, which keeps the million-bracket case out of
        // the failure message.
        EXPECT_TRUE (ocaweb::parsePageJson (c.json, v).failed()) << c.why << ": " << c.json.substr (0, 80);
        EXPECT_TRUE (v.isVoid()) << c.why;
    }
}
