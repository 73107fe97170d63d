// The parameters. Their order is the order everywhere: host parameter
// list, the engine's parameter record, the processor's arrays, the page.
#pragma once

namespace oca {

struct ParamInfo
{
    const char* id;
    const char* name;
    double min, max, def;
};

constexpr int NUM_PARAMS = 27;

constexpr ParamInfo PARAMS[NUM_PARAMS] = {
    { "type",      "Instrument",              0,   6,   0    },
    { "breathSrc", "Breath from controller",  0,   1,   0    },
    { "floor",     "Wheel at zero",           0,   0.6, 0.2  },
    { "sens",      "Pitch follows breath",    0,   2,   1    },
    { "skill",     "Player corrects pitch",   0,   1,   0.75 },
    { "vib",       "Vibrato depth",           0,   1,   0.15 },
    { "vibRate",   "Vibrato rate",            3,   8,   5.2  },
    { "autoVib",   "Vibrato on long notes",   0,   1,   0.5  },
    { "legato",    "Slur when overlapping",   0,   1,   1    },
    { "tongue",    "Tongue hardness",         0,   1,   0.6  },
    { "release",   "Release",                 0,   1,   0.5  },
    { "slop",      "Finger spread on slurs",  0,   1,   0.5  },
    { "noise",     "Breath noise",            0,   2,   1    },
    { "chiff",     "Chiff",                   0,   2,   1    },
    { "inc",       "Clicks and finger taps",  0,   2,   1    },
    { "bendRange", "Bend range",              1,   12,  2    },
    { "tuneA",     "Tuning A",                415, 466, 440  },
    { "vol",       "Volume",                  0,   1,   0.7  },
    { "wet",       "Room",                    0,   1,   0.3  },
    { "size",      "Room size",               0,   1,   0.4  },
    { "life",      "Life",                    0,   1,   0    },
    { "vibWidth",  "Vibrato width",           1,   4,   1    },
    { "onset",     "Slow onsets",             0,   1,   0    },
    { "breathCC",  "Breath controller",       0,   4,   0    },
    { "breathCurve", "Breath curve",          -1,  1,   0    },
    { "mpe",       "MPE",                     0,   1,   0    },
    { "mpeBend",   "MPE bend range",          1,   96,  48   },
};

// Index of each parameter in PARAMS (and in the engine's record).
enum ParamIndex
{
    P_TYPE, P_BREATH_SRC, P_FLOOR, P_SENS, P_SKILL, P_VIB, P_VIB_RATE, P_AUTO_VIB,
    P_LEGATO, P_TONGUE, P_RELEASE, P_SLOP, P_NOISE, P_CHIFF, P_INC, P_BEND_RANGE,
    P_TUNE_A, P_VOL, P_WET, P_SIZE, P_LIFE, P_VIB_WIDTH, P_ONSET, P_BREATH_CC,
    P_BREATH_CURVE, P_MPE, P_MPE_BEND
};

// The choices of "breathCC": which MIDI messages are the breath.
enum BreathSource
{
    BREATH_CC_ALL, BREATH_CC_1, BREATH_CC_2, BREATH_CC_11, BREATH_PRESSURE
};
constexpr int NUM_BREATH_SOURCES = 5;
constexpr const char* BREATH_SOURCE_NAMES[NUM_BREATH_SOURCES] = { "1, 2 and 11", "1", "2", "11", "Pressure" };

// Index of an id in PARAMS, or -1.
int paramIndex(const char* id);

} // namespace oca
