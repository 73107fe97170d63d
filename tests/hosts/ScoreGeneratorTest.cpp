/*
 * Checks the score generator through its public calls alone. play renders a seed in blocks and
 * puts the events on one absolute time line, so runs with different block sizes or buffer
 * capacities can be compared directly. The last test instead follows the raw events over a long
 * run, tracking which notes are held.
 */
#include "ScoreGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace
{
using soak::MidiEvent;
using soak::ScoreGenerator;

constexpr double rate = 48000.0;

// An event at its absolute frame, since offsets inside a block would differ between block sizes.
struct Timed
{
    std::uint64_t at;
    std::vector<std::uint8_t> bytes;
    bool operator== (const Timed& o) const { return at == o.at && bytes == o.bytes; }
};

std::vector<Timed> play (std::uint64_t seed, std::uint32_t block, double seconds, int capacity = 256)
{
    ScoreGenerator score (seed, rate);
    std::vector<MidiEvent> buffer ((size_t) capacity);
    std::vector<Timed> out;
    const auto total = (std::uint64_t) (seconds * rate);
    for (std::uint64_t start = 0; start < total; start += block)
    {
        // The last block is cut to the exact length: 30 s is 1440000 frames, so with blocks of
        // 4096 the last one has 2304. Without this, larger blocks would return extra events.
        const auto frames = (std::uint32_t) std::min<std::uint64_t> (block, total - start);
        const int n = score.render (frames, buffer.data(), capacity);
        for (int i = 0; i < n; ++i)
        {
            const auto& e = buffer[(size_t) i];
            EXPECT_LT (e.frame, frames);
            if (i > 0)
            {
                EXPECT_GE (e.frame, buffer[(size_t) i - 1].frame);
            }
            // Copies only the bytes in use, so an unused third byte takes no part in comparisons.
            out.push_back ({ start + e.frame, { e.bytes.begin(), e.bytes.begin() + e.size } });
        }
    }
    return out;
}

TEST (ScoreGenerator, BlockSizeChangesNothing)
{
    const auto reference = play (7, 512, 30.0);
    // Guards against a comparison of nearly empty scores, which would prove little.
    ASSERT_GT (reference.size(), 100u);
    for (std::uint32_t block : { 1u, 64u, 4096u })
        EXPECT_EQ (play (7, block, 30.0), reference) << "block " << block;
}

TEST (ScoreGenerator, SeedsGiveDifferentScores)
{
    EXPECT_NE (play (1, 256, 10.0), play (2, 256, 10.0));
    EXPECT_EQ (play (0, 256, 10.0), play (0, 256, 10.0));
    EXPECT_FALSE (play (0, 256, 10.0).empty()) << "seed 0 must not stall the generator";
}

TEST (ScoreGenerator, AFullBufferDelaysEventsButLosesNone)
{
    const auto roomy = play (11, 512, 20.0);
    // With room for one event per 512-frame block, events that fall close together have to queue.
    const auto tight = play (11, 512, 20.0, 1);
    // Events still queued when time runs out are missing from the tight run, so it may be a little
    // shorter. What it did deliver must match the start of the roomy run, at the same time or
    // later.
    ASSERT_GT (tight.size(), roomy.size() * 9 / 10);
    ASSERT_LE (tight.size(), roomy.size());
    for (size_t i = 0; i < tight.size(); ++i)
    {
        EXPECT_EQ (tight[i].bytes, roomy[i].bytes) << "event " << i;
        EXPECT_GE (tight[i].at, roomy[i].at) << "event " << i << " came early";
    }
}

TEST (ScoreGenerator, PlaysEveryKindOfGestureAndBalancesItsNotes)
{
    ScoreGenerator score (42, rate);
    std::vector<MidiEvent> buffer (256);
    std::set<int> held;
    std::set<std::uint16_t> kinds; // status << 8 | controller
    int slurs = 0, detached = 0;

    auto take = [&] (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto& e = buffer[(size_t) i];
            for (int b = 1; b < e.size; ++b)
                EXPECT_LT (e.bytes[(size_t) b], 0x80) << "data byte " << b;
            const int status = e.bytes[0];
            // Only control changes keep their first data byte, so the pedal becomes 0xb040 while
            // note-ons of all pitches share 0x9000.
            kinds.insert ((std::uint16_t) (status << 8 | (status == 0xb0 ? e.bytes[1] : 0)));
            // Counted before the insert below, while `held` shows only earlier notes; afterwards
            // every strike would look like a slur.
            if (status == 0x90)
            {
                (held.empty() ? detached : slurs)++;
                EXPECT_TRUE (held.insert (e.bytes[1]).second) << "a pitch struck twice without a release";
            }
            if (status == 0x80)
            {
                EXPECT_EQ (held.erase (e.bytes[1]), 1u) << "release of a note not held";
            }
        }
    };
    // Three minutes, 33750 blocks, give the less frequent gestures time to turn up.
    for (int block = 0; block < (int) (180 * rate / 256); ++block)
        take (score.render (256, buffer.data(), (int) buffer.size()));
    // Releases what still sounds when the run stops; without it `held` could end up non-empty.
    take (score.releaseAll (buffer.data(), (int) buffer.size()));

    EXPECT_TRUE (held.empty());
    EXPECT_GT (slurs, 20);
    EXPECT_GT (detached, 20);
    const std::pair<const char*, std::uint16_t> expected[] = {
        { "note on", 0x9000 }, { "note off", 0x8000 },
        { "mod wheel", 0xb001 }, { "breath", 0xb002 }, { "expression", 0xb00b },
        { "pedal", 0xb040 }, { "pitch bend", 0xe000 },
        { "channel pressure", 0xd000 }, { "key pressure", 0xa000 },
    };
    // Checks presence only: other kinds, such as controllers 120 and 123, may occur without
    // failing the test.
    for (const auto& [name, kind] : expected)
        EXPECT_TRUE (kinds.count (kind)) << name;
}
} // namespace
