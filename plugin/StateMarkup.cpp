#include "StateMarkup.h"

#include <cstring>

namespace
{
bool startsWith (const char* p, const char* end, const char* prefix)
{
    const auto n = std::strlen (prefix);
    return (std::size_t) (end - p) >= n && std::memcmp (p, prefix, n) == 0;
}

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
} // namespace

bool hasOnlyPlainMarkup (const char* text, std::size_t length)
{
    const char* p = text;
    const char* const end = text + length;

    while (p < end && isSpace (*p))
        ++p;
    if (startsWith (p, end, "<?xml"))
    {
        const char* q = p + 5;
        while (q + 1 < end && ! (q[0] == '?' && q[1] == '>'))
            ++q;
        if (q + 1 >= end)
            return false;
        p = q + 2;
    }

    while (p < end)
    {
        if (*p != '<' || p + 1 >= end)
        {
            ++p;
            continue;
        }
        // What comments and CDATA sections hold is not markup.
        const char* close = nullptr;
        if (startsWith (p, end, "<!--"))
            close = "-->";
        else if (startsWith (p, end, "<![CDATA["))
            close = "]]>";
        else if (p[1] == '?' || p[1] == '!')
            return false;
        else
        {
            ++p;
            continue;
        }
        const char* q = p + 2;
        while (q < end && ! startsWith (q, end, close))
            ++q;
        if (q == end)
            return false;
        p = q + std::strlen (close);
    }
    return true;
}
