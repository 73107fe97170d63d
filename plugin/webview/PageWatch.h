// Tells a live editor page from a hung or crashed one, and bounds how often a
// lost page is brought back. The page sends "ready" once it runs and "alive"
// every second after; anything it sends shows it alive. Every web view back
// end watches its page with this, on the message thread. Plain C++.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace ocaweb
{

// How many times a lost page is brought back. Losses count while they come
// close together: a page that ran a while since its last reload has
// recovered, so a long session is not given up on for losses hours apart.
class ReloadBudget
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int maxReloads = 5;
    static constexpr Clock::duration recoveredAfter = std::chrono::seconds (60);

    // True (and counted) while another reload is allowed.
    bool take (Clock::time_point now)
    {
        if (used > 0 && now - lastReload >= recoveredAfter)
            used = 0;
        if (used >= maxReloads)
            return false;
        ++used;
        lastReload = now;
        return true;
    }

    int count() const noexcept { return used; }

private:
    int used = 0;
    Clock::time_point lastReload {};
};

class PageWatch
{
public:
    using Clock = std::chrono::steady_clock;

    // Three missed heartbeats.
    static constexpr Clock::duration silenceLimit = std::chrono::seconds (3);
    // A page says nothing until its scripts run, which on a busy machine can
    // take several heartbeats.
    static constexpr Clock::duration loadLimit = std::chrono::seconds (15);
    // Reloads of a lost page (crashed or hung) in a row before the editor gives up on it.
    static constexpr int maxReloads = ReloadBudget::maxReloads;
    static constexpr const char* gaveUpMessage = "The editor page could not be shown; close and reopen the editor.";

    // The page is being (re)loaded: it is watched from now on.
    void loading (Clock::time_point now) { deadline = now + loadLimit; }

    // The page sent something.
    void heard (Clock::time_point now)
    {
        if (deadline.has_value())
            deadline = now + silenceLimit;
    }

    // A page nobody can see may have its timers throttled: its silence does not count.
    void unseen (Clock::time_point now)
    {
        if (deadline.has_value())
            deadline = std::max (*deadline, now + silenceLimit);
    }

    bool isLost (Clock::time_point now) const { return deadline.has_value() && now >= *deadline; }

    // For a lost page: true (and counted) while another reload is allowed;
    // false once they are used up, and the page is no longer watched.
    bool mayReload (Clock::time_point now)
    {
        deadline.reset();
        return reloads.take (now);
    }

    int reloadCount() const noexcept { return reloads.count(); }

private:
    std::optional<Clock::time_point> deadline;
    ReloadBudget reloads;
};

} // namespace ocaweb
