// brezzo-webview: shows the editor's page in WebKitGTK inside a GtkPlug that
// the editor embeds. Talks to the editor over fd 3 (see Frame.h). No JUCE here.
#include "../Frame.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int kFd = 3;
constexpr const char* kScheme = "brezzo";
constexpr const char* kHandler = "brezzoBackend";
constexpr int kMaxCrashReloads = 5;

// One named event channel towards the page: at most one evaluation in flight;
// while it runs, later messages wait here and a newer one with the same key
// replaces an older one (WebKit would otherwise queue evaluations without end).
struct Channel
{
    bool inFlight = false;
    unsigned generation = 0;
    std::vector<std::pair<std::string, std::string>> pending; // key, JSON
};

struct App
{
    ocaweb::FrameReader reader;
    GtkWidget* plug = nullptr;
    WebKitWebView* view = nullptr;
    std::string startUrl;
    std::map<std::uint32_t, WebKitURISchemeRequest*> requests;
    std::uint32_t nextRequest = 1;
    std::map<std::string, Channel> channels;
    unsigned generation = 0;
    int crashReloads = 0;
    bool connected = true;
};

App app;

void quitLoop()
{
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

void sendFrame (const ocaweb::Frame& f)
{
    if (! app.connected)
        return;
    std::string bytes;
    if (! ocaweb::encodeFrame (f, bytes))
        return;

    std::size_t done = 0;
    while (done < bytes.size())
    {
        const auto n = ::send (kFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0)
        {
            done += (std::size_t) n;
            continue;
        }
        if (n < 0 && (errno == EINTR))
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            pollfd p { kFd, POLLOUT, 0 };
            ::poll (&p, 1, 1000);
            continue;
        }
        app.connected = false;
        quitLoop();
        return;
    }
}

void sendLoadState (const char* state)
{
    sendFrame ({ ocaweb::FrameType::loadState, 0, { state } });
}

//==============================================================================
// Native -> page events.

void flushChannel (const std::string& id);

struct EvalContext
{
    std::string channel;
    unsigned generation;
};

void onEmitFinished (GObject* source, GAsyncResult* result, gpointer data)
{
    auto* ctx = static_cast<EvalContext*> (data);
    GError* error = nullptr;
    if (auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error))
        g_object_unref (value);
    if (error != nullptr)
        g_error_free (error);

    auto it = app.channels.find (ctx->channel);
    if (it != app.channels.end() && it->second.generation == ctx->generation)
    {
        it->second.inFlight = false;
        flushChannel (ctx->channel);
    }
    delete ctx;
}

void flushChannel (const std::string& id)
{
    auto& ch = app.channels[id];
    if (ch.inFlight || ch.pending.empty() || app.view == nullptr)
        return;

    const auto quotedId = ocaweb::jsonQuote (id);
    std::string script;
    for (const auto& p : ch.pending)
        script += "window.__JUCE__.backend.__deliver(" + quotedId + "," + ocaweb::jsonQuote (p.second) + ");";
    script += "void 0";
    ch.pending.clear();
    ch.inFlight = true;

    webkit_web_view_evaluate_javascript (app.view, script.data(), (gssize) script.size(), nullptr, nullptr, nullptr,
                                         onEmitFinished, new EvalContext { id, ch.generation });
}

void queueEvent (const std::string& id, const std::string& key, std::string json)
{
    auto& ch = app.channels[id];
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
    flushChannel (id);
}

void resetChannels()
{
    ++app.generation;
    for (auto& kv : app.channels)
    {
        kv.second.inFlight = false;
        kv.second.generation = app.generation;
        kv.second.pending.clear();
    }
}

//==============================================================================
// Evaluation on request (results go back to the editor).

struct RequestContext
{
    std::uint32_t id;
};

void onEvaluateFinished (GObject* source, GAsyncResult* result, gpointer data)
{
    auto* ctx = static_cast<RequestContext*> (data);
    GError* error = nullptr;
    auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error);
    if (value != nullptr)
    {
        std::string json = "null";
        if (! jsc_value_is_undefined (value))
            if (char* text = jsc_value_to_json (value, 0))
            {
                json = text;
                g_free (text);
            }
        sendFrame ({ ocaweb::FrameType::evaluateResult, ctx->id, { "1", json } });
        g_object_unref (value);
    }
    else
    {
        sendFrame ({ ocaweb::FrameType::evaluateResult, ctx->id,
                     { "0", error != nullptr ? error->message : "evaluation failed" } });
    }
    if (error != nullptr)
        g_error_free (error);
    delete ctx;
}

//==============================================================================
// Resources from the editor.

std::string requestPath (const char* uri)
{
    std::string s = uri != nullptr ? uri : "";
    const auto hash = s.find ('#');
    if (hash != std::string::npos)
        s.erase (hash);
    const auto sep = s.find ("://");
    if (sep == std::string::npos)
        return "/";
    const auto slash = s.find ('/', sep + 3);
    if (slash == std::string::npos)
    {
        const auto q = s.find ('?', sep + 3);
        return q == std::string::npos ? "/" : "/" + s.substr (q);
    }
    return s.substr (slash);
}

void onSchemeRequest (WebKitURISchemeRequest* request, gpointer)
{
    const auto id = app.nextRequest++;
    g_object_ref (request);
    app.requests[id] = request;
    sendFrame ({ ocaweb::FrameType::resourceRequest, id, { requestPath (webkit_uri_scheme_request_get_uri (request)) } });
}

void answerRequest (std::uint32_t id, const std::string& status, const std::string& mime, const std::string& body)
{
    auto it = app.requests.find (id);
    if (it == app.requests.end())
        return;
    auto* request = it->second;
    app.requests.erase (it);

    const bool found = status == "200";
    GBytes* bytes = found ? g_bytes_new (body.data(), body.size()) : g_bytes_new (nullptr, 0);
    GInputStream* stream = g_memory_input_stream_new_from_bytes (bytes);
    auto* response = webkit_uri_scheme_response_new (stream, found ? (gint64) body.size() : 0);
    if (found)
        webkit_uri_scheme_response_set_content_type (response, mime.c_str());
    else
    {
        webkit_uri_scheme_response_set_status (response, 404, "Not Found");
        webkit_uri_scheme_response_set_content_type (response, "text/plain");
    }
    webkit_uri_scheme_request_finish_with_response (request, response);
    g_object_unref (response);
    g_object_unref (stream);
    g_bytes_unref (bytes);
    g_object_unref (request);
}

void failAllRequests()
{
    for (auto& kv : app.requests)
    {
        GError* e = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_CLOSED, "editor gone");
        webkit_uri_scheme_request_finish_error (kv.second, e);
        g_error_free (e);
        g_object_unref (kv.second);
    }
    app.requests.clear();
}

//==============================================================================
// Page -> native.

void onScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer)
{
    JSCValue* value = webkit_javascript_result_get_js_value (result);
    if (value == nullptr || ! jsc_value_is_object (value))
        return;
    JSCValue* id = jsc_value_object_get_property (value, "id");
    JSCValue* json = jsc_value_object_get_property (value, "json");
    if (id != nullptr && json != nullptr && jsc_value_is_string (id) && jsc_value_is_string (json))
    {
        char* idText = jsc_value_to_string (id);
        char* jsonText = jsc_value_to_string (json);
        sendFrame ({ ocaweb::FrameType::eventToNative, 0, { idText, jsonText } });
        g_free (idText);
        g_free (jsonText);
    }
    if (id != nullptr)
        g_object_unref (id);
    if (json != nullptr)
        g_object_unref (json);
}

std::string backendScript (const std::string& initJson)
{
    return R"JS((function () {
  var listeners = new Map();
  var nextToken = 1;
  var handler = window.webkit.messageHandlers.)JS" + std::string (kHandler) + R"JS(;
  var backend = {
    emitEvent: function (id, object) {
      handler.postMessage({ id: String(id), json: JSON.stringify(object === undefined ? null : object) });
    },
    addEventListener: function (id, fn) {
      id = String(id);
      if (!listeners.has(id)) listeners.set(id, new Map());
      var token = nextToken++;
      listeners.get(id).set(token, fn);
      return [id, token];
    },
    removeEventListener: function (token) {
      if (!Array.isArray(token)) return;
      var set = listeners.get(String(token[0]));
      if (set) set.delete(token[1]);
    },
    __deliver: function (id, text) {
      var set = listeners.get(id);
      if (!set || set.size === 0) return;
      var object;
      try { object = JSON.parse(text); } catch (e) { return; }
      Array.from(set.values()).forEach(function (fn) {
        try { fn(object); } catch (e) { console.error(e); }
      });
    }
  };
  Object.defineProperty(window, "__JUCE__", {
    value: Object.freeze({ backend: Object.freeze(backend), initialisationData: Object.freeze()JS"
        + initJson + R"JS() }),
    writable: false, configurable: false });
})();)JS";
}

//==============================================================================
// Web view set-up.

bool isOurs (const char* uri)
{
    const std::string prefix = std::string (kScheme) + ":";
    return uri != nullptr && std::strncmp (uri, prefix.c_str(), prefix.size()) == 0;
}

gboolean onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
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
        if (! isOurs (webkit_uri_request_get_uri (request)))
        {
            webkit_policy_decision_ignore (decision);
            return TRUE;
        }
    }
    return FALSE;
}

GtkWidget* onCreate (WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr;
}

gboolean onContextMenu (WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    return TRUE;
}

void onLoadChanged (WebKitWebView*, WebKitLoadEvent event, gpointer)
{
    if (event == WEBKIT_LOAD_STARTED)
        sendLoadState ("started");
    else if (event == WEBKIT_LOAD_FINISHED)
        sendLoadState ("finished");
}

gboolean onLoadFailed (WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer)
{
    // A navigation we refused also lands here; it is not a page failure.
    if (error != nullptr && error->domain == WEBKIT_POLICY_ERROR)
        return FALSE;
    sendLoadState ("failed");
    return FALSE;
}

gboolean reloadAfterCrash (gpointer)
{
    if (app.view != nullptr && ! app.startUrl.empty())
        webkit_web_view_load_uri (app.view, app.startUrl.c_str());
    return G_SOURCE_REMOVE;
}

void onWebProcessTerminated (WebKitWebView*, WebKitWebProcessTerminationReason, gpointer)
{
    resetChannels();
    if (app.crashReloads >= kMaxCrashReloads)
    {
        sendLoadState ("failed");
        return;
    }
    ++app.crashReloads;
    sendLoadState ("crashed");
    // An immediate reload races the dying process; a short delay works.
    g_timeout_add (50, reloadAfterCrash, nullptr);
}

// Keeps the page's storage across editor openings, but only for the one
// helper holding the lock: two processes sharing one store can corrupt it.
WebKitWebContext* makeContext()
{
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
            if (lockFd >= 0 && ::flock (lockFd, LOCK_EX | LOCK_NB) == 0)
            {
                // Held (and left open) for the life of this process.
                const std::string data = dir + "/data", cache = dir + "/cache";
                auto* manager = webkit_website_data_manager_new ("base-data-directory", data.c_str(),
                                                                 "base-cache-directory", cache.c_str(), nullptr);
                auto* ctx = webkit_web_context_new_with_website_data_manager (manager);
                g_object_unref (manager);
                return ctx;
            }
            if (lockFd >= 0)
                ::close (lockFd);
        }
    }
    return webkit_web_context_new_ephemeral();
}

void onPlugDestroyed (GtkWidget*, gpointer)
{
    // GtkPlug destroys itself when its socket goes; never destroy it twice.
    app.plug = nullptr;
    app.view = nullptr;
    quitLoop();
}

void createView (const std::string& initJson, const std::string& background)
{
    if (app.view != nullptr || app.plug == nullptr)
        return;

    auto* context = makeContext();
    webkit_web_context_register_uri_scheme (context, kScheme, onSchemeRequest, nullptr, nullptr);
    webkit_web_context_set_cache_model (context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    auto* content = webkit_user_content_manager_new();
    auto* script = webkit_user_script_new (backendScript (initJson).c_str(),
                                           WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script (content, script);
    webkit_user_script_unref (script);
    g_signal_connect (content, (std::string ("script-message-received::") + kHandler).c_str(),
                      G_CALLBACK (onScriptMessage), nullptr);
    webkit_user_content_manager_register_script_message_handler (content, kHandler);

    auto* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras (settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically (settings, FALSE);
    webkit_settings_set_enable_html5_local_storage (settings, TRUE);

    app.view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW,
                                              "web-context", context,
                                              "user-content-manager", content,
                                              "settings", settings,
                                              nullptr));
    g_object_unref (settings);
    g_object_unref (content);
    g_object_unref (context);

    GdkRGBA colour;
    if (gdk_rgba_parse (&colour, background.c_str()))
        webkit_web_view_set_background_color (app.view, &colour);

    g_signal_connect (app.view, "decide-policy", G_CALLBACK (onDecidePolicy), nullptr);
    g_signal_connect (app.view, "create", G_CALLBACK (onCreate), nullptr);
    g_signal_connect (app.view, "context-menu", G_CALLBACK (onContextMenu), nullptr);
    g_signal_connect (app.view, "load-changed", G_CALLBACK (onLoadChanged), nullptr);
    g_signal_connect (app.view, "load-failed", G_CALLBACK (onLoadFailed), nullptr);
    g_signal_connect (app.view, "web-process-terminated", G_CALLBACK (onWebProcessTerminated), nullptr);

    gtk_container_add (GTK_CONTAINER (app.plug), GTK_WIDGET (app.view));
    gtk_widget_show_all (app.plug);
}

//==============================================================================
// Frames from the editor.

void handleFrame (ocaweb::Frame& f)
{
    using T = ocaweb::FrameType;
    auto& a = f.fields;
    switch (f.type)
    {
        case T::init:
            if (a.size() == 2)
                createView (a[0], a[1]);
            break;
        case T::navigate:
            if (a.size() == 1 && isOurs (a[0].c_str()))
            {
                app.startUrl = a[0];
                if (app.view != nullptr)
                    webkit_web_view_load_uri (app.view, app.startUrl.c_str());
            }
            break;
        case T::resourceReply:
            if (a.size() == 3)
                answerRequest (f.id, a[0], a[1], a[2]);
            break;
        case T::eventToPage:
            if (a.size() == 3)
                queueEvent (a[0], a[1], std::move (a[2]));
            break;
        case T::evaluate:
            if (a.size() == 1 && app.view != nullptr)
                webkit_web_view_evaluate_javascript (app.view, a[0].data(), (gssize) a[0].size(), nullptr, nullptr,
                                                     nullptr, onEvaluateFinished, new RequestContext { f.id });
            else
                sendFrame ({ T::evaluateResult, f.id, { "0", "no page" } });
            break;
        case T::quit:
            quitLoop();
            break;
        default:
            break; // frames meant for the editor are ignored here
    }
}

gboolean onSocket (gint, GIOCondition, gpointer)
{
    char buf[65536];
    for (;;)
    {
        const auto n = ::recv (kFd, buf, sizeof (buf), 0);
        if (n > 0)
        {
            std::vector<ocaweb::Frame> frames;
            const bool ok = app.reader.feed (buf, (std::size_t) n, frames);
            for (auto& f : frames)
                handleFrame (f);
            if (! ok)
            {
                std::fprintf (stderr, "brezzo-webview: malformed frame, closing\n");
                app.connected = false;
                quitLoop();
                return G_SOURCE_REMOVE;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return G_SOURCE_CONTINUE;
        // End of stream or error: the editor is gone.
        app.connected = false;
        quitLoop();
        return G_SOURCE_REMOVE;
    }
}

// WebKit's own processes are our children; leaving before they do would hand
// them to init as orphans. GLib reaps them while the loop iterates.
bool haveChildren()
{
    const std::string self = std::to_string (::getpid());
    bool found = false;
    if (auto* dir = ::opendir ("/proc"))
    {
        while (auto* e = ::readdir (dir))
        {
            if (e->d_name[0] < '0' || e->d_name[0] > '9')
                continue;
            const std::string path = std::string ("/proc/") + e->d_name + "/stat";
            if (FILE* f = std::fopen (path.c_str(), "r"))
            {
                char buf[512] = {};
                const auto n = std::fread (buf, 1, sizeof (buf) - 1, f);
                std::fclose (f);
                buf[n] = 0;
                const char* close = std::strrchr (buf, ')');
                char state = 0;
                int ppid = 0;
                if (close != nullptr && std::sscanf (close + 1, " %c %d", &state, &ppid) == 2
                    && std::to_string (ppid) == self)
                    found = true;
            }
        }
        ::closedir (dir);
    }
    return found;
}

void waitForChildren (int ms)
{
    const auto end = g_get_monotonic_time() + (gint64) ms * 1000;
    while (haveChildren() && g_get_monotonic_time() < end)
    {
        while (g_main_context_iteration (nullptr, FALSE)) {}
        g_usleep (5000);
    }
}

} // namespace

int main (int argc, char** argv)
{
    struct stat st;
    if (::fstat (kFd, &st) != 0 || ! S_ISSOCK (st.st_mode))
    {
        std::fprintf (stderr, "brezzo-webview: expects its editor's socket as fd 3\n");
        return 2;
    }
    // WebKit's own child processes must not keep the editor's socket open.
    ::fcntl (kFd, F_SETFD, FD_CLOEXEC);
    ::fcntl (kFd, F_SETFL, ::fcntl (kFd, F_GETFL) | O_NONBLOCK);

    if (! gtk_init_check (&argc, &argv))
    {
        std::fprintf (stderr, "brezzo-webview: cannot open the display\n");
        return 3;
    }

    app.plug = gtk_plug_new (0);
    g_signal_connect (app.plug, "destroy", G_CALLBACK (onPlugDestroyed), nullptr);
    gtk_widget_realize (app.plug);
    sendFrame ({ ocaweb::FrameType::embed, 0, { std::to_string ((unsigned long) gtk_plug_get_id (GTK_PLUG (app.plug))) } });

    g_unix_fd_add (kFd, (GIOCondition) (G_IO_IN | G_IO_HUP | G_IO_ERR), onSocket, nullptr);

    if (app.connected)
        gtk_main();

    resetChannels();
    failAllRequests();
    if (app.plug != nullptr)
    {
        auto* plug = app.plug;
        app.plug = nullptr;
        g_signal_handlers_disconnect_by_func (plug, (gpointer) onPlugDestroyed, nullptr);
        app.view = nullptr;
        gtk_widget_destroy (plug);
    }
    waitForChildren (1000);
    return 0;
}
