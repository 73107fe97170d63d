// The page's files under the brezzo:// scheme: each request goes to the
// editor, which owns the resources, and waits for its reply.
#pragma once

#include "EditorLink.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <string>

class SchemeResources
{
public:
    static constexpr const char* scheme = "brezzo";

    explicit SchemeResources (EditorLink& link) : editor (link) {}

    // Serves the scheme for every view of `context`.
    void registerWith (WebKitWebContext* context);
    // The editor's reply to request `id` (status "200" serves the body).
    void answer (std::uint32_t id, const std::string& status, const std::string& mime, const std::string& body);
    // Fails every request still waiting (the editor is gone).
    void failAll();

    // Whether a URI is one of ours: the page may navigate nowhere else.
    static bool isOurs (const char* uri);
    // The path and query of a URI, as the editor looks resources up.
    static std::string requestPath (const char* uri);

private:
    static void onRequest (WebKitURISchemeRequest* request, gpointer self);

    EditorLink& editor;
    std::map<std::uint32_t, WebKitURISchemeRequest*> requests;
    std::uint32_t nextRequest = 1;
};
