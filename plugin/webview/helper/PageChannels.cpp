#include "PageChannels.h"

#include <string>

namespace
{
// One fixed function, its messages as arguments: WebKit compiles it once,
// where a script carrying each tick's text would be compiled once per tick
// and left for the web process's collector. WebKit takes numbers, strings
// and dictionaries, so the messages go as a dictionary keyed by their order.
constexpr const char* deliverBody =
    "for (let i = 0; i in texts; i++) window.__JUCE__.backend.__deliver(id, texts[i]);";
} // namespace

void PageChannels::onEvaluated (GObject* source, GAsyncResult* result, gpointer data)
{
    auto* evaluation = static_cast<Evaluation*> (data);
    GError* error = nullptr;
    if (auto* value = webkit_web_view_call_async_javascript_function_finish (WEBKIT_WEB_VIEW (source), result, &error))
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
    if (! g_utf8_validate (id.data(), (gssize) id.size(), nullptr))
    {
        ch.pending.clear();
        return;
    }

    GVariantBuilder texts;
    g_variant_builder_init (&texts, G_VARIANT_TYPE_VARDICT);
    int order = 0;
    for (const auto& p : ch.pending)
        if (g_utf8_validate (p.second.data(), (gssize) p.second.size(), nullptr))
            g_variant_builder_add (&texts, "{sv}", std::to_string (order++).c_str(), g_variant_new_string (p.second.c_str()));
    GVariantBuilder arguments;
    g_variant_builder_init (&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add (&arguments, "{sv}", "id", g_variant_new_string (id.c_str()));
    g_variant_builder_add (&arguments, "{sv}", "texts", g_variant_builder_end (&texts));
    ch.pending.clear();
    ch.inFlight = true;

    // WebKit does not sink a floating argument: held here, it is freed here.
    auto* args = g_variant_ref_sink (g_variant_builder_end (&arguments));
    webkit_web_view_call_async_javascript_function (view, deliverBody, -1, args, nullptr, nullptr, nullptr, onEvaluated,
                                                    new Evaluation { this, id, ch.generation });
    g_variant_unref (args);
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
