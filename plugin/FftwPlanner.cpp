#include "FftwPlanner.h"

#include <fftw3.h>

void makeFftwPlannerThreadSafe() noexcept
{
    static const bool done = [] {
        fftwf_make_planner_thread_safe();
        return true;
    }();
    (void) done;
}
