#include "NumberText.h"

namespace
{
bool isDigit (char c) { return c >= '0' && c <= '9'; }
} // namespace

std::string withBoundedExponents (const std::string& text)
{
    std::string out;
    out.reserve (text.size());
    for (std::size_t i = 0; i < text.size();)
    {
        const char c = text[i];
        const bool afterMantissa = ! out.empty() && (isDigit (out.back()) || out.back() == '.');
        if (! ((c == 'e' || c == 'E') && afterMantissa))
        {
            out += c;
            ++i;
            continue;
        }
        out += c;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            out += text[i++];
        std::size_t start = i;
        while (i < text.size() && text[i] == '0')
            ++i;
        std::size_t end = i;
        while (end < text.size() && isDigit (text[end]))
            ++end;
        if (end - i > 5)
            out += "99999";
        else
            out.append (text, start, end - start);
        i = end;
    }
    return out;
}

juce::String boundedNumberText (const juce::String& text)
{
    const auto bounded = withBoundedExponents (text.toStdString());
    return juce::String::fromUTF8 (bounded.data(), (int) bounded.size());
}

double numberFromText (const juce::String& text)
{
    return boundedNumberText (text).getDoubleValue();
}
