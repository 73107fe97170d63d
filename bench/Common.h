// Constants and small helpers of every benchmark: the rate, the note played,
// the call sizes, the floating-point mode and the instruments' short names.
#pragma once

#include "Engine.h"

#include <cctype>
#include <cmath>
#include <string>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace bench {

constexpr double RATE = 48000;
constexpr int MAX_CALL = 1024;
constexpr int CALL_SIZES[] = { 16, 64, 256, 1024 };

// D5: the one note inside every instrument's range, so every model (and the
// peers) plays the same pitch.
constexpr int NOTE = 74;
constexpr double VELOCITY = 0.8;

inline double noteHz(int n)
{
    return 440.0 * std::exp2((n - 69) / 12.0);
}

// The processor renders with denormals flushed (its block holds the framework's
// no-denormals guard); the engine and the peers are measured the same way.
inline void flushDenormals()
{
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(_mm_getcsr() | 0x8040);   // flush to zero, denormals are zero
#endif
}

// "Tin Whistle in D" -> "tin-whistle-in-d".
inline std::string typeId(int type)
{
    std::string s = oca::TYPES[type].name;
    for (char& c : s)
        c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace bench
