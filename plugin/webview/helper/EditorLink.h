// The helper's end of the editor's socket: frames out, frames in, and the
// moment the editor goes away.
#pragma once

#include "../Frame.h"

#include <glib.h>

#include <functional>

class EditorLink
{
public:
    using FrameHandler = std::function<void (ocaweb::Frame&)>;

    // `onClosed` runs whenever the connection is found gone: a failed send,
    // the end of the stream, or a malformed frame.
    EditorLink (int fd, std::function<void()> onClosed);

    // Blocks (briefly) while the socket is full; on failure the link closes.
    void send (const ocaweb::Frame& frame);
    void sendLoadState (const char* state);
    bool isConnected() const noexcept { return connected; }

    // Hands every frame that arrives to `onFrame`, from the main loop.
    void watch (FrameHandler onFrame);

private:
    static gboolean onReadable (gint fd, GIOCondition, gpointer self);
    gboolean readAvailable();
    void close();

    int fd;
    std::function<void()> onClosed;
    FrameHandler onFrame;
    ocaweb::FrameReader reader;
    bool connected = true;
};
