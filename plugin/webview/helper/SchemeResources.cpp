/*
 * Turns each request WebKit makes for the page's scheme into a numbered message to the editor and
 * holds it until a reply with that number arrives. onRequest stores the request, answer takes it
 * out and finishes it, and failAll finishes whatever still waits with an error. The map owns one
 * reference per waiting request, given up once the request is finished.
 */
#include "SchemeResources.h"

#include <cstring>

std::string SchemeResources::requestPath (const char* uri)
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

bool SchemeResources::isOurs (const char* uri)
{
    const std::string prefix = std::string (scheme) + ":";
    return uri != nullptr && std::strncmp (uri, prefix.c_str(), prefix.size()) == 0;
}

void SchemeResources::registerWith (WebKitWebContext* context)
{
    webkit_web_context_register_uri_scheme (context, scheme, onRequest, this, nullptr);
}

void SchemeResources::onRequest (WebKitURISchemeRequest* request, gpointer self)
{
    auto& resources = *static_cast<SchemeResources*> (self);
    const auto id = resources.nextRequest++;
    // The reply comes after this handler has returned, so the map needs its own reference to keep
    // the request alive.
    g_object_ref (request);
    resources.requests[id] = request;
    resources.editor.send ({ ocaweb::FrameType::resourceRequest, id,
                             { requestPath (webkit_uri_scheme_request_get_uri (request)) } });
}

void SchemeResources::answer (std::uint32_t id, const std::string& status, const std::string& mime, const std::string& body)
{
    // An id that is unknown or already answered is ignored, as a request can be finished just
    // once.
    auto it = requests.find (id);
    if (it == requests.end())
        return;
    auto* request = it->second;
    requests.erase (it);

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

void SchemeResources::failAll()
{
    for (auto& kv : requests)
    {
        GError* e = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_CLOSED, "editor gone");
        webkit_uri_scheme_request_finish_error (kv.second, e);
        g_error_free (e);
        g_object_unref (kv.second);
    }
    requests.clear();
}
