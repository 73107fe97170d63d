// Wire format between the editor and its web-view helper process.
// Plain C++: the helper links it without JUCE.
//
// A frame is a 12-byte header (payload length, type, id; little-endian
// 32-bit words) followed by the payload. A payload is a run of fields, each a
// 32-bit length and that many bytes. Anything that does not parse closes the
// connection: neither side trusts the other not to be broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ocaweb
{

enum class FrameType : std::uint32_t
{
    init = 1,           // editor -> helper: [initialisation JSON, background colour "#rrggbb"]
    navigate,           // editor -> helper: [url]
    resourceRequest,    // helper -> editor, id = request: [path with query]
    resourceReply,      // editor -> helper, id = request: [status, MIME type, bytes]
    eventToNative,      // helper -> editor: [event id, JSON]
    eventToPage,        // editor -> helper: [event id, coalescing key, JSON]
    loadState,          // helper -> editor: [state word]
    quit,               // editor -> helper: []
    embed,              // helper -> editor: [X window id, decimal]
    evaluate,           // editor -> helper, id = request: [script]
    evaluateResult,     // helper -> editor, id = request: ["1" or "0", JSON result or error text]
    endPage,            // editor -> helper: [] (the page stopped answering: end its web process, as a crash)
};

constexpr std::uint32_t firstFrameType = 1;
constexpr std::uint32_t lastFrameType = 12;

constexpr std::size_t headerSize = 12;
// Far above the largest page file and a tick (~41 KB); a frame past this is an error.
constexpr std::uint32_t maxPayloadSize = 16u * 1024u * 1024u;

struct Frame
{
    FrameType type = FrameType::quit;
    std::uint32_t id = 0;
    std::vector<std::string> fields;
};

// Serialises a frame; returns false (and leaves out untouched) when the payload is over the cap.
bool encodeFrame (const Frame& frame, std::string& out);

// Incremental decoder: feed it whatever the socket gave, in any split.
class FrameReader
{
public:
    // Appends bytes and moves every complete frame into `frames`.
    // Returns false once the stream is malformed; the reader then stays failed.
    bool feed (const char* data, std::size_t size, std::vector<Frame>& frames);

    bool failed() const noexcept { return broken; }
    std::size_t buffered() const noexcept { return buffer.size() - start; }

private:
    std::string buffer;
    std::size_t start = 0;
    bool broken = false;
};

// Splits a payload into its fields; false when the lengths do not add up exactly.
bool decodeFields (std::string_view payload, std::vector<std::string>& fields);

// A JSON string literal (also a valid JavaScript string literal: U+2028/2029 escaped).
std::string jsonQuote (std::string_view text);

} // namespace ocaweb
