// Example tunings in tests/tuning/data, read whole.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

inline std::string tuningFile (const std::string& name)
{
    // Binary mode keeps line endings as stored. A missing file throws, which fails the test
    // instead of yielding empty text.
    std::ifstream in (std::string (BREZZO_TUNING_DATA) + "/" + name, std::ios::binary);
    if (! in)
        throw std::runtime_error ("missing test file " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
