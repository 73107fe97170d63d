// The constant instrument tables behind TYPES: measured partial tables
// (anchors and rows of dB values), per-semitone level tables (already turned
// into tone and noise gains), slope tables and pitch-sensitivity tables.
// Everything here is computed at compile time, so no table can be read
// half-built, whatever the order of static initialisation.
#pragma once

#include "Types.h"

#include <array>

namespace oca {

constexpr int OCA_NP = 8;   // partials of the ocarina tables; duct flutes use NH

// Partial tables: anchor counts.
constexpr int ALTO_TAB_COUNT = 37;
constexpr int BASS_TAB_COUNT = 30;
constexpr int WHISTLE_TAB_COUNT = 30;
constexpr int WHISTLE_D_TAB_COUNT = 30;
constexpr int SEAM_TAB_COUNT = 30;
constexpr int CONIC_C_TAB_COUNT = 31;
constexpr int RECORDER_TAB_COUNT = 32;

extern const std::array<double, ALTO_TAB_COUNT> ALTO_TAB_NOTES;
extern const std::array<double, ALTO_TAB_COUNT * OCA_NP> ALTO_TAB_LV;
extern const std::array<double, BASS_TAB_COUNT> BASS_TAB_NOTES;
extern const std::array<double, BASS_TAB_COUNT * OCA_NP> BASS_TAB_LV;
extern const std::array<double, WHISTLE_TAB_COUNT> WHISTLE_TAB_NOTES;
extern const std::array<double, WHISTLE_TAB_COUNT * NH> WHISTLE_TAB_LV;
extern const std::array<double, WHISTLE_D_TAB_COUNT> WHISTLE_D_TAB_NOTES;
extern const std::array<double, WHISTLE_D_TAB_COUNT * NH> WHISTLE_D_TAB_LV;
extern const std::array<double, SEAM_TAB_COUNT> SEAM_TAB_NOTES;
extern const std::array<double, SEAM_TAB_COUNT * NH> SEAM_TAB_LV;
extern const std::array<double, CONIC_C_TAB_COUNT> CONIC_C_TAB_NOTES;
extern const std::array<double, CONIC_C_TAB_COUNT * NH> CONIC_C_TAB_LV;
extern const std::array<double, RECORDER_TAB_COUNT> RECORDER_TAB_NOTES;
extern const std::array<double, RECORDER_TAB_COUNT * NH> RECORDER_TAB_LV;

// Level tables: MIDI note of entry 0 and entry counts.
constexpr int BASS_LEV_LO = 58,      BASS_LEV_COUNT = 20;
constexpr int WHISTLE_LEV_LO = 72,   WHISTLE_LEV_COUNT = 25;
constexpr int WHISTLE_D_LEV_LO = 74, WHISTLE_D_LEV_COUNT = 25;
constexpr int SEAM_LEV_LO = 72,      SEAM_LEV_COUNT = 27;
constexpr int CONIC_C_LEV_LO = 72,   CONIC_C_LEV_COUNT = 27;
constexpr int RECORDER_LEV_LO = 60,  RECORDER_LEV_COUNT = 27;

extern const std::array<double, BASS_LEV_COUNT> BASS_LEV_G;
extern const std::array<double, BASS_LEV_COUNT> BASS_LEV_Z;
extern const std::array<double, WHISTLE_LEV_COUNT> WHISTLE_LEV_G;
extern const std::array<double, WHISTLE_LEV_COUNT> WHISTLE_LEV_Z;
extern const std::array<double, WHISTLE_D_LEV_COUNT> WHISTLE_D_LEV_G;
extern const std::array<double, WHISTLE_D_LEV_COUNT> WHISTLE_D_LEV_Z;
extern const std::array<double, SEAM_LEV_COUNT> SEAM_LEV_G;
extern const std::array<double, SEAM_LEV_COUNT> SEAM_LEV_Z;
extern const std::array<double, CONIC_C_LEV_COUNT> CONIC_C_LEV_G;
extern const std::array<double, CONIC_C_LEV_COUNT> CONIC_C_LEV_Z;
extern const std::array<double, RECORDER_LEV_COUNT> RECORDER_LEV_G;
extern const std::array<double, RECORDER_LEV_COUNT> RECORDER_LEV_Z;

extern const std::array<double, NH> ALTO_SLOPE;
extern const std::array<double, NH> WHISTLE_SLOPE;

constexpr int SENS_COUNT = 4;
extern const std::array<double, SENS_COUNT> WHISTLE_SENS_V;
extern const std::array<double, SENS_COUNT> WHISTLE_SENS_N;
extern const std::array<double, SENS_COUNT> WHISTLE_D_SENS_N;
extern const std::array<double, SENS_COUNT> RECORDER_SENS_N;

namespace tablemath {

// The C math library is not usable in constant expressions, so the tables are
// built with these. Accurate to a few units in the last place over the ranges
// the tables need.
constexpr double LN2 = 0.693147180559945309417232121458;
constexpr double LN10 = 2.302585092994045684017991454684;
// ln 2 split so that m * LN2_HI is exact for the multiples used here.
constexpr double LN2_HI = 6.93147180369123816490e-01;
constexpr double LN2_LO = 1.90821492927058770002e-10;

// e^x: x = m*ln2 + r with |r| <= ln2/2, series for e^r, exact scaling by 2^m.
constexpr double exp(double x)
{
    const double mf = x / LN2;
    long m = static_cast<long>(mf < 0 ? mf - 0.5 : mf + 0.5);
    const double r = (x - static_cast<double>(m) * LN2_HI) - static_cast<double>(m) * LN2_LO;
    double sum = 1;   // Horner form, smallest terms first
    for (int i = 26; i >= 1; --i) sum = 1 + sum * r / i;
    for (; m > 0; --m) sum *= 2;
    for (; m < 0; ++m) sum *= 0.5;
    return sum;
}

// Natural log for x > 0: x = 2^m * y with y in [1/sqrt2, sqrt2], ln y = 2 atanh((y-1)/(y+1)).
constexpr double log(double x)
{
    int m = 0;
    while (x > 1.4142135623730951) { x *= 0.5; ++m; }
    while (x < 0.7071067811865476) { x *= 2; --m; }
    const double s = (x - 1) / (x + 1), s2 = s * s;
    double term = s, sum = 0;
    for (int i = 1; i < 60; i += 2) { sum += term / i; term *= s2; }
    return m * LN2_HI + (m * LN2_LO + 2 * sum);
}

constexpr double log2(double x) { return log(x) / LN2; }
constexpr double pow10(double x) { return exp(x * LN10); }

} // namespace tablemath

} // namespace oca
