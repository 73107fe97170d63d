// Start state, type selection, parameter storage and the display values.
#include "Engine.h"
#include "VoiceProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using oca::Engine;
using oca::Svf;

namespace {

// Checks what an engine holds right after init, after a change of type or parameter, and in its
// small helper calculations, mostly by reading fields instead of listening to audio. Tests reach
// the state through view(), and write to it through edit() to plant conditions that would
// otherwise need a played phrase, such as a glide under way. Two kinds of comparison are used:
// byte for byte against a snapshot of the same engine, to show that a call changed nothing, and
// field by field between separate engines, whose padding may differ. Filter coefficients are
// checked against a reference filter tuned on the spot.
std::unique_ptr<Engine> freshEngine(double sr = 48000)
{
    auto g = std::make_unique<Engine>();
    g->init(sr, 512);
    return g;
}

// Tunes a second filter with Svf::set and compares the coefficients exactly, so the caller must
// give the same frequency, Q and rate the engine used. The filter's running state, ic1 and ic2, is
// not looked at.
void expectSameTuning(const Svf& got, double fc, double q, double sr, const char* what)
{
    Svf want;
    want.set(fc, q, sr);
    EXPECT_EQ(got.a1, want.a1) << what;
    EXPECT_EQ(got.a2, want.a2) << what;
    EXPECT_EQ(got.a3, want.a3) << what;
    EXPECT_EQ(got.k, want.k) << what;
}

// Every filter of the engine, for copying what init leaves alone.
template <typename State, typename Fn>
void forEachFilter(State& s, Fn fn)
{
    // The visiting order is part of the contract: expectSameInitState pairs the filters of two
    // engines by their position in it.
    for (auto& f : s.noise.comb)
        fn(f);
    for (auto& f : s.noise.bowl)
        fn(f);
    fn(s.noise.jetA), fn(s.noise.jetB), fn(s.noise.jetC), fn(s.noise.res), fn(s.noise.res2), fn(s.noise.hissF);
    fn(s.inc.chiffLP), fn(s.inc.chiffT), fn(s.inc.clickF), fn(s.inc.clackF);
}

// A byte copy, padding included, for before/after comparisons.
std::unique_ptr<Engine> snapshot(const Engine& g)
{
    // Copying raw bytes works only while Engine owns nothing through a pointer; an owning member
    // would end up released by both objects.
    auto c = std::make_unique<Engine>();
    std::memcpy(static_cast<void*>(c.get()), static_cast<const void*>(&g), sizeof(Engine));
    return c;
}

// Byte offset of the first difference, or -1.
long firstDifference(const Engine& a, const Engine& b)
{
    // Meant for an engine and its own snapshot, where the padding is equal too. Two engines built
    // separately could differ in padding alone, which is why expectSameInitState goes by field.
    const auto* x = reinterpret_cast<const unsigned char*>(&a);
    const auto* y = reinterpret_cast<const unsigned char*>(&b);
    for (size_t i = 0; i < sizeof(Engine); ++i)
        if (x[i] != y[i])
            return static_cast<long>(i);
    return -1;
}

} // namespace

TEST(EngineInit, StartValues)
{
    const double sr = 48000;
    auto g = freshEngine(sr);

    EXPECT_EQ(g->view().sr, sr);
    // The start pitch is the rounded 523.25, not the 523.2511306 that noteLf gives for note 72 at
    // A = 440. The exact comparison tells the two apart.
    EXPECT_EQ(g->view().pitch.f, 523.25);
    EXPECT_EQ(g->view().pitch.note, 72);
    EXPECT_EQ(g->view().pitch.lf, std::log2(523.25));
    EXPECT_EQ(g->view().pitch.lfT, std::log2(523.25));
    EXPECT_STREQ(g->view().T.name, "Ocarina");
    EXPECT_EQ(g->view().T.lo, 69);
    EXPECT_EQ(g->view().T.hi, 89);
    EXPECT_EQ(g->view().seed, 7u);
    EXPECT_EQ(g->view().breath.e, 0.0);
    EXPECT_EQ(g->view().ctl.cc, 0.5);
    EXPECT_EQ(g->view().ctl.vel, 0.7);
    EXPECT_EQ(g->view().ctl.nHeld, 0);
    EXPECT_FALSE(g->view().breath.sounding);
    EXPECT_FALSE(g->view().ctl.pedal);
    EXPECT_EQ(g->view().timbre.cnt, 0u);

    for (int i = 0; i < oca::NUM_PARAMS; ++i)
        EXPECT_EQ(g->view().p[i], oca::PARAMS[i].def) << oca::PARAMS[i].id;
    EXPECT_EQ(g->view().p.vol, 0.7);
    EXPECT_EQ(g->view().p.tuneA, 440.0);

    // Fields that start at 1 rather than 0.
    EXPECT_EQ(g->view().inc.chR, 1.0);
    EXPECT_EQ(g->view().noise.tgR, 1.0);
    EXPECT_EQ(g->view().breath.gsS, 1.0);
    EXPECT_EQ(g->view().reg.rgW, 1.0);
    EXPECT_EQ(g->view().reg.rgG, 1.0);
    EXPECT_EQ(g->view().sweep.gK, 1.0);
    EXPECT_EQ(g->view().sweep.gGam, 1.0);
    EXPECT_EQ(g->view().sweep.gSeg, 1);
    EXPECT_EQ(g->view().reg.rgDir, 1);

    // Coefficients from time constants: 10 ms gate, 2.2 ms glide.
    EXPECT_DOUBLE_EQ(g->view().breath.gateK, 1 - std::exp(-1 / (0.01 * sr)));
    // 2.2 ms at 48 kHz is 105.6 samples, so each sample closes about 0.94 % of the remaining
    // distance.
    EXPECT_DOUBLE_EQ(g->view().pitch.kF0, 1 - std::exp(-1 / (0.0022 * sr)));
    EXPECT_EQ(g->view().pitch.kCur, g->view().pitch.kF0);

    expectSameTuning(g->view().inc.clickF, 1800, 0.9, sr, "clickF");
    expectSameTuning(g->view().inc.clackF, 620, 7, sr, "clackF");
    expectSameTuning(g->view().noise.hissF, 4500, 0.7, sr, "hissF");
    // The bowl filters sit at fixed ratios of 620 Hz, the frequency clackF is tuned to: 2108, 3286
    // and 4712 Hz.
    const double r[3] = { 3.4, 5.3, 7.6 };
    for (int j = 0; j < 3; ++j)
        expectSameTuning(g->view().noise.bowl[j], 620 * r[j], 14, sr, "bowl");
    // The ocarina has no jet chain, so a new engine leaves it untuned.
    EXPECT_EQ(g->view().noise.jetA.a1, 0.0);
    EXPECT_EQ(g->view().noise.jetA.k, 1.0);
}

TEST(EngineInit, FirstDrawsFollowXorshiftFromSeven)
{
    // xorshift32 (13, 17, 5) from 7, stepped by hand.
    const std::uint32_t states[] = { 1892583u, 470389255u, 3882205507u, 3069989445u };
    // The first step by hand: 7 ^ (7 << 13) is 57351, the shift right by 17 adds nothing to so
    // small a number, and 57351 ^ (57351 << 5) is 1892583.
    auto g = freshEngine();
    for (std::uint32_t s : states) {
        // The draw returns the state after the step, not before it. Dividing a 32-bit integer by
        // 2^32 is exact in a double, so no tolerance is needed.
        EXPECT_EQ(oca::EngineProbe::rnd(*g), s / 4294967296.0);
        EXPECT_EQ(g->view().seed, s);
    }
}

// Every field init sets, by name (field by field, as padding may differ).
// Left out: the type copy T (checked by name) and the filters (state and
// init-time tunings checked below; runtime tunings are left alone).
#define INIT_FIELDS(X)                                                                             \
    X(p) X(sr) X(seed) X(ctl.held) X(ctl.nHeld) X(ctl.pedal) X(ctl.cc) X(ctl.at) X(ctl.bendV)      \
    X(ctl.vel) X(ctl.heldCh) X(ctl.mod) X(ctl.expr) X(ctl.exprS) X(ctl.chBend)     \
    X(ctl.chPress) X(ctl.chTimbre) X(ctl.soundCh) X(breath.breathT) X(breath.breathS) X(breath.gate) X(breath.gateT) X(breath.gateK)  \
    X(breath.pendingAttack) X(breath.closure) X(breath.pendingNote) X(breath.gsS) X(breath.e)      \
    X(breath.sounding) X(pitch.note) X(pitch.lfT) X(pitch.lf) X(pitch.kF0) X(pitch.kCur)           \
    X(pitch.comp) X(pitch.overC) X(pitch.f) X(vibrato.vibPh) X(vibrato.vibEnv) X(vibrato.age)      \
    X(air.tSlow) X(air.tMid) X(air.tFast) X(air.gLp) X(fingers.tq) X(fingers.td) X(fingers.tn)     \
    X(fingers.ti) X(fingers.tTimer) X(fingers.dip) X(sweep.gA) X(sweep.gB) X(sweep.gHole)          \
    X(sweep.gW) X(sweep.gGam) X(sweep.gDip) X(sweep.gK) X(sweep.gJq) X(sweep.gJt) X(sweep.gOver)   \
    X(sweep.gT) X(sweep.gN) X(sweep.gSeg) X(sweep.sweepDip) X(reg.rgN) X(reg.rgP) X(reg.rgT)       \
    X(reg.rgDir) X(reg.rgA) X(reg.rgB) X(reg.rgPushC) X(reg.rgC) X(reg.rgDip) X(reg.rgSag)         \
    X(reg.rgRise) X(reg.rgR) X(reg.rgG) X(reg.rgFall) X(reg.rgNext) X(reg.rgWait) X(reg.rgHoldS)   \
    X(reg.rgHoldDip) X(reg.rgLand) X(reg.rgMode) X(reg.rgW) X(reg.oPh) X(reg.oF) X(reg.oG)         \
    X(reg.hB) X(timbre.phase) X(timbre.amp) X(timbre.jN) X(timbre.hA) X(timbre.tb) X(timbre.tb2)   \
    X(timbre.growA) X(timbre.onsetG) X(timbre.onsetD) X(timbre.forceUpd) X(timbre.cnt) X(noise.neA) X(noise.neB) X(noise.tgEnv)      \
    X(noise.tgR) X(inc.chiffEnv) X(inc.chR) X(inc.puffEnv) X(inc.clickEnv) X(inc.clackEnv)         \
    X(life.seed) X(life.lvA) X(life.lvB) X(life.brA) X(life.brB) X(life.rateA) X(life.rateB)      \
    X(life.depthA) X(life.depthB) X(life.brT) X(life.rateT) X(life.depthT) X(life.brS) X(life.rateS) X(life.depthS) X(life.noteT)           \
    X(life.noteC) X(life.swingF) X(life.rateF) X(blk) X(lifeK.on) X(lifeK.kW) X(lifeK.nW) X(lifeK.kV)   \
    X(lifeK.nV) X(lifeK.kS) X(lifeK.kNote) X(lifeK.fundDb) X(lifeK.partDb) X(lifeK.breath) X(lifeK.rate) \
    X(lifeK.depth) X(smp)

// Only the fields listed in INIT_FIELDS are compared, so a new field has to be added there or a
// forgotten init goes unnoticed.
void expectSameInitState(const Engine& ea, const Engine& eb)
{
    const oca::VoiceState& a = ea.view();
    const oca::VoiceState& b = eb.view();
// Comparing bytes lets one macro serve single values, arrays such as ctl.held and whole records
// such as p, and it still works when a forgotten field holds junk that reads as NaN.
#define SAME_BYTES(F) EXPECT_EQ(std::memcmp(&a.F, &b.F, sizeof a.F), 0) << #F;
    INIT_FIELDS(SAME_BYTES)
#undef SAME_BYTES
    EXPECT_EQ(a.T.name, b.T.name);
    int n = 0;
    std::vector<const Svf*> fb;
    // The second engine's filters are collected first, so that the walk over the first engine can
    // look up its partner by number.
    forEachFilter(b, [&](const Svf& s) { fb.push_back(&s); });
    forEachFilter(a, [&](const Svf& s) {
        // For the filters as a whole only the running state is compared, because init leaves some
        // coefficients as they were and here those may be junk.
        EXPECT_EQ(s.ic1, fb[n]->ic1) << "filter " << n;
        EXPECT_EQ(s.ic2, fb[n]->ic2) << "filter " << n;
        ++n;
    });
    // These six are tuned by init itself, so they must agree in full, coefficients included. Both
    // arrays list them in the same order.
    const Svf* tuned[] = { &a.inc.clickF, &a.inc.clackF, &a.noise.hissF,
                           &a.noise.bowl[0], &a.noise.bowl[1], &a.noise.bowl[2] };
    const Svf* other[] = { &b.inc.clickF, &b.inc.clackF, &b.noise.hissF,
                           &b.noise.bowl[0], &b.noise.bowl[1], &b.noise.bowl[2] };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(std::memcmp(tuned[i], other[i], sizeof(Svf)), 0) << "tuned filter " << i;
}

TEST(EngineInit, SameStateWhateverHistoryOrBlockSize)
{
    // Different junk underneath each, so a field init forgets shows up.
    auto a = std::make_unique<Engine>();
    auto b = std::make_unique<Engine>();
    // 0x5A and 0xA5 are each other's complement, so every bit differs between the two objects. A
    // byte that init fails to write cannot match by chance.
    std::memset(static_cast<void*>(a.get()), 0x5A, sizeof(Engine));
    std::memset(static_cast<void*>(b.get()), 0xA5, sizeof(Engine));
    // init keeps the tuning, a setting handed over like a parameter's: give
    // it what construction gives (junk there is no field init forgot).
    oca::EngineProbe::tuning(*a) = oca::TuningTable{};
    oca::EngineProbe::tuning(*b) = oca::TuningTable{};

    // The first life differs in rate, block size, type, tuning and noise, and the draws below move
    // the seed away from 7. The second init has to undo all of it.
    a->init(44100, 64);
    a->setParam("type", 4);
    a->setParam("tuneA", 452);
    a->setParam("noise", 1.7);
    for (int i = 0; i < 5; ++i)
        oca::EngineProbe::rnd(*a);
    // Planted by hand in several groups of the state, so that a reset which skips one of them
    // shows up.
    edit(*a).ctl.held[0] = 80;
    edit(*a).ctl.nHeld = 1;
    edit(*a).breath.gate = 0.8;
    edit(*a).breath.closure = 12;
    edit(*a).timbre.hA[3] = 0.25;
    edit(*a).noise.res.bp(1.0);
    edit(*a).inc.clickF.bp(1.0);
    edit(*a).reg.rgFall = true;
    edit(*a).smp.sig = 0.3;
    a->init(48000, 512);   // the same object again, after a history

    b->init(48000, 1);     // a fresh object, another block size
    expectSameInitState(*a, *b);

    auto c = std::make_unique<Engine>();
    // The third engine is compared with the second one, which started from junk, so all three are
    // tied together without a separate check of the first against the third.
    c->init(48000, 4096);  // value-initialised, not junk
    expectSameInitState(*b, *c);
}

TEST(EngineInit, InitClearsFilterStateButKeepsTuning)
{
    auto g = freshEngine();
    g->setParam("type", 2);
    // Feeding a constant puts charge into the filters' integrators, so that there is something for
    // init to clear.
    for (int i = 0; i < 20; ++i) {
        edit(*g).noise.jetA.bp(1.0);
        edit(*g).noise.comb[5].bp(1.0);
        edit(*g).inc.clackF.bp(1.0);
    }
    const Svf jetBefore = g->view().noise.jetA;
    // init returns to the ocarina, which has no jet chain and does not retune jetA. The
    // coefficients set for type 2 must therefore outlast it while the state goes to zero.
    g->init(48000, 512);
    int n = 0;
    forEachFilter(g->view(), [&n](const Svf& s) {
        EXPECT_EQ(s.ic1, 0.0) << "filter " << n;
        EXPECT_EQ(s.ic2, 0.0) << "filter " << n;
        ++n;
    });
    // The count proves that the checks inside the callback ran; it changes when a filter is added
    // to forEachFilter.
    EXPECT_EQ(n, 21);
    EXPECT_EQ(g->view().noise.jetA.a1, jetBefore.a1);
    EXPECT_EQ(g->view().noise.jetA.k, jetBefore.k);
}

TEST(EngineType, RoundsHalvesUpAndClamps)
{
    // 0.5 and 2.5 are the telling cases: rounding halves to even would give types 0 and 2, where
    // halves up gives 1 and 3.
    const struct
    {
        double value;
        const char* name;
    } cases[] = {
        { 0, "Ocarina" },
        { 0.49, "Ocarina" },
        { 0.5, "Bass Ocarina" },
        { 2.49, "Tin Whistle in C" },
        { 2.5, "Tin Whistle in D" },
        { 4, "Conical Whistle in D" },
        { 5, "Conic Tin Whistle in C" },
        { 5.5, "Tenor Recorder" },
        { -0.4, "Ocarina" },
        { -7, "Ocarina" },
        { 9, "Tenor Recorder" },
    };
    for (const auto& c : cases) {
        auto g = freshEngine();
        g->setParam("type", c.value);
        EXPECT_STREQ(g->view().T.name, c.name) << "type " << c.value;
    }
}

TEST(EngineType, SetTypeClampsAnIndexItIsHandedDirectly)
{
    auto g = freshEngine();
    // Writing the field directly goes round the clamp in setParam, so setType has to limit the
    // index itself before it picks a type: 9 becomes the last one and -3 the first.
    edit(*g).p.type = 9;
    g->setType();
    EXPECT_STREQ(g->view().T.name, "Tenor Recorder");
    edit(*g).p.type = -3;
    g->setType();
    EXPECT_STREQ(g->view().T.name, "Ocarina");
}

TEST(EngineType, TunesTheTypesFixedFiltersAndKeepsState)
{
    const double sr = 44100;
    auto g = freshEngine(sr);
    // Gives both filters some state before the type changes. The copies taken next are by value,
    // so they keep the numbers from before the retuning.
    for (int i = 0; i < 10; ++i)
        edit(*g).noise.res.bp(1.0), edit(*g).noise.hissF.bp(1.0);
    const Svf res = g->view().noise.res;
    const Svf hiss = g->view().noise.hissF;

    g->setParam("type", 3);   // tin whistle in D: body 800, jet chain on
    expectSameTuning(g->view().inc.clackF, 800, 7, sr, "clackF");
    expectSameTuning(g->view().noise.hissF, 4000, 0.7, sr, "hissF");
    expectSameTuning(g->view().noise.jetA, 4500, 0.45, sr, "jetA");
    expectSameTuning(g->view().noise.jetB, 20, 0.6, sr, "jetB");
    expectSameTuning(g->view().noise.jetC, 7000, 0.8, sr, "jetC");
    // The bowl ratios now apply to the new body of 800 Hz, giving 2720 Hz here and 6080 Hz for the
    // third filter.
    expectSameTuning(g->view().noise.bowl[0], 800 * 3.4, 14, sr, "bowl0");
    expectSameTuning(g->view().noise.bowl[2], 800 * 7.6, 14, sr, "bowl2");
    // A change of type alters coefficients only. Clearing the integrators as well would cut off
    // whatever the filter was still ringing with.
    EXPECT_EQ(g->view().noise.res.ic1, res.ic1);
    EXPECT_EQ(g->view().noise.res.ic2, res.ic2);
    EXPECT_EQ(g->view().noise.hissF.ic1, hiss.ic1);
    EXPECT_EQ(g->view().noise.hissF.ic2, hiss.ic2);

    // Back to a type without the jet chain: its tuning stays.
    g->setParam("type", 0);
    expectSameTuning(g->view().noise.jetA, 4500, 0.45, sr, "jetA kept");
    expectSameTuning(g->view().inc.clackF, 620, 7, sr, "clackF ocarina");
}

TEST(EngineParams, EveryIdReachesItsNamedField)
{
    // Written out by name so a reordering of the record shows up here.
    const struct
    {
        const char* id;
        // A pointer to member names the field itself, so the check does not depend on the order
        // that indexing relies on.
        double oca::ParamRec::*field;
    } rows[] = {
        { "type", &oca::ParamRec::type },         { "breathSrc", &oca::ParamRec::breathSrc },
        { "floor", &oca::ParamRec::floor },       { "sens", &oca::ParamRec::sens },
        { "skill", &oca::ParamRec::skill },       { "vib", &oca::ParamRec::vib },
        { "vibRate", &oca::ParamRec::vibRate },   { "autoVib", &oca::ParamRec::autoVib },
        { "legato", &oca::ParamRec::legato },     { "tongue", &oca::ParamRec::tongue },
        { "release", &oca::ParamRec::release },   { "slop", &oca::ParamRec::slop },
        { "noise", &oca::ParamRec::noise },       { "chiff", &oca::ParamRec::chiff },
        { "inc", &oca::ParamRec::inc },           { "bendRange", &oca::ParamRec::bendRange },
        { "tuneA", &oca::ParamRec::tuneA },       { "vol", &oca::ParamRec::vol },
        { "wet", &oca::ParamRec::wet },           { "size", &oca::ParamRec::size },
        { "life", &oca::ParamRec::life },         { "vibWidth", &oca::ParamRec::vibWidth },
        { "onset", &oca::ParamRec::onset },       { "breathCC", &oca::ParamRec::breathCC },
        { "breathCurve", &oca::ParamRec::breathCurve }, { "mpe", &oca::ParamRec::mpe },
        { "mpeBend", &oca::ParamRec::mpeBend },
    };
    // An assert, not an expectation, because the loop below would read past the end of rows if a
    // parameter were added without a row here.
    ASSERT_EQ(sizeof rows / sizeof rows[0], static_cast<size_t>(oca::NUM_PARAMS));
    for (int i = 0; i < oca::NUM_PARAMS; ++i) {
        EXPECT_STREQ(rows[i].id, oca::PARAMS[i].id);
        auto g = freshEngine();
        // A point inside the range, away from both ends, so clamping cannot touch it. For "type"
        // too the number must be stored unrounded, as rounding belongs to the choice of
        // instrument.
        const double v = oca::PARAMS[i].min + 0.37 * (oca::PARAMS[i].max - oca::PARAMS[i].min);
        g->setParam(rows[i].id, v);
        EXPECT_EQ(g->view().p.*rows[i].field, v) << rows[i].id;
        // Equal addresses show that the index and the name reach the same storage, which equal
        // values alone would not prove.
        EXPECT_EQ(&g->view().p[i], &(g->view().p.*rows[i].field)) << rows[i].id;
    }
}

TEST(EngineParams, ClampsEveryParameterToItsRange)
{
    for (int i = 0; i < oca::NUM_PARAMS; ++i) {
        const auto& row = oca::PARAMS[i];
        // The far cases scale with the parameter's own range, while the 1e-9 ones check that the
        // limit is sharp. The limits themselves must pass unchanged.
        const double span = row.max - row.min;
        const struct
        {
            double in, want;
        } cases[] = {
            { row.min - 1 - span, row.min },
            { row.min - 1e-9, row.min },
            { row.min, row.min },
            { row.max, row.max },
            { row.max + 1e-9, row.max },
            { row.max + 1 + span, row.max },
        };
        // Setting by key and setting by index are separate ways in and have to clamp alike; each
        // gets a new engine so neither can lean on the other's result.
        for (const auto& c : cases) {
            auto g = freshEngine();
            g->setParam(row.id, c.in);
            EXPECT_EQ(g->view().p[i], c.want) << row.id << " <- " << c.in << " by key";
            auto h = freshEngine();
            h->setParam(i, c.in);
            EXPECT_EQ(h->view().p[i], c.want) << row.id << " <- " << c.in << " by index";
        }
    }
}

TEST(EngineParams, UnknownKeysAndIndexesChangeNothing)
{
    auto g = freshEngine();
    auto before = snapshot(*g);
    // Ids are case-sensitive, so "Type" is unknown although "type" exists. The empty and null keys
    // must be ignored in the same way, as must the indexes just outside both ends.
    g->setParam("Type", 3);
    g->setParam("", 3);
    g->setParam(static_cast<const char*>(nullptr), 3);
    g->setParam(-1, 3);
    g->setParam(oca::NUM_PARAMS, 3);
    EXPECT_EQ(firstDifference(*g, *before), -1);
}

TEST(EngineParams, TuningAndTypeRetuneTheCurrentNote)
{
    struct Case
    {
        const char* id;
        double value;
        int note;
        double hz;   // the note at the new tuning
    };
    const Case cases[] = {
        { "tuneA", 466, 72, 554.170515591268 },   // 466·2^(3/12)
        { "tuneA", 440, 69, 440 },
        { "type", 6, 62, 293.6647679174076 },     // 440·2^(-7/12)
    };
    for (const auto& c : cases) {
        // The row that sets tuneA to 440 repeats the default, yet it must still retune: lf goes
        // from the planted 9.1 to log2(440), about 8.78.
        auto g = freshEngine();
        edit(*g).pitch.note = c.note;
        edit(*g).pitch.lf = 9.1;   // mid-glide
        edit(*g).pitch.lfT = 9.3;
        edit(*g).fingers.tn = 2;     // finger steps pending
        edit(*g).sweep.gT = 100;   // sweep running
        edit(*g).reg.rgT = 50;   // register change running
        g->setParam(c.id, c.value);
        EXPECT_NEAR(g->view().pitch.lf, std::log2(c.hz), 1e-12) << c.id;
        // Position and target are equal afterwards, so the glide ends at once instead of moving on
        // from the old tuning.
        EXPECT_EQ(g->view().pitch.lfT, g->view().pitch.lf) << c.id;
        // Pending finger steps are dropped, while the sweep and register timers below carry on
        // untouched.
        EXPECT_EQ(g->view().fingers.tn, 0) << c.id;
        EXPECT_EQ(g->view().sweep.gT, 100) << c.id;
        EXPECT_EQ(g->view().reg.rgT, 50) << c.id;
        EXPECT_EQ(g->view().pitch.note, c.note) << c.id;
    }
}

TEST(EngineParams, OtherParametersLeaveThePitchAlone)
{
    for (int i = 0; i < oca::NUM_PARAMS; ++i) {
        if (i == oca::P_TYPE || i == oca::P_TUNE_A)
            continue;
        auto g = freshEngine();
        // The planted pitch belongs to no note, about 549 Hz against the 523.25 an engine starts
        // with, so any retuning would overwrite it visibly.
        edit(*g).pitch.lf = 9.1;
        edit(*g).pitch.lfT = 9.3;
        edit(*g).fingers.tn = 2;
        g->setParam(i, oca::PARAMS[i].max);
        EXPECT_EQ(g->view().pitch.lf, 9.1) << oca::PARAMS[i].id;
        EXPECT_EQ(g->view().pitch.lfT, 9.3) << oca::PARAMS[i].id;
        EXPECT_EQ(g->view().fingers.tn, 2) << oca::PARAMS[i].id;
        EXPECT_STREQ(g->view().T.name, "Ocarina") << oca::PARAMS[i].id;
    }
}

TEST(EngineViz, SlotsInOrder)
{
    auto g = freshEngine();
    edit(*g).pitch.f = 100.5;
    edit(*g).pitch.lfT = 7;
    edit(*g).breath.e = 0.31;
    edit(*g).timbre.amp = 0.42;
    edit(*g).breath.breathS = 0.53;
    edit(*g).breath.gate = 0.64;
    edit(*g).pitch.note = 75;
    edit(*g).ctl.cc = 0.86;
    edit(*g).ctl.nHeld = 3;
    edit(*g).ctl.bendV = -0.25;
    // The expected values are all different, so two swapped slots cannot pass unnoticed.
    const double want[oca::VIZ_SIZE] = { 100.5, 7, 0.31, 0.42, 0.53, 0.64, 75, 0, 0.86, 3, 128, -0.25 };
    double got[oca::VIZ_SIZE + 1];
    // One element more than getViz should fill, marked so that a write beyond the last slot is
    // noticed.
    got[oca::VIZ_SIZE] = -99;
    g->getViz(got);
    for (int i = 0; i < oca::VIZ_SIZE; ++i)
        EXPECT_EQ(got[i], want[i]) << "slot " << i;
    EXPECT_EQ(got[oca::VIZ_SIZE], -99) << "wrote past the end";
}

TEST(EngineProcess, NoSamplesChangesNothing)
{
    for (int n : { 0, -1, -64 }) {
        auto g = freshEngine();
        // The engine is put in mid-breath with another type chosen, so that even one step of
        // processing would move something and show up in the byte comparison.
        g->setParam("type", 2);
        edit(*g).breath.gate = 0.5;
        edit(*g).breath.e = 0.4;
        edit(*g).pitch.f = 600;
        auto before = snapshot(*g);
        // The marker 9 shows whether a buffer was touched at all; silence written as zeros would
        // count as a change too.
        float left[4] = { 9, 9, 9, 9 };
        float right[4] = { 9, 9, 9, 9 };
        g->process(left, right, n);
        g->process(left, nullptr, n);
        EXPECT_EQ(firstDifference(*g, *before), -1) << "n = " << n;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(left[i], 9.0f);
            EXPECT_EQ(right[i], 9.0f);
        }
    }
}

TEST(EngineHelpers, NoteLf)
{
    const struct
    {
        double tuneA;
        int note;
        double hz;
    } cases[] = {
        { 440, 69, 440 },
        { 440, 81, 880 },
        { 440, 72, 523.2511306011972 },
        { 415, 57, 207.5 },
        { 466, 69, 466 },
    };
    for (const auto& c : cases) {
        auto g = freshEngine();
        g->setParam("tuneA", c.tuneA);
        // The result is log2(tuneA) + (note - 69) / 12, so note 57 at 415 lies one octave down, at
        // 207.5 Hz.
        EXPECT_NEAR(g->noteLf(c.note), std::log2(c.hz), 1e-12) << c.note << " at " << c.tuneA;
    }
}

TEST(EngineHelpers, InRangeFollowsTheType)
{
    auto g = freshEngine();
    EXPECT_FALSE(g->inRange(68));
    EXPECT_TRUE(g->inRange(69));
    EXPECT_TRUE(g->inRange(89));
    EXPECT_FALSE(g->inRange(90));
    // The limits move with the type and both ends are playable: 58 now counts as in range, while
    // 78, which the ocarina has, does not.
    g->setParam("type", 1);   // bass ocarina, 58 to 77
    EXPECT_FALSE(g->inRange(57));
    EXPECT_TRUE(g->inRange(58));
    EXPECT_TRUE(g->inRange(77));
    EXPECT_FALSE(g->inRange(78));
}

TEST(EngineHelpers, BreathFromVelocityAndController)
{
    const struct
    {
        // Velocity 0.5 lands above the 0.55 of a straight line: 0.26 + 0.58 * 0.5^0.8 is about
        // 0.5931. Values outside 0 to 1 are held to the ends.
        double v, want;
    } vel[] = { { 0, 0.26 }, { 1, 0.84 }, { 0.5, 0.5931225229491401 }, { -0.5, 0.26 }, { 3, 0.84 } };
    for (const auto& c : vel)
        EXPECT_NEAR(Engine::velBreath(c.v), c.want, 1e-12) << c.v;

    const struct
    {
        // The controller covers what the floor leaves free: floor 0.6 with cc 0.5 gives 0.6 + 0.4
        // * 0.5 = 0.8. The curve stays at its default, which leaves the controller straight.
        double floor, cc, want;
    } ctl[] = { { 0.2, 0, 0.2 }, { 0.2, 1, 1 }, { 0.2, 0.5, 0.6 }, { 0.6, 0.5, 0.8 }, { 0, 0.3, 0.3 } };
    for (const auto& c : ctl) {
        auto g = freshEngine();
        g->setParam("floor", c.floor);
        edit(*g).ctl.cc = c.cc;
        EXPECT_NEAR(g->ctlBreath(), c.want, 1e-12) << c.floor << ", " << c.cc;
    }
}
