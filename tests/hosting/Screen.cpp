/*
 * Over an X connection of its own, this walks the windows below a top-level one recursively, reads
 * the pixels of each viewable child and keeps the look with the most distinct values. One
 * WindowLook travels by reference through the whole walk; it starts at -1 colours, so the first
 * readable window replaces it.
 */
#include "Screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unordered_set>

namespace
{
WindowLook look (Display* display, Window w, int width, int height)
{
    WindowLook result;
    XImage* image = XGetImage (display, w, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return result;
    std::unordered_set<unsigned long> colours;
    long light = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto px = XGetPixel (image, x, y);
            colours.insert (px);
            // Shifts mask and pixel down to bit 0 and scales to 0..1: with mask 0xff00, pixel
            // 0xc800 gives 200 / 255, about 0.78. A zero mask gives 0, so the pixel can't count as
            // light.
            const auto channel = [&] (unsigned long mask)
            {
                int shift = 0;
                while (mask != 0 && (mask & 1) == 0)
                {
                    mask >>= 1;
                    ++shift;
                }
                return mask == 0 ? 0.0 : (double) ((px >> shift) & mask) / (double) mask;
            };
            if (channel (image->red_mask) >= 0.7 && channel (image->green_mask) >= 0.7 && channel (image->blue_mask) >= 0.6)
                ++light;
        }
    XDestroyImage (image);
    result.colours = (int) colours.size();
    result.lightShare = (double) light / ((double) width * height);
    return result;
}

// Each window is read in its own depth: read through the root, a window of
// another depth (as a toolkit's plug may be) comes back undefined.
void visit (Display* display, Window w, WindowLook& busiest)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree (display, w, &root, &parent, &children, &n) == 0)
        return;
    for (unsigned int i = 0; i < n; ++i)
    {
        XWindowAttributes a;
        // InputOnly windows have no pixels to read. Skipping an unviewable window skips its
        // subtree too, which can't be viewable either.
        if (XGetWindowAttributes (display, children[i], &a) != 0 && a.map_state == IsViewable && a.c_class == InputOutput)
        {
            const auto l = look (display, children[i], a.width, a.height);
            // On a tie the window visited first stays, so a parent wins over its own children.
            if (l.colours > busiest.colours)
                busiest = l;
            visit (display, children[i], busiest);
        }
    }
    if (children != nullptr)
        XFree (children);
}
} // namespace

WindowLook busiestWindowInside (unsigned long top)
{
    WindowLook busiest;
    if (Display* display = XOpenDisplay (nullptr))
    {
        visit (display, (Window) top, busiest);
        XCloseDisplay (display);
    }
    return busiest;
}
