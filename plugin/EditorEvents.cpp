/*
 * Copies single events into the ring and drains them into a vector.
 */
#include "EditorEvents.h"

bool EditorEventQueue::push (const EditorEvent& ev) noexcept
{
    // AbstractFifo keeps one slot free, so 511 waiting events fill it.
    const auto scope = fifo.write (1);
    if (scope.blockSize1 > 0)
        events[(size_t) scope.startIndex1] = ev;
    else if (scope.blockSize2 > 0)
        events[(size_t) scope.startIndex2] = ev;
    else
        return false;
    return true;
}

std::vector<EditorEvent> EditorEventQueue::take()
{
    std::vector<EditorEvent> taken;
    drain ([&] (const EditorEvent& ev) { taken.push_back (ev); });
    return taken;
}
