// libFuzzer target: bytes read as a sequence of engine calls (notes,
// controllers, parameter values including NaN and infinities, render lengths
// including 0). Whatever the sequence, every sample must be finite and every
// parameter must stay inside its row.
#include "Engine.h"
#include "FuzzInput.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace
{
void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "engine fuzz: %s\n", what);
        std::abort();
    }
}

constexpr double RATES[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
constexpr int MAX_RENDER = 4096;

float left[MAX_RENDER];
float right[MAX_RENDER];
oca::Engine engine; // about as large as a processor keeps it; not on the stack
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzInput in (data, size);
    engine.init (RATES[in.byte() % std::size (RATES)], 512);

    int ops = 0;
    while (! in.done() && ++ops < 4000)
    {
        switch (in.byte() % 10)
        {
            // Notes cover the whole int range the queue can carry, not just MIDI.
            case 0: engine.noteOn ((int) in.byte() - 64 + (in.byte() == 255 ? 100000 : 0), in.value (0, 1)); break;
            case 1: engine.noteOff ((int) in.byte() - 64); break;
            case 2: engine.control (in.value (0, 1)); break;
            case 3: engine.aftertouch (in.value (0, 1)); break;
            case 4: engine.bend (in.value (-1, 1)); break;
            case 5: engine.sustain (in.byte() & 1); break;
            case 6: engine.panic(); break;
            case 7:
            case 8:
            {
                const int i = in.byte() % oca::NUM_PARAMS;
                engine.setParam (i, in.value (oca::PARAMS[i].min, oca::PARAMS[i].max));
                break;
            }
            default:
            {
                const int n = in.word() % (MAX_RENDER + 1);
                engine.process (left, right, n);
                for (int s = 0; s < n; ++s)
                    check (std::isfinite (left[s]) && std::isfinite (right[s]), "a sample is not finite");
                break;
            }
        }
        for (int i = 0; i < oca::NUM_PARAMS; ++i)
            check (engine.view().p[i] >= oca::PARAMS[i].min && engine.view().p[i] <= oca::PARAMS[i].max,
                   "a parameter left its range");
    }

    // A last stretch, so every sequence ends with sound computed from its state.
    engine.process (left, right, 1024);
    for (int s = 0; s < 1024; ++s)
        check (std::isfinite (left[s]) && std::isfinite (right[s]), "a sample is not finite");
    return 0;
}
