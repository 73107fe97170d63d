// Tests that drive a real editor: the main thread runs the framework's message
// loop, the tests run on another thread and hand work to the message thread.
#pragma once

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace testthreads {

// Runs fn on the message thread and waits for its result.
template <typename Fn>
auto onMessageThread (Fn&& fn) -> decltype (fn())
{
    using R = decltype (fn());
    std::packaged_task<R()> task (std::forward<Fn> (fn));
    auto result = task.get_future();
    juce::MessageManager::callAsync ([&task] { task(); });
    return result.get();
}

template <typename Pred>
bool waitUntil (Pred pred, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    while (std::chrono::steady_clock::now() < end)
    {
        if (pred())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return pred();
}

// RUN_ALL_TESTS on a thread of its own while this one dispatches messages.
inline int runAllTestsOffTheMessageThread()
{
    int rc = 1;
    juce::ScopedJuceInitialiser_GUI juce;
    std::thread tests ([&rc]
    {
        rc = RUN_ALL_TESTS();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    tests.join();
    return rc;
}

} // namespace testthreads
