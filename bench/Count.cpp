// Plays one workload of Workloads.h with callgrind's collection switched on
// around the measured calls only (set-up and warm-up are not counted), for
// bench/count-instructions. Outside valgrind the toggles do nothing. The
// output's bits are hashed outside the counted calls: two builds that print
// the same hash rendered identical samples.
//
//   brezzo-bench-count --list
//   brezzo-bench-count engine/<instrument>/<sustained|legato|silence> <call> <samples>
//   brezzo-bench-count <stk-recorder|stk-flute> <call> <samples>
#include "Workloads.h"

#include <valgrind/callgrind.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace bench;

// FNV-1a over the bytes of each value.
struct Hash
{
    std::uint64_t h = 1469598103934665603ull;

    template <typename T>
    void add(T v)
    {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        for (unsigned char c : b)
            h = (h ^ c) * 1099511628211ull;
    }
};

int usage()
{
    std::fprintf(stderr, "usage: brezzo-bench-count --list | <workload> <call size 1..%d> <samples>\n", MAX_CALL);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    flushDenormals();
    const Scenario scenarios[] = { Scenario::sustained, Scenario::legato, Scenario::silence, Scenario::alive };
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (Scenario s : scenarios)
            for (int t = 0; t < oca::NUM_TYPES; ++t)
                std::printf("engine/%s/%s\n", typeId(t).c_str(), scenarioId(s));
        std::printf("%s\n%s\n", peerId(Peer::recorder), peerId(Peer::flute));
        return 0;
    }
    if (argc != 4)
        return usage();
    const std::string what = argv[1];
    const int call = std::atoi(argv[2]);
    const long samples = std::atol(argv[3]);
    if (call < 1 || call > MAX_CALL || samples < 1)
        return usage();

    for (Peer p : { Peer::recorder, Peer::flute }) {
        if (what != peerId(p))
            continue;
        PeerLoad load(p, call);
        if (!load.valid())
            return 3;
        Hash hash;
        long done = 0;
        for (; done < samples; done += call) {
            CALLGRIND_TOGGLE_COLLECT;
            load.render();
            CALLGRIND_TOGGLE_COLLECT;
            for (int i = 0; i < call; ++i)
                hash.add(load.out()[static_cast<size_t>(i)]);
        }
        std::printf("%s %ld samples, output hash %016llx\n", what.c_str(), done,
                    static_cast<unsigned long long>(hash.h));
        return 0;
    }

    for (int t = 0; t < oca::NUM_TYPES; ++t)
        for (Scenario s : scenarios) {
            if (what != "engine/" + typeId(t) + "/" + scenarioId(s))
                continue;
            EngineLoad load(t, s);
            if (!load.valid())
                return 3;
            Hash hash;
            long done = 0;
            for (; done < samples; done += call) {
                CALLGRIND_TOGGLE_COLLECT;
                load.render(call);
                CALLGRIND_TOGGLE_COLLECT;
                for (int i = 0; i < call; ++i) {
                    hash.add(load.leftOut()[i]);
                    hash.add(load.rightOut()[i]);
                }
            }
            std::printf("%s %ld samples, output hash %016llx\n", what.c_str(), done,
                        static_cast<unsigned long long>(hash.h));
            return 0;
        }
    return usage();
}
