/*
 * Screens the raw text of a saved state in two independent passes, one over its markup and one
 * over its bytes as UTF-8. Each walks the buffer by explicit length, builds nothing and keeps no
 * state between calls, so their order does not matter. Empty text passes both.
 */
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

// Just past the first `close` at or after p, or nullptr when there is none.
const char* pastClose (const char* p, const char* end, const char* close)
{
    for (; p < end; ++p)
        if (startsWith (p, end, close))
            return p + std::strlen (close);
    return nullptr;
}
} // namespace

bool hasOnlyPlainMarkup (const char* text, std::size_t length)
{
    const char* p = text;
    const char* const end = text + length;

    while (p < end && isSpace (*p))
        ++p;
    // Steps past the declaration first, because the loop below refuses a "<?" in markup. One that
    // never closes fails at once.
    if (startsWith (p, end, "<?xml") && (p = pastClose (p + 5, end, "?>")) == nullptr)
        return false;

    while (p < end)
    {
        // A "<" in the last byte is stepped over here, which keeps the p[1] below inside the
        // buffer. The comment search starts past the opener, so "<!-->" cannot close itself with
        // its own dashes.
        if (*p != '<' || p + 1 >= end)
            ++p;
        // What comments and CDATA sections hold is not markup.
        else if (startsWith (p, end, "<!--"))
            p = pastClose (p + 4, end, "-->");
        else if (startsWith (p, end, "<![CDATA["))
            p = pastClose (p + 9, end, "]]>");
        else if (p[1] == '?' || p[1] == '!')
            return false;
        else
            ++p;
        if (p == nullptr)
            return false;
    }
    return true;
}

bool isValidUtf8 (const char* text, std::size_t length)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text);
    std::size_t i = 0;
    while (i < length && s[i] != 0)
    {
        const unsigned lead = s[i++];
        if (lead < 0x80)
            continue;
        // Counts the set bits below the top one: 0xC3 gives 1 and 0xF0 gives 3, while a stray
        // continuation byte such as 0x80 gives 0 and is refused.
        int extra = 0;
        for (unsigned bit = 0x40; (lead & bit) != 0; bit >>= 1)
            if (++extra > 3)
                return false;
        if (extra == 0 || length - i < (std::size_t) extra)
            return false;
        // The mask leaves the lead's data bits: for C3 A9 that is 3, then (3 << 6) | 0x29 = 0xE9.
        unsigned long codePoint = lead & (0x3fu >> extra);
        for (int k = 0; k < extra; ++k, ++i)
        {
            if ((s[i] & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (s[i] & 0x3fu);
        }
        if (codePoint > 0x10ffff)
            return false;
    }
    return true;
}
