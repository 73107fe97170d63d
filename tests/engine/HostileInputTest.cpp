// Values a hostile or broken sender can hand the engine: not a number,
// infinities, far outside the parameter ranges. None may reach the state
// as a non-finite value or push the output off the finite numbers.
#include "Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Each case gets its own engine, so values or notes left by one case cannot hide or cause a
// failure in the next.
std::unique_ptr<oca::Engine> fresh()
{
    auto e = std::make_unique<oca::Engine>();
    e->init(48000, 256);
    return e;
}

// The result holds 2n samples, all of the left channel and then all of the right, so one loop over
// it checks both.
std::vector<float> render(oca::Engine& e, int n)
{
    std::vector<float> l(n), r(n);
    e.process(l.data(), r.data(), n);
    l.insert(l.end(), r.begin(), r.end());
    return l;
}

TEST(HostileInput, ParameterValuesThatAreNotNumbersLeaveTheValueAlone)
{
    for (int i = 0; i < oca::NUM_PARAMS; ++i) {
        SCOPED_TRACE(oca::PARAMS[i].id);
        auto e = fresh();
        // The midpoint lies strictly between unequal limits, so a NaN that was wrongly clamped to
        // either end would show up as a changed value.
        const double mid = 0.5 * (oca::PARAMS[i].min + oca::PARAMS[i].max);
        e->setParam(i, mid);
        e->setParam(i, NaN);
        EXPECT_EQ(e->view().p[i], mid);
        // Unlike NaN, an infinity has a direction, so it is expected to land on the limit on its
        // side.
        e->setParam(i, INF);
        EXPECT_EQ(e->view().p[i], oca::PARAMS[i].max);
        e->setParam(i, -INF);
        EXPECT_EQ(e->view().p[i], oca::PARAMS[i].min);
    }
}

TEST(HostileInput, ControllersIgnoreNotANumberAndClampTheRest)
{
    // Member pointers pair each setter with the field it writes, so one loop body serves all three
    // controllers.
    struct Case {
        const char* name;
        void (oca::Engine::*set)(double);
        double oca::Controllers::*field;
        double lo, hi;
    };
    const Case cases[] = {
        {"control", &oca::Engine::control, &oca::Controllers::cc, 0, 1},
        {"aftertouch", &oca::Engine::aftertouch, &oca::Controllers::at, 0, 1},
        {"bend", &oca::Engine::bend, &oca::Controllers::bendV, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = fresh();
        ((*e).*c.set)(0.25);
        ((*e).*c.set)(NaN);
        // 0.25 lies inside both 0 to 1 and -1 to 1, so it must be stored unclamped and still be
        // there after the NaN.
        EXPECT_EQ(e->view().ctl.*c.field, 0.25);
        ((*e).*c.set)(INF);
        EXPECT_EQ(e->view().ctl.*c.field, c.hi);
        ((*e).*c.set)(-1e300);
        EXPECT_EQ(e->view().ctl.*c.field, c.lo);
    }
}

TEST(HostileInput, NoteWithoutANumberForVelocityIsNotPlayed)
{
    auto e = fresh();
    e->noteOn(72, NaN);
    EXPECT_EQ(e->view().ctl.nHeld, 0);
    for (float x : render(*e, 4800))
        EXPECT_EQ(x, 0.0f);
}

TEST(HostileInput, NoteNumbersNoKeyCanSendAreNotPlayed)
{
    // The two int extremes would overflow in careless offset arithmetic on the note number.
    for (int n : { std::numeric_limits<int>::min(), -1, 11, 140, std::numeric_limits<int>::max() }) {
        auto e = fresh();
        e->noteOn(n, 0.8);
        e->noteOff(n);
        EXPECT_EQ(e->view().ctl.nHeld, 0) << n;
        for (float x : render(*e, 480))
            ASSERT_EQ(x, 0.0f) << n;
    }
}

TEST(HostileInput, VelocitiesFarOutsideTheirRangeStillSoundFinite)
{
    // The page's queue carries velocities up to plus or minus 1e9.
    for (double v : {1e9, -1e9, INF, -INF}) {
        SCOPED_TRACE(v);
        auto e = fresh();
        e->noteOn(72, v);
        // 9600 samples are 0.2 s at 48 kHz, which covers the attack and some of the held note.
        for (float x : render(*e, 9600))
            ASSERT_TRUE(std::isfinite(x));
    }
}

} // namespace
