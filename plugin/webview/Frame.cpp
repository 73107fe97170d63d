/*
 * Turns frames into bytes and back, and quotes text for JSON. The encoder sizes the whole payload
 * before it writes; the reader collects bytes over any number of feed() calls, checks each header
 * and hands the payload to decodeFields. Both directions share the same word helpers and size cap,
 * so a frame that encodes also fits the reader's limit.
 */
#include "Frame.h"

namespace ocaweb
{
namespace
{
void putWord (std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back ((char) (unsigned char) ((v >> (8 * i)) & 0xffu));
}

std::uint32_t getWord (const char* p)
{
    std::uint32_t v = 0;
    // Goes through unsigned char because a signed char of 0x80 or more would be sign-extended and
    // set the higher bytes too.
    for (int i = 0; i < 4; ++i)
        v |= (std::uint32_t) (unsigned char) p[i] << (8 * i);
    return v;
}
} // namespace

bool encodeFrame (const Frame& frame, std::string& out)
{
    // Each field costs four bytes more than its text: "ab" and an empty field make 6 + 4 = 10, a
    // frame of 22 bytes with its header. The cap is checked before out is touched.
    std::size_t payload = 0;
    for (const auto& f : frame.fields)
    {
        payload += 4 + f.size();
        if (payload > maxPayloadSize)
            return false;
    }

    out.reserve (out.size() + headerSize + payload);
    putWord (out, (std::uint32_t) payload);
    putWord (out, (std::uint32_t) frame.type);
    putWord (out, frame.id);
    for (const auto& f : frame.fields)
    {
        putWord (out, (std::uint32_t) f.size());
        out.append (f);
    }
    return true;
}

// An empty payload is valid and gives no fields. On failure, fields still holds those read before
// the bad length.
bool decodeFields (std::string_view payload, std::vector<std::string>& fields)
{
    fields.clear();
    std::size_t pos = 0;
    while (pos < payload.size())
    {
        if (payload.size() - pos < 4)
            return false;
        const auto len = getWord (payload.data() + pos);
        pos += 4;
        // Compared with what is left rather than as pos + len, which could wrap where size_t is 32
        // bits wide.
        if (len > payload.size() - pos)
            return false;
        fields.emplace_back (payload.substr (pos, len));
        pos += len;
    }
    return true;
}

bool FrameReader::feed (const char* data, std::size_t size, std::vector<Frame>& frames)
{
    if (broken)
        return false;

    buffer.append (data, size);

    // start marks the first byte not yet consumed. The buffer is not changed inside this loop, so
    // h and the view made from it stay valid.
    while (buffer.size() - start >= headerSize)
    {
        const char* h = buffer.data() + start;
        const auto length = getWord (h);
        const auto type = getWord (h + 4);
        // Checked before the payload has arrived, so an impossible length fails now instead of
        // making the reader buffer towards it.
        if (length > maxPayloadSize || type < firstFrameType || type > lastFrameType)
        {
            broken = true;
            break;
        }
        if (buffer.size() - start - headerSize < length)
            break;

        Frame f;
        f.type = (FrameType) type;
        f.id = getWord (h + 8);
        if (! decodeFields (std::string_view (h + headerSize, length), f.fields))
        {
            broken = true;
            break;
        }
        frames.push_back (std::move (f));
        start += headerSize + length;
    }

    // Frames completed before the bad one stay in the caller's list, even though the result is
    // false.
    if (broken)
    {
        buffer.clear();
        start = 0;
        return false;
    }

    // Compact once the consumed prefix dominates, so a long stream stays small.
    if (start > 0 && start * 2 >= buffer.size())
    {
        buffer.erase (0, start);
        start = 0;
    }
    return true;
}

std::string jsonQuote (std::string_view text)
{
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve (text.size() + 2);
    out.push_back ('"');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = (unsigned char) text[i];
        switch (c)
        {
            case '"':  out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20)
                {
                    out += "\\u00";
                    out.push_back (hex[c >> 4]);
                    out.push_back (hex[c & 15]);
                }
                // U+2028 and U+2029 (E2 80 A8/A9) end a line in older script parsers.
                else if (c == 0xe2 && i + 2 < text.size() && (unsigned char) text[i + 1] == 0x80
                         && ((unsigned char) text[i + 2] == 0xa8 || (unsigned char) text[i + 2] == 0xa9))
                {
                    out += (unsigned char) text[i + 2] == 0xa8 ? "\\u2028" : "\\u2029";
                    // Skips two bytes, and the loop's own step takes the third.
                    i += 2;
                }
                else
                    out.push_back ((char) c);
        }
    }
    out.push_back ('"');
    return out;
}

} // namespace ocaweb
