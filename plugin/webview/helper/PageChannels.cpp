#include "PageChannels.h"

#include "../Frame.h"

void PageChannels::onEvaluated (GObject* source, GAsyncResult* result, gpointer data)
{
    auto* evaluation = static_cast<Evaluation*> (data);
    GError* error = nullptr;
    if (auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error))
        g_object_unref (value);
    if (error != nullptr)
        g_error_free (error);

    auto& channels = evaluation->owner->channels;
    auto it = channels.find (evaluation->channel);
    if (it != channels.end() && it->second.generation == evaluation->generation)
    {
        it->second.inFlight = false;
        evaluation->owner->flush (evaluation->channel);
    }
    delete evaluation;
}

void PageChannels::flush (const std::string& id)
{
    auto& ch = channels[id];
    if (ch.inFlight || ch.pending.empty() || view == nullptr)
        return;

    const auto quotedId = ocaweb::jsonQuote (id);
    std::string script;
    for (const auto& p : ch.pending)
        script += "window.__JUCE__.backend.__deliver(" + quotedId + "," + ocaweb::jsonQuote (p.second) + ");";
    script += "void 0";
    ch.pending.clear();
    ch.inFlight = true;

    webkit_web_view_evaluate_javascript (view, script.data(), (gssize) script.size(), nullptr, nullptr, nullptr,
                                         onEvaluated, new Evaluation { this, id, ch.generation });
}

void PageChannels::queue (const std::string& id, const std::string& key, std::string json)
{
    auto& ch = channels[id];
    bool replaced = false;
    if (! key.empty())
        for (auto& p : ch.pending)
            if (p.first == key)
            {
                p.second = std::move (json);
                replaced = true;
                break;
            }
    if (! replaced)
        ch.pending.emplace_back (key, std::move (json));
    flush (id);
}

void PageChannels::reset()
{
    ++generation;
    for (auto& kv : channels)
    {
        kv.second.inFlight = false;
        kv.second.generation = generation;
        kv.second.pending.clear();
    }
}
