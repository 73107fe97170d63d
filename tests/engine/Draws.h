// The engine's generator written out again, independently of the engine:
// xorshift32 (13, 17, 5), result s / 2^32. Tests replay draws with it.
#pragma once

#include <cstdint>

namespace testdraws {

struct Draws
{
    std::uint32_t s;
    double next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s / 4294967296.0;
    }
};

} // namespace testdraws
