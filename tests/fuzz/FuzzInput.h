// Reads a fuzzer's bytes as a stream of small decisions. Past the end every
// read yields zero, so any input is a complete program.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

class FuzzInput
{
public:
    FuzzInput (const std::uint8_t* d, std::size_t n) : data (d), size (n) {}

    bool done() const { return pos >= size; }

    std::uint8_t byte() { return pos < size ? data[pos++] : 0; }

    std::uint16_t word() { return (std::uint16_t) (byte() | (byte() << 8)); }

    double rawDouble()
    {
        std::uint8_t b[8] {};
        for (auto& x : b)
            x = byte();
        double d;
        std::memcpy (&d, b, sizeof d);
        return d;
    }

    // A value a hostile sender might pass: mostly inside [lo, hi], often just
    // outside, sometimes not a number at all.
    double value (double lo, double hi)
    {
        switch (byte() % 12)
        {
            case 0: return std::numeric_limits<double>::quiet_NaN();
            case 1: return std::numeric_limits<double>::infinity();
            case 2: return -std::numeric_limits<double>::infinity();
            case 3: return std::numeric_limits<double>::max();
            case 4: return -std::numeric_limits<double>::max();
            case 5: return std::numeric_limits<double>::denorm_min();
            case 6: return rawDouble();
            case 7: return lo - (hi - lo) * byte() / 16.0;
            case 8: return hi + (hi - lo) * byte() / 16.0;
            default: return lo + (hi - lo) * word() / 65535.0;
        }
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
};
