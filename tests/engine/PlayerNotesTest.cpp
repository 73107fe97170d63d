// Notes, tonguing, release, the held stack, controllers and panic: the
// decisions and values set between renders.
#include "Draws.h"
#include "Engine.h"
#include "VoiceProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using oca::Engine;

namespace {

// Drives an Engine through its player-facing calls and checks the state those calls leave behind.
// Most tests build a fresh engine, plant values such as gate or note age through edit(), make a
// single call and read the result through view(), so no audio has to be rendered first. The
// PlayerNotesRendered tests at the end instead step process() to follow a tongue stop over time.
// Random use is checked by seeding a Draws with the engine's seed and comparing both after the
// event. Planted values must follow the notes that set the scene, because an attack overwrites
// several of them.
constexpr double SR = 48000;
// The values go to the "type" parameter and also index oca::TYPES in AttackSetsTheOnset, so their
// order has to match that table.
enum TypeIx { OCARINA = 0, BASS = 1, WHISTLE_C = 2, WHISTLE_D = 3, CONICAL_D = 4, CONIC_C = 5, RECORDER = 6 };

std::unique_ptr<Engine> fresh(int type = OCARINA, double sr = SR)
{
    auto g = std::make_unique<Engine>();
    g->init(sr, 256);
    g->setParam("type", type);
    return g;
}

// Copies the whole object representation, padding included, so that a later memcmp sees only what
// changed after this moment. A member-wise copy would not have to preserve the padding bytes.
std::unique_ptr<Engine> snapshot(const Engine& g)
{
    auto c = std::make_unique<Engine>();
    std::memcpy(static_cast<void*>(c.get()), static_cast<const void*>(&g), sizeof(Engine));
    return c;
}

// Stricter than comparing fields with ==: a 0.0 that turned into -0.0, an advanced seed or a
// changed unused slot of the held stack also counts as a difference.
bool sameBytes(const Engine& a, const Engine& b)
{
    return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof(Engine)) == 0;
}

using testdraws::Draws;

// Pitch is kept as the base-2 logarithm of the frequency, so one octave is exactly 1 and a
// semitone is 1/12. Note 81 gives log2(440) + 1, which is log2(880).
double lfOf(double n, double a4 = 440)
{
    return std::log2(a4) + (n - 69) / 12.0;
}

} // namespace

TEST(PlayerNotes, NotesOutsideTheRangeChangeNothing)
{
    for (int type = 0; type < oca::NUM_TYPES; ++type) {
        auto g = fresh(type);
        const int lo = g->view().T.lo, hi = g->view().T.hi;
        // 0 and 127 are tried for each type along with its direct neighbours, so this also relies
        // on no type's range reaching either end of the MIDI scale.
        for (int n : { lo - 1, hi + 1, 0, 127 }) {
            auto before = snapshot(*g);
            g->noteOn(n, 0.8);
            // Since the seed is among the compared bytes, this also shows that a rejected note
            // consumes no random draw and leaves the stored velocity alone.
            EXPECT_TRUE(sameBytes(*g, *before)) << "type " << type << " noteOn " << n;
            g->noteOff(n);
            EXPECT_TRUE(sameBytes(*g, *before)) << "type " << type << " noteOff " << n;
        }
        // The ends of the range themselves do sound.
        g->noteOn(lo, 0.8);
        g->noteOn(hi, 0.8);
        EXPECT_EQ(g->view().ctl.nHeld, 2) << "type " << type;
    }
}

// The cases pin an order of decisions. With a key still held, legato at 0.5 or more, or the pedal,
// gives a slur. Otherwise the gate decides: above 0.03 there is still air to stop, so the note
// waits behind a tongue stop; at 0.03 or below it attacks at once. Legato without a held key does
// not slur, as the last two cases show.
TEST(PlayerNotes, OverlappingNoteIsSlurredOrTongued)
{
    enum Kind { SLUR, TONGUE_STOP, ATTACK };
    struct Case
    {
        const char* name;
        double legato;
        bool pedal;
        double gate;
        bool firstStillHeld;
        Kind want;
    };
    const Case cases[] = {
        { "legato on", 1, false, 0.5, true, SLUR },
        { "legato at its threshold", 0.5, false, 0.5, true, SLUR },
        { "legato just below its threshold", 0.49, false, 0.5, true, TONGUE_STOP },
        { "legato off, pedal down", 0, true, 0.5, true, SLUR },
        { "legato off, pedal up", 0, false, 0.5, true, TONGUE_STOP },
        { "legato off, gate just above 0.03", 0, false, 0.031, true, TONGUE_STOP },
        { "legato off, gate at 0.03", 0, false, 0.03, true, ATTACK },
        { "legato on but nothing held, releasing", 1, false, 0.5, false, TONGUE_STOP },
        { "legato on, nothing held, gate closed", 1, false, 0, false, ATTACK },
    };
    for (const Case& c : cases) {
        auto g = fresh(OCARINA);
        g->setParam("legato", c.legato);
        g->sustain(c.pedal);
        g->noteOn(72, 0.8);
        if (!c.firstStillHeld)
            g->noteOff(72);
        // Set by hand because nothing is rendered between the two notes. It comes after the
        // optional noteOff, so the release does not see this gate or the age set below.
        edit(*g).breath.gate = c.gate;
        edit(*g).vibrato.age = SR;   // a second into the note
        const double breathSBefore = g->view().breath.breathS;
        // Read after the optional noteOff, which sets gateK itself; the slur case then proves that
        // the second note leaves the gate's speed untouched.
        const double gateKBefore = g->view().breath.gateK;
        // Starts from the engine's current seed, so d.s stays equal to the engine's seed for as
        // long as both have drawn the same number of times.
        Draws d{ g->view().seed };
        g->noteOn(74, 0.8);

        SCOPED_TRACE(c.name);
        EXPECT_EQ(g->view().breath.breathT, Engine::velBreath(0.8));
        switch (c.want) {
        case SLUR:
            EXPECT_EQ(g->view().pitch.note, 74);
            EXPECT_EQ(g->view().breath.closure, 0);
            EXPECT_EQ(g->view().breath.gateT, 1);
            EXPECT_EQ(g->view().breath.gate, c.gate);
            EXPECT_EQ(g->view().breath.gateK, gateKBefore);
            EXPECT_EQ(g->view().breath.breathS, breathSBefore);   // only the target moves
            EXPECT_GT(g->view().sweep.gT, 0);                     // a whole tone on the ocarina sweeps
            // A slur cuts the note age down to a quarter of a second: the 48000 samples planted
            // above become 12000. An attack sets it to 0 instead.
            EXPECT_EQ(g->view().vibrato.age, 0.25 * SR);
            break;
        case TONGUE_STOP:
            EXPECT_EQ(g->view().pitch.note, 72);                  // fingers wait for the tongue
            EXPECT_GT(g->view().breath.closure, 0);
            EXPECT_EQ(g->view().breath.gateT, 0);
            // The closing tongue uses a fixed 3 ms time constant, independent of the release
            // setting and of the note's length.
            EXPECT_EQ(g->view().breath.gateK, oca::coef(0.003, SR));
            EXPECT_EQ(g->view().breath.pendingNote, 74);
            EXPECT_EQ(g->view().breath.pendingAttack, 0.8);
            EXPECT_EQ(g->view().seed, d.s);                 // nothing drawn yet
            break;
        case ATTACK:
            d.next();
            d.next();
            EXPECT_EQ(g->view().pitch.note, 74);
            EXPECT_EQ(g->view().breath.closure, 0);
            EXPECT_EQ(g->view().breath.gateT, 1);
            EXPECT_DOUBLE_EQ(g->view().pitch.lf, lfOf(74));
            // An attack starts on the new pitch: current and target values are equal, so there is
            // nothing left to glide.
            EXPECT_EQ(g->view().pitch.lf, g->view().pitch.lfT);
            EXPECT_EQ(g->view().breath.breathS, Engine::velBreath(0.8));
            EXPECT_EQ(g->view().vibrato.age, 0);
            EXPECT_EQ(g->view().seed, d.s);                 // exactly the attack's two draws
            break;
        }
    }
}

// The quarter-second limit is a ceiling, not an assignment: 100 samples is below 12000 and must
// survive the slur.
TEST(PlayerNotes, SlurKeepsAShortAgeAsItIs)
{
    auto g = fresh(OCARINA);
    g->noteOn(72, 0.8);
    edit(*g).vibrato.age = 100;
    g->noteOn(73, 0.8);
    EXPECT_EQ(g->view().vibrato.age, 100);
}

// The stop lasts 20 ms minus 10 ms times tongue, converted to samples at the engine's own rate.
// Tongue 0.5 gives 15 ms, which is 720 samples at 48000; tongue 1 gives 10 ms, which is 441 at
// 44100.
TEST(PlayerNotes, TongueStopLengthFollowsTongueHardness)
{
    struct Case
    {
        double tongue, sr;
        int samples;   // 10 ms at tongue 1 up to 20 ms at tongue 0
    };
    const Case cases[] = {
        { 1, 48000, 480 }, { 0, 48000, 960 }, { 0.5, 48000, 720 },
        { 1, 44100, 441 }, { 0, 96000, 1920 },
    };
    for (const Case& c : cases) {
        auto g = fresh(OCARINA, c.sr);
        g->setParam("legato", 0);
        g->setParam("tongue", c.tongue);
        g->noteOn(72, 0.8);
        edit(*g).breath.gate = 0.7;
        g->noteOn(76, 0.8);
        EXPECT_EQ(g->view().breath.closure, c.samples) << "tongue " << c.tongue << " at " << c.sr;
    }
}

// The stop raises the click envelope to 0.4 times inc but keeps a larger value already there. With
// inc 1.5 the candidate is 0.6: it replaces 0.2 but not 0.9. With inc 0 the candidate is 0, so the
// earlier 0.3 stays.
TEST(PlayerNotes, TongueStopClickNeverLowersALouderClick)
{
    const struct
    {
        double inc, before, after;
    } cases[] = { { 1.5, 0.2, 0.6 }, { 1.5, 0.9, 0.9 }, { 0, 0.3, 0.3 } };
    for (const auto& c : cases) {
        auto g = fresh(OCARINA);
        g->setParam("legato", 0);
        g->setParam("inc", c.inc);
        g->noteOn(72, 0.8);
        edit(*g).breath.gate = 0.7;
        edit(*g).inc.clickEnv = c.before;
        g->noteOn(76, 0.8);
        EXPECT_DOUBLE_EQ(g->view().inc.clickEnv, c.after) << "inc " << c.inc << " before " << c.before;
    }
}

// The breath-release rows fit tau = 0.01 + 0.13 · release · min(1, dur / 0.6). For release 0.5 and
// 0.18 s that is 0.01 + 0.13 · 0.5 · 0.3 = 0.0295. The switch to the fixed 4 ms tongue stop lies
// between 0.17 s and 0.18 s, or at a release below 0.05, and only that branch clicks.
TEST(PlayerNotes, ReleaseTimeFollowsNoteLengthAndRelease)
{
    struct Case
    {
        double release, dur, tau;
        bool click;
    };
    const Case cases[] = {
        { 0.5, 0.1, 0.004, true },    // short notes are always tongue-stopped
        { 1.0, 0.17, 0.004, true },
        { 0.5, 0.6, 0.075, false },
        { 1.0, 0.6, 0.14, false },
        { 1.0, 0.3, 0.075, false },
        { 0.5, 3.0, 0.075, false },   // no longer than at 0.6 s
        { 0.04, 1.0, 0.004, true },   // release below 0.05: always a tongue stop
        { 0.0, 1.0, 0.004, true },
        { 0.05, 0.6, 0.0165, false },
        { 0.5, 0.18, 0.0295, false }, // 0.18 s is already long enough for a breath release
    };
    for (const Case& c : cases) {
        auto g = fresh(OCARINA);
        g->setParam("release", c.release);
        g->setParam("inc", 1.2);
        g->noteOn(72, 0.8);
        edit(*g).breath.gate = 0.9;
        // The age doubles as the length of the note when it is released, so planting it stands in
        // for rendering up to three seconds of sound.
        edit(*g).vibrato.age = c.dur * SR;
        edit(*g).inc.clickEnv = 0;
        g->noteOff(72);
        SCOPED_TRACE("release " + std::to_string(c.release) + " dur " + std::to_string(c.dur));
        EXPECT_EQ(g->view().breath.gateT, 0);
        EXPECT_NEAR(g->view().breath.gateK, oca::coef(c.tau, SR), 1e-12);
        EXPECT_DOUBLE_EQ(g->view().inc.clickEnv, c.click ? 0.6 : 0.0);
        // A release by tongue closes the gate without starting the countdown used between two
        // notes, because no note is waiting for it.
        EXPECT_EQ(g->view().breath.closure, 0);
    }
}

// The fall needs both a note in the second register and a breath release. The pairs 84/83 and
// 74/73 pin where that register begins, and the 0.1 s and 0.02 rows show that a tongue stop
// suppresses the fall even for a high note.
TEST(PlayerNotes, BreathReleaseFromTheSecondRegisterWantsTheFall)
{
    struct Case
    {
        int type, note;
        double dur, release;
        bool fall;
    };
    const Case cases[] = {
        { WHISTLE_C, 84, 1.0, 0.5, true },    // first note of the second register
        { WHISTLE_C, 83, 1.0, 0.5, false },
        { WHISTLE_C, 84, 0.1, 0.5, false },   // tongue stop
        { WHISTLE_C, 84, 1.0, 0.02, false },  // tongue stop
        { WHISTLE_C, 84, 1.0, 0.05, true },
        { WHISTLE_D, 86, 1.0, 0.5, true },
        { RECORDER, 74, 1.0, 0.5, true },
        { RECORDER, 73, 1.0, 0.5, false },
        { OCARINA, 84, 1.0, 0.5, false },     // no registers
    };
    for (const Case& c : cases) {
        auto g = fresh(c.type);
        g->setParam("release", c.release);
        g->noteOn(c.note, 0.8);
        edit(*g).vibrato.age = c.dur * SR;
        g->noteOff(c.note);
        EXPECT_EQ(g->view().reg.rgFall, c.fall) << "type " << c.type << " note " << c.note << " dur " << c.dur
                                     << " release " << c.release;
    }
}

TEST(PlayerNotes, AttackSetsTheOnset)
{
    struct Case
    {
        int type;
        // Only the product is clamped, not the velocity before it: 2.0 · 0.35 gives 0.7, where a
        // velocity cut to 1 would give 0.35. A negative velocity ends at 0.
        double v, tongue, h;   // h worked out by hand from v·(0.35 + 1.1·tongue)
    };
    const Case cases[] = {
        { OCARINA, 1.0, 0.6, 1.0 },   // 1.01 clamps to 1
        { OCARINA, 0.5, 0.0, 0.175 },
        { WHISTLE_C, 0.5, 1.0, 0.725 },
        { RECORDER, 2.0, 0.0, 0.7 },
        { WHISTLE_D, -1.0, 0.6, 0.0 },
    };
    for (const Case& c : cases) {
        auto g = fresh(c.type);
        g->setParam("tongue", c.tongue);
        g->setParam("chiff", 1.4);
        g->setParam("inc", 0.8);
        // These leftovers of an imagined earlier note differ from what the attack must produce, so
        // a reset that did not happen would show up in the checks below.
        edit(*g).pitch.comp = -12;
        edit(*g).vibrato.vibEnv = 0.4;
        edit(*g).vibrato.age = 5000;
        edit(*g).reg.rgFall = true;
        edit(*g).breath.gsS = 0.3;
        edit(*g).inc.chiffLP.ic1 = 0.25;   // re-tuning must keep the filter's state
        const std::uint32_t seed = 0x2468ace1u;
        edit(*g).seed = seed;
        g->noteOn(80, c.v);

        SCOPED_TRACE("type " + std::to_string(c.type) + " v " + std::to_string(c.v));
        const oca::Type& T = oca::TYPES[c.type];
        // The attack time runs from 32 ms at h = 0 to 3 ms at h = 1, and dividing by 2.2 gives the
        // time constant. For h = 0.175 that is 26.925 ms, so about 12.2 ms.
        const double ta = 0.032 * (1 - c.h) + 0.003 * c.h;
        EXPECT_EQ(g->view().breath.gateT, 1);
        EXPECT_NEAR(g->view().breath.gateK, oca::coef(ta / 2.2, SR), 1e-12);
        // The chiff keeps a quarter of its strength at h = 0, whereas the click and the air burst
        // scale with h squared and vanish there.
        EXPECT_NEAR(g->view().inc.chiffEnv, 1.4 * T.chK * (0.25 + 0.75 * c.h), 1e-12);
        // A type with a chiff attack time starts its ramp at 0 and has to rise; one without starts
        // fully open at 1. The air burst's tgR follows the same scheme below.
        EXPECT_EQ(g->view().inc.chR, T.chAtk > 0 ? 0.0 : 1.0);
        if (T.airAtk > 0) {
            EXPECT_NEAR(g->view().noise.tgEnv, 1.4 * T.chK * 1.5 * c.h * c.h, 1e-12);
            EXPECT_EQ(g->view().noise.tgR, 0);
        } else {
            EXPECT_EQ(g->view().noise.tgEnv, 0);
            EXPECT_EQ(g->view().noise.tgR, 1);
        }
        EXPECT_NEAR(g->view().inc.clickEnv, 0.8 * c.h * c.h, 1e-12);
        EXPECT_NEAR(g->view().timbre.growA, T.grow * c.h, 1e-12);
        EXPECT_FALSE(g->view().reg.rgFall);
        EXPECT_EQ(g->view().breath.gsS, 1);
        EXPECT_EQ(g->view().vibrato.age, 0);
        EXPECT_EQ(g->view().vibrato.vibEnv, 0);
        // The compensation is not reset like its neighbours: a leftover of -12 comes out of the
        // attack as -6.
        EXPECT_EQ(g->view().pitch.comp, -6);
        EXPECT_TRUE(g->view().breath.sounding);

        Draws d{ seed };
        // The order matters: the first draw detunes the low-pass by 0.85 to 1.15 and the second
        // the band filter by 0.8 to 1.2. Swapping them would change the sound for a given seed,
        // though the final seed would still agree.
        const double r1 = d.next(), r2 = d.next();
        oca::Svf lp, band;
        lp.set(T.chFc * (0.85 + 0.3 * r1), 0.7, SR);
        band.set(T.chTf * (0.8 + 0.4 * r2), T.chQ, SR);
        EXPECT_EQ(g->view().inc.chiffLP.a1, lp.a1);
        EXPECT_EQ(g->view().inc.chiffLP.k, lp.k);
        EXPECT_EQ(g->view().inc.chiffT.a1, band.a1);
        EXPECT_EQ(g->view().inc.chiffT.k, band.k);
        // Tuning replaces the coefficients only. The filter's memory has to carry over, or a quick
        // repeat would cut off what is still ringing in it.
        EXPECT_EQ(g->view().inc.chiffLP.ic1, 0.25);
        EXPECT_EQ(g->view().seed, d.s);
    }
}

TEST(PlayerNotes, AttackBreathInVelocityAndControllerMode)
{
    struct Case
    {
        double src, floor;
        bool sendCc;
        double cc, v, breathS;
    };
    const Case cases[] = {
        { 0, 0.2, false, 0, 1.0, 0.84 },
        { 0, 0.2, false, 0, 0.0, 0.26 },
        { 0, 0.2, false, 0, -0.3, 0.26 },
        { 0, 0.2, false, 0, 1.7, 0.84 },
        { 0, 0.2, false, 0, 0.5, 0.26 + 0.58 * 0.574349177498517 },   // 0.5^0.8
        { 1, 0.2, false, 0, 0.9, 0.6 },   // before any controller message: the middle
        { 1, 0.2, true, 0, 0.9, 0.2 },
        { 1, 0.6, true, 1, 0.1, 1.0 },
        { 1, 0.0, true, 0.25, 0.9, 0.25 },
    };
    for (const Case& c : cases) {
        auto g = fresh(OCARINA);
        g->setParam("breathSrc", c.src);
        g->setParam("floor", c.floor);
        // Sending 0 is not the same as sending nothing: with a floor of 0.2 the first gives 0.2
        // and the second the middle value 0.6, so the two need separate rows.
        if (c.sendCc)
            g->control(c.cc);
        g->noteOn(72, c.v);
        SCOPED_TRACE("src " + std::to_string(c.src) + " v " + std::to_string(c.v));
        EXPECT_NEAR(g->view().breath.breathS, c.breathS, 1e-12);
        EXPECT_EQ(g->view().ctl.vel, c.v);                            // kept raw
        EXPECT_EQ(g->view().breath.breathT, c.src < 0.5 ? g->view().breath.breathS : 0.0);   // the controller leaves the target alone
    }
}

namespace {

// Finger steps, a sweep and a register change all in progress at once, with
// a wide drop waiting and the release fall armed.
void startEveryTransition(Engine& g)
{
    // Each value differs from the resting value that expectNoTransitionLeft demands. A transition
    // field added to the engine needs a line in both helpers, or its clearing goes unchecked.
    oca::VoiceState& s = edit(g);
    s.fingers.tn = 2;
    s.sweep.gT = 300;
    s.sweep.sweepDip = 0.3;
    s.pitch.overC = 20;
    s.reg.rgN = 10;
    s.reg.rgT = 900;
    s.reg.rgR = 0.4;
    s.reg.rgC = 12;
    s.reg.rgMode = 1;
    s.reg.rgW = 0.3;
    s.reg.rgFall = true;
    s.reg.rgNext = 76;
    s.reg.rgLand = -40;
}

void expectNoTransitionLeft(const oca::VoiceState& s)
{
    EXPECT_EQ(s.fingers.tn, 0);
    EXPECT_EQ(s.sweep.gT, 0);
    EXPECT_EQ(s.sweep.sweepDip, 0);
    EXPECT_EQ(s.pitch.overC, 0);
    EXPECT_EQ(s.reg.rgN, 0);
    EXPECT_EQ(s.reg.rgT, 0);
    EXPECT_EQ(s.reg.rgR, 0);
    EXPECT_EQ(s.reg.rgC, 0);
    EXPECT_EQ(s.reg.rgMode, 0);
    // rgW is the exception among these fields, since it rests at 1 and not at 0.
    EXPECT_EQ(s.reg.rgW, 1);
    EXPECT_FALSE(s.reg.rgFall);
    EXPECT_EQ(s.reg.rgNext, 0);
    EXPECT_EQ(s.reg.rgLand, 0);
}

} // namespace

// Besides clearing the transitions, the attack must put the pitch and kCur straight on their final
// values, since nothing is left running that would carry them there.
TEST(PlayerNotes, DirectAttackEndsEveryTransition)
{
    auto g = fresh(WHISTLE_C);
    startEveryTransition(*g);
    edit(*g).pitch.kCur = 0.5;
    g->noteOn(81, 0.7);
    EXPECT_EQ(g->view().pitch.note, 81);
    EXPECT_DOUBLE_EQ(g->view().pitch.lf, lfOf(81));
    EXPECT_EQ(g->view().pitch.lfT, g->view().pitch.lf);
    EXPECT_EQ(g->view().pitch.kCur, g->view().pitch.kF0);
    expectNoTransitionLeft(g->view());
}

// The return slur takes the velocity of the last noteOn, not the one the uncovered note was played
// with. The three velocities differ, so the sweep length tells which was used.
TEST(PlayerNotes, ReleasingTheTopSlursBackAtTheLastVelocity)
{
    auto g = fresh(OCARINA);
    const double vels[] = { 0.9, 0.45, 0.2 };
    const int notes[] = { 72, 74, 76 };
    for (int i = 0; i < 3; ++i) {
        g->noteOn(notes[i], vels[i]);
        // Without this the pitch would still lag behind, and the slur back from 76 to 74 would not
        // start a clean whole tone away.
        edit(*g).pitch.lf = g->view().pitch.lfT;   // as if each slur had arrived
    }
    g->noteOff(76);
    EXPECT_EQ(g->view().ctl.nHeld, 2);
    EXPECT_EQ(g->view().pitch.note, 74);
    EXPECT_DOUBLE_EQ(g->view().pitch.lfT, lfOf(74));
    // A whole tone slurred at velocity 0.2 (E's) sweeps for 105 ms on the
    // ocarina; at D's own 0.45 it would take about 30 ms.
    EXPECT_NEAR(g->view().sweep.gT / SR * 1000, 105, 1.0);
}

TEST(PlayerNotes, ReleasingBelowTheTopChangesNothingAudible)
{
    auto g = fresh(OCARINA);
    g->noteOn(72, 0.9);
    g->noteOn(74, 0.45);
    g->noteOn(76, 0.2);
    auto before = snapshot(*g);
    g->noteOff(72);
    EXPECT_EQ(g->view().ctl.nHeld, 2);
    EXPECT_EQ(g->view().ctl.held[0], 74);
    EXPECT_EQ(g->view().ctl.held[1], 76);
    // Put the stack back and the engine is byte for byte what it was.
    edit(*g).ctl.held[0] = 72;
    edit(*g).ctl.held[1] = 74;
    edit(*g).ctl.held[2] = 76;
    edit(*g).ctl.nHeld = 3;
    EXPECT_TRUE(sameBytes(*g, *before));
}

// The second row settles which copy goes: removing the first 72 from 72, 76, 72 would leave 76, 72
// with 72 on top, while removing the last leaves 72, 76 and returns to 76.
TEST(PlayerNotes, ReleaseRemovesTheLastCopyOfANote)
{
    struct Case
    {
        std::vector<int> press;
        int release;
        std::vector<int> left;
        int note;
    };
    const Case cases[] = {
        { { 72, 72 }, 72, { 72 }, 72 },           // the same note twice: one copy stays
        { { 72, 76, 72 }, 72, { 72, 76 }, 76 },   // the later copy is the top: back to E
        { { 72, 72, 76 }, 72, { 72, 76 }, 76 },   // the later copy is below the top
        { { 72, 76 }, 74, { 72, 76 }, 76 },       // not held: ignored
    };
    for (const Case& c : cases) {
        auto g = fresh(OCARINA);
        for (int n : c.press)
            g->noteOn(n, 0.8);
        g->noteOff(c.release);
        std::vector<int> left(g->view().ctl.held, g->view().ctl.held + g->view().ctl.nHeld);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(g->view().pitch.note, c.note);
        EXPECT_EQ(g->view().breath.gateT, 1);
    }
}

// The pedal only turns a tongued overlap into a slur, as the earlier table shows. It does not
// sustain, so a release with it down empties the stack and closes the gate.
TEST(PlayerNotes, PedalDoesNotHoldReleasedNotes)
{
    auto g = fresh(OCARINA);
    g->sustain(true);
    g->noteOn(72, 0.8);
    edit(*g).breath.gate = 1;
    edit(*g).vibrato.age = SR;
    g->noteOff(72);
    EXPECT_EQ(g->view().ctl.nHeld, 0);
    EXPECT_EQ(g->view().breath.gateT, 0);
}

TEST(PlayerNotes, ThirtyThirdNoteSoundsButIsNotKept)
{
    auto g = fresh(OCARINA);
    std::vector<int> pressed;
    // The 32 presses are 69..88 followed by 69..80, so slot 31 holds 80 and slot 30 holds 79. Note
    // 89 is not among them, which is what lets its release be recognised as unknown.
    for (int i = 0; i < oca::MAX_HELD; ++i)
        pressed.push_back(69 + i % 20);   // 69..88, then again
    for (int n : pressed)
        g->noteOn(n, 0.8);
    ASSERT_EQ(g->view().ctl.nHeld, 32);

    g->noteOn(89, 0.8);
    EXPECT_EQ(g->view().ctl.nHeld, 32);
    EXPECT_EQ(g->view().pitch.note, 89);   // it sounds
    EXPECT_EQ(g->view().ctl.held[31], pressed[31]);

    auto before = snapshot(*g);
    g->noteOff(89);
    EXPECT_TRUE(sameBytes(*g, *before));   // its release is ignored

    // Note 80 sits in slots 11 and 31. The later copy is the top, so the engine goes to 79 below
    // it, even though the unkept 89 was what sounded.
    g->noteOff(pressed[31]);
    EXPECT_EQ(g->view().ctl.nHeld, 31);
    EXPECT_EQ(g->view().pitch.note, pressed[30]);
}

// While the tongue stops the air for a pending note, the stop resolves onto the
// newest key, whatever arrives; releasing the last key lets the stop complete.
TEST(PlayerNotes, NotesDuringATongueStop)
{
    struct Case
    {
        const char* name;
        double legato;
        double gateAtSecond;   // gate when the next event arrives
        int secondOn;          // 0: none
        int secondOff;         // 0: none
        int pendingNote;
        double pendingAttack;
        bool closureLeft;
    };
    // First: 72 held, then 76 at 0.8 tongued (legato off) or 76 after 72's
    // release (legato on): a stop is pending for 76.
    const Case cases[] = {
        { "slurred note takes over", 1, 0.5, 79, 0, 79, 0.3, true },
        { "tongued note takes over", 0, 0.5, 79, 0, 79, 0.3, true },
        { "note onto a nearly shut gate takes over", 0, 0.02, 79, 0, 79, 0.3, true },
        { "pending key released, another held", 0, 0.5, 0, 76, 72, 0.8, true },
        { "other key released", 0, 0.5, 0, 72, 76, 0.8, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = fresh(OCARINA);
        g->setParam("legato", c.legato);
        g->noteOn(72, 0.6);
        edit(*g).breath.gate = 0.9;
        edit(*g).vibrato.age = SR;
        // With legato on, a held 72 would turn the next note into a slur. Releasing it first, with
        // the gate still at 0.9, is what makes 76 start a stop.
        if (c.legato >= 0.5)
            g->noteOff(72);
        g->noteOn(76, 0.8);
        ASSERT_GT(g->view().breath.closure, 0);
        const int closure = g->view().breath.closure;
        const double click = g->view().inc.clickEnv;
        // Changed only once the stop is pending, so that it can influence the next event but not
        // how the stop began.
        edit(*g).breath.gate = c.gateAtSecond;
        const std::uint32_t seed = g->view().seed;
        if (c.secondOn)
            g->noteOn(c.secondOn, 0.3);
        if (c.secondOff)
            g->noteOff(c.secondOff);
        EXPECT_EQ(g->view().breath.pendingNote, c.pendingNote);
        EXPECT_EQ(g->view().breath.pendingAttack, c.pendingAttack);
        EXPECT_EQ(g->view().breath.closure, closure);   // the stop neither restarts nor ends
        EXPECT_EQ(g->view().inc.clickEnv, click);
        EXPECT_EQ(g->view().pitch.note, 72);            // fingers still on the old note
        EXPECT_EQ(g->view().breath.gateT, 0);
        EXPECT_EQ(g->view().seed, seed);         // no slur, no attack yet
    }
}

// Note 86 lies in the whistle's second register and is two seconds old, so an ordinary release
// would arm the fall. The stop in progress has to win: its 3 ms gate speed stays, and the pending
// note is forgotten so it cannot start later.
TEST(PlayerNotes, PendingNoteDroppedWhenTheLastKeyIsReleased)
{
    // A high whistle note held long would fall an octave on a breath release;
    // under the tongue it just stops.
    auto g = fresh(WHISTLE_C);
    g->setParam("legato", 0);
    g->noteOn(86, 0.8);
    edit(*g).breath.gate = 0.9;
    edit(*g).vibrato.age = 2 * SR;
    g->noteOn(88, 0.8);
    ASSERT_GT(g->view().breath.closure, 0);
    g->noteOff(86);
    EXPECT_GT(g->view().breath.closure, 0);   // 88 still held
    g->noteOff(88);
    EXPECT_EQ(g->view().breath.closure, 0);
    EXPECT_EQ(g->view().breath.pendingAttack, 0);
    EXPECT_EQ(g->view().ctl.nHeld, 0);
    EXPECT_EQ(g->view().breath.gateT, 0);
    EXPECT_EQ(g->view().breath.gateK, oca::coef(0.003, SR));
    EXPECT_FALSE(g->view().reg.rgFall);
    EXPECT_EQ(g->view().pitch.note, 86);
}

// Each row pairs a setter with the field it must reach. The controller and aftertouch are limited
// to 0..1, the bend to -1..1, and values inside the range have to arrive exactly.
TEST(PlayerNotes, ControllersAreClamped)
{
    struct Case
    {
        void (Engine::*op)(double);
        double oca::Controllers::*field;
        double in, out;
    };
    const Case cases[] = {
        { &Engine::control, &oca::Controllers::cc, 0.3, 0.3 },     { &Engine::control, &oca::Controllers::cc, -2, 0 },
        { &Engine::control, &oca::Controllers::cc, 1.5, 1 },       { &Engine::aftertouch, &oca::Controllers::at, 0.7, 0.7 },
        { &Engine::aftertouch, &oca::Controllers::at, -0.1, 0 },   { &Engine::aftertouch, &oca::Controllers::at, 3, 1 },
        { &Engine::bend, &oca::Controllers::bendV, -0.4, -0.4 },   { &Engine::bend, &oca::Controllers::bendV, -1.5, -1 },
        { &Engine::bend, &oca::Controllers::bendV, 2, 1 },
    };
    for (const Case& c : cases) {
        auto g = fresh();
        (g.get()->*c.op)(c.in);
        EXPECT_EQ(g->view().ctl.*c.field, c.out) << "in " << c.in;
    }
    auto g = fresh();
    g->sustain(true);
    EXPECT_TRUE(g->view().ctl.pedal);
    g->sustain(false);
    EXPECT_FALSE(g->view().ctl.pedal);
}

// Panic separates what makes sound from what describes the player. Envelopes, filter memories,
// transitions and the held stack are cleared, while parameters, controllers, pedal, velocity,
// breath, pitch and the random seed stay.
TEST(PlayerNotes, PanicSilencesAndKeepsTheSettings)
{
    auto g = fresh(WHISTLE_C);
    g->setParam("vib", 0.8);
    g->sustain(true);
    g->control(0.9);
    g->aftertouch(0.4);
    g->bend(-0.5);
    g->noteOn(80, 0.66);
    g->noteOn(84, 0.66);
    edit(*g).breath.gate = 0.8;
    edit(*g).timbre.amp = 0.5;
    edit(*g).breath.closure = 12;
    startEveryTransition(*g);
    edit(*g).inc.chiffEnv = edit(*g).inc.puffEnv = edit(*g).inc.clickEnv = edit(*g).inc.clackEnv = 0.5;
    edit(*g).inc.chR = 0.2;
    edit(*g).noise.neA = edit(*g).noise.neB = 0.1;
    edit(*g).noise.tgEnv = 0.3;
    edit(*g).noise.tgR = 0.4;
    oca::Noise& ns = edit(*g).noise;
    oca::Incidentals& inc = edit(*g).inc;
    // These point into g itself, so the same list plants the filter states before the panic and
    // inspects them afterwards.
    std::vector<oca::Svf*> filters = { &ns.res,       &ns.res2,      &ns.jetA,     &ns.jetB,    &ns.jetC,
                                       &ns.hissF,     &inc.chiffLP,  &inc.chiffT,  &inc.clickF, &inc.clackF };
    for (auto& s : ns.bowl)
        filters.push_back(&s);
    for (auto& s : ns.comb)
        filters.push_back(&s);
    for (oca::Svf* s : filters) {
        // Gives each filter a known tuning along with non-zero memory, so the checks can tell
        // clearing the memory from resetting the whole filter.
        s->set(1000, 2, SR);
        s->ic1 = 0.3;
        s->ic2 = -0.2;
    }
    auto before = snapshot(*g);

    g->panic();

    EXPECT_EQ(g->view().ctl.nHeld, 0);
    EXPECT_EQ(g->view().breath.gate, 0);
    EXPECT_EQ(g->view().breath.gateT, 0);
    EXPECT_EQ(g->view().timbre.amp, 0);
    EXPECT_EQ(g->view().breath.closure, 0);
    EXPECT_FALSE(g->view().breath.sounding);
    EXPECT_EQ(g->view().inc.chiffEnv, 0);
    EXPECT_EQ(g->view().inc.puffEnv, 0);
    EXPECT_EQ(g->view().inc.clickEnv, 0);
    EXPECT_EQ(g->view().inc.clackEnv, 0);
    // chR and tgR are ramps that rest at 1, the value an attack gives to types without an attack
    // time, so cleared means 1 here and not 0.
    EXPECT_EQ(g->view().inc.chR, 1);
    EXPECT_EQ(g->view().noise.neA, 0);
    EXPECT_EQ(g->view().noise.neB, 0);
    EXPECT_EQ(g->view().noise.tgEnv, 0);
    EXPECT_EQ(g->view().noise.tgR, 1);
    for (oca::Svf* s : filters) {
        EXPECT_EQ(s->ic1, 0);
        EXPECT_EQ(s->ic2, 0);
        oca::Svf want;
        want.set(1000, 2, SR);
        EXPECT_EQ(s->a1, want.a1);   // tuning kept
    }
    expectNoTransitionLeft(g->view());

    for (int i = 0; i < oca::NUM_PARAMS; ++i)
        EXPECT_EQ(g->view().p[i], before->view().p[i]) << oca::PARAMS[i].id;
    EXPECT_TRUE(g->view().ctl.pedal);
    EXPECT_EQ(g->view().ctl.cc, before->view().ctl.cc);
    EXPECT_EQ(g->view().ctl.at, before->view().ctl.at);
    EXPECT_EQ(g->view().ctl.bendV, before->view().ctl.bendV);
    EXPECT_EQ(g->view().ctl.vel, 0.66);
    EXPECT_EQ(g->view().breath.breathT, before->view().breath.breathT);
    EXPECT_EQ(g->view().breath.breathS, before->view().breath.breathS);
    EXPECT_EQ(g->view().pitch.note, before->view().pitch.note);
    EXPECT_EQ(g->view().pitch.lfT, before->view().pitch.lfT);
    EXPECT_EQ(g->view().pitch.lf, before->view().pitch.lf);
    // An unchanged seed means the panic made no random draw, so the noise that follows continues
    // the same sequence.
    EXPECT_EQ(g->view().seed, before->view().seed);
}

// ---- in the render loop ----

namespace {

// Advances the engine and throws the sound away; the callers look at the state afterwards. n may
// exceed the 256 given to init, as the calls with 4800 and 9600 samples do.
void render(Engine& g, int n)
{
    std::vector<float> buf(static_cast<size_t>(n));
    g.process(buf.data(), nullptr, n);
}

} // namespace

TEST(PlayerNotesRendered, TongueStopThenTheNewNote)
{
    struct Case
    {
        double tongue;
        int samples;   // 10 ms at tongue 1, 20 ms at tongue 0
    };
    for (const Case& c : { Case{ 1, 480 }, Case{ 0, 960 } }) {
        auto g = fresh(OCARINA);
        g->setParam("legato", 0);
        g->setParam("tongue", c.tongue);
        g->noteOn(72, 0.8);
        render(*g, 4800);
        g->noteOn(76, 0.6);
        double lastGate = g->view().breath.gate;
        // Renders one sample fewer than the stop lasts, so the old pitch is checked up to the last
        // possible moment and the single render after the loop must bring the change.
        for (int i = 1; i < c.samples; ++i) {
            render(*g, 1);
            ASSERT_EQ(g->view().pitch.note, 72) << "tongue " << c.tongue << " sample " << i;
            ASSERT_LT(g->view().breath.gate, lastGate);
            lastGate = g->view().breath.gate;
        }
        // From a nearly open gate, 479 samples are about 10 ms, and exp(-10 / 3) is roughly 0.036,
        // just under the limit even for the shortest stop.
        EXPECT_LT(g->view().breath.gate, 0.04);   // the tongue has all but stopped the air (3 ms time constant)
        render(*g, 1);
        EXPECT_EQ(g->view().pitch.note, 76) << "tongue " << c.tongue;
        EXPECT_EQ(g->view().breath.closure, 0);
        EXPECT_EQ(g->view().breath.gateT, 1);
        EXPECT_DOUBLE_EQ(g->view().pitch.lf, lfOf(76));
        render(*g, 4800);
        EXPECT_GT(g->view().breath.gate, 0.99);
    }
}

TEST(PlayerNotesRendered, StaccatoRepeatIsStoppedAndTonguedAgain)
{
    auto g = fresh(OCARINA);
    g->noteOn(74, 0.9);
    // 100 ms is below the length needed for a breath release, so the following noteOff closes with
    // the 4 ms time constant.
    render(*g, 4800);
    g->noteOff(74);   // a short note: tongue stop
    render(*g, 96);
    // After 2 ms of that release about 60 % of the air is left. Above 0.03 the repeat must go
    // through a stop; at or below it, it would attack directly and the test would miss its
    // subject.
    ASSERT_GT(g->view().breath.gate, 0.03);
    g->noteOn(74, 0.9);
    ASSERT_GT(g->view().breath.closure, 0);
    // The lowest gate has to be tracked sample by sample, because by the end of the loop the
    // repeated note has already opened it again.
    double least = 1;
    for (int i = 0; i < 2400; ++i) {
        render(*g, 1);
        least = std::min(least, g->view().breath.gate);
    }
    EXPECT_LT(least, 0.01);
    EXPECT_GT(g->view().breath.gate, 0.99);
    EXPECT_TRUE(g->view().breath.sounding);
}

TEST(PlayerNotesRendered, PendingNoteNeverSoundsWhenReleasedDuringTheStop)
{
    auto g = fresh(OCARINA);
    g->setParam("legato", 0);
    g->noteOn(72, 0.8);
    render(*g, 9600);
    g->noteOn(76, 0.8);
    // 100 samples is well inside even the shortest stop of 480, so both keys are released while 76
    // is still waiting.
    render(*g, 100);
    g->noteOff(72);
    g->noteOff(76);
    std::vector<float> out(24000);
    for (size_t i = 0; i < out.size(); ++i) {
        // One sample per call lets the asserts catch a wrong pitch or a reopened gate that lasts
        // only a single sample.
        g->process(&out[i], nullptr, 1);
        ASSERT_EQ(g->view().pitch.note, 72) << i;
        ASSERT_EQ(g->view().breath.gateT, 0) << i;
    }
    EXPECT_FALSE(g->view().breath.sounding);
    float tail = 0;
    // Looks at the final 100 ms of the half second, when the release has long since died away.
    for (size_t i = out.size() - 4800; i < out.size(); ++i)
        tail = std::max(tail, std::abs(out[i]));
    EXPECT_LT(tail, 1e-4);
}

TEST(PlayerNotesRendered, StopResolvesOntoTheNewestNote)
{
    struct Case
    {
        const char* name;
        double legato;
        bool releaseFirst;
    };
    const Case cases[] = {
        { "legato on, after a release", 1, true },
        { "legato off, overlapping", 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = fresh(OCARINA);
        g->setParam("legato", c.legato);
        // This makes the stop 14 ms, or 672 samples, so the 200 rendered before the third note
        // leave it pending and the 2400 afterwards carry it well past its end.
        g->setParam("tongue", 0.6);
        g->noteOn(72, 0.8);
        render(*g, 9600);
        if (c.releaseFirst)
            g->noteOff(72);
        g->noteOn(76, 0.8);
        render(*g, 200);
        g->noteOn(79, 0.3);
        bool sawOther = false;
        for (int i = 0; i < 2400; ++i) {
            render(*g, 1);
            // Watches each sample because the replaced 76 might otherwise appear briefly and be
            // gone before the final check.
            sawOther |= g->view().pitch.note != 72 && g->view().pitch.note != 79;
        }
        EXPECT_FALSE(sawOther);
        EXPECT_EQ(g->view().pitch.note, 79);
        // Tongued with the newest note's own velocity: h = 0.3·(0.35 + 0.66).
        const double h = 0.3 * 1.01;
        // With h = 0.303 the attack time is about 23.2 ms and the time constant about 10.6 ms. The
        // 0.8 of the replaced note would give h = 0.808 and a much faster gate.
        EXPECT_NEAR(g->view().breath.gateK, oca::coef((0.032 * (1 - h) + 0.003 * h) / 2.2, SR), 1e-12);
    }
}

// The attack at the end of a tongue stop draws before that sample's turbulence.
TEST(PlayerNotesRendered, AttackAfterATongueStopDrawsFirst)
{
    auto g = fresh(OCARINA);
    g->setParam("legato", 0);
    g->noteOn(72, 0.8);
    render(*g, 4800);
    g->noteOn(77, 0.8);
    // Stops with one sample of the closure left, so the seed is read immediately before the sample
    // that holds both the attack and its noise.
    while (g->view().breath.closure > 1)
        render(*g, 1);
    Draws d{ g->view().seed };
    render(*g, 1);
    ASSERT_EQ(g->view().pitch.note, 77);
    const double r1 = d.next(), r2 = d.next();
    oca::Svf lp, band;
    lp.set(g->view().T.chFc * (0.85 + 0.3 * r1), 0.7, SR);
    band.set(g->view().T.chTf * (0.8 + 0.4 * r2), g->view().T.chQ, SR);
    EXPECT_EQ(g->view().inc.chiffLP.a1, lp.a1);
    // A draw lies in 0..1 and is stretched to -1..1 for the noise. If the turbulence drew first,
    // the filter checks above would already fail, since they would be using the wrong draws.
    EXPECT_EQ(g->view().inc.chiffT.a1, band.a1);
    // Then the turbulence: the sample's white noise is the third draw.
    EXPECT_DOUBLE_EQ(g->view().smp.w, 2 * d.next() - 1);
}
