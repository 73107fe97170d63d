// FFTW transforms for the framework's DSP module, planned out of place on
// buffers of their own so that running one never allocates. The module calls
// these under FFTW's own names (plugin/Fftw.cmake renames them), with FFTW's
// arguments; the arrays given when planning are not used.
#pragma once

extern "C"
{
void* brezzoFftwPlanComplex (int n, void* in, void* out, int sign, int flags);
void* brezzoFftwPlanRealToComplex (int n, void* in, void* out, int flags);
void* brezzoFftwPlanComplexToReal (int n, void* in, void* out, int flags);
void brezzoFftwDestroy (void* transform);

// Reads the transform's input from `from` and writes its output to `to`; the
// two may be the same array (the framework runs its real transforms in place).
void brezzoFftwRun (void* transform, void* from, void* to);
}
