// The plug-in's editor: a window whose whole surface is the web page, served
// from the compiled resources, plus the page's message handler and publisher.
#pragma once

#include <JuceHeader.h>

#include <array>
#include <functional>
#include <optional>

#include "PluginProcessor.h"
#include "webview/OcaWebView.h"

class OcaEditor : public juce::AudioProcessorEditor,
                  private juce::Timer
{
public:
    explicit OcaEditor (OcaProcessor&);
    ~OcaEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // Publishes state and ticks once the page is ready: state at every call,
    // so a host's change shows within one timer period, a tick at every
    // timerCallsPerTick-th.
    void timerCallback() override;
    static constexpr int timerMs = 33;
    static constexpr int timerCallsPerTick = oca::TICK_MS / timerMs;
    static_assert (oca::TICK_MS % timerMs == 0, "ticks fall on timer calls");

    // The page's five files by the last segment of the requested path.
    static std::optional<OcaWebView::Resource> getResource (const juce::String& path);

    // One "toPlugin" message from the page.
    void handleMessage (const juce::var& message);

    // Sends one object to the page under "fromPlugin" if the web view is visible.
    void emit (juce::DynamicObject::Ptr object);
    void sendState();
    void sendTick();
    // The tuning's description and whether it has its own reference; error
    // is what refused the page's last files (empty when they loaded).
    void sendTuning (const juce::String& error = {});
    // Only when the description or the reference differs from what the page last heard.
    void sendTuningIfChanged();

    // What one tick carries: the peak since the last tick, the sample rate,
    // the display values (the audio load in its slot) and the waveform.
    struct TickValues
    {
        float level = 0.0f;
        double rate = 48000.0;
        std::array<float, oca::VIZ_SIZE> viz {};
        std::array<float, oca::WAVE_SIZE> wave {};
    };
    // Reads them from the processor's published values; takes the peak.
    static TickValues readTick (OcaProcessor&);

    // Decides which ticks go out: one whenever something the page shows
    // changed since the last one sent, then a few identical ones so the page's
    // spectrum smoothing settles, then none until the next change.
    // The audio load counts only while the page shows it, the pitch only
    // while a tone sounds, display values the page never reads not at all.
    class TickPacer
    {
    public:
        // Ticks sent after the last change. The spectrum keeps 0.6 of itself
        // per 33 ms; after 16 such steps under 0.05 dB of a 140 dB step is
        // left, far below a pixel of the spectrum.
        static constexpr int settleMs = 16 * 33;
        static constexpr int settleTicks = (settleMs + oca::TICK_MS - 1) / oca::TICK_MS;

        bool isDue (const TickValues& now, bool loadShown);
        // The next reading is sent whatever it holds (a new or reloaded page).
        void restart() noexcept { anySent = false; }

    private:
        TickValues last;
        bool anySent = false;
        int unchangedSent = 0;
    };

    // The messages as sent. A tick's "wave" is base64 text of the 2048
    // samples as little-endian 32-bit floats: one string for the web view to
    // pass on instead of 2048 numbers to serialise and parse.
    static juce::DynamicObject::Ptr makeState (const OcaProcessor&);
    static juce::DynamicObject::Ptr makeTuning (const oca::TuningTable&, const juce::String& error);
    static juce::DynamicObject::Ptr makeTick (const TickValues&);
    static juce::DynamicObject::Ptr makeTick (OcaProcessor& p) { return makeTick (readTick (p)); }
    static juce::String encodeWave (const std::array<float, oca::WAVE_SIZE>&);

    // Sees every object emit() sends (tests, diagnostics).
    std::function<void (const juce::var&)> onEmit;

    OcaProcessor& ocaProcessor;
    OcaWebView webView;
    bool pageReady = false;
    int seenVersion = 0;
    // What the page last heard of the tuning.
    struct ShownTuning
    {
        juce::String description;
        bool fixedReference = false;
        bool operator!= (const ShownTuning& o) const { return description != o.description || fixedReference != o.fixedReference; }
    };
    std::optional<ShownTuning> tuningShown;
    // Set by the page's "load" message: the help overlay shows the load figure.
    bool loadShown = false;
    TickPacer tickPacer;
    // Timer calls since the last tick was considered.
    int callsSinceTick = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OcaEditor)
};
