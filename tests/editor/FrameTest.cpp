/*
 * Checks the byte format that carries frames, and the quoting of strings for JSON. Sample frames
 * go through encodeFrame into one byte string, and a FrameReader fed pieces of it must append
 * equal frames to the output vector. Damaged input is built by hand from raw headers, because the
 * encoder would not produce it. A reader keeps partial bytes and its failed state between calls,
 * so each stream gets its own reader.
 */
#include "webview/Frame.h"

#include <gtest/gtest.h>

#include <random>

using namespace ocaweb;

namespace
{
std::string encoded (const Frame& f)
{
    std::string s;
    // EXPECT rather than ASSERT: the fatal form returns without a value, which a function
    // returning a string cannot do.
    EXPECT_TRUE (encodeFrame (f, s));
    return s;
}

// Builds the 12 header bytes without the encoder, so a test can pair any length with any payload.
// An id of 0x01020304 becomes the bytes 04 03 02 01.
std::string header (std::uint32_t length, std::uint32_t type, std::uint32_t id)
{
    std::string h;
    for (auto v : { length, type, id })
        for (int i = 0; i < 4; ++i)
            h.push_back ((char) ((v >> (8 * i)) & 0xff));
    return h;
}

const std::vector<Frame>& sampleFrames()
{
    // Covers no fields at all, an empty last field, a high id and a long field. The explicit size
    // 4 keeps the bytes after the embedded NUL, where a plain literal would stop at "a".
    static const std::vector<Frame> frames = {
        { FrameType::quit, 0, {} },
        { FrameType::eventToPage, 7, { "fromPlugin", "tick", R"({"t":"tick","wave":[0.5,-0.25]})" } },
        { FrameType::resourceReply, 0xfffffffeu, { "200", "text/css", std::string ("a\0b\xff", 4) } },
        { FrameType::resourceReply, 3, { "404", "text/plain", "" } },
        { FrameType::evaluate, 1, { std::string (100000, 'x') } },
    };
    return frames;
}

void expectSame (const Frame& a, const Frame& b)
{
    EXPECT_EQ (a.type, b.type);
    EXPECT_EQ (a.id, b.id);
    EXPECT_EQ (a.fields, b.fields);
}
} // namespace

TEST (Frame, HeaderLayoutIsLittleEndianLengthTypeId)
{
    const auto s = encoded ({ FrameType::navigate, 0x01020304u, { "ab" } });
    // payload = 4-byte field length + 2 bytes
    EXPECT_EQ (s.substr (0, 12), header (6, 2, 0x01020304u));
    EXPECT_EQ (s.substr (12), std::string ("\x02\0\0\0ab", 6));
}

TEST (Frame, StreamDecodesInAnySplit)
{
    std::string stream;
    for (const auto& f : sampleFrames())
        stream += encoded (f);

    // Whole, byte by byte, and in random chunk sizes: the same frames come out.
    std::mt19937 rng (1234);
    for (int mode = 0; mode < 3; ++mode)
    {
        FrameReader reader;
        std::vector<Frame> out;
        std::size_t pos = 0;
        while (pos < stream.size())
        {
            std::size_t n = stream.size();
            if (mode == 1)
                n = 1;
            // Gives 1 to 5000, never 0, so pos always advances; the fixed seed repeats the same
            // splits on each run.
            if (mode == 2)
                n = 1 + rng() % 5000;
            n = std::min (n, stream.size() - pos);
            ASSERT_TRUE (reader.feed (stream.data() + pos, n, out));
            pos += n;
        }
        ASSERT_EQ (out.size(), sampleFrames().size()) << "mode " << mode;
        for (std::size_t i = 0; i < out.size(); ++i)
            expectSame (out[i], sampleFrames()[i]);
        EXPECT_EQ (reader.buffered(), 0u);
    }
}

TEST (Frame, IncompleteFrameWaitsForTheRest)
{
    const auto s = encoded ({ FrameType::loadState, 0, { "finished" } });
    FrameReader reader;
    std::vector<Frame> out;
    // The frame is 24 bytes: 12 of header, 4 of field length, 8 of text. Stopping at 23 must count
    // as waiting, not as failure.
    ASSERT_TRUE (reader.feed (s.data(), s.size() - 1, out));
    EXPECT_TRUE (out.empty());
    ASSERT_TRUE (reader.feed (s.data() + s.size() - 1, 1, out));
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].fields, std::vector<std::string> { "finished" });
}

TEST (Frame, MalformedStreamsFailAndStayFailed)
{
    const auto good = encoded ({ FrameType::quit, 0, {} });
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // The first four fail on the header alone, with no payload supplied. In the text case "GET "
    // reads as length 0x20544547. The overlong field claims 9 bytes where only 4 of the 8-byte
    // payload remain.
    const std::vector<Case> cases = {
        { "length over the cap", header (maxPayloadSize + 1, 1, 0) },
        { "huge length", header (0xffffffffu, 5, 0) },
        { "type zero", header (0, 0, 0) },
        { "type past the last", header (0, lastFrameType + 1, 0) },
        { "text garbage", "GET / HTTP/1.1\r\nHost: x\r\n\r\n" },
        { "field longer than payload", header (8, 2, 0) + std::string ("\x09\0\0\0abcd", 8) },
        { "payload shorter than a field length", header (2, 2, 0) + "ab" },
    };

    for (const auto& c : cases)
    {
        FrameReader reader;
        std::vector<Frame> out;
        EXPECT_FALSE (reader.feed (c.bytes.data(), c.bytes.size(), out)) << c.what;
        EXPECT_TRUE (reader.failed()) << c.what;
        EXPECT_TRUE (out.empty()) << c.what;
        // A valid frame after the damage is not trusted either.
        EXPECT_FALSE (reader.feed (good.data(), good.size(), out)) << c.what;
        EXPECT_TRUE (out.empty()) << c.what;
    }
}

TEST (Frame, FramesBeforeTheDamageAreDelivered)
{
    auto s = encoded ({ FrameType::quit, 0, {} }) + header (0, 99, 0);
    FrameReader reader;
    std::vector<Frame> out;
    // A false return does not mean out is empty: callers still have to handle the frames decoded
    // before the damage.
    EXPECT_FALSE (reader.feed (s.data(), s.size(), out));
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].type, FrameType::quit);
}

TEST (Frame, EncodeRefusesPayloadOverTheCap)
{
    std::string s = "keep";
    // The field's own length word counts too, so this payload is 4 bytes over the cap. The text
    // already in s shows that a refusal leaves the output untouched.
    EXPECT_FALSE (encodeFrame ({ FrameType::evaluate, 0, { std::string (maxPayloadSize, 'x') } }, s));
    EXPECT_EQ (s, "keep");
    // Exactly at the cap (field length word included) is allowed.
    EXPECT_TRUE (encodeFrame ({ FrameType::evaluate, 0, { std::string (maxPayloadSize - 4, 'x') } }, s));
}

TEST (Frame, JsonQuoteEscapes)
{
    // Expected values include the surrounding quotes. U+2028 and U+2029 are legal inside JSON
    // strings but ended a line in older JavaScript, hence their escapes.
    const struct
    {
        std::string in, out;
    } cases[] = {
        { "", "\"\"" },
        { "fromPlugin", "\"fromPlugin\"" },
        { "a\"b\\c", "\"a\\\"b\\\\c\"" },
        { "l1\nl2\r\t", "\"l1\\nl2\\r\\t\"" },
        { std::string ("\x01\x1f", 2), "\"\\u0001\\u001f\"" },
        { "\xe2\x80\xa8|\xe2\x80\xa9", "\"\\u2028|\\u2029\"" },
        { "\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\"" }, // other UTF-8 passes through
    };
    for (const auto& c : cases)
        EXPECT_EQ (jsonQuote (c.in), c.out) << c.in;
}
