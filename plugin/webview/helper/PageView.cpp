/*
 * Owns the plug window and the web view inside it, and turns WebKit's signals into frames for the
 * editor. createPlug comes first, since createView needs the plug; navigate then loads a page and
 * remembers its address for reloads after a crash. Page messages and evaluation results go out
 * through the editor link, while events to the page go through the channels, which share the view
 * pointer. WebKit and GLib hold bare pointers to this object, so it must outlive their callbacks.
 */
#include "PageView.h"

#include "BackendScript.h"
#include "../PageWatch.h"

#include <gtk/gtkx.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
// The same name goes into the injected script, the signal's detail and the handler's registration;
// if they differ, page messages do not arrive.
constexpr const char* messageHandler = "brezzoBackend";
// An immediate reload races the dying web process; a short delay works.
constexpr guint crashReloadDelayMs = 50;
constexpr const char* heldBackCollectionFeature = "OpportunisticSweepingAndGarbageCollection";

// Keeps the page's storage across editor openings, but only for the one
// helper holding the lock: two processes sharing one store can corrupt it.
WebKitWebContext* makeContext()
{
    // Only absolute paths count. A relative XDG_DATA_HOME falls through to HOME, and with neither
    // usable the base stays empty and the context is ephemeral.
    std::string base;
    if (const char* xdg = std::getenv ("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/')
        base = xdg;
    else if (const char* home = std::getenv ("HOME"); home != nullptr && *home == '/')
        base = std::string (home) + "/.local/share";

    if (! base.empty())
    {
        const std::string dir = base + "/Brezzo/webview";
        if (g_mkdir_with_parents (dir.c_str(), 0700) == 0)
        {
            const std::string lockPath = dir + "/lock";
            const int lockFd = ::open (lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            // LOCK_NB makes a second helper fail at once instead of waiting; it then gets an
            // ephemeral context. O_CLOEXEC matters too: a child that inherited the descriptor
            // could keep the lock after this process has ended.
            if (lockFd >= 0 && ::flock (lockFd, LOCK_EX | LOCK_NB) == 0)
            {
                // Held (and left open) for the life of this process.
                const std::string data = dir + "/data", cache = dir + "/cache";
                auto* manager = webkit_website_data_manager_new ("base-data-directory", data.c_str(),
                                                                 "base-cache-directory", cache.c_str(), nullptr);
                auto* ctx = webkit_web_context_new_with_website_data_manager (manager);
                // The context keeps its own reference to the manager.
                g_object_unref (manager);
                return ctx;
            }
            if (lockFd >= 0)
                ::close (lockFd);
        }
    }
    // Also reached when the directory cannot be made or the lock is taken: the page still works,
    // but its storage is not kept.
    return webkit_web_context_new_ephemeral();
}

// WebKit holds back its timed garbage collections while a page looks busy,
// to run them between frames. A page drawing ten ticks a second looked busy
// enough that they never ran: only the script heap's allocation budget (32 MB)
// set one off, what outlived those stayed, and the web process climbed about
// 10 MB an hour. Without the holding back they come every few seconds.
void keepTimedGarbageCollection (WebKitSettings* settings)
{
#if WEBKIT_CHECK_VERSION(2, 42, 0)
    auto* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length (features); ++i)
    {
        auto* feature = webkit_feature_list_get (features, i);
        // Matched by identifier, so a WebKit that does not list this feature simply keeps its
        // settings.
        if (std::strcmp (webkit_feature_get_identifier (feature), heldBackCollectionFeature) == 0)
            webkit_settings_set_feature_enabled (settings, feature, FALSE);
    }
    webkit_feature_list_unref (features);
#else
    (void) settings;
#endif
}

GtkWidget* onCreate (WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    // Null tells WebKit that no new view was made, so the page's request for a window comes to
    // nothing.
    return nullptr;
}

gboolean onContextMenu (WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    // TRUE suppresses WebKit's own context menu.
    return TRUE;
}

// One evaluation the editor asked for.
struct Request
{
    // Not owned: the link must outlive the evaluation. onEvaluated deletes the request.
    EditorLink* editor;
    std::uint32_t id;
};
} // namespace

PageView::PageView (EditorLink& link, PageChannels& pageChannels, SchemeResources& schemeResources,
                    std::function<void()> gone)
    : editor (link), channels (pageChannels), resources (schemeResources), onGone (std::move (gone))
{
}

// Changes both pointers together, so the channels do not evaluate in a view this class has already
// let go.
void PageView::setView (WebKitWebView* v)
{
    view = v;
    channels.setView (v);
}

unsigned long PageView::createPlug()
{
    // Socket id 0 makes a plug that is not yet embedded; the editor embeds it later by the
    // returned id.
    plug = gtk_plug_new (0);
    g_signal_connect (plug, "destroy", G_CALLBACK (onPlugDestroyed), this);
    // The id is that of the plug's X window, which exists only once the widget is realized.
    gtk_widget_realize (plug);
    return (unsigned long) gtk_plug_get_id (GTK_PLUG (plug));
}

void PageView::onPlugDestroyed (GtkWidget*, gpointer self)
{
    // GtkPlug destroys itself when its socket goes; never destroy it twice.
    auto& page = *static_cast<PageView*> (self);
    // With plug cleared, a later destroy() returns at once, and a late createView does nothing.
    page.plug = nullptr;
    page.setView (nullptr);
    if (page.onGone)
        page.onGone();
}

void PageView::destroy()
{
    if (plug == nullptr)
        return;
    auto* p = plug;
    plug = nullptr;
    // Disconnected first, or destroying the plug would call onPlugDestroyed and report a
    // deliberate shutdown as a lost window.
    g_signal_handlers_disconnect_by_func (p, (gpointer) onPlugDestroyed, this);
    setView (nullptr);
    gtk_widget_destroy (p);
}

void PageView::createView (const std::string& initJson, const std::string& background)
{
    // A second init is ignored, so the first script and background stay for the life of the view.
    if (view != nullptr || plug == nullptr)
        return;

    auto* context = makeContext();
    // The context has allocated, so this process keeps the system allocator; the
    // web process, which runs the page's script, is better served by WebKit's.
    ::unsetenv (systemMallocSwitch);
    // Done before the view exists, so the page's first load already finds the scheme.
    resources.registerWith (context);
    webkit_web_context_set_cache_model (context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    auto* content = webkit_user_content_manager_new();
    auto* script = webkit_user_script_new (backendScript (messageHandler, initJson).c_str(),
                                           WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script (content, script);
    webkit_user_script_unref (script);
    // Connected before the handler is registered, so no message can arrive unheard.
    g_signal_connect (content, (std::string ("script-message-received::") + messageHandler).c_str(),
                      G_CALLBACK (onScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler (content, messageHandler);

    auto* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras (settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically (settings, FALSE);
    webkit_settings_set_enable_html5_local_storage (settings, TRUE);
    keepTimedGarbageCollection (settings);

    setView (WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW,
                                            "web-context", context,
                                            "user-content-manager", content,
                                            "settings", settings,
                                            nullptr)));
    // The view holds its own references to all three. The view itself starts out floating, and
    // adding it to the plug takes ownership.
    g_object_unref (settings);
    g_object_unref (content);
    g_object_unref (context);

    GdkRGBA colour;
    // A colour that does not parse leaves WebKit's default background.
    if (gdk_rgba_parse (&colour, background.c_str()))
        webkit_web_view_set_background_color (view, &colour);

    g_signal_connect (view, "decide-policy", G_CALLBACK (onDecidePolicy), this);
    g_signal_connect (view, "create", G_CALLBACK (onCreate), this);
    g_signal_connect (view, "context-menu", G_CALLBACK (onContextMenu), this);
    g_signal_connect (view, "load-changed", G_CALLBACK (onLoadChanged), this);
    g_signal_connect (view, "load-failed", G_CALLBACK (onLoadFailed), this);
    g_signal_connect (view, "web-process-terminated", G_CALLBACK (onWebProcessTerminated), this);

    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (view));
    gtk_widget_show_all (plug);
}

void PageView::navigate (const std::string& url)
{
    if (! SchemeResources::isOurs (url.c_str()))
        return;
    // Stored for reloadAfterCrash, even while there is no view. A refused address leaves the
    // earlier one in place.
    startUrl = url;
    if (view != nullptr)
        webkit_web_view_load_uri (view, startUrl.c_str());
}

//==============================================================================
// Page -> editor.

void PageView::onScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
    JSCValue* value = webkit_javascript_result_get_js_value (result);
    if (value == nullptr || ! jsc_value_is_object (value))
        return;
    JSCValue* id = jsc_value_object_get_property (value, "id");
    JSCValue* json = jsc_value_object_get_property (value, "json");
    // Only an object whose id and json are both strings is passed on; anything else is dropped
    // without a reply.
    if (id != nullptr && json != nullptr && jsc_value_is_string (id) && jsc_value_is_string (json))
    {
        char* idText = jsc_value_to_string (id);
        char* jsonText = jsc_value_to_string (json);
        // send finishes with the frame before it returns, so both texts can be freed right after.
        static_cast<PageView*> (self)->editor.send ({ ocaweb::FrameType::eventToNative, 0, { idText, jsonText } });
        g_free (idText);
        g_free (jsonText);
    }
    if (id != nullptr)
        g_object_unref (id);
    if (json != nullptr)
        g_object_unref (json);
}

void PageView::evaluate (std::uint32_t id, const std::string& script)
{
    if (view == nullptr)
    {
        // Answered at once, so an editor waiting on this id is not left hanging.
        editor.send ({ ocaweb::FrameType::evaluateResult, id, { "0", "no page" } });
        return;
    }
    webkit_web_view_evaluate_javascript (view, script.data(), (gssize) script.size(), nullptr, nullptr, nullptr,
                                         onEvaluated, new Request { &editor, id });
}

void PageView::onEvaluated (GObject* source, GAsyncResult* result, gpointer data)
{
    auto* request = static_cast<Request*> (data);
    GError* error = nullptr;
    auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error);
    if (value != nullptr)
    {
        // undefined has no JSON form and is reported as "null"; a script ending in 1 + 1 reports
        // "2".
        std::string json = "null";
        if (! jsc_value_is_undefined (value))
            if (char* text = jsc_value_to_json (value, 0))
            {
                json = text;
                g_free (text);
            }
        request->editor->send ({ ocaweb::FrameType::evaluateResult, request->id, { "1", json } });
        g_object_unref (value);
    }
    else
    {
        // The first field tells the outcome: "1" is followed by JSON, "0" by an error text.
        request->editor->send ({ ocaweb::FrameType::evaluateResult, request->id,
                                 { "0", error != nullptr ? error->message : "evaluation failed" } });
    }
    if (error != nullptr)
        g_error_free (error);
    delete request;
}

//==============================================================================
// Where the page may go, and how its loads end.

gboolean PageView::onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    {
        webkit_policy_decision_ignore (decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    {
        auto* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
        auto* request = webkit_navigation_action_get_request (action);
        // Applies to navigations from links and scripts as well as to our own loads, so the page
        // cannot leave our scheme.
        if (! SchemeResources::isOurs (webkit_uri_request_get_uri (request)))
        {
            webkit_policy_decision_ignore (decision);
            return TRUE;
        }
    }
    // FALSE leaves the decision to WebKit's default, which also covers response decisions.
    return FALSE;
}

void PageView::onLoadChanged (WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
    auto& editor = static_cast<PageView*> (self)->editor;
    // The redirected and committed stages in between are not reported.
    if (event == WEBKIT_LOAD_STARTED)
        editor.sendLoadState ("started");
    else if (event == WEBKIT_LOAD_FINISHED)
        editor.sendLoadState ("finished");
}

gboolean PageView::onLoadFailed (WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self)
{
    // A navigation we refused also lands here; it is not a page failure.
    if (error != nullptr && error->domain == WEBKIT_POLICY_ERROR)
        return FALSE;
    // WebKit still emits its finished event after a failed load, so the editor hears "failed" and
    // then "finished".
    static_cast<PageView*> (self)->editor.sendLoadState ("failed");
    return FALSE;
}

void PageView::endWebProcess()
{
    // WebKit reports this end through web-process-terminated too, so a page ended on request takes
    // the same path as a crashed one, including the reload budget.
    if (view != nullptr)
        webkit_web_view_terminate_web_process (view);
}

gboolean PageView::reloadAfterCrash (gpointer self)
{
    auto& page = *static_cast<PageView*> (self);
    // The plug may have gone during the delay, taking the view with it. Loading startUrl brings
    // back the page the editor asked for.
    if (page.view != nullptr && ! page.startUrl.empty())
        webkit_web_view_load_uri (page.view, page.startUrl.c_str());
    // Makes the timer fire once; each crash starts its own.
    return G_SOURCE_REMOVE;
}

void PageView::onWebProcessTerminated (WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self)
{
    auto& page = *static_cast<PageView*> (self);
    // Evaluations in the dead process must not hold up their channels: reset clears the in-flight
    // marks and moves to a new generation, so late callbacks are ignored.
    page.channels.reset();
    // With a crash every 10 seconds from 0, those at 0 to 40 use up the five reloads and the one
    // at 50 is reported as "failed", with no reload. Had it come 60 seconds or more after the last
    // reload, the count would have started again.
    if (! page.crashReloads.take (ocaweb::ReloadBudget::Clock::now()))
    {
        page.editor.sendLoadState ("failed");
        return;
    }
    page.editor.sendLoadState ("crashed");
    g_timeout_add (crashReloadDelayMs, reloadAfterCrash, self);
}
