// The room's convolution on the framework's own FFT: this program's DSP module
// is built without FFTW, unlike the plug-in's. It is the baseline of the
// plug-in's benchmarks, which run it within their own run; it also runs alone.
#include "ConvolutionWorkload.h"
#include "Report.h"

int main(int argc, char** argv)
{
    for (int block : { 64, 256, 1024 })
        for (double size : { 0.0, 0.4, 1.0 })
            benchmark::RegisterBenchmark(bench::convolutionName("juce-fft", 0, 48000.0, block, size).c_str(),
                                         bench::convolutionBlocks, 48000.0, block, size, 0);
    return bench::runMain(argc, argv, {});
}
