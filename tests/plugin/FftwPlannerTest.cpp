// The room's FFT runs on the system's FFTW, whose planner is shared with every
// other user in the host process. Two processors build their rooms while a
// third party plans and runs its own transforms directly: under
// ThreadSanitizer this shows the planning is synchronised; in a plain build
// both sides must still get correct transforms and working rooms.
#include "ProcessorFixture.h"

#if BREZZO_FFTW
#include <fftw3.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

TEST (FftwPlanner, RoomsBuildWhileAnotherUserOfFftwPlans)
{
    // The plug-in is loaded first, as a host loads it; loading makes the
    // planner take its lock.
    const auto loaded = std::make_unique<OcaProcessor>();
    std::atomic<bool> stop { false };
    std::atomic<int> wrongTransforms { 0 };
    std::atomic<int> plans { 0 };

    // Another plug-in in the same process: plans, runs and frees its own
    // transforms of many sizes. A constant signal transforms to its sum at 0 Hz.
    std::thread other ([&] {
        for (int k = 0; ! stop.load(); ++k)
        {
            const int n = 64 << (k % 6);
            std::vector<float> in ((size_t) n, 0.5f);
            std::vector<fftwf_complex> out ((size_t) n / 2 + 1);
            fftwf_plan plan = fftwf_plan_dft_r2c_1d (n, in.data(), out.data(), FFTW_ESTIMATE);
            fftwf_execute (plan);
            fftwf_destroy_plan (plan);
            if (std::abs (out[0][0] - 0.5f * (float) n) > 1e-3f * (float) n)
                ++wrongTransforms;
            ++plans;
        }
    });

    struct Result
    {
        bool settled = false;
        float peak = 0.0f;
    };
    std::vector<Result> results (2);
    std::vector<std::thread> hosts;
    for (size_t i = 0; i < results.size(); ++i)
        hosts.emplace_back ([&results, i] {
            for (const float size : { 0.1f, 0.5f + 0.2f * (float) i })
            {
                auto proc = std::make_unique<OcaProcessor>();
                fixture::setParam (*proc, "size", size);
                proc->setRateAndBufferSizeDetails (48000.0, 256 >> i);
                proc->prepareToPlay (48000.0, 256 >> i);
                results[i].settled = proc->settleRoom (20000);
                auto out = fixture::run (*proc, 256 >> i, fixture::midiOf ({ { 0, { 0x90, 60, 100 } } }));
                for (int b = 0; b < 40; ++b)
                    out = fixture::run (*proc, 256 >> i);
                results[i].peak = fixture::peakOf (out);
                if (! results[i].settled)
                    return;
            }
        });
    for (auto& h : hosts)
        h.join();
    stop = true;
    other.join();

    EXPECT_GT (plans.load(), 0);
    EXPECT_EQ (wrongTransforms.load(), 0);
    for (const auto& r : results)
    {
        EXPECT_TRUE (r.settled);
        EXPECT_TRUE (std::isfinite (r.peak));
        EXPECT_GT (r.peak, 0.01f);
    }
}
#endif
