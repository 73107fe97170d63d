// The engine's generator written out again, independently of the engine:
// xorshift32 (13, 17, 5), result s / 2^32. Tests replay draws with it.
#pragma once

#include <cstdint>

namespace testdraws {

constexpr double SCALE = 1.0 / 4294967296.0;

// One step of the generator's state.
inline std::uint32_t xorshift(std::uint32_t s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// The value a draw from state s returns.
inline double value(std::uint32_t s)
{
    return s * SCALE;
}

struct Draws
{
    std::uint32_t s;
    double next()
    {
        s = xorshift(s);
        return value(s);
    }
};

// How many draws take the generator from one state to another (up to
// `most`), or -1.
inline int drawsBetween(std::uint32_t from, std::uint32_t to, int most = 16)
{
    for (int k = 0; k <= most; ++k) {
        if (from == to)
            return k;
        from = xorshift(from);
    }
    return -1;
}

// Test input noise in [-1, 1), independent of the engine's generator.
struct Lcg
{
    std::uint32_t s;
    explicit Lcg(std::uint32_t seed) : s(seed) {}
    double next()
    {
        s = s * 1664525u + 1013904223u;
        return s / 2147483648.0 - 1.0;
    }
};

} // namespace testdraws
