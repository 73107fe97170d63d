// Linux back end of OcaWebView: the page runs in the brezzo-webview helper
// (GTK 3 + WebKitGTK), whose GtkPlug window is embedded with XEmbed.
#include "OcaWebView.h"

#if JUCE_LINUX || JUCE_BSD

#include "HelperProcess.h"
#include "PageJson.h"
#include "PageWatch.h"

#include <cstdlib>
#include <map>

#include <unistd.h>

namespace
{
const char* const rootUrl = "brezzo://app/";

std::string toStd (const juce::String& s)
{
    return s.toStdString();
}

// An object's "t" names its kind; newer messages of one kind supersede older ones.
juce::String coalescingKind (const juce::var& payload)
{
    if (auto* obj = payload.getDynamicObject())
    {
        const auto& t = obj->getProperty ("t");
        if (t.isString())
            return t.toString();
    }
    return {};
}
// The framework's XEmbedComponent answers each ConfigureNotify of its client
// with an asynchronous callback holding a raw pointer to itself, so deleting it
// at once can leave such a callback to run on freed memory. Detach the client
// first (no further events reach it), then delete it behind the callbacks
// already queued.
void retire (std::unique_ptr<juce::XEmbedComponent> embed)
{
    if (embed == nullptr)
        return;
    embed->removeClient();
    if (auto* parent = embed->getParentComponent())
        parent->removeChildComponent (embed.get());
    auto* raw = embed.release();
    if (! juce::MessageManager::callAsync ([raw] { delete raw; }))
        delete raw;
}
} // namespace

struct OcaWebView::Impl : public std::enable_shared_from_this<Impl>, private juce::Timer
{
    using Clock = ocaweb::PageWatch::Clock;

    Impl (OcaWebView& o, const Options& opts) : owner (o), options (opts) {}
    ~Impl() override { stopTimer(); }

    void start()
    {
        if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        {
            status = "No display: the editor page cannot be shown.";
            return;
        }

        const auto exe = options.helper != juce::File() ? options.helper : defaultHelperExecutable();
        if (! exe.existsAsFile() || ::access (exe.getFullPathName().toRawUTF8(), X_OK) != 0)
        {
            status = "The editor's web view helper is missing or not executable: " + exe.getFullPathName();
            return;
        }

        std::weak_ptr<Impl> weak = shared_from_this();
        auto* self = this;

        ocaweb::HelperProcess::Callbacks cb;
        cb.onFrame = [weak, self] (ocaweb::Frame&& f)
        {
            // Resources are answered right here: the provider is thread-safe and the
            // page must load even while the message thread is busy.
            if (f.type == ocaweb::FrameType::resourceRequest)
                return self->answerResource (f);

            juce::MessageManager::callAsync ([weak, frame = std::move (f)]() mutable
            {
                if (auto s = weak.lock())
                    s->handleFrame (frame);
            });
        };
        cb.onClosed = [weak] (const std::string& reason, bool expected)
        {
            if (expected)
                return;
            juce::MessageManager::callAsync ([weak, reason]
            {
                if (auto s = weak.lock())
                    s->helperEnded (reason);
            });
        };

        std::string error;
        if (! helper.start (toStd (exe.getFullPathName()), {}, { { "GDK_BACKEND", "x11" } }, std::move (cb), error))
        {
            status = "The editor's web view could not start: " + juce::String (error);
            return;
        }

        auto* init = new juce::DynamicObject();
        for (const auto& kv : options.initData)
        {
            auto existing = init->getProperty (kv.first);
            if (! existing.isArray())
                existing = juce::Array<juce::var>();
            existing.append (kv.second);
            init->setProperty (kv.first, existing);
        }
        const auto initJson = juce::JSON::toString (juce::var (init), true);
        helper.send ({ ocaweb::FrameType::init, 0,
                       { toStd (initJson), "#" + toStd (options.background.toDisplayString (false)) } });
        startTimer (watchMs);
    }

    // A page that stopped answering is ended as if it had crashed: the helper
    // then reloads it, and gives up on it after as many losses as for crashes.
    void timerCallback() override
    {
        const auto now = Clock::now();
        if (! owner.isShowing())
            return watch.unseen (now);
        if (! watch.isLost (now))
            return;
        helper.send ({ ocaweb::FrameType::endPage, 0, {} });
        watch.loading (now);
    }

    void answerResource (const ocaweb::Frame& f)
    {
        if (f.fields.size() != 1)
            return;
        std::optional<Resource> r;
        if (options.provider)
            r = options.provider (juce::String::fromUTF8 (f.fields[0].data(), (int) f.fields[0].size()));

        ocaweb::Frame reply { ocaweb::FrameType::resourceReply, f.id, {} };
        if (r.has_value())
            reply.fields = { "200", toStd (r->mimeType),
                             std::string (reinterpret_cast<const char*> (r->data.data()), r->data.size()) };
        else
            reply.fields = { "404", "text/plain", "" };
        helper.send (reply);
    }

    void handleFrame (ocaweb::Frame& f)
    {
        using T = ocaweb::FrameType;
        auto& a = f.fields;
        switch (f.type)
        {
            case T::embed:
                if (a.size() == 1 && embed == nullptr)
                {
                    const auto wid = std::strtoul (a[0].c_str(), nullptr, 10);
                    if (wid != 0)
                    {
                        embed = std::make_unique<juce::XEmbedComponent> (wid, true, false);
                        owner.addAndMakeVisible (*embed);
                        embed->setBounds (owner.getLocalBounds());
                    }
                }
                break;

            case T::eventToNative:
                if (a.size() == 2)
                {
                    const juce::Identifier id (juce::String::fromUTF8 (a[0].data(), (int) a[0].size()).isEmpty()
                                                   ? juce::String ("_")
                                                   : juce::String::fromUTF8 (a[0].data(), (int) a[0].size()));
                    juce::var payload;
                    if (ocaweb::parsePageJson (a[1], payload).failed())
                        break;
                    watch.heard (Clock::now());
                    // A listener may delete the view: keep this alive and stop once it is gone.
                    auto keep = shared_from_this();
                    for (const auto& l : options.listeners)
                    {
                        if (l.first == id && l.second)
                            l.second (payload);
                        if (dead)
                            break;
                    }
                }
                break;

            case T::evaluateResult:
            {
                auto it = evaluations.find (f.id);
                if (it == evaluations.end() || a.size() != 2)
                    break;
                auto cb = std::move (it->second);
                evaluations.erase (it);
                if (cb)
                    cb (a[0] == "1", juce::String::fromUTF8 (a[1].data(), (int) a[1].size()));
                break;
            }

            case T::loadState:
                if (a.size() == 1)
                {
                    loadState = a[0];
                    if (loadState == "crashed")
                        watch.loading (Clock::now());
                    // The helper gave up on the page (it failed to load, or its web
                    // process kept crashing): say so rather than leave a dead page.
                    if (loadState == "failed" && embed != nullptr)
                    {
                        stopTimer();
                        status = ocaweb::PageWatch::gaveUpMessage;
                        retire (std::move (embed));
                        owner.repaint();
                    }
                }
                break;

            default:
                break;
        }
    }

    void helperEnded (const std::string& reason)
    {
        // A helper that gave up on its page ends once its window is taken
        // away: the reason the user needs is the one already shown.
        if (loadState != "failed")
            status = "The editor's web view stopped unexpectedly (" + juce::String (reason) + ").";
        stopTimer();
        retire (std::move (embed));
        failEvaluations();
        owner.repaint();
    }

    void failEvaluations()
    {
        auto pending = std::move (evaluations);
        evaluations.clear();
        for (auto& kv : pending)
            if (kv.second)
                kv.second (false, "the web view is closed");
    }

    static constexpr int watchMs = 250;

    OcaWebView& owner;
    Options options;
    ocaweb::HelperProcess helper;
    ocaweb::PageWatch watch;
    std::unique_ptr<juce::XEmbedComponent> embed;
    juce::String status;
    std::string loadState;
    std::map<std::uint32_t, EvaluationCallback> evaluations;
    std::uint32_t nextEvaluation = 1;
    bool dead = false;
};

OcaWebView::OcaWebView (const Options& options)
    : impl (std::make_shared<Impl> (*this, options))
{
    setOpaque (false);
    impl->start();
}

OcaWebView::~OcaWebView()
{
    impl->dead = true;
    // Un-embedding first lets the plug go quietly; then the helper is asked to quit.
    retire (std::move (impl->embed));
    impl->helper.close();
    impl->evaluations.clear();
    impl.reset();
}

void OcaWebView::goToURL (const juce::String& url)
{
    if (! url.startsWith (rootUrl))
        return;
    impl->watch.loading (ocaweb::PageWatch::Clock::now());
    impl->helper.send ({ ocaweb::FrameType::navigate, 0, { toStd (url) } });
}

juce::String OcaWebView::getResourceProviderRoot()
{
    return rootUrl;
}

void OcaWebView::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload)
{
    if (! isVisible() || ! impl->helper.isConnected())
        return;

    const auto kind = coalescingKind (payload);
    const auto id = toStd (eventId.toString());
    const auto json = juce::JSON::toString (payload, true);
    impl->helper.send ({ ocaweb::FrameType::eventToPage, 0, { id, toStd (kind), toStd (json) } },
                       kind.isEmpty() ? std::string() : "event:" + id + "/" + toStd (kind));
}

void OcaWebView::evaluateJavascript (const juce::String& script, EvaluationCallback callback)
{
    if (! impl->helper.isConnected())
    {
        if (callback)
            juce::MessageManager::callAsync ([callback] { callback (false, "the web view is closed"); });
        return;
    }
    const auto id = impl->nextEvaluation++;
    impl->evaluations[id] = std::move (callback);
    impl->helper.send ({ ocaweb::FrameType::evaluate, id, { toStd (script) } });
}

juce::String OcaWebView::getStatusMessage() const { return impl->status; }
int OcaWebView::getHelperProcessId() const { return (int) impl->helper.processId(); }
bool OcaWebView::isPageEmbedded() const { return impl->embed != nullptr; }

juce::File OcaWebView::defaultHelperExecutable()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("brezzo-webview");
}

void OcaWebView::paint (juce::Graphics& g)
{
    if (impl->status.isEmpty())
        return;
    g.fillAll (impl->options.background);
    g.setColour (juce::Colour (0xffd9cdb8));
    g.setFont (15.0f);
    g.drawFittedText (impl->status, getLocalBounds().reduced (24), juce::Justification::centred, 1);
}

void OcaWebView::resized()
{
    if (impl->embed != nullptr)
        impl->embed->setBounds (getLocalBounds());
}

#endif
