// The controllers beyond the breath, and each MPE channel's own expression.
#include "Engine.h"

#include <cmath>

namespace oca {

namespace {
bool validChannel(int ch) { return ch >= 0 && ch < MIDI_CHANNELS; }
} // namespace

void Engine::modWheel(double v)
{
    // clamp would let NaN through, since both of its comparisons are false, so the old value is
    // kept instead.
    if (!std::isnan(v))
        ctl.mod = clamp(v, 0, 1);
}

void Engine::expression(double v)
{
    if (!std::isnan(v)) {
        const double x = clamp(v, 0, 1);
        // Squared taper: 0.5 in stores 0.25, while 0 and 1 stay put.
        ctl.expr = x * x;
    }
}

void Engine::channelBend(int ch, double v)
{
    if (validChannel(ch) && !std::isnan(v))
        ctl.chBend[ch] = clamp(v, -1, 1);
}

void Engine::channelPressure(int ch, double v)
{
    if (!validChannel(ch) || std::isnan(v))
        return;
    ctl.chPress[ch] = clamp(v, 0, 1);
    // Other channels' pressure is only stored, until followChannel picks it up.
    if (mpeOn() && ch == ctl.soundCh)
        ctl.cc = ctl.chPress[ch];
}

void Engine::channelTimbre(int ch, double v)
{
    if (validChannel(ch) && !std::isnan(v))
        ctl.chTimbre[ch] = clamp(v, 0, 1);
}

// Precondition: ch is a valid channel, as it indexes chPress unchecked.
void Engine::followChannel(int ch)
{
    ctl.soundCh = ch;
    if (mpeOn())
        ctl.cc = ctl.chPress[ch];
}

} // namespace oca
