// The script the helper injects into the page at document start
// (BackendScript.js, compiled in at build time).
#pragma once

#include <string>

// The script, called with the message handler's name and the editor's
// initialisation data (a JSON value).
std::string backendScript (const char* handlerName, const std::string& initJson);
