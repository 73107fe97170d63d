// OcaWebView on the framework's own web browser component (JUCE 8 and later,
// every platform): the framework's native integration carries the events and
// initialisation data and serves the page through its resource provider.
#include "OcaWebView.h"

#if JUCE_MAJOR_VERSION >= 8

#include "PageJson.h"

namespace
{
class Browser : public juce::WebBrowserComponent
{
public:
    Browser (const Options& options, std::function<void()> loaded, std::function<void (const juce::String&)> failed)
        : WebBrowserComponent (options), onLoaded (std::move (loaded)), onFailed (std::move (failed))
    {
    }

    void pageFinishedLoading (const juce::String&) override { onLoaded(); }

    bool pageLoadHadNetworkError (const juce::String& error) override
    {
        onFailed (error);
        return false;
    }

    void newWindowAttemptingToLoad (const juce::String&) override {}

private:
    std::function<void()> onLoaded;
    std::function<void (const juce::String&)> onFailed;
};

juce::WebBrowserComponent::Options toFrameworkOptions (const OcaWebView::Options& o)
{
    using Options = juce::WebBrowserComponent::Options;
    // WebView2 on Windows (its data in a folder of its own, its background the
    // page's until the page paints); every other platform has one back end.
    auto options = Options()
                      #if JUCE_WINDOWS
                       .withBackend (Options::Backend::webview2)
                      #endif
                       .withWinWebView2Options (Options::WinWebView2()
                                                    .withUserDataFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                                             .getChildFile ("Brezzo.webview"))
                                                    .withBackgroundColour (o.background))
                       .withNativeIntegrationEnabled();

    for (const auto& kv : o.initData)
        options = options.withInitialisationData (kv.first, kv.second);
    // The framework reads every message with its own JSON parser, which is
    // not safe for the numbers a page can write: the page's bridge sends its
    // messages as JSON text instead, a string to the framework.
    options = options.withInitialisationData ("messagesAsText", true);
    if (o.keepLoaded)
        options = options.withKeepPageLoadedWhenBrowserIsHidden();

    if (o.provider)
    {
        options = options.withResourceProvider ([provider = o.provider] (const juce::String& path)
                                                    -> std::optional<juce::WebBrowserComponent::Resource>
        {
            auto r = provider (path);
            if (! r.has_value())
                return std::nullopt;
            return juce::WebBrowserComponent::Resource { std::move (r->data), std::move (r->mimeType) };
        });
    }

    for (const auto& l : o.listeners)
        options = options.withEventListener (l.first, [listener = l.second] (const juce::var& payload)
        {
            // A value the framework parsed (not sent by the bridge) goes on as it is.
            if (! payload.isString())
                return listener (payload);
            juce::var message;
            if (ocaweb::parsePageJson (payload.toString().toStdString(), message).wasOk())
                listener (message);
        });
    return options;
}
} // namespace

struct OcaWebView::Impl
{
    Options options;
    std::unique_ptr<Browser> browser;
    juce::String status;
    bool loaded = false;
};

OcaWebView::OcaWebView (const Options& options)
    : impl (std::make_shared<Impl>())
{
    impl->options = options;
    setOpaque (false);

    const auto frameworkOptions = toFrameworkOptions (options);
    if (! juce::WebBrowserComponent::areOptionsSupported (frameworkOptions))
    {
        impl->status = "The editor's web view is not available on this system.";
        return;
    }

    auto* state = impl.get();
    impl->browser = std::make_unique<Browser> (
        frameworkOptions,
        [this, state]
        {
            state->loaded = true;
            state->status.clear();
            repaint();
        },
        [this, state] (const juce::String& error)
        {
            state->status = "The editor page could not be shown (" + error + ").";
            repaint();
        });
    addAndMakeVisible (*impl->browser);
}

OcaWebView::~OcaWebView()
{
    // The browser's callbacks point at this view: it goes first.
    impl->browser.reset();
    impl.reset();
}

void OcaWebView::goToURL (const juce::String& url)
{
    if (impl->browser != nullptr && url.startsWith (getResourceProviderRoot()))
        impl->browser->goToURL (url);
}

juce::String OcaWebView::getResourceProviderRoot()
{
    return juce::WebBrowserComponent::getResourceProviderRoot();
}

void OcaWebView::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload)
{
    if (impl->browser != nullptr && isVisible())
        impl->browser->emitEventIfBrowserIsVisible (eventId, payload);
}

void OcaWebView::evaluateJavascript (const juce::String& script, EvaluationCallback callback)
{
    if (impl->browser == nullptr)
    {
        if (callback)
            juce::MessageManager::callAsync ([callback] { callback (false, "the web view is closed"); });
        return;
    }

    impl->browser->evaluateJavascript (script, [callback] (juce::WebBrowserComponent::EvaluationResult r)
    {
        if (! callback)
            return;
        if (const auto* value = r.getResult())
            callback (true, juce::JSON::toString (*value, true));
        else if (const auto* error = r.getError())
            callback (false, error->message);
        else
            callback (false, "no result");
    });
}

juce::String OcaWebView::getStatusMessage() const { return impl->status; }
// The framework owns its web process and does not name it.
int OcaWebView::getHelperProcessId() const { return -1; }
bool OcaWebView::isPageEmbedded() const { return impl->loaded; }
juce::File OcaWebView::defaultHelperExecutable() { return {}; }

void OcaWebView::paint (juce::Graphics& g)
{
    g.fillAll (impl->options.background);
    if (impl->status.isEmpty())
        return;
    g.setColour (juce::Colour (0xffd9cdb8));
    g.setFont (juce::FontOptions (15.0f));
    g.drawFittedText (impl->status, getLocalBounds().reduced (24), juce::Justification::centred, 1);
}

void OcaWebView::resized()
{
    if (impl->browser != nullptr)
        impl->browser->setBounds (getLocalBounds());
}

#endif
