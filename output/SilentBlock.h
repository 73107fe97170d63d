// Digital silence: every sample exactly zero (+0.0f or -0.0f; the engine's
// silence has both).
#pragma once

inline bool isSilentBlock (const float* x, int n) noexcept
{
    bool silent = true;
    for (int i = 0; i < n; ++i)
        silent &= x[i] == 0.0f;
    return silent;
}
