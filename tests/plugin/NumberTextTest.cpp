// Number text bounded before the framework reads it: exponents past five
// significant digits become 99999 (infinity or zero either way); nothing
// else changes.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "NumberText.h"

#include <cmath>
#include <limits>

TEST (NumberText, LongExponentsAreBoundedAndTheValueKept)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* text;
        const char* bounded;
        double value;
    } cases[] = {
        { "0.25", "0.25", 0.25 },
        { "2.5e3", "2.5e3", 2500.0 },
        { "1E-2", "1E-2", 0.01 },
        { "1e99999", "1e99999", inf },
        { "1e9999999999", "1e99999", inf },
        { "-1e+39999999999999999999", "-1e+99999", -inf },
        { "5e-9999999999", "5e-99999", 0.0 },
        { "1.e12345678901", "1.e99999", inf },
        { "1e0000000000003", "1e0000000000003", 1000.0 }, // leading zeros are not significant
        { "e12345678901", "e12345678901", 0.0 },          // no number before it
        { "1e", "1e", 1.0 },
        { "", "", 0.0 },
        { "loud", "loud", 0.0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (withBoundedExponents (c.text), c.bounded) << c.text;
        EXPECT_EQ (numberFromText (c.text), c.value) << c.text;
    }
    EXPECT_TRUE (std::isnan (numberFromText ("nan")));
}
