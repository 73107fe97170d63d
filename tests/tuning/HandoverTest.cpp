// The lock-free handover of a tuning between two threads.
#include "Handover.h"
#include "TuningTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using oca::Handover;
using oca::TuningTable;

namespace {

TuningTable filled(double cents)
{
    TuningTable t;
    for (double& c : t.offsetC)
        c = cents;
    return t;
}

TEST(Handover, TakesOnlyWhatWasPublishedAndTheLastOneWins)
{
    auto h = std::make_unique<Handover<TuningTable>>();
    TuningTable got = filled(-1);
    EXPECT_FALSE(h->take(got));
    EXPECT_EQ(got.offsetC[5], -1);

    h->publish(filled(1));
    // No take comes between these two, so table 1 is dropped: the next take gives 2 and the one
    // after it finds nothing.
    h->publish(filled(2));
    ASSERT_TRUE(h->take(got));
    EXPECT_EQ(got.offsetC[5], 2);
    EXPECT_FALSE(h->take(got));

    h->publish(filled(3));
    ASSERT_TRUE(h->take(got));
    EXPECT_EQ(got.offsetC[127], 3);
}

// A reader racing a writer sees whole tables only, never older than the last.
TEST(Handover, ReaderNeverSeesATornOrOlderTable)
{
    auto h = std::make_unique<Handover<TuningTable>>();
    constexpr int ROUNDS = 20000;
    std::atomic<bool> done { false };
    std::thread writer([&] {
        for (int i = 1; i <= ROUNDS; ++i)
            h->publish(filled(i));
        done = true;
    });
    double last = 0;
    auto got = std::make_unique<TuningTable>();
    bool whole = true, ordered = true;
    while (true) {
        // Read before the take: once this is true all 20000 tables are out, so the takes below
        // cannot miss the last one. Read afterwards, the writer could publish and finish between
        // the two steps.
        const bool finished = done.load();
        if (h->take(*got)) {
            // Table i holds i in every entry, so a mix of two tables shows up as unequal entries.
            for (double c : got->offsetC)
                whole = whole && c == got->offsetC[0];
            // Strict, so a table delivered twice fails too; the first is 1, above the initial 0.
            ordered = ordered && got->offsetC[0] > last;
            last = got->offsetC[0];
        }
        if (finished && !h->take(*got))
            break;
    }
    writer.join();
    EXPECT_TRUE(whole);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(last, ROUNDS);
}

} // namespace
