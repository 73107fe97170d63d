// What the X server shows of a window, read without the framework (Xlib's
// type names clash with its own).
#pragma once

struct WindowLook
{
    int colours = -1;        // distinct pixel values; -1 when nothing could be read
    double lightShare = 0.0; // share of pixels light in all three channels
};

// The visible window inside the top-level window `top` (not `top` itself,
// whose title bar has its own colours) that shows the most colours.
WindowLook busiestWindowInside (unsigned long top);
