// libFuzzer target: the web-view layer's frame decoder fed what a broken or
// hostile helper might write. The first byte picks how the stream is split
// into reads. Whatever arrives: no crash, a failed reader stays failed, the
// split never changes what is decoded, and every decoded frame encodes back
// to exactly the bytes it came from.
#include "webview/Frame.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "frame fuzz: %s\n", what);
        std::abort();
    }
}

bool sameFrames (const std::vector<ocaweb::Frame>& a, const std::vector<ocaweb::Frame>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].type != b[i].type || a[i].id != b[i].id || a[i].fields != b[i].fields)
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t step = 1 + data[0] % 17;
    const char* bytes = reinterpret_cast<const char*> (data + 1);
    const std::size_t n = size - 1;

    ocaweb::FrameReader whole;
    std::vector<ocaweb::Frame> wholeFrames;
    const bool wholeOk = whole.feed (bytes, n, wholeFrames);
    check (wholeOk == ! whole.failed(), "feed's result disagrees with failed()");

    ocaweb::FrameReader pieces;
    std::vector<ocaweb::Frame> pieceFrames;
    bool piecesOk = true;
    for (std::size_t at = 0; at < n; at += step)
    {
        const bool ok = pieces.feed (bytes + at, std::min (step, n - at), pieceFrames);
        check (piecesOk || ! ok, "a failed reader recovered");
        piecesOk = piecesOk && ok;
    }
    check (piecesOk == wholeOk, "the split changed whether the stream parses");
    check (sameFrames (wholeFrames, pieceFrames), "the split changed the frames");
    check (whole.buffered() == pieces.buffered(), "the split changed what is left over");
    if (wholeOk)
    {

        std::string again;
        for (const auto& f : wholeFrames)
            check (ocaweb::encodeFrame (f, again), "a decoded frame does not encode");
        check (again.size() + whole.buffered() == n, "decoded frames and the remainder do not add up");
        check (again == std::string (bytes, again.size()), "a decoded frame does not encode to its bytes");
    }

    // A payload alone, as decodeFields sees it.
    std::vector<std::string> fields;
    if (ocaweb::decodeFields (std::string_view (bytes, n), fields))
    {
        ocaweb::Frame f;
        f.fields = fields;
        std::string encoded;
        check (ocaweb::encodeFrame (f, encoded), "decoded fields do not encode");
        check (encoded.compare (ocaweb::headerSize, std::string::npos, bytes, n) == 0,
               "decoded fields do not encode to their bytes");
    }
    return 0;
}
