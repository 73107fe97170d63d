#include "PageJson.h"

#include "../NumberText.h"

namespace ocaweb
{
namespace
{
// Integer parts up to this many digits fit the parser's 64-bit sum.
constexpr std::size_t maxIntegerDigits = 18;

bool isDigit (char c) { return c >= '0' && c <= '9'; }
} // namespace

std::string withParsableNumbers (const std::string& json)
{
    std::string out;
    out.reserve (json.size());
    bool inString = false;
    for (std::size_t i = 0; i < json.size();)
    {
        const char c = json[i];
        if (inString)
        {
            out += c;
            if (c == '\\' && i + 1 < json.size())
                out += json[++i];
            else if (c == '"')
                inString = false;
            ++i;
            continue;
        }
        if (c == '"')
        {
            inString = true;
            out += c;
            ++i;
            continue;
        }
        // A number starts with a digit outside a string (a sign is copied as it comes).
        if (! isDigit (c))
        {
            out += c;
            ++i;
            continue;
        }
        // The whole token: integer part, fraction, exponent.
        std::size_t end = i;
        while (end < json.size() && isDigit (json[end]))
            ++end;
        const std::size_t digits = end - i;
        std::size_t fraction = end, fractionEnd = end;
        if (end < json.size() && json[end] == '.')
        {
            fraction = end + 1;
            fractionEnd = fraction;
            while (fractionEnd < json.size() && isDigit (json[fractionEnd]))
                ++fractionEnd;
            end = fractionEnd;
        }
        bool hasExponent = false, negative = false;
        long long given = 0;
        if (end < json.size() && (json[end] == 'e' || json[end] == 'E'))
        {
            std::size_t e = end + 1;
            if (e < json.size() && (json[e] == '+' || json[e] == '-'))
                negative = json[e++] == '-';
            std::size_t d = e;
            while (d < json.size() && isDigit (json[d]))
            {
                if (given < 1000000) // beyond any double's range already
                    given = given * 10 + (json[d] - '0');
                ++d;
            }
            // An exponent without digits stays in the text, for the parser to refuse.
            if (d > e)
            {
                hasExponent = true;
                end = d;
            }
        }
        if (digits <= maxIntegerDigits)
        {
            // Short enough: only an exponent the parser's int cannot hold changes.
            out += withBoundedExponents (json.substr (i, end - i));
            i = end;
            continue;
        }
        // d.ddd…[fraction]e(exponent + digits - 1)
        long long exponent = (long long) digits - 1 + (hasExponent ? (negative ? -given : given) : 0);
        std::string mantissa = json.substr (i, 1) + "." + json.substr (i + 1, digits - 1);
        mantissa.append (json, fraction, fractionEnd - fraction);
        out += mantissa + "e" + std::to_string (exponent);
        i = end;
    }
    return out;
}

juce::Result parsePageJson (const std::string& json, juce::var& result)
{
    // A page's JSON is always UTF-8. The framework reads anything else
    // loosely (0xB5 as '5', which can join two digit runs past the rewrite
    // below) and can even write past its buffers converting it.
    if (! juce::CharPointer_UTF8::isValidString (json.data(), (int) json.size()))
        return juce::Result::fail ("not UTF-8");
    const auto safe = withParsableNumbers (json);
    return juce::JSON::parse (juce::String::fromUTF8 (safe.data(), (int) safe.size()), result);
}
} // namespace ocaweb
