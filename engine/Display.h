// What the editor's displays receive: the engine's display values by name, in
// the order they travel to the page, the length of the waveform the page
// draws and how often it comes. The page keeps its own copy of these; a test
// checks it against this.
#pragma once

namespace oca {

enum VizSlot : int
{
    VIZ_FREQ,          // sounding frequency, Hz
    VIZ_TARGET_PITCH,  // target pitch, log2 Hz
    VIZ_BREATH,        // effective breath
    VIZ_AMP,           // amplitude
    VIZ_BREATH_S,      // smoothed breath
    VIZ_GATE,          // tongue gate
    VIZ_NOTE,          // sounding note number
    VIZ_LOAD,          // audio load: filled in by the processor
    VIZ_CC,            // breath controller
    VIZ_HELD,          // number of held notes
    VIZ_TARGET_FREQ,   // target frequency, Hz
    VIZ_BEND,          // pitch bend, -1..1
    VIZ_SIZE
};

// Slot names as the page calls them.
constexpr const char* VIZ_NAMES[VIZ_SIZE] = {
    "freq", "targetPitch", "breath", "amp", "breathS", "gate",
    "note", "load", "cc", "held", "targetFreq", "bend",
};

// Dry samples of the waveform ring that each tick carries to the page.
constexpr int WAVE_SIZE = 2048;

// Milliseconds between ticks while anything the page shows changes (about 10
// a second). Each painted frame of the page costs the web view a buffer over
// all it changed, so fewer ticks are the cheapest saving; the page derives
// its per-tick smoothing from this so its time constants stay put in seconds.
constexpr int TICK_MS = 99;

} // namespace oca
