/*
 * Carries frames both ways over one non-blocking socket. send encodes a frame and writes it out
 * completely before returning; arriving bytes go from a GLib watch through the frame reader to the
 * handler. Trouble in either direction ends in close(), which marks the link as disconnected and
 * tells the owner.
 */
#include "EditorLink.h"

#include <glib-unix.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

EditorLink::EditorLink (int socketFd, std::function<void()> closed)
    : fd (socketFd), onClosed (std::move (closed))
{
}

// Can run twice, once from a failed send and again from the reader, so the callback must tolerate
// that. The descriptor itself stays open.
void EditorLink::close()
{
    connected = false;
    if (onClosed)
        onClosed();
}

void EditorLink::send (const ocaweb::Frame& f)
{
    if (! connected)
        return;
    std::string bytes;
    if (! ocaweb::encodeFrame (f, bytes))
        return;

    // A send may take only part of the bytes; done marks where the next one resumes.
    std::size_t done = 0;
    while (done < bytes.size())
    {
        // Without MSG_NOSIGNAL, writing to a closed socket would raise SIGPIPE and could end the
        // process.
        const auto n = ::send (fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0)
        {
            done += (std::size_t) n;
            continue;
        }
        if (n < 0 && (errno == EINTR))
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            pollfd p { fd, POLLOUT, 0 };
            ::poll (&p, 1, 1000);
            continue;
        }
        close();
        return;
    }
}

void EditorLink::sendLoadState (const char* state)
{
    send ({ ocaweb::FrameType::loadState, 0, { state } });
}

void EditorLink::watch (FrameHandler handler)
{
    onFrame = std::move (handler);
    // The source holds a bare pointer, so the link must outlive it.
    g_unix_fd_add (fd, (GIOCondition) (G_IO_IN | G_IO_HUP | G_IO_ERR), onReadable, this);
}

gboolean EditorLink::onReadable (gint, GIOCondition, gpointer self)
{
    return static_cast<EditorLink*> (self)->readAvailable();
}

gboolean EditorLink::readAvailable()
{
    char buf[65536];
    for (;;)
    {
        const auto n = ::recv (fd, buf, sizeof (buf), 0);
        if (n > 0)
        {
            std::vector<ocaweb::Frame> frames;
            // Frames the reader handed out are delivered even when it also reports failure.
            const bool ok = reader.feed (buf, (std::size_t) n, frames);
            for (auto& f : frames)
                onFrame (f);
            if (! ok)
            {
                std::fprintf (stderr, "brezzo-webview: malformed frame, closing\n");
                close();
                return G_SOURCE_REMOVE;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return G_SOURCE_CONTINUE;
        // End of stream or error: the editor is gone.
        close();
        return G_SOURCE_REMOVE;
    }
}
