// The breath curve, the modulation wheel and expression, and MPE: each
// channel's own bend, pressure and timbre following the sounding key.
#include "Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using oca::Engine;

namespace {

// Plays short phrases on real engines and checks both the rendered samples and the state that
// view() exposes. Most comparisons build two or more engines with fresh(), feed them the same
// calls apart from the one under test, and render equal lengths, so a difference in the output
// comes from that one call. Controllers are usually set before the note, and rendering then moves
// time forward so that eased values can settle before they are read. The MPE tests start from
// mpeEngine() and follow which held key, and so which channel, is in charge.
constexpr double SR = 48000;

std::unique_ptr<Engine> fresh()
{
    auto g = std::make_unique<Engine>();
    g->init(SR, 256);
    return g;
}

// Moves the engine on by n samples as well as returning them, so several tests call it only to let
// time pass. The null right channel asks for mono output.
std::vector<float> render(Engine& g, int n)
{
    std::vector<float> out(static_cast<size_t>(n));
    g.process(out.data(), nullptr, n);
    return out;
}

// Skips the first `from` samples so a start or an easing can be left out. `from` must be below
// x.size(), since an empty range would divide 0 by 0.
double rms(const std::vector<float>& x, size_t from)
{
    double s = 0;
    for (size_t i = from; i < x.size(); ++i)
        s += static_cast<double>(x[i]) * x[i];
    return std::sqrt(s / static_cast<double>(x.size() - from));
}

// Kept in ascending order, because the halfway test compares each curve with the one before it.
// The pair at ±0.01 checks that nothing jumps where the sign changes.
const double CURVES[] = { -1, -0.6, -0.25, -0.01, 0, 0.01, 0.25, 0.6, 1 };

} // namespace

TEST(BreathCurve, EndsReachTheFloorAndFullBreathAndEveryCurveRises)
{
    for (double c : CURVES) {
        SCOPED_TRACE(c);
        auto g = fresh();
        // With a floor of 0.25 both ends are exact in binary, 0.25 + 0.75 * 0 and 0.25 + 0.75 * 1,
        // so they can be compared without a tolerance.
        g->setParam(oca::P_FLOOR, 0.25);
        g->setParam(oca::P_BREATH_CURVE, c);
        g->control(0);
        EXPECT_EQ(g->ctlBreath(), 0.25);
        g->control(1);
        EXPECT_EQ(g->ctlBreath(), 1.0);

        // Starts below any breath so that step 0 passes; after that the rise is strict, and no two
        // neighbouring controller steps may give the same breath.
        double last = -1;
        for (int v = 0; v <= 127; ++v) {
            g->control(v / 127.0);
            const double b = g->ctlBreath();
            EXPECT_GT(b, last) << "controller " << v;
            last = b;
        }
    }
}

TEST(BreathCurve, ZeroIsTheStraightResponseAndTheSignSaysWhereTheBreathComes)
{
    for (int v = 0; v <= 127; ++v)
        EXPECT_EQ(Engine::shapeBreath(v / 127.0, 0), v / 127.0);

    // Halfway along the travel: negative curves give more, positive less,
    // and further from 0 more so.
    double last = 2;
    for (double c : CURVES) {
        const double y = Engine::shapeBreath(0.5, c);
        EXPECT_LT(y, last) << c;
        if (c < 0) {
            EXPECT_GT(y, 0.5) << c;
        } else if (c > 0) {
            EXPECT_LT(y, 0.5) << c;
        }
        last = y;
    }
}

TEST(BreathCurve, MovingTheCurveReshapesTheHeldController)
{
    auto g = fresh();
    g->control(0.5);
    const double straight = g->ctlBreath();
    // No control() call follows the change, so ctlBreath() has to shape the stored controller
    // position afresh. Getting exactly `straight` back at curve 0 shows that the raw position was
    // kept, not the shaped one.
    g->setParam(oca::P_BREATH_CURVE, 1);
    EXPECT_LT(g->ctlBreath(), straight);
    g->setParam(oca::P_BREATH_CURVE, 0);
    EXPECT_EQ(g->ctlBreath(), straight);
}

TEST(Controllers, TheModulationWheelDeepensTheVibratoAsAftertouchDoes)
{
    // `neither` guards the comparison: without it the test would also pass if both controllers did
    // nothing.
    auto byWheel = fresh(), byPressure = fresh(), neither = fresh();
    byWheel->modWheel(0.4);
    byPressure->aftertouch(0.4);
    for (auto* g : { byWheel.get(), byPressure.get(), neither.get() })
        g->noteOn(76, 0.8);
    const auto a = render(*byWheel, 24000), b = render(*byPressure, 24000), c = render(*neither, 24000);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(Controllers, ExpressionIsALevelThatEasesAndSettles)
{
    struct Case
    {
        double value, gain;
    };
    // The gain is the square of the controller value, so 0.5 gives 0.25.
    const Case cases[] = { { 1, 1 }, { 0.5, 0.25 }, { 0, 0 } };
    auto reference = fresh();
    reference->noteOn(76, 0.8);
    const auto full = render(*reference, 24000);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto g = fresh();
        g->expression(c.value);
        g->noteOn(76, 0.8);
        const auto out = render(*g, 24000);
        // Only the second quarter of a second is measured, which leaves the level time to ease
        // from its start value to the target.
        EXPECT_NEAR(rms(out, 12000), c.gain * rms(full, 12000), 1e-6);
        EXPECT_EQ(g->view().ctl.exprS, c.gain) << "settled exactly";
        if (c.value == 1) {
            EXPECT_EQ(out, full);
        }
    }

    // A step while sounding is eased: the first sample after it is still
    // nearly the unchanged one, and later ones fall away from it.
    auto stepped = fresh(), steady = fresh();
    for (auto* g : { stepped.get(), steady.get() }) {
        g->noteOn(76, 0.8);
        // Both engines reach the same sounding state first, so the expression step is the only
        // thing that separates the two renders below.
        render(*g, 12000);
    }
    stepped->expression(0);
    const auto a = render(*stepped, 480), b = render(*steady, 480);
    EXPECT_NEAR(a[0], b[0], 0.01 * std::fabs(b[0]) + 1e-9);
    // Of the 10 ms rendered, only the last 5 ms are measured: by then the level must have fallen
    // to less than half.
    EXPECT_LT(rms(a, 240), 0.5 * rms(b, 240));
}

TEST(Controllers, AnEasingExpressionKeepsTheIdlePathOffUntilItSettles)
{
    // The same calls with the silent call's shortcut and without it, in
    // host-sized calls (the shortcut is decided per call).
    auto calls = [](Engine& g, int n) {
        std::vector<float> out;
        while (n > 0) {
            // The last call is cut short so the total is exact: 4800 samples make 18 calls of 256
            // and one of 192. Taking the full 256 off n afterwards still ends the loop.
            const auto part = render(g, std::min(n, 256));
            out.insert(out.end(), part.begin(), part.end());
            n -= 256;
        }
        return out;
    };
    auto fast = fresh(), full = fresh();
    full->setIdleFastPath(false);
    for (auto* g : { fast.get(), full.get() }) {
        g->noteOn(76, 0.8);
        calls(*g, 4800);
        g->noteOff(76);
        calls(*g, 4 * 48000);
        // Sent after four seconds of release, when `fast` is already taking the shortcut. The new
        // target has to bring it back to the full loop, or exprS would stay where it was.
        g->expression(0.3);
    }
    const auto before = fast->idleSamples();
    ASSERT_GT(before, 0u) << "the release settled into the shortcut";
    EXPECT_EQ(calls(*fast, 48000), calls(*full, 48000));
    EXPECT_EQ(fast->view().ctl.exprS, full->view().ctl.exprS);
    // Together with the next check this puts the shortcut's share of the second strictly between
    // none and all of it.
    EXPECT_LT(fast->idleSamples() - before, 48000u) << "the full loop eased the level";
    EXPECT_GT(fast->idleSamples() - before, 0u) << "and the shortcut took over once it settled";
}

namespace {

// MPE on, with a bend range that keeps the numbers small.
std::unique_ptr<Engine> mpeEngine()
{
    auto g = fresh();
    g->setParam(oca::P_MPE, 1);
    g->setParam(oca::P_MPE_BEND, 2);
    return g;
}

// Renders 16 samples before reading, because blk is filled in while processing; the value read
// therefore reflects the latest notes and bends. Calling it also moves the engine on.
double bendCents(Engine& g)
{
    render(g, 16);
    return g.view().blk.bendC;
}

} // namespace

TEST(Mpe, APhraseOnThreeChannelsFollowsEachSoundingKeysChannel)
{
    auto g = mpeEngine();
    g->bend(0.5);   // the manager channel's: 1 semitone at "bendRange" 2, on every note
    // The channel values arrive before any key is down, so each note-on has to pick up what its
    // channel stored earlier.
    g->channelPressure(1, 0.8);
    g->channelBend(1, 0.25);
    g->channelPressure(2, 0.5);
    g->channelBend(2, -0.5);
    g->channelTimbre(2, 1.0);
    g->channelPressure(3, 0.3);

    // `bendC` is written as the manager's 100 cents plus the channel's own share of a 2 semitone
    // range: 0.25 gives 50 and -0.5 gives -100.
    struct Step
    {
        const char* what;
        bool on;
        int note, ch;
        int sounding, soundCh, held;
        double pressure, bendC;
    };
    const Step steps[] = {
        { "first note, tongued", true, 72, 1, 72, 1, 1, 0.8, 100 + 50 },
        { "second channel slurs", true, 76, 2, 76, 2, 2, 0.5, 100 - 100 },
        { "third channel slurs", true, 79, 3, 79, 3, 3, 0.3, 100 },
        { "releasing the third returns to the second", false, 79, 3, 76, 2, 2, 0.5, 100 - 100 },
        { "releasing the held first leaves the second", false, 72, 1, 76, 2, 1, 0.5, 100 - 100 },
    };
    // The steps share one engine and build on each other, so a row's expected values hold only in
    // this order.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.on)
            g->noteOn(s.note, 0.8, s.ch);
        else
            g->noteOff(s.note, s.ch);
        EXPECT_EQ(g->view().ctl.soundCh, s.soundCh);
        EXPECT_EQ(g->view().ctl.nHeld, s.held);
        EXPECT_EQ(g->view().ctl.cc, s.pressure);
        EXPECT_DOUBLE_EQ(bendCents(*g), s.bendC);
        // The channel, count and pressure must be right at once, but the note is read 100 ms
        // later, when the slur has had time to arrive.
        render(*g, 4800);
        EXPECT_EQ(g->view().pitch.note, s.sounding);
        EXPECT_EQ(g->view().breath.gateT, 1.0) << "slurred, never released";
    }
    EXPECT_EQ(g->airAmount(), 2 * g->view().p.noise) << "channel 2's timbre at its top doubles the air";

    // Pressure on a channel that does not sound waits for its key.
    g->channelPressure(3, 0.9);
    EXPECT_EQ(g->view().ctl.cc, 0.5);
    g->channelPressure(2, 0.6);
    EXPECT_EQ(g->view().ctl.cc, 0.6);
}

TEST(Mpe, PressureIsTheBreathFromTheFirstNoteThroughTheCurve)
{
    auto g = mpeEngine();
    g->setParam(oca::P_BREATH_CURVE, 0.5);
    g->channelPressure(4, 0.7);
    g->noteOn(72, 0.2, 4);
    EXPECT_EQ(g->view().p.breathSrc, 0.0) << "the parameter stays; MPE plays in controller mode";
    // Checked before anything is rendered, so the note-on itself must have set the breath rather
    // than left it to ease there.
    EXPECT_EQ(g->view().breath.breathS, g->ctlBreath()) << "a tongued MPE note starts at its pressure";
    EXPECT_EQ(g->ctlBreath(), g->view().p.floor + (1 - g->view().p.floor) * Engine::shapeBreath(0.7, 0.5));
    render(*g, 48000);
    EXPECT_NEAR(g->view().breath.breathS, g->ctlBreath(), 1e-9) << "the breath follows the pressure, not the velocity";
}

TEST(Mpe, TwoChannelsHoldTheSameNoteApart)
{
    auto g = mpeEngine();
    g->noteOn(76, 0.8, 2);
    g->noteOn(76, 0.8, 5);
    // A release has to match both key and channel. Matching the key alone could drop channel 5's
    // entry, and heldCh[0] below shows which one was left.
    g->noteOff(76, 2);
    ASSERT_EQ(g->view().ctl.nHeld, 1);
    EXPECT_EQ(g->view().ctl.heldCh[0], 5);
    EXPECT_EQ(g->view().breath.gateT, 1.0);
    g->noteOff(76, 7);   // a channel that holds nothing
    EXPECT_EQ(g->view().ctl.nHeld, 1);
    g->noteOff(76, 5);
    EXPECT_EQ(g->view().breath.gateT, 0.0);
}

TEST(Mpe, OffChannelMessagesChangeNoSample)
{
    auto plain = fresh(), told = fresh();
    told->channelPressure(0, 0.9);
    told->channelBend(0, 1);
    told->channelTimbre(0, 0);
    for (auto* g : { plain.get(), told.get() }) {
        g->noteOn(76, 0.8);
        g->control(0.6);
    }
    EXPECT_EQ(render(*plain, 24000), render(*told, 24000));
}

TEST(Mpe, ChannelsOutsideSixteenAreIgnored)
{
    auto g = mpeEngine();
    // -1 and 16 are the first values outside 0 to 15. The pressure sent is 1, so a cc still at its
    // start value of 0.5 shows that nothing got through.
    for (int ch : { -1, 16, 1000 }) {
        g->noteOn(76, 0.8, ch);
        g->channelPressure(ch, 1);
        g->channelBend(ch, 1);
        g->channelTimbre(ch, 1);
    }
    EXPECT_EQ(g->view().ctl.nHeld, 0);
    EXPECT_EQ(g->view().ctl.cc, 0.5);
}
