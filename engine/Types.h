// Instrument type record and the table of the seven instruments.
// A type refers to constant tables by pointer and carries their counts.
#pragma once

namespace oca {

constexpr int NH = 16;        // partials the oscillator can make
constexpr int NUM_TYPES = 7;

struct TypeTab   // measured partial table: anchors and one row of np dB values per anchor
{
    int count = 0;
    const double* notes = nullptr;
    const double* lv = nullptr;
};

struct TypeLev   // per-semitone level table, already turned into gains
{
    int lo = 0;
    int count = 0;
    const double* levG = nullptr;
    const double* levZ = nullptr;
};

struct TypeSens  // per-note factor on pitch-with-breath
{
    int count = 0;
    const double* notes = nullptr;
    const double* values = nullptr;
};

// Defaults are the ocarina's; every type takes what it does not set from them.
struct Type
{
    const char* name = "";
    int lo = 0, hi = 0;
    double noise = 0, hiss = 0, q = 0, sens = 0;
    double body = 0;
    TypeTab tab;
    int np = 8;
    TypeLev lev;
    const double* slope = nullptr;
    int hissNz = 0;
    double hissFc = 4500;
    double glp = 1500;
    double dyn = 1;
    double chFc = 800, chTf = 350, chQ = 1.5, chB = 0.9;
    double grow = 0;
    int oct = 0;
    int reg = 999;
    double slideV = 0.55, slideW = 0.45;
    double slurK = 1;
    double slurDip = 0;
    double relPitch = 1;
    double sagDb = 0;
    int leapLo = 99;
    TypeSens sensTab;
    double obDb = 120;
    double thr = 0.07, thrW = 0.22;
    int slopeFade = 1;
    double bRef = 0.55;
    double obE = 0.85;
    int smooth = 0;
    double smoothMod = 0;
    int bowl = 1;
    int comb = 0;
    double combQ = 8, combG = 1, combA = 0.8;
    double incG = 1;
    double jit = 0, jitHz = 400;
    int jet = 0;
    double jetHp = 2000, jetHpQ = 0.7;
    double jetHp2 = 500;
    double jetLp = 9000, jetLpQ = 0.7;
    double jetG = 1;
    double airAtk = 0;
    double chAtk = 0;
    double tgK = 0, tgD = 0.02;
    double chK = 1;
    double vibK = 1;
};

extern const Type TYPES[NUM_TYPES];

} // namespace oca
