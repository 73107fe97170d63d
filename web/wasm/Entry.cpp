// The browser build's entry points: the engine's operations for the voice
// worklet, the output stage for the output worklet and the room's impulse
// response for the page's convolver. One instance of the module plays one
// role; buffers live here so the script reads and writes them in place.
#include "Engine.h"
#include "OutputChain.h"
#include "RoomResponse.h"

#include <algorithm>
#include <cmath>
#include <vector>

#define BREZZO_EXPORT extern "C" __attribute__ ((used, visibility ("default")))

namespace
{
constexpr int maxBlock = 128; // one render quantum

oca::Engine engine;
double pushed[oca::NUM_PARAMS]; // what the engine last got, as the processor keeps it
float dry[maxBlock];
double viz[oca::VIZ_SIZE];

OcaOutputChain output;
float inDry[maxBlock], inRoomL[maxBlock], inRoomR[maxBlock];
float outL[maxBlock], outR[maxBlock];

std::vector<float> room;

int limit (int n) { return n < 0 ? 0 : n > maxBlock ? maxBlock : n; }

// What the plug-in's host parameter holds after being set to v, which is what
// its engine then hears: the instrument an index, the two switches 0 or 1,
// every other value a single-precision number carried through the
// parameter's 0-to-1 form.
double hostValue (int index, double v)
{
    if (index < 0 || index >= oca::NUM_PARAMS || ! (v == v))
        return v;
    const auto& r = oca::PARAMS[index];
    if (index == oca::P_TYPE)
        return std::round (std::clamp (v, r.min, r.max));
    if (index == oca::P_BREATH_SRC || index == oca::P_LEGATO)
        return v >= 0.5 ? 1.0 : 0.0;
    const float lo = (float) r.min, hi = (float) r.max;
    const float p = std::clamp (((float) v - lo) / (hi - lo), 0.0f, 1.0f);
    return (double) (lo + (hi - lo) * p);
}

// A parameter's default as the plug-in starts with it.
double hostDefault (int index)
{
    const double d = oca::PARAMS[index].def;
    if (index == oca::P_TYPE || index == oca::P_BREATH_SRC || index == oca::P_LEGATO)
        return hostValue (index, d);
    return (double) (float) d;
}
} // namespace

// ---- voice

// Back to the start state at this rate with every parameter at its default,
// as the processor starts before its first block.
BREZZO_EXPORT void brezzo_init (double sampleRate)
{
    engine.init (sampleRate, maxBlock);
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
    {
        pushed[i] = hostDefault (i);
        engine.setParam (i, pushed[i]);
    }
}

// Like the processor's parameter push, a value the engine already has is not
// given to it again (the instrument would be set up anew).
BREZZO_EXPORT void brezzo_set_param (int index, double value)
{
    if (index < 0 || index >= oca::NUM_PARAMS)
        return;
    const double v = hostValue (index, value);
    if (v == pushed[index] || ! (v == v))
        return;
    pushed[index] = v;
    engine.setParam (index, v);
}

// channel tells MPE notes apart; 0 for everything else.
BREZZO_EXPORT void brezzo_note_on (int note, double velocity, int channel) { engine.noteOn (note, velocity, channel); }
BREZZO_EXPORT void brezzo_note_off (int note, int channel) { engine.noteOff (note, channel); }
BREZZO_EXPORT void brezzo_control (double v) { engine.control (v); }
BREZZO_EXPORT void brezzo_aftertouch (double v) { engine.aftertouch (v); }
BREZZO_EXPORT void brezzo_mod_wheel (double v) { engine.modWheel (v); }
BREZZO_EXPORT void brezzo_expression (double v) { engine.expression (v); }
BREZZO_EXPORT void brezzo_channel_bend (int channel, double v) { engine.channelBend (channel, v); }
BREZZO_EXPORT void brezzo_channel_pressure (int channel, double v) { engine.channelPressure (channel, v); }
BREZZO_EXPORT void brezzo_channel_timbre (int channel, double v) { engine.channelTimbre (channel, v); }
BREZZO_EXPORT void brezzo_bend (double v) { engine.bend (v); }
BREZZO_EXPORT void brezzo_sustain (int down) { engine.sustain (down != 0); }
BREZZO_EXPORT void brezzo_panic() { engine.panic(); }

// Renders n (at most 128) dry samples at `offset` into the dry buffer and
// refreshes the display values.
BREZZO_EXPORT void brezzo_render (int offset, int n)
{
    offset = limit (offset);
    n = limit (n);
    if (offset + n > maxBlock)
        n = maxBlock - offset;
    if (n > 0)
        engine.process (dry + offset, nullptr, n);
    engine.getViz (viz);
}

BREZZO_EXPORT float* brezzo_dry() { return dry; }
BREZZO_EXPORT double* brezzo_viz() { return viz; }
BREZZO_EXPORT int brezzo_viz_size() { return oca::VIZ_SIZE; }

// ---- output stage

BREZZO_EXPORT int brezzo_output_init (double sampleRate)
{
    output.prepare (sampleRate);
    return output.latency();
}

BREZZO_EXPORT void brezzo_output_wet (float w) { output.setWet (w); }

BREZZO_EXPORT void brezzo_output_process (int n)
{
    n = limit (n);
    output.mixRoom (inDry, inRoomL, inRoomR, outL, outR, n);
    output.process (outL, outR, n);
}

BREZZO_EXPORT float* brezzo_output_dry() { return inDry; }
BREZZO_EXPORT float* brezzo_output_room_left() { return inRoomL; }
BREZZO_EXPORT float* brezzo_output_room_right() { return inRoomR; }
BREZZO_EXPORT float* brezzo_output_left() { return outL; }
BREZZO_EXPORT float* brezzo_output_right() { return outR; }

// ---- room

// Synthesises the two-channel response for this size and rate; returns the
// samples per channel (0 when it cannot be made). Channel 0 starts at
// brezzo_room_data(), channel 1 right after it.
BREZZO_EXPORT int brezzo_room_build (double size, double sampleRate)
{
    const long long len = OcaRoom::length (size, sampleRate);
    if (len < 1)
        return 0;
    room.assign ((size_t) (2 * len), 0.0f);
    OcaRoom::synthesise (room.data(), room.data() + len, (int) len, size, sampleRate);
    return (int) len;
}

BREZZO_EXPORT float* brezzo_room_data() { return room.data(); }
