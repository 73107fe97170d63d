/*
 * Turns a few measured rows of partial levels, in dB, into note-by-note tables for seven
 * instruments and gathers them in TYPES. Row functions blend or darken the measured rows, builders
 * lay one row per anchor note into a flat array, and toneGains and noiseGains turn level lists in
 * dB into linear factors. The functions and tables are constexpr, so the compiler does the work
 * and an index out of bounds stops the build. TYPES holds pointers into these arrays, not copies,
 * so they need static storage.
 */
#include "Tables.h"

namespace oca {

namespace {

namespace tm = tablemath;

constexpr double ABSENT_DB = -90;   // an absent partial; nothing goes below it

constexpr double atLeastAbsent(double v) { return v < ABSENT_DB ? ABSENT_DB : v; }

constexpr int nearestNote(double pitch) { return static_cast<int>(pitch + 0.5); }

template <std::size_t NP>
using Row = std::array<double, NP>;

// Linear in dB; the ends come out exactly as given.
template <std::size_t NP>
constexpr Row<NP> blend(const Row<NP>& a, const Row<NP>& b, double t)
{
    Row<NP> r{};
    for (std::size_t k = 0; k < NP; ++k)
        r[k] = atLeastAbsent(a[k] * (1 - t) + b[k] * t);
    return r;
}

// Row i fills lv[i * NP] to lv[i * NP + NP - 1]. The compiler cannot deduce NP and N from the
// product N * NP, so callers name both.
template <std::size_t NP, std::size_t N>
constexpr void putRow(std::array<double, N * NP>& lv, std::size_t i, const Row<NP>& row)
{
    for (std::size_t k = 0; k < NP; ++k)
        lv[i * NP + k] = row[k];
}

template <std::size_t NP, std::size_t N>
constexpr Row<NP> getRow(const std::array<double, N * NP>& lv, std::size_t i)
{
    Row<NP> r{};
    for (std::size_t k = 0; k < NP; ++k)
        r[k] = lv[i * NP + k];
    return r;
}

// ---------------------------------------------------------------- ocarinas

constexpr Row<OCA_NP> ALTO_70_5 = { 0, -56.4, -56.7, -58, -72.5, -84.3, -76.9, -77.7 };
constexpr Row<OCA_NP> ALTO_77   = { 0, -48.5, -32.6, -52.5, -56.2, -63.5, -66.1, -67.4 };
constexpr Row<OCA_NP> ALTO_TOP  = { 0, -34.7, -46.7, -39.8, -58.7, -62.7, -64.4, -78.4 };  // 88.5 to 89.5

constexpr Row<OCA_NP> BASS_62 = { 0, -23.3, -42.2, -47.8, -61.1, -57.3, -55.9, -59.8 };

// Made-up alto rows: linear in dB between the measured rows at 70.5, 77 and 88.5.
constexpr Row<OCA_NP> altoRow(double pitch)
{
    // Below and above the measured range the end row is held. Between, the weight is the place
    // within the segment: 73.75 gives 3.25 / 6.5 = 0.5, so the second partial is halfway from
    // -56.4 to -48.5, or -52.45 dB.
    if (pitch <= 70.5) return ALTO_70_5;
    if (pitch <= 77) return blend(ALTO_70_5, ALTO_77, (pitch - 70.5) / 6.5);
    if (pitch < 88.5) return blend(ALTO_77, ALTO_TOP, (pitch - 77) / 11.5);
    return ALTO_TOP;
}

template <std::size_t N>
constexpr std::array<double, N * OCA_NP> buildAlto(const std::array<double, N>& notes)
{
    std::array<double, N * OCA_NP> lv{};
    for (std::size_t i = 0; i < N; ++i)
        putRow<OCA_NP, N>(lv, i, altoRow(notes[i]));
    return lv;
}

// Made-up bass rows: the measured row at 62 plus half of the alto's change in
// colour at the same place in its range (the bass's bottom row is already far
// richer in upper partials, so the full change would overtake the fundamental).
constexpr double BASS_TREND = 0.5;

// The notes must ascend and span more than one pitch, since hi - lo is a divisor.
template <std::size_t N>
constexpr std::array<double, N * OCA_NP> buildBass(const std::array<double, N>& notes)
{
    std::array<double, N * OCA_NP> lv{};
    const double lo = notes[0], hi = notes[N - 1];
    for (std::size_t i = 0; i < N; ++i)
    {
        // Maps the bass's range onto the alto's 70.5 to 89.5. The bottom note has u = 0 and keeps
        // BASS_62 unchanged; the top has u = 1, where the second partial becomes -23.3 + 0.5 *
        // (-34.7 + 56.4) = -12.45 dB.
        const double u = (notes[i] - lo) / (hi - lo);
        const Row<OCA_NP> alto = altoRow(70.5 + u * (89.5 - 70.5));
        Row<OCA_NP> r{};
        for (int k = 0; k < OCA_NP; ++k)
            r[k] = atLeastAbsent(BASS_62[k] + BASS_TREND * (alto[k] - ALTO_70_5[k]));
        putRow<OCA_NP, N>(lv, i, r);
    }
    return lv;
}

// ------------------------------------------------------------ duct flutes
// Each measured note has two anchors 0.3 semitone either side (on the note at
// the range ends) carrying one row, found by the nearest whole note.

constexpr Row<NH> WHISTLE_72 = { 0, -15.5, -9.5, -20.4, -17.6, -29.4, -31.2, -33.8,
                                 -48.7, -51.2, -58.8, -61.3, -64, -66.2, -66, -67.4 };
constexpr Row<NH> WHISTLE_96 = { 0, -13.1, -27.2, -28.5, -46.4, -52.8, -68, -77.5,
                                 -69.8, -83.5, -83.6, -81.3, -81.4, -90, -90, -90 };

// Made-up C-whistle rows: linear in dB by note between the measured rows at 72 and 96.
constexpr Row<NH> whistleRow(int note)
{
    // Clamped, so notes outside 72 to 96 take an end row. Note 84 gives t = 0.5 and a second
    // partial of -14.3 dB.
    const double t = (note - 72) / 24.0;
    return blend(WHISTLE_72, WHISTLE_96, t < 0 ? 0 : (t > 1 ? 1 : t));
}

// Conical bore: the cylindrical whistle's rows, darker by this many dB per
// octave of harmonic number.
constexpr double CONE_DB_PER_OCTAVE = 1.5;

constexpr Row<NH> darken(Row<NH> r)
{
    // Starts at column 1 because column 0 is the fundamental, the 0 dB reference. Column k is
    // harmonic k + 1: the second loses 1.5 dB, the fourth 3 and the sixteenth 6, while a partial
    // already at the floor stays there.
    for (int k = 1; k < NH; ++k)
        r[k] = atLeastAbsent(r[k] - CONE_DB_PER_OCTAVE * tm::log2(k + 1.0));
    return r;
}

// rowFor(note) gives a note's row; the last `shared` anchors all take the
// row of the first of them.
template <std::size_t N, typename RowFor>
constexpr std::array<double, N * NH> buildDuct(const std::array<double, N>& notes, std::size_t shared, RowFor rowFor)
{
    std::array<double, N * NH> lv{};
    // Index of the first sharing anchor. With 30 anchors and shared = 4 it is 26, so the D
    // whistle's 96.7, 97.3, 97.7 and 98 all take the row of note 97; with shared = 0 it is the
    // last anchor, which then keeps its own row. shared must not exceed N.
    const std::size_t lastOwn = shared > 0 ? N - shared : N - 1;
    for (std::size_t i = 0; i < N; ++i)
        putRow<NH, N>(lv, i, rowFor(nearestNote(notes[i < lastOwn ? i : lastOwn])));
    return lv;
}

// Row sources for buildDuct, called with the whole note that nearestNote gives. The D versions
// subtract 2 before the lookup, so 74 to 98 read the C rows for 72 to 96.
struct WhistleC  { constexpr Row<NH> operator()(int n) const { return whistleRow(n); } };
// The D whistle: the C whistle's fingering a tone up, same colour.
struct WhistleD  { constexpr Row<NH> operator()(int n) const { return whistleRow(n - 2); } };
struct ConicalD  { constexpr Row<NH> operator()(int n) const { return darken(whistleRow(n - 2)); } };
struct ConicalC  { constexpr Row<NH> operator()(int n) const { return darken(whistleRow(n)); } };

// The recorder's measured rows at 60 and 86; the rows between are made up,
// linear in dB by note.
constexpr Row<NH> RECORDER_60 = { 0, -10.6, -23.3, -32.3, -46.3, -33.5, -40.7, -30.4,
                                  -34.9, -35, -32.7, -33.3, -39.2, -43.1, -43.5, -44.2 };
constexpr Row<NH> RECORDER_86 = { 0, -33.4, -17.1, -27.6, -28.3, -43.3, -38.8, -49.6,
                                  -58, -63.5, -75, -70.3, -81.1, -84.5, -84.9, -83.3 };

// Held at the end rows outside 60 to 86; 73 is the midpoint, where the second partial is -22 dB.
constexpr Row<NH> recorderMeasured(int note)
{
    const double t = (note - 60) / 26.0;
    return blend(RECORDER_60, RECORDER_86, t < 0 ? 0 : (t > 1 ? 1 : t));
}

// The measured table with its two edits: the pair around 72 takes the row at
// 73.7, then partials above 800 Hz are lowered, fully up to 83, fading to none at 86.
template <std::size_t N>
constexpr std::array<double, N * NH> buildRecorder(const std::array<double, N>& notes)
{
    std::array<double, N * NH> lv = buildDuct<N>(notes, 0, recorderMeasured);
    std::size_t from = N;   // not found: out of bounds, so the build fails to compile
    // Exact comparison works here because the anchor list and this test write the same literal.
    // Changing 71.7, 72.3 or 73.7 in RECORDER_TAB_NOTES means changing it here too.
    for (std::size_t i = 0; i < N; ++i)
        if (notes[i] == 73.7) from = i;
    // Copied before any lowering, so the pair around 72 is later lowered by its own frequencies
    // and not by those of 73.7.
    const Row<NH> copy = getRow<NH, N>(lv, from);
    for (std::size_t i = 0; i < N; ++i)
        if (notes[i] == 71.7 || notes[i] == 72.3)
            putRow<NH, N>(lv, i, copy);

    for (std::size_t i = 0; i < N; ++i)
    {
        const double n = notes[i];
        // The share of the lowering that applies: 1 at 82, about 0.57 at 84.3, 0.1 at 85.7 and 0
        // at 86, so the top measured row stays as it is.
        const double w = n <= 83 ? 1 : (n >= 86 ? 0 : (86 - n) / 3);
        if (w <= 0) continue;
        const double f1 = 440 * tm::exp((n - 69) / 12 * tm::LN2);
        // Starting at 2 leaves the fundamental at 0 dB even where it lies above 800 Hz itself.
        for (int k = 2; k <= NH; ++k)   // harmonic k sits in column k - 1
        {
            const double f = k * f1;
            if (f <= 800) continue;
            // 9 dB per octave above 800 Hz, capped at 18 dB, which is reached at 3200 Hz. At note
            // 60 the fourth harmonic lies near 1046.5 Hz and loses about 3.5 dB; the third, near
            // 785 Hz, is left alone.
            const double dl = 9 * tm::log2(f / 800);
            double& v = lv[i * NH + k - 1];
            v = atLeastAbsent(v - w * (dl < 18 ? dl : 18));
        }
    }
    return lv;
}

// ----------------------------------------------------------- level tables

template <std::size_t N>
constexpr std::array<double, N> toneGains(const std::array<double, N>& db)
{
    std::array<double, N> g{};
    for (std::size_t i = 0; i < N; ++i)
        g[i] = 1.12 * tm::pow10(db[i] / 20);
    return g;
}

// zDb extra dB of noise from note zFrom up (none when zFrom is out of range).
template <std::size_t N>
constexpr std::array<double, N> noiseGains(const std::array<double, N>& db, int lo, double zp, int zFrom, double zDb)
{
    std::array<double, N> z{};
    for (std::size_t i = 0; i < N; ++i)
        z[i] = tm::pow10(zp * db[i] / 20) * tm::pow10((lo + static_cast<int>(i) >= zFrom ? zDb : 0) / 20);
    return z;
}

// Lies beyond the MIDI range, which ends at 127, so no note reaches it.
constexpr int NO_ZDB = 999;

// One level per semitone, upwards from the matching LEV_LO. More values than the count fail to
// compile, but fewer would leave the rest at 0 dB, which is a loud note and not a missing one.
constexpr std::array<double, BASS_LEV_COUNT> BASS_DB = {
    -23, -19.5, -16.5, -14, -12, -10.5, -9, -8.2, -7.5, -6.5, -5.7, -5, -4.5, -4, -3, -2, -1, -0.5, 0, 0 };
constexpr std::array<double, WHISTLE_LEV_COUNT> WHISTLE_DB = {
    -17.5, -17.9, -18.2, -17.6, -16.9, -16, -13.5, -11, -9.5, -7.9, -7.1, -6.2, -5, -4.8, -4.6,
    -4.9, -5.2, -5.3, -4.7, -4, -3.7, -3.4, -2, -0.5, 0.5 };
constexpr std::array<double, WHISTLE_D_LEV_COUNT> WHISTLE_D_DB = {
    -14.2, -16.3, -18.3, -15.8, -13.2, -12.9, -9.9, -6.9, -4.7, -2.5, -1.1, 0.4, -4.4, -4.1, -3.8,
    -6, -8.2, -4, -1.7, 0.6, 0, -0.5, 0, 0.5, 0.5 };
constexpr std::array<double, SEAM_LEV_COUNT> SEAM_DB = {
    -16.6, -16.6, -16.6, -16, -15.5, -13.6, -11.7, -12.2, -11, -9.9, -7.9, -6, -4.2, -2.4, -4.7,
    -6.1, -7.5, -6.1, -4.8, -2.3, -1.6, -0.9, -0.7, -0.5, 0, 0.5, 0.5 };
constexpr std::array<double, CONIC_C_LEV_COUNT> CONIC_C_DB = {
    -10.3, -12.3, -14.4, -13.1, -11.8, -11, -9, -7, -5.5, -4, -1.4, 1.2, -5.7, -7.5, -9.2,
    -6.4, -3.6, -5.6, -3.5, -1.5, -1, -0.5, 0, 0.5, 0.5, 0.5, 0.5 };
constexpr std::array<double, RECORDER_LEV_COUNT> RECORDER_DB = {
    -15.4, -14, -12.6, -13.1, -13.6, -11.9, -10.2, -10, -8.8, -7.6, -7.1, -6.6, -6.2, -5.9, -9,
    -9.6, -10.1, -7.7, -5.2, -5.9, -5.1, -4.2, -2.6, -1.1, 0.5, -0.2, -1 };

} // namespace

// ----------------------------------------------------------- partial tables

constexpr std::array<double, ALTO_TAB_COUNT> ALTO_TAB_NOTES = {
    70.5, 71, 71.5, 72, 72.5, 73, 73.5, 74, 74.5, 75, 75.5, 76, 76.5, 77, 77.5, 78, 78.5,
    79, 79.5, 80, 80.5, 81, 81.5, 82, 82.5, 83, 83.5, 84, 84.5, 85, 85.5, 86, 86.5, 87,
    88.5, 89, 89.5 };
// Holds OCA_NP values per anchor, in the order of the notes; the duct flute tables hold NH.
constexpr std::array<double, ALTO_TAB_COUNT * OCA_NP> ALTO_TAB_LV = buildAlto(ALTO_TAB_NOTES);

constexpr std::array<double, BASS_TAB_COUNT> BASS_TAB_NOTES = {
    62, 62.5, 63, 63.5, 64, 64.5, 65, 65.5, 66, 66.5, 67, 67.5, 68, 68.5, 69, 69.5, 70,
    70.5, 71, 71.5, 72, 72.5, 73, 74, 74.5, 75, 76, 76.5, 77, 77.5 };
constexpr std::array<double, BASS_TAB_COUNT * OCA_NP> BASS_TAB_LV = buildBass(BASS_TAB_NOTES);

constexpr std::array<double, WHISTLE_TAB_COUNT> WHISTLE_TAB_NOTES = {
    72, 72.3, 73.7, 74.3, 75.7, 76.3, 76.7, 77.3, 78.7, 79.3, 80.7, 81.3, 82.7, 83.3, 83.7,
    84.3, 85.7, 86.3, 87.7, 88.3, 88.7, 89.3, 90.7, 91.3, 92.7, 93.3, 94.7, 95.3, 95.7, 96 };
constexpr std::array<double, WHISTLE_TAB_COUNT * NH> WHISTLE_TAB_LV =
    buildDuct(WHISTLE_TAB_NOTES, 0, WhistleC{});

constexpr std::array<double, WHISTLE_D_TAB_COUNT> WHISTLE_D_TAB_NOTES = {
    74, 74.3, 75.7, 76.3, 77.7, 78.3, 78.7, 79.3, 80.7, 81.3, 82.7, 83.3, 84.7, 85.3, 85.7,
    86.3, 87.7, 88.3, 89.7, 90.3, 90.7, 91.3, 92.7, 93.3, 94.7, 95.3, 96.7, 97.3, 97.7, 98 };
constexpr std::array<double, WHISTLE_D_TAB_COUNT * NH> WHISTLE_D_TAB_LV =
    buildDuct(WHISTLE_D_TAB_NOTES, 4, WhistleD{});

// The same anchors as the D whistle. The copy compiles only while both counts are equal.
constexpr std::array<double, SEAM_TAB_COUNT> SEAM_TAB_NOTES = WHISTLE_D_TAB_NOTES;
constexpr std::array<double, SEAM_TAB_COUNT * NH> SEAM_TAB_LV =
    buildDuct(SEAM_TAB_NOTES, 4, ConicalD{});

constexpr std::array<double, CONIC_C_TAB_COUNT> CONIC_C_TAB_NOTES = {
    72, 72.3, 73.7, 74.3, 75.7, 76.3, 76.7, 77.3, 78.7, 79.3, 80.7, 81.3, 82.7, 83.3, 83.7,
    84.3, 85.7, 86.3, 87.7, 88.3, 88.7, 89.3, 90.7, 91.3, 92.7, 93.3, 94.7, 95.3, 95.7,
    96.3, 98 };
// The last three anchors, 95.7, 96.3 and 98, share the row of note 96.
constexpr std::array<double, CONIC_C_TAB_COUNT * NH> CONIC_C_TAB_LV =
    buildDuct(CONIC_C_TAB_NOTES, 3, ConicalC{});

constexpr std::array<double, RECORDER_TAB_COUNT> RECORDER_TAB_NOTES = {
    60, 60.3, 61.7, 62.3, 63.7, 64.3, 65.7, 66.3, 66.7, 67.3, 68.7, 69.3, 70.7, 71.3, 71.7, 72.3,
    72.7, 73.3, 73.7, 74.3, 75.7, 76.3, 77.7, 78.3, 78.7, 79.3, 80.7, 81.3, 83.7, 84.3, 85.7, 86 };
constexpr std::array<double, RECORDER_TAB_COUNT * NH> RECORDER_TAB_LV = buildRecorder(RECORDER_TAB_NOTES);

// ------------------------------------------------------------- level tables

constexpr std::array<double, BASS_LEV_COUNT> BASS_LEV_G = toneGains(BASS_DB);
constexpr std::array<double, BASS_LEV_COUNT> BASS_LEV_Z = noiseGains(BASS_DB, BASS_LEV_LO, 0.6, NO_ZDB, 0);
constexpr std::array<double, WHISTLE_LEV_COUNT> WHISTLE_LEV_G = toneGains(WHISTLE_DB);
// The extra noise starts at 84, the same note this type gets as reg in TYPES; the other duct
// flutes match in the same way, with 86, 86, 84 and 74.
constexpr std::array<double, WHISTLE_LEV_COUNT> WHISTLE_LEV_Z = noiseGains(WHISTLE_DB, WHISTLE_LEV_LO, 0.8, 84, 5);
constexpr std::array<double, WHISTLE_D_LEV_COUNT> WHISTLE_D_LEV_G = toneGains(WHISTLE_D_DB);
constexpr std::array<double, WHISTLE_D_LEV_COUNT> WHISTLE_D_LEV_Z = noiseGains(WHISTLE_D_DB, WHISTLE_D_LEV_LO, 0.8, 86, 5);
constexpr std::array<double, SEAM_LEV_COUNT> SEAM_LEV_G = toneGains(SEAM_DB);
constexpr std::array<double, SEAM_LEV_COUNT> SEAM_LEV_Z = noiseGains(SEAM_DB, SEAM_LEV_LO, 0.8, 86, 0.5);
constexpr std::array<double, CONIC_C_LEV_COUNT> CONIC_C_LEV_G = toneGains(CONIC_C_DB);
constexpr std::array<double, CONIC_C_LEV_COUNT> CONIC_C_LEV_Z = noiseGains(CONIC_C_DB, CONIC_C_LEV_LO, 0.8, 84, 0.5);
constexpr std::array<double, RECORDER_LEV_COUNT> RECORDER_LEV_G = toneGains(RECORDER_DB);
constexpr std::array<double, RECORDER_LEV_COUNT> RECORDER_LEV_Z = noiseGains(RECORDER_DB, RECORDER_LEV_LO, 0.8, 74, 9);

// ------------------------------------------------------ slopes, sensitivity

constexpr std::array<double, NH> ALTO_SLOPE = { 0, 1.15, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
constexpr std::array<double, NH> WHISTLE_SLOPE = { 0, 0.05, 0.5, 1.5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };

// Factors on the breath's pull on pitch, one per note of a SENS_N list. stepPitch interpolates
// between them and holds the ends: on the C whistle note 80 lies halfway from 77 to 83 and gets
// 0.74. The notes must ascend strictly, since their spacing is a divisor there.
constexpr std::array<double, SENS_COUNT> WHISTLE_SENS_V = { 0.22, 0.62, 0.86, 0.36 };
constexpr std::array<double, SENS_COUNT> WHISTLE_SENS_N = { 72, 77, 83, 86 };
constexpr std::array<double, SENS_COUNT> WHISTLE_D_SENS_N = { 74, 79, 85, 88 };
constexpr std::array<double, SENS_COUNT> RECORDER_SENS_N = { 60, 65, 71, 74 };

// -------------------------------------------------------------------- TYPES

namespace {

// N and M are independent, so nothing here checks that lv holds N rows of the type's np values;
// pass a notes and level pair built together.
template <std::size_t N, std::size_t M>
constexpr TypeTab tabOf(const std::array<double, N>& notes, const std::array<double, M>& lv)
{
    return TypeTab{ static_cast<int>(N), notes.data(), lv.data() };
}

// Both gain arrays share N, so lists of different lengths do not compile.
template <std::size_t N>
constexpr TypeLev levOf(int lo, const std::array<double, N>& g, const std::array<double, N>& z)
{
    return TypeLev{ lo, static_cast<int>(N), g.data(), z.data() };
}

// Fields not set here keep what Type t{} gives them.
constexpr Type ocarina(const char* name, int lo, int hi, double noise, double hiss, double q,
                       double body, TypeTab tab, TypeLev lev)
{
    Type t{};
    t.name = name;
    t.lo = lo;
    t.hi = hi;
    t.noise = noise;
    t.hiss = hiss;
    t.q = q;
    t.sens = 1;
    t.body = body;
    t.tab = tab;
    t.np = OCA_NP;
    t.lev = lev;
    t.slope = ALTO_SLOPE.data();
    return t;
}

constexpr Type ductFlute(const char* name, int lo, int hi, double noise, double body, int reg,
                         const std::array<double, SENS_COUNT>& sensNotes, TypeTab tab, TypeLev lev,
                         double vibK)
{
    Type t{};
    t.name = name;
    t.lo = lo;
    t.hi = hi;
    t.noise = noise;
    t.body = body;
    t.reg = reg;
    t.sensTab = TypeSens{ SENS_COUNT, sensNotes.data(), WHISTLE_SENS_V.data() };
    t.tab = tab;
    t.lev = lev;
    // Scales the cubic part of the vibrato in vibratoMod: 1 keeps it linear in depth, while the
    // recorder's 1.5 turns depth 1 into 1.5 and depth 0.5 into 0.5625.
    t.vibK = vibK;

    // Shared by all duct flutes.
    t.hiss = 3;
    t.q = 4;
    t.sens = 1;
    t.slope = WHISTLE_SLOPE.data();
    t.np = NH;
    t.hissNz = 1;
    t.hissFc = 4000;
    t.glp = 12000;
    t.dyn = 1;
    t.chFc = 7000;
    t.chTf = 2800;
    t.chQ = 0.8;
    t.chB = 0.025;
    t.grow = 13;
    // Sends slurs to regTo: an octave or more at any velocity, three semitones or more from slideV
    // up.
    t.oct = 1;
    t.slideV = 0.3;
    // slideV + slideW is 1, so the quick slur time in sweepSetup goes on shrinking up to full
    // velocity, where it is 0.6 of its length at slideV.
    t.slideW = 0.7;
    t.slurK = 0.45;
    t.slurDip = 8;
    // Keeps the pitch from falling with the closing gate: once gsS has settled here, a shut gate
    // still leaves 0.95 of the breath for the pitch.
    t.relPitch = 0.05;
    t.sagDb = 5;
    // Intervals below 8 semitones take the quick handover in regTo; from 8 up, other than the
    // octave, they are leaps or wide drops.
    t.leapLo = 8;
    t.obDb = 0;
    // ampTarget is silent up to a breath of 0.17 and fully open from 0.19. At 0.18 the curve is at
    // one half.
    t.thr = 0.17;
    t.thrW = 0.02;
    t.slopeFade = 0;
    // The breath at which the note is in tune: stepPitch bends by the distance from 0.8, and above
    // obE adds a sharpening that grows with the square of the excess.
    t.bRef = 0.8;
    t.obE = 0.97;
    t.smooth = 1;
    t.smoothMod = 0.3;
    t.bowl = 0;
    t.comb = 1;
    t.combQ = 8;
    t.combG = 0.3;
    t.combA = 1;
    t.incG = 0.32;
    t.jit = 0;
    // Must stay above zero even with jit at 0, because blockConstants divides by it.
    t.jitHz = 400;
    t.jet = 1;
    t.jetHp = 4500;
    t.jetHpQ = 0.45;
    t.jetHp2 = 20;
    t.jetLp = 7000;
    t.jetLpQ = 0.8;
    t.jetG = 1;
    t.airAtk = 0.04;
    t.chAtk = 0.006;
    t.tgK = 16;
    t.tgD = 0.04;
    t.chK = 0.25;
    return t;
}

} // namespace

// Seven entries, matching the 0 to 6 range of the "type" parameter, so their order has to stay.
// The first has an empty TypeLev, hence no level table.
constexpr Type TYPES[NUM_TYPES] = {
    ocarina("Ocarina", 69, 89, 0.92, 0.92, 10, 620,
            tabOf(ALTO_TAB_NOTES, ALTO_TAB_LV), TypeLev{}),
    ocarina("Bass Ocarina", 58, 77, 1.898, 1.46, 11, 680,
            tabOf(BASS_TAB_NOTES, BASS_TAB_LV), levOf(BASS_LEV_LO, BASS_LEV_G, BASS_LEV_Z)),
    ductFlute("Tin Whistle in C", 72, 96, 0.03, 800, 84, WHISTLE_SENS_N,
              tabOf(WHISTLE_TAB_NOTES, WHISTLE_TAB_LV),
              levOf(WHISTLE_LEV_LO, WHISTLE_LEV_G, WHISTLE_LEV_Z), 1),
    ductFlute("Tin Whistle in D", 74, 98, 0.03, 800, 86, WHISTLE_D_SENS_N,
              tabOf(WHISTLE_D_TAB_NOTES, WHISTLE_D_TAB_LV),
              levOf(WHISTLE_D_LEV_LO, WHISTLE_D_LEV_G, WHISTLE_D_LEV_Z), 1),
    ductFlute("Conical Whistle in D", 72, 98, 0.03135, 800, 86, WHISTLE_D_SENS_N,
              tabOf(SEAM_TAB_NOTES, SEAM_TAB_LV),
              levOf(SEAM_LEV_LO, SEAM_LEV_G, SEAM_LEV_Z), 1),
    ductFlute("Conic Tin Whistle in C", 72, 98, 0.03135, 800, 84, WHISTLE_SENS_N,
              tabOf(CONIC_C_TAB_NOTES, CONIC_C_TAB_LV),
              levOf(CONIC_C_LEV_LO, CONIC_C_LEV_G, CONIC_C_LEV_Z), 1),
    ductFlute("Tenor Recorder", 60, 86, 0.021945, 700, 74, RECORDER_SENS_N,
              tabOf(RECORDER_TAB_NOTES, RECORDER_TAB_LV),
              levOf(RECORDER_LEV_LO, RECORDER_LEV_G, RECORDER_LEV_Z), 1.5),
};

} // namespace oca
