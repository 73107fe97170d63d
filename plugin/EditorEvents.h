// The editor's events on their way to the audio thread: a fixed ring written
// by the message thread and drained at the start of each block.
#pragma once

#include <JuceHeader.h>

#include <array>
#include <vector>

// One editor event. `type` holds a Kind; any other code is drained and ignored.
struct EditorEvent
{
    enum Kind : int
    {
        noteOn,     // note, velocity in value
        noteOff,    // note
        control,    // breath controller value
        aftertouch, // value
        bend,       // -1..1
        sustain,    // pedal down when value > 0.5
        panic,      // every note off, at once
    };

    int type = noteOn;
    int note = 0;
    float value = 0.0f;
};
static_assert (sizeof (EditorEvent) == 12, "the queue's record: three 32-bit fields");

class EditorEventQueue
{
public:
    static constexpr int capacity = 512;

    // Message thread. False (and dropped) when the queue is full.
    bool push (const EditorEvent& ev) noexcept;

    // Audio thread: hands every queued event to `apply`, oldest first. The
    // read index moves on only after they are applied, so the writer never
    // overwrites a record still being read.
    template <typename Apply>
    void drain (Apply&& apply) noexcept
    {
        const auto scope = fifo.read (fifo.getNumReady());
        scope.forEach ([&] (int index) { apply (events[(size_t) index]); });
    }

    int numQueued() const noexcept { return fifo.getNumReady(); }
    // Takes the queued events without applying them; only while no block runs.
    std::vector<EditorEvent> take();

private:
    juce::AbstractFifo fifo { capacity };
    std::array<EditorEvent, capacity> events {};
};
