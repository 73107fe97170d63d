/*
 * Checks the constant tables reached through TYPES, and the small math functions in tablemath,
 * against independently written values. The tests walk lists of expected cases, pick a type by its
 * index, confirm which named array its pointers lead to, and then read the contents through those
 * pointers. Partial levels lie in one flat array with a row of np values per anchor, so sizes are
 * asserted before rows are read. rowAt and anchorIndex turn that layout into rows and positions
 * for the partial-table tests. The tests only read the tables and can run in any order.
 */
#include "Tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace oca;

namespace {

// The row must be np values long, because it is compared as a whole vector and a different length
// counts as a mismatch.
struct GivenRow
{
    double anchor;
    std::vector<double> row;
};

// What one entry of TYPES must look like. When both pairs and sharedLast are set, the pair check
// stops where the shared tail begins, so the two rules cover separate anchors.
struct TabCase
{
    int type;
    const double* notes;   // the named arrays the type must point at
    const double* lv;
    int count;
    int np;
    double first, last;
    bool pairs;       // the two anchors around a note carry one row
    int sharedLast;   // this many last anchors carry one row
    std::vector<GivenRow> given;   // stored exactly at their anchors
};

// Rows hold levels in dB, with the first partial as the zero reference; column k belongs to
// harmonic k + 1. Rows that several anchors carry are named once, so the expectations for those
// anchors can't drift apart.
const std::vector<double> ALTO_TOP_ROW = { 0, -34.7, -46.7, -39.8, -58.7, -62.7, -64.4, -78.4 };
const std::vector<double> WHISTLE_LOW_ROW = { 0, -15.5, -9.5, -20.4, -17.6, -29.4, -31.2, -33.8,
                                              -48.7, -51.2, -58.8, -61.3, -64, -66.2, -66, -67.4 };
const std::vector<double> WHISTLE_TOP_ROW = { 0, -13.1, -27.2, -28.5, -46.4, -52.8, -68, -77.5,
                                              -69.8, -83.5, -83.6, -81.3, -81.4, -90, -90, -90 };
// Serves both as a stored row here and as the unedited end point in the recorder test.
const std::vector<double> RECORDER_86_ROW = { 0, -33.4, -17.1, -27.6, -28.3, -43.3, -38.8, -49.6,
                                              -58, -63.5, -75, -70.3, -81.1, -84.5, -84.9, -83.3 };

std::vector<TabCase> tabCases()
{
    return {
        { 0, ALTO_TAB_NOTES.data(), ALTO_TAB_LV.data(), 37, 8, 70.5, 89.5, false, 3,
          { { 70.5, { 0, -56.4, -56.7, -58, -72.5, -84.3, -76.9, -77.7 } },
            { 77, { 0, -48.5, -32.6, -52.5, -56.2, -63.5, -66.1, -67.4 } },
            { 88.5, ALTO_TOP_ROW }, { 89, ALTO_TOP_ROW }, { 89.5, ALTO_TOP_ROW } } },
        { 1, BASS_TAB_NOTES.data(), BASS_TAB_LV.data(), 30, 8, 62, 77.5, false, 0,
          { { 62, { 0, -23.3, -42.2, -47.8, -61.1, -57.3, -55.9, -59.8 } } } },
        { 2, WHISTLE_TAB_NOTES.data(), WHISTLE_TAB_LV.data(), 30, 16, 72, 96, true, 0,
          { { 72, WHISTLE_LOW_ROW }, { 72.3, WHISTLE_LOW_ROW },
            { 95.7, WHISTLE_TOP_ROW }, { 96, WHISTLE_TOP_ROW } } },
        { 3, WHISTLE_D_TAB_NOTES.data(), WHISTLE_D_TAB_LV.data(), 30, 16, 74, 98, true, 4, {} },
        { 4, SEAM_TAB_NOTES.data(), SEAM_TAB_LV.data(), 30, 16, 74, 98, true, 4, {} },
        { 5, CONIC_C_TAB_NOTES.data(), CONIC_C_TAB_LV.data(), 31, 16, 72, 98, true, 3, {} },
        // The recorder's pairs part after its edits; checked on their own below.
        { 6, RECORDER_TAB_NOTES.data(), RECORDER_TAB_LV.data(), 32, 16, 60, 86, false, 0,
          { { 86, RECORDER_86_ROW } } },
    };
}

// Copies row i out of the flat array: with np = 8, row 2 is lv[16] to lv[23]. The index is not
// checked, so it must lie in 0 to count - 1.
std::vector<double> rowAt(const Type& t, int i)
{
    return std::vector<double>(t.tab.lv + i * t.np, t.tab.lv + (i + 1) * t.np);
}

// Finds an anchor by value within 1e-9, so a fraction such as 72.3 matches even if the table's
// value differs in its last bits. Returns -1 when no anchor is that close.
int anchorIndex(const Type& t, double anchor)
{
    for (int i = 0; i < t.tab.count; ++i)
        if (std::fabs(t.tab.notes[i] - anchor) < 1e-9) return i;
    return -1;
}

TEST(PartialTables, StructureAndGivenRows)
{
    for (const TabCase& c : tabCases())
    {
        const Type& t = TYPES[c.type];
        SCOPED_TRACE(t.name);
        // Comparing addresses tells a type that points at the right array from one that points at
        // another array with similar contents.
        EXPECT_EQ(t.tab.notes, c.notes);
        EXPECT_EQ(t.tab.lv, c.lv);
        // These two stop the test on a mismatch, because the loops below index with c.count and
        // c.np and would otherwise read misaligned rows or run past the end.
        ASSERT_EQ(t.tab.count, c.count);
        ASSERT_EQ(t.np, c.np);
        EXPECT_EQ(t.tab.notes[0], c.first);
        EXPECT_EQ(t.tab.notes[c.count - 1], c.last);
        // Strictly rising order also rules out duplicate anchors.
        for (int i = 1; i < c.count; ++i)
            EXPECT_LT(t.tab.notes[i - 1], t.tab.notes[i]) << "anchor " << i;

        for (int i = 0; i < c.count; ++i)
        {
            // The first partial is the reference for its row, so it must be exactly 0, and no
            // level may lie under the -90 dB floor.
            EXPECT_EQ(t.tab.lv[i * c.np], 0.0) << "anchor " << t.tab.notes[i];
            for (int k = 0; k < c.np; ++k)
                EXPECT_GE(t.tab.lv[i * c.np + k], -90.0) << "anchor " << t.tab.notes[i] << " column " << k;
        }

        for (const GivenRow& g : c.given)
        {
            const int i = anchorIndex(t, g.anchor);
            // An index of -1 would make rowAt read before the start of the array.
            ASSERT_GE(i, 0) << g.anchor;
            EXPECT_EQ(rowAt(t, i), g.row) << "anchor " << g.anchor;
        }

        // Index of the first anchor in the shared tail. For the first case it is 37 - 3 = 34, and
        // rows 35 and 36 are compared with row 34. With no shared tail it equals count and the
        // loop does not run.
        const int tail = c.count - c.sharedLast;
        for (int i = tail + 1; i < c.count; ++i)
            EXPECT_EQ(rowAt(t, i), rowAt(t, tail)) << "shared last row at " << t.tab.notes[i];

        if (c.pairs)
        {
            // Anchors grouped by the note they sit around; outside the shared
            // tail every group is a pair carrying one row.
            std::map<long, std::vector<int>> byNote;
            for (int i = 0; i < (c.sharedLast > 0 ? tail : c.count); ++i)
                byNote[std::lround(t.tab.notes[i])].push_back(i);
            for (const auto& [note, idx] : byNote)
            {
                // Must hold before idx[0] and idx[1] are used; a lone anchor would leave the
                // second one out of range.
                ASSERT_EQ(idx.size(), 2u) << "note " << note;
                // The extra 1e-9 absorbs rounding, since 96 - 95.7 need not be exactly 0.3 in
                // binary.
                EXPECT_LE(std::fabs(t.tab.notes[idx[0]] - note), 0.3 + 1e-9);
                EXPECT_LE(std::fabs(t.tab.notes[idx[1]] - note), 0.3 + 1e-9);
                EXPECT_EQ(rowAt(t, idx[0]), rowAt(t, idx[1])) << "note " << note;
            }
        }
    }
}

// Rows that are not measured must still change gradually with pitch: a row
// taken from the wrong note or shifted by a column shows up as a jump.
TEST(PartialTables, NeighbouringRowsChangeGradually)
{
    const double maxDbPerSemitone = 8;
    for (int type = 0; type < NUM_TYPES; ++type)
    {
        const Type& t = TYPES[type];
        SCOPED_TRACE(t.name);
        for (int i = 1; i < t.tab.count; ++i)
        {
            // The span never counts as less than one semitone, so anchors 0.6 apart may still
            // differ by 8 dB, while two semitones allow 16 dB.
            const double span = std::max(1.0, t.tab.notes[i] - t.tab.notes[i - 1]);
            for (int k = 0; k < t.np; ++k)
                EXPECT_LE(std::fabs(t.tab.lv[i * t.np + k] - t.tab.lv[(i - 1) * t.np + k]), maxDbPerSemitone * span)
                    << "between " << t.tab.notes[i - 1] << " and " << t.tab.notes[i] << ", column " << k;
        }
    }
}

TEST(RecorderTable, EditedOnceWhenMade)
{
    const Type& t = TYPES[6];

    // Worked by hand from the measured rows. At 60, f1 = 261.626 Hz: harmonics
    // 2 and 3 (523.3, 784.9 Hz) stay under 800 Hz and keep their level; k = 4
    // (1046.5 Hz) loses 9*log2(1046.5/800) = 3.4875 dB, and k = 13 and up
    // reach the 18 dB cap. At 85.7 the weight is 0.1 and the row before the
    // edit is the measured one at 86 (the pair shares it): k = 2 is at
    // 2307.9 Hz, losing 0.1 * 9*log2(2307.9/800) = 1.3763 dB; k = 16 loses 0.1 * 18.
    struct Case { double anchor; std::vector<double> row; };
    // The weight of the edit at 85.7 fits a straight fall from 1 at 83 to 0 at 86: (86 - 85.7) / 3
    // = 0.1. At 86 nothing is taken off, so the measured row must come back as it was.
    const std::vector<Case> cases = {
        { 60, { 0, -10.6, -23.3, -35.7875317137, -52.6848845677, -42.2521942202, -51.4537260123,
                -42.8875317137, -48.9168567267, -50.3848845677, -49.3224162815, -51.0521942202,
                -57.2, -61.1, -61.5, -62.2 } },
        { 85.7, { 0, -34.7762531714, -18.9, -29.4, -30.1, -45.1, -40.6, -51.4, -59.8, -65.3,
                  -76.8, -72.1, -82.9, -86.3, -86.7, -85.1 } },
        { 86, RECORDER_86_ROW },
    };
    for (const Case& c : cases)
    {
        const int i = anchorIndex(t, c.anchor);
        ASSERT_GE(i, 0) << c.anchor;
        // NH serves as the row width here, which relies on this type having np equal to NH. The
        // edit goes through logarithms, hence a tolerance where stored rows are compared exactly.
        for (int k = 0; k < NH; ++k)
            EXPECT_NEAR(t.tab.lv[i * NH + k], c.row[k], 1e-9) << "anchor " << c.anchor << " column " << k;
    }

    // Where the lowering is in full (up to 83), two anchors that share a
    // measured row differ only by the slope of 9 dB per octave, on partials
    // that lie above 800 Hz and below the 18 dB cap (3200 Hz) at both; below
    // 800 Hz they are equal. The pairs share a row, and so do the two around
    // 72 with 73.7 (copied from there).
    auto hz = [](double note, int k) { return k * 440 * std::pow(2.0, (note - 69) / 12); };
    // Compares two rows made from one measured row. In the sloped region each level is m -
    // 9·log2(f/800), so the common m cancels and only the pitch distance remains: anchors 0.6
    // semitones apart must differ by -9 · 0.6 / 12 = -0.45 dB.
    auto expectSameRowLowered = [&](int a, int b) {
        const double na = t.tab.notes[a], nb = t.tab.notes[b];
        // Above 83 the edit is weighted by pitch, and the difference would no longer follow the
        // plain slope.
        ASSERT_LE(std::max(na, nb), 83.0);
        int sloped = 0;
        // Column 0 is skipped because it is 0 in each row, even where the first partial itself
        // lies above 800 Hz.
        for (int k = 1; k < NH; ++k)
        {
            const double la = t.tab.lv[a * NH + k], lb = t.tab.lv[b * NH + k];
            // A level at the floor may have been cut off there, so its distance from the other row
            // says nothing about the slope.
            if (la <= -90 || lb <= -90) continue;
            const double fa = hz(na, k + 1), fb = hz(nb, k + 1);
            SCOPED_TRACE(std::to_string(na) + " vs " + std::to_string(nb) + ", column " + std::to_string(k));
            // A partial with 800 Hz between its two frequencies, or with either one at 3200 Hz or
            // more, matches neither branch: only part of its difference comes from the slope.
            if (fa <= 800 && fb <= 800)
                EXPECT_NEAR(la, lb, 1e-9);
            else if (fa > 800 && fb > 800 && fa < 3200 && fb < 3200)
            {
                EXPECT_NEAR(lb - la, -9 * (nb - na) / 12, 1e-9);
                ++sloped;
            }
        }
        // Without this count the comparison could pass with no sloped partial checked.
        EXPECT_GT(sloped, 0) << na << " vs " << nb;
    };
    // Steps by two because anchors come in pairs, and stops at the first pair whose upper anchor
    // lies above 83. The bound on i + 1 keeps the second index inside the table.
    for (int i = 0; i + 1 < t.tab.count && t.tab.notes[i + 1] <= 83; i += 2)
    {
        // Confirms that the step of two is still aligned with the pairs; one extra anchor would
        // otherwise set neighbouring notes against each other.
        ASSERT_EQ(std::lround(t.tab.notes[i]), std::lround(t.tab.notes[i + 1]));
        expectSameRowLowered(i, i + 1);
    }
    // From 71.7 to 73.7 is 2 semitones, so the sloped partials must drop by 1.5 dB; from 72.3 it
    // is 1.4 semitones and 1.05 dB.
    const int from = anchorIndex(t, 73.7);
    expectSameRowLowered(anchorIndex(t, 71.7), from);
    expectSameRowLowered(anchorIndex(t, 72.3), from);
}

TEST(LevelTables, CoverTheirTypesRange)
{
    struct Case { int type; int count; const double* g; const double* z; };
    const std::vector<Case> cases = {
        { 1, 20, BASS_LEV_G.data(), BASS_LEV_Z.data() },
        { 2, 25, WHISTLE_LEV_G.data(), WHISTLE_LEV_Z.data() },
        { 3, 25, WHISTLE_D_LEV_G.data(), WHISTLE_D_LEV_Z.data() },
        { 4, 27, SEAM_LEV_G.data(), SEAM_LEV_Z.data() },
        { 5, 27, CONIC_C_LEV_G.data(), CONIC_C_LEV_Z.data() },
        { 6, 27, RECORDER_LEV_G.data(), RECORDER_LEV_Z.data() },
    };
    for (const Case& c : cases)
    {
        const Type& t = TYPES[c.type];
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.lev.count, c.count);
        EXPECT_EQ(t.lev.lo, t.lo);
        // The table has one entry per semitone with both ends included: type 1 starts at 58 and
        // has 20 entries, so it ends at 58 + 20 - 1 = 77.
        EXPECT_EQ(t.lev.lo + t.lev.count - 1, t.hi);
        EXPECT_EQ(t.lev.levG, c.g);
        EXPECT_EQ(t.lev.levZ, c.z);
        for (int i = 0; i < t.lev.count; ++i)
        {
            // Both lists hold linear factors made from dB values, so even a strong cut must stay
            // above zero.
            EXPECT_GT(t.lev.levG[i], 0.0);
            EXPECT_GT(t.lev.levZ[i], 0.0);
        }
    }

    // Type 0 has no level table: a count of 0 goes with null pointers, so code reading lev has to
    // look at the count first. The local name hides the namespace oca until the end of this test.
    const Type& oca = TYPES[0];
    EXPECT_EQ(oca.lev.count, 0);
    EXPECT_EQ(oca.lev.levG, nullptr);
    EXPECT_EQ(oca.lev.levZ, nullptr);
}

TEST(LevelTables, GainsFromTheirDbLists)
{
    // Expected values worked out from levG = 1.12 * 10^(db/20) and
    // levZ = 10^(zp*db/20) * 10^(zdb/20), on both sides of each zdb step.
    struct Case { int type; int note; double db; double g; double z; };
    // For type 2 at note 84, db -5 gives g = 1.12 · 10^(-0.25) = 0.6298. Its zp works out as 0.8,
    // so z = 10^(-0.2) · 10^(0.25) = 1.1220. One note lower the zdb factor is absent and z =
    // 10^(-0.248) = 0.5649.
    const std::vector<Case> cases = {
        { 1, 58, -23,   0.079289927851, 0.204173794467 },   // zp 0.6, no zdb
        { 1, 72, -3,    0.79289927851,  0.812830516164 },
        { 1, 77, 0,     1.12,           1 },
        { 2, 83, -6.2,  0.548552277693, 0.564936974812 },   // zdb 5 from 84
        { 2, 84, -5,    0.629822284213, 1.1220184543 },
        { 3, 85, 0.4,   1.17278397382,  1.03752841582 },    // zdb 5 from 86
        { 3, 86, -4.4,  0.674866736403, 1.18576874817 },
        { 4, 72, -16.6, 0.165660139475, 0.216770410482 },   // zdb 0.5 from 86
        { 4, 85, -2.4,  0.849606884033, 0.801678063388 },
        { 4, 86, -4.7,  0.651955603903, 0.687068440014 },
        { 4, 98, 0.5,   1.1863641722,   1.10917481526 },
        { 5, 83, 1.2,   1.28593205608,  1.11686324778 },    // zdb 0.5 from 84
        { 5, 84, -5.7,  0.5810560436,   0.626613864672 },
        { 6, 60, -15.4, 0.190203289076, 0.242102904674 },   // zdb 9 from 74
        { 6, 73, -5.9,  0.567829593268, 0.580764417521 },
        { 6, 74, -9,    0.397390995942, 1.23026877081 },
        { 6, 86, -1,    0.99820105071,  2.57039578277 },
    };
    for (const Case& c : cases)
    {
        const TypeLev& lev = TYPES[c.type].lev;
        SCOPED_TRACE(std::string(TYPES[c.type].name) + " note " + std::to_string(c.note));
        // Entries are counted in semitones from the lowest note: type 1 at note 72 reads entry 72
        // - 58 = 14. The range is asserted before either array is read.
        const int i = c.note - lev.lo;
        ASSERT_GE(i, 0);
        ASSERT_LT(i, lev.count);
        EXPECT_NEAR(lev.levG[i], c.g, 1e-11);
        EXPECT_NEAR(lev.levZ[i], c.z, 1e-11);
    }
}

// Pairs a field's name with a way to read it from any Type, so one loop can check many fields and
// still name the one that failed.
struct Field
{
    const char* name;
    std::function<double(const Type&)> get;
};

// Makes the label from the field's own spelling, so the two can't disagree. The cast to double
// lets integer and floating fields share one list.
#define FIELD(f) Field{ #f, [](const Type& t) { return static_cast<double>(t.f); } }

TEST(Types, ListedPerTypeFields)
{
    struct Case
    {
        const char* name;
        int lo, hi;
        double noise, hiss, q, sens, body;
        int reg;
        double vibK;
        const double* slope;
        std::vector<double> sensNotes;
    };
    // The position in this list is the type number, so the entries must stay in the order of
    // TYPES.
    const std::vector<Case> cases = {
        { "Ocarina", 69, 89, 0.92, 0.92, 10, 1, 620, 999, 1, ALTO_SLOPE.data(), {} },
        { "Bass Ocarina", 58, 77, 1.898, 1.46, 11, 1, 680, 999, 1, ALTO_SLOPE.data(), {} },
        { "Tin Whistle in C", 72, 96, 0.03, 3, 4, 1, 800, 84, 1, WHISTLE_SLOPE.data(), { 72, 77, 83, 86 } },
        { "Tin Whistle in D", 74, 98, 0.03, 3, 4, 1, 800, 86, 1, WHISTLE_SLOPE.data(), { 74, 79, 85, 88 } },
        { "Conical Whistle in D", 72, 98, 0.03135, 3, 4, 1, 800, 86, 1, WHISTLE_SLOPE.data(), { 74, 79, 85, 88 } },
        { "Conic Tin Whistle in C", 72, 98, 0.03135, 3, 4, 1, 800, 84, 1, WHISTLE_SLOPE.data(), { 72, 77, 83, 86 } },
        { "Tenor Recorder", 60, 86, 0.021945, 3, 4, 1, 700, 74, 1.5, WHISTLE_SLOPE.data(), { 60, 65, 71, 74 } },
    };
    // The loop below indexes cases up to NUM_TYPES, so a type added without an entry here must
    // stop the test first.
    ASSERT_EQ(cases.size(), static_cast<size_t>(NUM_TYPES));
    for (int i = 0; i < NUM_TYPES; ++i)
    {
        const Case& c = cases[i];
        const Type& t = TYPES[i];
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(t.name, c.name);
        EXPECT_EQ(t.lo, c.lo);
        EXPECT_EQ(t.hi, c.hi);
        EXPECT_EQ(t.noise, c.noise);
        EXPECT_EQ(t.hiss, c.hiss);
        EXPECT_EQ(t.q, c.q);
        EXPECT_EQ(t.sens, c.sens);
        EXPECT_EQ(t.body, c.body);
        EXPECT_EQ(t.reg, c.reg);
        EXPECT_EQ(t.vibK, c.vibK);
        EXPECT_EQ(t.slope, c.slope);
        ASSERT_EQ(t.sensTab.count, static_cast<int>(c.sensNotes.size()));
        // A type without sensitivity notes must have null pointers as well as a zero count;
        // continue then skips the check that expects four values.
        if (c.sensNotes.empty())
        {
            EXPECT_EQ(t.sensTab.notes, nullptr);
            EXPECT_EQ(t.sensTab.values, nullptr);
            continue;
        }
        EXPECT_EQ(std::vector<double>(t.sensTab.notes, t.sensTab.notes + t.sensTab.count), c.sensNotes);
        // The four values are the same for each type that has the table; only the notes move, for
        // example 72, 77, 83, 86 against 74, 79, 85, 88.
        EXPECT_EQ(std::vector<double>(t.sensTab.values, t.sensTab.values + t.sensTab.count),
                  (std::vector<double>{ 0.22, 0.62, 0.86, 0.36 }));
    }
}

// Fields the five duct flutes share; the two ocarinas keep the defaults for all of them.
TEST(Types, DuctFlutesShareTheirListAndOcarinasKeepDefaults)
{
    struct Shared { Field field; double value; };
    const std::vector<Shared> shared = {
        { FIELD(np), 16 }, { FIELD(hissNz), 1 }, { FIELD(hissFc), 4000 }, { FIELD(glp), 12000 },
        { FIELD(dyn), 1 }, { FIELD(chFc), 7000 }, { FIELD(chTf), 2800 }, { FIELD(chQ), 0.8 },
        { FIELD(chB), 0.025 }, { FIELD(grow), 13 }, { FIELD(oct), 1 }, { FIELD(slideV), 0.3 },
        { FIELD(slideW), 0.7 }, { FIELD(slurK), 0.45 }, { FIELD(slurDip), 8 }, { FIELD(relPitch), 0.05 },
        { FIELD(sagDb), 5 }, { FIELD(leapLo), 8 }, { FIELD(obDb), 0 }, { FIELD(thr), 0.17 },
        { FIELD(thrW), 0.02 }, { FIELD(slopeFade), 0 }, { FIELD(bRef), 0.8 }, { FIELD(obE), 0.97 },
        { FIELD(smooth), 1 }, { FIELD(smoothMod), 0.3 }, { FIELD(bowl), 0 }, { FIELD(comb), 1 },
        { FIELD(combQ), 8 }, { FIELD(combG), 0.3 }, { FIELD(combA), 1 }, { FIELD(incG), 0.32 },
        { FIELD(jit), 0 }, { FIELD(jitHz), 400 }, { FIELD(jet), 1 }, { FIELD(jetHp), 4500 },
        { FIELD(jetHpQ), 0.45 }, { FIELD(jetHp2), 20 }, { FIELD(jetLp), 7000 }, { FIELD(jetLpQ), 0.8 },
        { FIELD(jetG), 1 }, { FIELD(airAtk), 0.04 }, { FIELD(chAtk), 0.006 }, { FIELD(tgK), 16 },
        { FIELD(tgD), 0.04 }, { FIELD(chK), 0.25 },
    };
    // A value-initialised Type carries the default of each field, so the ocarina check follows a
    // changed default without an edit here.
    const Type defaults{};
    for (const Shared& s : shared)
    {
        SCOPED_TRACE(s.field.name);
        // Types 2 and up are the duct flutes and 0 and 1 the ocarinas; the split rests on the
        // order of TYPES.
        for (int i = 2; i < NUM_TYPES; ++i)
            EXPECT_EQ(s.field.get(TYPES[i]), s.value) << TYPES[i].name;
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ(s.field.get(TYPES[i]), s.field.get(defaults)) << TYPES[i].name;
        }
    }
}

TEST(Types, SlopeTables)
{
    // Vector equality checks the length too, so each slope table must have exactly 16 entries.
    const std::vector<double> alto = { 0, 1.15, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    const std::vector<double> whistle = { 0, 0.05, 0.5, 1.5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
    EXPECT_EQ(std::vector<double>(ALTO_SLOPE.begin(), ALTO_SLOPE.end()), alto);
    EXPECT_EQ(std::vector<double>(WHISTLE_SLOPE.begin(), WHISTLE_SLOPE.end()), whistle);
}

TEST(TableMath, AgreesWithTheMathLibrary)
{
    const std::vector<double> expArgs = { -20, -4.6, -1, -0.3466, -1e-9, 0, 1e-9, 0.3466, 0.5, 1, 2.07, 7.3 };
    // The tolerance scales with the result: 4e-16 is about two steps of a double near 1, and at x
    // = -20 a fixed tolerance of that size would be far too loose for a result near 2e-9.
    for (double x : expArgs)
        EXPECT_NEAR(tablemath::exp(x), std::exp(x), 4e-16 * std::exp(x)) << "exp " << x;

    const std::vector<double> logArgs = { 1e-6, 0.01, 0.55, 0.7071, 0.99999, 1, 1.00001, 1.4142, 1.5, 2, 3, 15.9, 1e5 };
    // Near x = 1 the logarithm goes to 0 and a purely relative tolerance would vanish, so it never
    // falls below 4e-16. At 1e5 the result is 11.5 and the allowance grows to about 4.6e-15.
    for (double x : logArgs)
        EXPECT_NEAR(tablemath::log(x), std::log(x), 4e-16 * std::max(1.0, std::fabs(std::log(x)))) << "log " << x;

    // These results stay between 0 and 4, so one absolute tolerance fits them, and the same holds
    // for the small powers of ten below.
    for (double x : { 1.0, 2.0, 3.0, 16.0, 2.88 })
        EXPECT_NEAR(tablemath::log2(x), std::log2(x), 1e-15) << "log2 " << x;
    for (double x : { -0.8, -0.45, 0.0, 0.09, 0.45 })
        EXPECT_NEAR(tablemath::pow10(x), std::pow(10.0, x), 1e-15) << "pow10 " << x;
}

} // namespace
