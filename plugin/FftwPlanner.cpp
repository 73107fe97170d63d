#include "FftwPlanner.h"

#if BREZZO_FFTW
#include <fftw3.h>
#endif

void makeFftwPlannerThreadSafe() noexcept
{
#if BREZZO_FFTW
    static const bool done = [] {
        fftwf_make_planner_thread_safe();
        return true;
    }();
    (void) done;
#endif
}
