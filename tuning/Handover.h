// Hands the latest value (a tuning) from one thread to another without locks or
// allocation: three fixed slots, one being written, one being read, and one
// waiting in between. The writer never waits for the reader and the reader
// only ever sees whole tables; tables published while the reader was away are
// skipped, the last one wins.
//
// One writing thread and one reading thread per handover.
#pragma once

#include <atomic>
#include <type_traits>

namespace oca
{
template <typename T>
class Handover
{
    static_assert (std::is_trivially_copyable_v<T>, "copied without allocation");

public:
    // Writer: copies t into the waiting slot, replacing any not yet taken.
    void publish (const T& t) noexcept
    {
        slots[writing] = t;
        const int old = waiting.exchange (writing | FRESH, std::memory_order_acq_rel);
        writing = old & INDEX;
    }

    // Reader: copies the newest value published since the last take into out;
    // false (out untouched) when there is none.
    bool take (T& out) noexcept
    {
        if ((waiting.load (std::memory_order_relaxed) & FRESH) == 0)
            return false;
        const int got = waiting.exchange (reading, std::memory_order_acq_rel);
        reading = got & INDEX;
        out = slots[reading];
        return true;
    }

private:
    static constexpr int INDEX = 3;
    static constexpr int FRESH = 4;

    T slots[3] {};
    int writing = 0;              // the writer's own
    int reading = 1;              // the reader's own
    std::atomic<int> waiting { 2 };
    static_assert (std::atomic<int>::is_always_lock_free, "the audio thread takes from it");
};
} // namespace oca
