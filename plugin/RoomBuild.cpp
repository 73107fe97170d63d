/*
 * Synthesises the response in a local buffer, moved to the caller only once complete.
 */
#include "RoomBuild.h"

#include <new>

namespace OcaRoom
{
bool build (double size, double sampleRate, juce::AudioBuffer<float>& out)
{
    const long long len = length (size, sampleRate);
    // Past this check len fits an int.
    if (len < 1)
        return false;

    juce::AudioBuffer<float> ir;
    try
    {
        ir.setSize (2, (int) len);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    // The synthesis adds onto these samples, which setSize leaves unset.
    ir.clear();
    synthesise (ir.getWritePointer (0), ir.getWritePointer (1), (int) len, size, sampleRate);

    out = std::move (ir);
    return true;
}
} // namespace OcaRoom
