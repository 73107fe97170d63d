// The web view inside the GtkPlug the editor embeds: its context and
// settings, where the page may go, its load states, a crashed page's reload,
// messages from the page and scripts the editor asks to evaluate.
#pragma once

#include "../PageWatch.h"
#include "EditorLink.h"
#include "PageChannels.h"
#include "SchemeResources.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

// WebKit's environment switch to the system allocator: set for the helper's
// own process (Main.cpp), cleared before the view starts its web process.
constexpr const char* systemMallocSwitch = "Malloc";

class PageView
{
public:
    // `onGone` runs when the editor's socket takes the plug away.
    PageView (EditorLink& editor, PageChannels& channels, SchemeResources& resources, std::function<void()> onGone);

    // The plug, realised; its X window id is what the editor embeds.
    unsigned long createPlug();
    // Creates the view once (initialisation data as JSON, background "#rrggbb").
    void createView (const std::string& initJson, const std::string& background);
    // Loads `url` now and after every crash; only our own scheme.
    void navigate (const std::string& url);
    // Evaluates a script for the editor, which gets the result under `id`.
    void evaluate (std::uint32_t id, const std::string& script);
    // Ends the page's web process; the page is then reloaded as after a crash.
    void endWebProcess();
    // Takes the plug and the view down (at exit).
    void destroy();

private:
    static void onPlugDestroyed (GtkWidget*, gpointer self);
    static void onScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
    static void onEvaluated (GObject* source, GAsyncResult* result, gpointer request);
    static gboolean onDecidePolicy (WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static void onLoadChanged (WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean onLoadFailed (WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
    static void onWebProcessTerminated (WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static gboolean reloadAfterCrash (gpointer self);

    void setView (WebKitWebView* v);

    EditorLink& editor;
    PageChannels& channels;
    SchemeResources& resources;
    std::function<void()> onGone;
    GtkWidget* plug = nullptr;
    WebKitWebView* view = nullptr;
    std::string startUrl;
    ocaweb::ReloadBudget crashReloads;
};
