// Events from the editor to the page, one named channel each: at most one
// evaluation in flight per channel; while it runs, later messages wait and a
// newer one with the same key replaces an older one (WebKit would otherwise
// queue evaluations without end).
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

class PageChannels
{
public:
    // The view the events go to; null while there is none.
    void setView (WebKitWebView* v) noexcept { view = v; }

    void queue (const std::string& id, const std::string& key, std::string json);
    // Drops everything waiting; evaluations still running are forgotten.
    void reset();

private:
    struct Channel
    {
        bool inFlight = false;
        unsigned generation = 0;
        std::vector<std::pair<std::string, std::string>> pending; // key, JSON
    };

    struct Evaluation
    {
        PageChannels* owner;
        std::string channel;
        unsigned generation;
    };

    void flush (const std::string& id);
    static void onEvaluated (GObject* source, GAsyncResult* result, gpointer evaluation);

    WebKitWebView* view = nullptr;
    std::map<std::string, Channel> channels;
    unsigned generation = 0;
};
