// Prints the engine's parameter and instrument tables and the host MIDI map as
// JSON, so the page's own copies of them (web/js/core.js, web/browser/mode.js)
// can be checked against the real thing.
#include "Display.h"
#include "MidiMap.h"
#include "Params.h"
#include "RoomResponse.h"
#include "Types.h"

#include <cstdio>

namespace {

// Writes a JSON string literal. The text must be non-null and zero-terminated.
void putString(const char* s)
{
    std::putchar('"');
    for (; *s != '\0'; ++s)
    {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c == '"' || c == '\\')
            std::printf("\\%c", c);
        else if (c < 0x20)
            std::printf("\\u%04x", c);
        else
            std::putchar(c);
    }
    std::putchar('"');
}

// Counts intervals, not points: the loop in main includes both ends and writes 101 pairs.
constexpr int ROOM_DECAY_STEPS = 100;

// 17 significant digits round-trip every double exactly.
void putNumber(double v) { std::printf("%.17g", v); }

} // namespace

int main()
{
    std::printf("{\n  \"params\": [\n");
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
    {
        const oca::ParamInfo& p = oca::PARAMS[i];
        std::printf("    {\"id\": ");
        putString(p.id);
        std::printf(", \"name\": ");
        putString(p.name);
        std::printf(", \"min\": ");
        // Numbers go out at full precision, so 0.1 prints as 0.10000000000000001 and reads back as
        // the same double.
        putNumber(p.min);
        std::printf(", \"max\": ");
        putNumber(p.max);
        std::printf(", \"def\": ");
        putNumber(p.def);
        // JSON allows no trailing comma, so the last row of each list leaves it out.
        std::printf("}%s\n", i + 1 < oca::NUM_PARAMS ? "," : "");
    }
    std::printf("  ],\n  \"types\": [\n");
    for (int i = 0; i < oca::NUM_TYPES; ++i)
    {
        const oca::Type& t = oca::TYPES[i];
        std::printf("    {\"name\": ");
        putString(t.name);
        std::printf(", \"lo\": %d, \"hi\": %d}%s\n", t.lo, t.hi, i + 1 < oca::NUM_TYPES ? "," : "");
    }
    std::printf("  ],\n  \"viz\": [");
    // Names are written in index order, so a name's place in the JSON array is its index in the
    // engine's table.
    for (int i = 0; i < oca::VIZ_SIZE; ++i)
    {
        putString(oca::VIZ_NAMES[i]);
        std::printf("%s", i + 1 < oca::VIZ_SIZE ? ", " : "");
    }
    std::printf("],\n  \"waveSize\": %d,\n  \"tickMs\": %d,\n", oca::WAVE_SIZE, oca::TICK_MS);
    std::printf("  \"midi\": {\"noteShift\": %d, \"breathSources\": [", OcaMidi::noteShift);
    for (int i = 0; i < oca::NUM_BREATH_SOURCES; ++i)
    {
        putString(oca::BREATH_SOURCE_NAMES[i]);
        std::printf("%s", i + 1 < oca::NUM_BREATH_SOURCES ? ", " : "");
    }
    std::printf("], \"map\": [\n");
    // The count follows the table as entries are added. This needs the real array: on a pointer,
    // sizeof would give a wrong count.
    const int entries = static_cast<int>(sizeof OcaMidi::table / sizeof OcaMidi::table[0]);
    for (int i = 0; i < entries; ++i)
    {
        const OcaMidi::Entry& e = OcaMidi::table[i];
        std::printf("    {\"status\": %d, \"controller\": %d, \"sources\": %d, \"action\": ", e.status, e.controller, e.sources);
        putString(e.name);
        std::printf("}%s\n", i + 1 < entries ? "," : "");
    }
    // Closes the "map" array and the "midi" object opened above.
    std::printf("  ]},\n");
    // The room's decay time over the "size" range, for the page's label.
    std::printf("  \"roomDecay\": [");
    for (int i = 0; i <= ROOM_DECAY_STEPS; ++i)
    {
        // The cast keeps the division from being done in integers, which would give 0 for each
        // step but the last. Step 25 gives 0.25.
        const double size = static_cast<double>(i) / ROOM_DECAY_STEPS;
        std::printf("%s[", i > 0 ? ", " : "");
        putNumber(size);
        std::printf(", ");
        // Each pair is size, then decay, computed by the room code itself, so the page can be
        // compared with it.
        putNumber(OcaRoom::decayTime(size));
        std::printf("]");
    }
    std::printf("]\n}\n");
    return 0;
}
