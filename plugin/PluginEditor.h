// The plug-in's editor: a window whose whole surface is the web page, served
// from the compiled resources, plus the page's message handler and publisher.
#pragma once

#include <JuceHeader.h>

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

    // The messages as sent, built from the processor's published values.
    static juce::DynamicObject::Ptr makeState (OcaProcessor&);
    static juce::DynamicObject::Ptr makeTick (OcaProcessor&);

    // Sees every object emit() sends (tests, diagnostics).
    std::function<void (const juce::var&)> onEmit;

    OcaProcessor& ocaProcessor;
    OcaWebView webView;
    bool pageReady = false;
    int seenVersion = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OcaEditor)
};
