// The processor with an audio thread rendering while the message thread does
// its work: timer calls, state saves and restores, parameter changes, queue
// pushes and the editor's reads. Run under ThreadSanitizer this shows that no
// value is shared without synchronisation; in a plain build it checks that
// the threads' results stay sound.
#include "ProcessorFixture.h"

#include <atomic>
#include <thread>

using Ev = OcaProcessor::Ev;

TEST (Threading, AudioAndMessageThreadsShareThePublishedValuesCleanly)
{
    auto proc = fixture::prepared (48000.0, 128);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::atomic<float> loudest { 0.0f };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 128);
        int b = 0;
        while (! stop.load())
        {
            juce::MidiBuffer midi;
            if (b % 8 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 58 + b % 9, (juce::uint8) 100), 3);
            if (b % 8 == 6)
                midi.addEvent (juce::MidiMessage::noteOff (1, 58 + (b - 6) % 9), 70);
            if (b == 40)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 100), 10); // breath switch
            buffer.clear();
            proc->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 128; ++i)
                {
                    const float x = buffer.getSample (ch, i);
                    if (! std::isfinite (x))
                        finite = false;
                    if (std::abs (x) > loudest.load())
                        loudest = std::abs (x);
                }
            ++b;
            blocks = b;
        }
    });

    // The message thread: what the timer, the host and the editor do.
    juce::MemoryBlock saved;
    int lastVersion = proc->getParamVersion();
    int versionChanges = 0;
    float peakSeen = 0.0f;
    std::array<float, oca::WAVE_SIZE> ring;
    bool switchSeen = false;
    for (int round = 0; round < 120 || blocks.load() < 200; ++round)
    {
        proc->timerCallback();
        switchSeen = switchSeen || proc->getPlainValue (oca::P_BREATH_SRC) == 1.0f;
        fixture::setParam (*proc, "vol", 0.5f + 0.002f * (float) (round % 100));
        if (round % 10 == 0)
            fixture::setParam (*proc, "size", 0.3f + 0.01f * (float) (round % 30));
        if (round % 25 == 0)
            fixture::setParam (*proc, "type", (float) (round % 7));
        if (round % 15 == 0)
            proc->getStateInformation (saved);
        if (round % 15 == 7)
            proc->setStateInformation (saved.getData(), (int) saved.getSize());
        proc->pushEvent ({ Ev::noteOn, 72, 0.6f });
        proc->pushEvent ({ Ev::control, 0, 0.01f * (float) (round % 100) });
        proc->pushEvent ({ Ev::noteOff, 72, 0.0f });

        // The editor's tick.
        const int version = proc->getParamVersion();
        if (version != lastVersion)
            ++versionChanges;
        lastVersion = version;
        peakSeen = std::max (peakSeen, proc->takePeakLevel());
        juce::ignoreUnused (proc->getAudioLoad());
        float vizSum = 0.0f;
        for (int i = 0; i < oca::VIZ_SIZE; ++i)
            vizSum += proc->getDisplayValue ((oca::VizSlot) i);
        proc->readWaveform (ring);
        EXPECT_TRUE (std::isfinite (vizSum));

        juce::Thread::sleep (1);
    }
    stop = true;
    audio.join();

    EXPECT_TRUE (finite.load());
    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (versionChanges, 0);
    EXPECT_LE (peakSeen, 0.8912509f);
    EXPECT_LE (loudest.load(), 0.8912509f);
    EXPECT_TRUE (switchSeen) << "the breath switch reached the host";
}
