// An editor in a real window, opened and closed on the message thread, with
// helpers that run scripts in its page and record what the page receives.
// Used by the tests of every web view back end.
#pragma once

#include "EditorWindow.h"
#include "MessageThread.h"
#include "PluginEditor.h"
#include "ProcessorProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <functional>
#include <memory>
#include <thread>

#include <unistd.h>

struct OpenEditor
{
    // beforeOpening runs on the processor before the editor exists, as a host's settings would.
    explicit OpenEditor (const std::function<void (OcaProcessor&)>& beforeOpening = {})
    {
        testthreads::onMessageThread ([this, &beforeOpening]
        {
            processor = std::make_unique<OcaProcessor>();
            if (beforeOpening)
                beforeOpening (*processor);
            editor = std::make_unique<OcaEditor> (*processor);
            window = showInWindow (*editor);
            return 0;
        });
    }

    ~OpenEditor() { close(); }

    // Waits for the page's "ready" and prints how long after opening it came.
    bool waitForReady()
    {
        const bool ready = testthreads::waitUntil ([&] { return testthreads::onMessageThread ([&] { return editor->pageReady; }); }, 20000);
        if (ready)
            std::printf ("[ info ] page ready %lld ms after the editor opened\n",
                         (long long) std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - opened).count());
        return ready;
    }

    void close()
    {
        testthreads::onMessageThread ([this]
        {
            window.reset();
            editor.reset();
            processor.reset();
            return 0;
        });
    }

    // The script's value as JSON, parsed; a void var when it failed or timed out.
    juce::var evaluate (const juce::String& script)
    {
        auto promise = std::make_shared<std::promise<juce::var>>();
        auto future = promise->get_future();
        testthreads::onMessageThread ([&]
        {
            editor->webView.evaluateJavascript (script, [promise] (bool ok, const juce::String& result)
            {
                // Wrapped: the framework's parser takes only objects and arrays at the top.
                promise->set_value (ok ? juce::JSON::parse ("[" + result + "]")[0] : juce::var());
            });
            return 0;
        });
        if (future.wait_for (std::chrono::seconds (5)) != std::future_status::ready)
            return {};
        return future.get();
    }

    // Records what the page's listeners receive under "fromPlugin".
    bool installProbe()
    {
        return evaluate (R"JS((function () {
            if (!window.__JUCE__) return false;
            if (window.__probe) return true;
            var p = window.__probe = { states: 0, ticks: 0, state: null, tick: null };
            window.__JUCE__.backend.addEventListener("fromPlugin", function (m) {
              if (m.t === "state") { p.states++; p.state = m; }
              else if (m.t === "tick") {
                p.ticks++;
                p.tick = { keys: Object.keys(m), viz: m.viz.length, rate: m.rate,
                           waveBytes: typeof m.wave === "string" ? atob(m.wave).length : -1 };
              }
            });
            return true;
          })())JS")
            .equals (true);
    }

    juce::var probe (const char* expr)
    {
        return evaluate (juce::String ("(function(){ var p = window.__probe; return p ? (") + expr + ") : null; })()");
    }

    void pageSends (const char* objectLiteral)
    {
        evaluate (juce::String ("window.__JUCE__.backend.emitEvent('toPlugin', ") + objectLiteral + "); true");
    }

    template <typename Fn>
    auto call (Fn&& fn) { return testthreads::onMessageThread (std::forward<Fn> (fn)); }

    const std::chrono::steady_clock::time_point opened = std::chrono::steady_clock::now();
    std::unique_ptr<OcaProcessor> processor;
    std::unique_ptr<OcaEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
};

// The page's bridge in both directions, on a page that has loaded: "ready"
// brings the state, ticks arrive, a page "set" changes the parameter without
// an echo, a page "on" reaches the processor's queue, a host change reaches the page.
inline void expectMessagesBothWays (OpenEditor& w)
{
    using testthreads::waitUntil;

    // State and ticks reach the page's listeners.
    ASSERT_TRUE (w.installProbe());
    w.pageSends (R"({t:"ready"})");
    ASSERT_TRUE (waitUntil ([&] { return (int) w.probe ("p.states") >= 1 && (int) w.probe ("p.ticks") >= 3; }));
    const auto keys = w.probe ("Object.keys(p.state.p)");
    ASSERT_TRUE (keys.isArray());
    ASSERT_EQ (keys.size(), oca::NUM_PARAMS);
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
        EXPECT_EQ (keys[i].toString(), oca::PARAMS[i].id);
    const auto tick = w.probe ("p.tick");
    EXPECT_EQ (juce::JSON::toString (tick["keys"], true), R"(["t", "level", "rate", "viz", "wave"])");
    EXPECT_EQ ((int) tick["viz"], oca::VIZ_SIZE);
    EXPECT_EQ ((int) tick["waveBytes"], oca::WAVE_SIZE * 4);
    EXPECT_EQ ((double) tick["rate"], 48000.0);

    // No audio runs here, so nothing changes: the ticks stop once the page has
    // settled. (A loaded page can receive fewer than were sent: a tick still
    // waiting for the page is replaced by the next one.)
    int ticksSettled = -1;
    ASSERT_TRUE (waitUntil ([&]
    {
        const int before = (int) w.probe ("p.ticks");
        std::this_thread::sleep_for (std::chrono::milliseconds (OcaEditor::TickPacer::settleMs));
        ticksSettled = (int) w.probe ("p.ticks");
        return ticksSettled == before;
    })) << "ticks went on for 10 s with nothing changing";
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    EXPECT_EQ ((int) w.probe ("p.ticks"), ticksSettled) << "ticks went on while nothing changed";

    // A page "set" changes the parameter and is not echoed as a state.
    const int statesBefore = (int) w.probe ("p.states");
    w.pageSends (R"({t:"set", k:"vol", v:0.25})");
    ASSERT_TRUE (waitUntil ([&] { return std::abs (w.processor->getPlainValue (oca::P_VOL) - 0.25f) < 1e-6f; }));
    std::this_thread::sleep_for (std::chrono::milliseconds (300)); // several timer periods
    EXPECT_EQ ((int) w.probe ("p.states"), statesBefore);

    // The page's heartbeat and load subscription reach the editor without harm.
    w.pageSends (R"({t:"alive"})");
    w.pageSends (R"({t:"load", v:true})");
    ASSERT_TRUE (waitUntil ([&] { return w.call ([&] { return w.editor->loadShown; }); }));

    // A page "on" reaches the processor's queue (no audio runs here to drain it).
    w.pageSends (R"({t:"on", n:64, v:0.8})");
    ASSERT_TRUE (waitUntil ([&] { return OcaProcessor::Probe (*w.processor).numQueuedEvents() >= 1; }));
    {
        const auto queued = OcaProcessor::Probe (*w.processor).takeQueuedEvents();
        ASSERT_EQ (queued.size(), 1u);
        const auto ev = queued[0];
        EXPECT_EQ (ev.type, OcaProcessor::Ev::noteOn);
        EXPECT_EQ (ev.note, 64);
        EXPECT_FLOAT_EQ (ev.value, 0.8f);
    }

    // A host-side change shows in the page.
    const auto t0 = std::chrono::steady_clock::now();
    w.call ([&]
    {
        auto* p = w.processor->getHostParameter (oca::P_TUNE_A);
        p->setValueNotifyingHost (p->convertTo0to1 (415.0f));
        return 0;
    });
    ASSERT_TRUE (waitUntil ([&] { return (double) w.probe ("p.state.p.tuneA") == 415.0; }));
    std::printf ("[ info ] host change seen by the page after %lld ms (includes the probe's polling)\n",
                 (long long) std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - t0).count());
}

void installHostLikeXErrorHandler();

// A window test program's main: an X error handler as hosts have, the page's
// stored settings in a scratch folder rather than the user's, the tests off
// the message thread.
inline int runEditorWindowTests (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    installHostLikeXErrorHandler();

    const auto data = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("brezzo-editor-window-test-" + juce::String (::getpid()));
    ::setenv ("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);

    const int rc = testthreads::runAllTestsOffTheMessageThread();
    data.deleteRecursively();
    return rc;
}
