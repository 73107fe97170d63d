// libFuzzer target: any bytes handed to setStateInformation. A restore may
// change nothing, but it must never crash, leave a value outside its range,
// or produce a state that does not restore to itself.
#include <JuceHeader.h>

#include "PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
OcaProcessor& processor()
{
    // Made once and never destroyed: libFuzzer leaves through exit(), where
    // tearing down the framework's singletons out of order would crash.
    static auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    static auto* proc = new OcaProcessor();
    juce::ignoreUnused (juceRuntime);
    return *proc;
}

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "state fuzz: %s\n", what);
        std::abort();
    }
}

std::vector<float> values (OcaProcessor& p)
{
    std::vector<float> v;
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
        v.push_back (p.getPlainValue (i));
    return v;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& proc = processor();
    const int version = proc.getParamVersion();
    proc.setStateInformation (data, (int) std::min<std::size_t> (size, 1u << 20));
    check (proc.getParamVersion() > version, "restore did not raise the counter");

    const auto now = values (proc);
    const oca::TuningTable tuning = proc.getTuning();
    for (int i = 0; i < oca::NUM_PARAMS; ++i)
    {
        const float v = now[(size_t) i];
        check (std::isfinite (v), "a value is not finite");
        check (v >= (float) oca::PARAMS[i].min && v <= (float) oca::PARAMS[i].max, "a value left its range");
    }

    juce::MemoryBlock saved;
    proc.getStateInformation (saved);
    proc.setStateInformation (saved.getData(), (int) saved.getSize());
    check (values (proc) == now, "the saved state does not restore to itself");
    const oca::TuningTable again = proc.getTuning();
    // Field by field: the table's padding bytes are no part of the tuning.
    check (std::memcmp (again.offsetC, tuning.offsetC, sizeof tuning.offsetC) == 0
               && std::memcmp (again.unmapped, tuning.unmapped, sizeof tuning.unmapped) == 0
               && again.fixedReference == tuning.fixedReference && std::strcmp (again.description, tuning.description) == 0,
           "the saved tuning does not restore to itself");
    return 0;
}
