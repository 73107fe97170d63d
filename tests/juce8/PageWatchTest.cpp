// The page's watch: when silence means a lost page, and how many reloads a
// lost page gets.
#include "PageWatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{
using ocaweb::PageWatch;
using namespace std::chrono_literals;
// An arbitrary origin: the tests pass every time in as an offset from it, so hours of silence cost
// no waiting.
const PageWatch::Clock::time_point t0 {};
} // namespace

// Each case applies its steps to a new watch, then probes both sides of the limit: still fine at
// stillFine, lost at lost, usually 1 ms later.
TEST (PageWatch, SilenceBeyondItsLimitIsALostPage)
{
    struct Case
    {
        const char* what;
        // A plain function pointer is enough, because the lambdas capture nothing; t0 is at
        // namespace scope.
        void (*steps) (PageWatch&);
        PageWatch::Clock::duration stillFine;
        std::optional<PageWatch::Clock::duration> lost; // none: never lost
    };
    // The expected times are the last sign of life plus 3 s of silence: heard at 2900 ms gives
    // 5900 ms, and unseen until 10 s gives 13 s. Before the first message loadLimit applies
    // instead.
    const std::vector<Case> cases {
        { "never loaded: not watched", [] (PageWatch&) {}, 1h, std::nullopt },
        { "loading: a page gets time to start", [] (PageWatch& w) { w.loading (t0); }, PageWatch::loadLimit - 1ms, PageWatch::loadLimit },
        { "heard: three heartbeats", [] (PageWatch& w) { w.loading (t0); w.heard (t0 + 2s); }, 5s - 1ms, 5s },
        { "heard again: counts from the latest", [] (PageWatch& w) { w.loading (t0); w.heard (t0); w.heard (t0 + 2900ms); }, 5900ms - 1ms, 5900ms },
        { "heard before loading: not watched", [] (PageWatch& w) { w.heard (t0); }, 1h, std::nullopt },
        { "unseen: its silence does not count", [] (PageWatch& w) { w.loading (t0); w.heard (t0); w.unseen (t0 + 10s); }, 13s - 1ms, 13s },
        { "unseen never shortens", [] (PageWatch& w) { w.loading (t0); w.unseen (t0); }, PageWatch::loadLimit - 1ms, PageWatch::loadLimit },
        { "reloading: unwatched until it loads again", [] (PageWatch& w) { w.loading (t0); w.mayReload (t0); }, 1h, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PageWatch w;
        c.steps (w);
        EXPECT_FALSE (w.isLost (t0 + c.stillFine));
        if (c.lost.has_value())
        {
            EXPECT_TRUE (w.isLost (t0 + *c.lost));
        }
    }
}

TEST (PageWatch, ALostPageIsReloadedALimitedNumberOfTimesInARow)
{
    PageWatch w;
    w.loading (t0);
    for (int i = 1; i <= PageWatch::maxReloads; ++i)
    {
        // mayReload both asks and counts, and it stops the watch; the loading call below starts it
        // again, as a real reload would.
        ASSERT_TRUE (w.mayReload (t0 + i * 10s)) << "reload " << i;
        EXPECT_EQ (w.reloadCount(), i);
        w.loading (t0 + i * 10s);
    }
    // One loss more than the limit is refused, and the refusal leaves the count at its maximum.
    EXPECT_FALSE (w.mayReload (t0 + 60s));
    EXPECT_EQ (w.reloadCount(), PageWatch::maxReloads);
    // Given up: a late message does not start the watch again.
    w.heard (t0 + 1h);
    // The probe comes an hour after the late message, far past the silence limit, so a watch that
    // had started again would report a loss here.
    EXPECT_FALSE (w.isLost (t0 + 2h));
}

// Drives the budget alone with evenly spaced losses. The two middle cases pin the boundary: a gap
// 1 ms short of recoveredAfter still adds up, a gap of exactly recoveredAfter does not.
TEST (ReloadBudget, LossesFarApartDoNotAddUp)
{
    using ocaweb::ReloadBudget;
    struct Case
    {
        const char* what;
        ReloadBudget::Clock::duration gap; // between one loss and the next
        bool givesUp;
    };
    const std::vector<Case> cases {
        { "losses in quick succession", 10s, true },
        { "just under the recovery time", ReloadBudget::recoveredAfter - 1ms, true },
        { "a page that ran long enough between losses", ReloadBudget::recoveredAfter, false },
        { "a long session, losses hours apart", 3h, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ReloadBudget budget;
        bool gaveUp = false;
        // The first loss is at t0 itself. Four times the limit gives a budget that fails to
        // recover ample chance to run out, and the loop stops at the first refusal.
        for (int i = 0; i < 4 * ReloadBudget::maxReloads && ! gaveUp; ++i)
            gaveUp = ! budget.take (t0 + i * c.gap);
        EXPECT_EQ (gaveUp, c.givesUp);
        EXPECT_LE (budget.count(), ReloadBudget::maxReloads);
    }
}
