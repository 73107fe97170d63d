// The editor's web view: a page served from memory, named events both ways
// and initialisation data, behind an interface small enough to map onto the
// framework's own web browser component where that has native integration.
// Back ends: LinuxWebView.cpp (a WebKitGTK helper process, see HelperProcess.h;
// JUCE 7 on Linux) and FrameworkWebView.cpp (the framework's component; JUCE 8).
#pragma once

#include <JuceHeader.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class OcaWebView : public juce::Component
{
public:
    struct Resource
    {
        std::vector<std::byte> data;
        juce::String mimeType;
    };

    // Called with the request's path (and query); may run on any thread.
    using ResourceProvider = std::function<std::optional<Resource> (const juce::String& path)>;
    using EventListener = std::function<void (const juce::var& payload)>;

    class Options
    {
    public:
        Options withResourceProvider (ResourceProvider p) const
        {
            auto o = *this;
            o.provider = std::move (p);
            return o;
        }
        // The page sees every value under window.__JUCE__.initialisationData[name], in an array.
        Options withInitialisationData (const juce::String& name, const juce::var& value) const
        {
            auto o = *this;
            o.initData.emplace_back (name, value);
            return o;
        }
        Options withEventListener (const juce::Identifier& id, EventListener fn) const
        {
            auto o = *this;
            o.listeners.emplace_back (id, std::move (fn));
            return o;
        }
        Options withKeepPageLoadedWhenBrowserIsHidden() const
        {
            auto o = *this;
            o.keepLoaded = true;
            return o;
        }
        Options withBackgroundColour (juce::Colour c) const
        {
            auto o = *this;
            o.background = c;
            return o;
        }
        // Where the helper executable is; by default next to this binary.
        Options withHelperExecutable (const juce::File& f) const
        {
            auto o = *this;
            o.helper = f;
            return o;
        }

        ResourceProvider provider;
        std::vector<std::pair<juce::String, juce::var>> initData;
        std::vector<std::pair<juce::Identifier, EventListener>> listeners;
        bool keepLoaded = false;
        juce::Colour background { juce::Colours::black };
        juce::File helper;
    };

    // The evaluation's JSON result, or the error text when ok is false.
    using EvaluationCallback = std::function<void (bool ok, const juce::String& result)>;

    explicit OcaWebView (const Options& options);
    ~OcaWebView() override;

    // A URL under getResourceProviderRoot(); other URLs are refused.
    void goToURL (const juce::String& url);
    static juce::String getResourceProviderRoot();

    // Sends to the page's listeners for `eventId` unless this component is hidden.
    // Messages that pile up are coalesced: a newer object with the same "t" replaces an older one.
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload);

    // Runs a script in the page; the callback comes on the message thread.
    void evaluateJavascript (const juce::String& script, EvaluationCallback callback = {});

    // Empty while all is well; otherwise the one-line reason the page is not shown.
    juce::String getStatusMessage() const;
    // The helper's process id, or -1 (for tests and diagnostics; always -1 on
    // the framework's component, which does not name its web process).
    int getHelperProcessId() const;
    // True once the page is shown: the helper's window embedded here, or the
    // framework's page finished loading.
    bool isPageEmbedded() const;

    // The default helper: "brezzo-webview" next to the binary holding this code.
    static juce::File defaultHelperExecutable();

    void paint (juce::Graphics&) override;
    void resized() override;

    struct Impl;

private:
    std::shared_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (OcaWebView)
};
