// Kept apart from the JUCE includes: Xlib's type names clash with the framework's.
#include <X11/Xlib.h>

#include <cstdio>

namespace
{
// Without a window manager the framework asks for properties that do not exist;
// say so once, not for every window.
int reportXError (Display*, XErrorEvent* e)
{
    static bool told = false;
    if (! told)
        std::fprintf (stderr, "[ info ] X errors ignored (first: %d, request %d)\n", (int) e->error_code, (int) e->request_code);
    told = true;
    return 0;
}
} // namespace

// Hosts install their own X error handler and the framework only does so in
// applications; without one, Xlib's default ends the process on any error.
void installHostLikeXErrorHandler()
{
    XSetErrorHandler (reportXError);
}
