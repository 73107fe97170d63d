// FFTW's planner keeps global tables and is not thread-safe. The framework
// serialises only its own plans; another plug-in in the same host process that
// uses the system's FFTW could plan at the same moment.
#pragma once

// Makes the FFTW planner take its own lock when the room runs on FFTW (the
// BREZZO_FFTW build). Once per process; call before the first FFT is planned
// (cheap and safe to call again).
void makeFftwPlannerThreadSafe() noexcept;
