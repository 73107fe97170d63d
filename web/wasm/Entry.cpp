// The browser build's entry points: the engine's operations for the voice
// worklet, the output stage for the output worklet and the room's impulse
// response for the page's convolver. One instance of the module plays one
// role; buffers live here so the script reads and writes them in place.
#include "Engine.h"
#include "MidiTuning.h"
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

// The script writes a tuning or one system-exclusive message here for the voice.
oca::TuningTable tuningIn, tuningWork;
constexpr int maxSysex = 1024;
std::uint8_t sysexIn[maxSysex];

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

// A tuning table: the script writes the 128 offsets and unmapped flags, then
// applies it with its reference flag.
BREZZO_EXPORT double* brezzo_tuning_offsets() { return tuningIn.offsetC; }
BREZZO_EXPORT bool* brezzo_tuning_unmapped() { return tuningIn.unmapped; }
BREZZO_EXPORT void brezzo_tuning_apply (int fixedReference, int equal)
{
    if (equal != 0)
        tuningIn = oca::TuningTable();
    tuningIn.fixedReference = fixedReference != 0;
    engine.setTuning (tuningIn);
}

// One system-exclusive message of n bytes, written at brezzo_sysex_data();
// 1 when it was a tuning message and retuned the voice.
BREZZO_EXPORT std::uint8_t* brezzo_sysex_data() { return sysexIn; }
BREZZO_EXPORT int brezzo_sysex (int n)
{
    if (n < 1 || n > maxSysex)
        return 0;
    tuningWork = engine.tuning();
    if (oca::applyMidiTuning (tuningWork, sysexIn, (std::size_t) n, engine.view().p.tuneA) != oca::MidiTuningResult::applied)
        return 0;
    // Left where brezzo_tuning_offsets() and the others read.
    tuningIn = tuningWork;
    engine.setTuning (tuningIn);
    return 1;
}
BREZZO_EXPORT const char* brezzo_tuning_description() { return tuningIn.description; }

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
