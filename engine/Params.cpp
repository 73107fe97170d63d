/*
 * Finds a parameter by comparing id text, case included, down PARAMS; null gives -1 too.
 */
#include "Params.h"

#include <cstring>

namespace oca {

int paramIndex(const char* id)
{
    if (id == nullptr)
        return -1;
    for (int i = 0; i < NUM_PARAMS; ++i)
        if (std::strcmp(PARAMS[i].id, id) == 0)
            return i;
    return -1;
}

} // namespace oca
