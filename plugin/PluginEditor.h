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
    // Publishes state and ticks once the page is ready.
    void timerCallback() override;

    // The page's five files by the last segment of the requested path.
    static std::optional<OcaWebView::Resource> getResource (const juce::String& path);

    // One "toPlugin" message from the page.
    void handleMessage (const juce::var& message);

    // Sends one object to the page under "fromPlugin" if the web view is visible.
    void emit (juce::DynamicObject::Ptr object);
    void sendState();
    void sendTick();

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

    // The messages as sent.
    static juce::DynamicObject::Ptr makeState (const OcaProcessor&);
    static juce::DynamicObject::Ptr makeTick (const TickValues&);
    static juce::DynamicObject::Ptr makeTick (OcaProcessor& p) { return makeTick (readTick (p)); }

    // Sees every object emit() sends (tests, diagnostics).
    std::function<void (const juce::var&)> onEmit;

    OcaProcessor& ocaProcessor;
    OcaWebView webView;
    bool pageReady = false;
    int seenVersion = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OcaEditor)
};
