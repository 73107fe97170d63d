#include "BackendScript.h"

#include "../Frame.h"

#include <cstddef>

extern const unsigned char backendScriptText[];
extern const std::size_t backendScriptText_size;

std::string backendScript (const char* handlerName, const std::string& initJson)
{
    // The file holds a function expression; the call follows on its own line.
    std::string script (reinterpret_cast<const char*> (backendScriptText), backendScriptText_size);
    return script + "\n(" + ocaweb::jsonQuote (handlerName) + ", " + initJson + ");";
}
