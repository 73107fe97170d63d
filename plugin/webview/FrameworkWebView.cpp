// OcaWebView on the framework's own web browser component (JUCE 8 and later,
// every platform): the framework's native integration carries the events and
// initialisation data and serves the page through its resource provider.
// The page is watched by its heartbeat: a crashed or hung page is reloaded,
// and after repeated losses the editor says so instead.
#include "OcaWebView.h"

#if JUCE_MAJOR_VERSION >= 8

#include "PageJson.h"
#include "PageWatch.h"

#include <algorithm>

#if JUCE_LINUX
 #include "ProcessTable.h"

 #include <csignal>
 #include <unistd.h>
#endif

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

// `heard` runs for every message from the page, before its listener.
juce::WebBrowserComponent::Options toFrameworkOptions (const OcaWebView::Options& o, std::function<void()> heard)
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
        options = options.withEventListener (l.first, [listener = l.second, heard] (const juce::var& payload)
        {
            heard();
            // A value the framework parsed (not sent by the bridge) goes on as it is.
            if (! payload.isString())
                return listener (payload);
            juce::var message;
            if (ocaweb::parsePageJson (payload.toString().toStdString(), message).wasOk())
                listener (message);
        });
    return options;
}

#if JUCE_LINUX
// How the framework marks its web view process, and WebKit's name for the
// process that runs the page (the network process under it is left alone).
constexpr char webViewChildMarker[] = "--juce-gtkwebkitfork-child";
constexpr char webProcessName[] = "WebKitWebProcess";
#endif
} // namespace

struct OcaWebView::Impl : private juce::Timer
{
    using Clock = ocaweb::PageWatch::Clock;

    explicit Impl (OcaWebView& o) : owner (o) {}
    ~Impl() override { stopTimer(); }

    void open (const Options& opts)
    {
        options = opts;
        const auto frameworkOptions = toFrameworkOptions (options, [this] { watch.heard (Clock::now()); });
        if (! juce::WebBrowserComponent::areOptionsSupported (frameworkOptions))
        {
            status = "The editor's web view is not available on this system.";
            return;
        }

       #if JUCE_LINUX
        // The framework starts its process as the browser is made, on this thread.
        const auto before = ocaweb::childrenWithArgument (::getpid(), webViewChildMarker);
       #endif
        browser = std::make_unique<Browser> (
            frameworkOptions,
            [this]
            {
                loaded = true;
                if (! gaveUp)
                    status.clear();
                owner.repaint();
            },
            [this] (const juce::String& error)
            {
                status = "The editor page could not be shown (" + error + ").";
                owner.repaint();
            });
       #if JUCE_LINUX
        for (auto pid : ocaweb::childrenWithArgument (::getpid(), webViewChildMarker))
            if (std::find (before.begin(), before.end(), pid) == before.end())
                webViewProcess = pid;
       #endif
        owner.addAndMakeVisible (*browser);
        startTimer (timerMs);
    }

    void goToURL (const juce::String& url)
    {
        if (browser == nullptr || gaveUp)
            return;
        pageUrl = url;
        watch.loading (Clock::now());
        browser->goToURL (url);
    }

    void timerCallback() override
    {
        const auto now = Clock::now();
        if (! owner.isShowing())
            return watch.unseen (now);

        if (reloadPending)
            return reloadOnceTheOldPageIsGone();

        if (! watch.isLost (now))
            return;
        if (! watch.mayReload (now))
            return giveUp();

        // A hung page keeps its process, which the reload would wait on for
        // ever; a crashed one has none left, and this finds nothing to end.
       #if JUCE_LINUX
        lostProcesses = ocaweb::childrenNamed (webViewProcess, webProcessName);
        for (auto pid : lostProcesses)
            ::kill (pid, SIGKILL);
       #endif
        reloadPending = true;
        reloadAsked = now;
    }

    void reloadOnceTheOldPageIsGone()
    {
       #if JUCE_LINUX
        // Loading while the old process still dies can land on it.
        const bool oldGone = std::none_of (lostProcesses.begin(), lostProcesses.end(), ocaweb::isRunning);
        if (! oldGone && Clock::now() - reloadAsked < std::chrono::seconds (2))
            return;
       #endif
        reloadPending = false;
        loaded = false;
        goToURL (pageUrl);
    }

    void giveUp()
    {
        gaveUp = true;
        stopTimer();
        status = ocaweb::PageWatch::gaveUpMessage;
        loaded = false;
       #if JUCE_LINUX
        for (auto pid : ocaweb::childrenNamed (webViewProcess, webProcessName))
            ::kill (pid, SIGKILL);
       #endif
        // Its process ends with it.
        browser.reset();
        owner.repaint();
    }

    static constexpr int timerMs = 250;

    OcaWebView& owner;
    Options options;
    std::unique_ptr<Browser> browser;
    juce::String status, pageUrl;
    bool loaded = false, gaveUp = false, reloadPending = false;
    ocaweb::PageWatch watch;
    Clock::time_point reloadAsked;
   #if JUCE_LINUX
    pid_t webViewProcess = -1;
    std::vector<pid_t> lostProcesses;
   #endif
};

OcaWebView::OcaWebView (const Options& options)
    : impl (std::make_shared<Impl> (*this))
{
    setOpaque (false);
    impl->open (options);
}

OcaWebView::~OcaWebView()
{
    // The browser's callbacks point at this view: it goes first.
    impl->browser.reset();
    impl.reset();
}

void OcaWebView::goToURL (const juce::String& url)
{
    if (url.startsWith (getResourceProviderRoot()))
        impl->goToURL (url);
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
