// How long single blocks take, not only how long a render takes: a host drops out on its
// slowest block. A busy patch plays a dense MIDI stream while automation moves a dozen
// parameters every 64 blocks; each block is timed by the wall clock (what the host sees,
// other processes included) and by the thread's own CPU clock (the plug-in's own work).
#include "BlockLatency.h"
#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int automationEvery = 64;

    // Three oscillators, drive, resonance, both envelopes and the LFO, every source routed.
    void busyPatch (MorvellaAudioProcessor& p)
    {
        for (const auto& [id, value] : { std::pair<int, float> { 13, 3.0f }, { 16, 1.0f }, { 18, 5.0f }, { 21, 2.0f },
                                         { 24, 1.0f }, { 25, -1.0f }, { 30, 1.0f }, { 31, 0.05f }, { 34, 2000.0f },
                                         { 35, 0.4f }, { 36, 6.0f }, { 52, 1.0f }, { 59, 0.4f }, { 66, 4.0f },
                                         { 69, 1.0f }, { 75, 0.0f }, { 72, 4.0f }, { 79, 0.2f }, { 87, 3.0f },
                                         { 93, 1.0f }, { 101, 3.0f }, { 104, 1.0f }, { 113, 3.0f }, { 117, 1.0f },
                                         { 118, 1.0f }, { 126, 3.0f }, { 129, 2.0f }, { 130, 1.0f }, { 139, 3.0f } })
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p.getParameters()[id - 1]);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
    }

    // Parameters that automation sweeps: continuous controls and a few switches and choices,
    // but never the power of the amplitude envelope or the output gain.
    constexpr int automated[] = { 10, 11, 14, 15, 18, 22, 29, 33, 34, 35, 36, 38, 47, 48, 49, 50, 56, 59, 66, 70, 71,
                                  72, 74, 79, 83, 87, 88, 94, 101, 105, 113, 119, 126, 131, 139 };

    // Per block: a note change every eight blocks (overlapping, so legato and the note memory
    // work), and bends, pressure and both controllers several times in every block.
    void addEvents (juce::MidiBuffer& midi, int block, juce::Random& random)
    {
        static constexpr int notes[] = { 45, 52, 57, 60, 64, 57, 52, 48 };
        const auto step = block % 8;
        const auto note = notes[(block / 8) % 8];

        if (step == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (40 + random.nextInt (87))), random.nextInt (blockSize));
        if (step == 2)
            midi.addEvent (juce::MidiMessage::noteOff (1, notes[(block / 8 + 7) % 8]), random.nextInt (blockSize));

        for (int i = 0; i < 8; ++i)
        {
            const auto position = random.nextInt (blockSize);
            switch (i % 4)
            {
                case 0:  midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), position); break;
                case 1:  midi.addEvent (juce::MidiMessage::channelPressureChange (1, random.nextInt (128)), position); break;
                case 2:  midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, random.nextInt (128)), position); break;
                default: midi.addEvent (juce::MidiMessage::controllerEvent (1, 2, random.nextInt (128)), position); break;
            }
        }
    }

    double threadSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    struct Summary
    {
        double median, p999, longest;
    };

    Summary summarise (std::vector<double> seconds)
    {
        std::sort (seconds.begin(), seconds.end());
        const auto at = [&seconds] (double q) { return seconds[std::min (seconds.size() - 1, (size_t) (q * (double) (seconds.size() - 1) + 0.5))]; };
        return { at (0.5), at (0.999), seconds.back() };
    }

    void print (const char* clock, const Summary& s)
    {
        std::printf ("  %-10s median %7.1f us   99.9th %7.1f us   longest %7.1f us   longest / median %5.2f\n",
                     clock, 1.0e6 * s.median, 1.0e6 * s.p999, 1.0e6 * s.longest, s.longest / s.median);
    }
}

int reportBlockLatency (double seconds)
{
    MorvellaAudioProcessor processor;
    busyPatch (processor);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    const auto numBlocks = std::max (2 * automationEvery, (int) (seconds * rate / blockSize));
    const auto warmUp = (int) (1.0 * rate / blockSize);   // the first second: caches, first notes
    std::vector<double> wall, cpu;
    wall.reserve ((size_t) numBlocks);
    cpu.reserve ((size_t) numBlocks);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    juce::Random events (3), automation (11);
    auto& parameters = processor.getParameters();

    for (int block = 0; block < numBlocks; ++block)
    {
        midi.clear();
        addEvents (midi, block, events);

        if (block % automationEvery == automationEvery - 1)
            for (int k = 0; k < 12; ++k)
                parameters[automated[automation.nextInt ((int) std::size (automated))] - 1]->setValue (automation.nextFloat());

        const auto cpuStart = threadSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        const auto wallEnd = std::chrono::steady_clock::now();
        const auto cpuEnd = threadSeconds();

        if (block >= warmUp)
        {
            wall.push_back (std::chrono::duration<double> (wallEnd - wallStart).count());
            cpu.push_back (cpuEnd - cpuStart);
        }
    }

    const auto wallSummary = summarise (wall), cpuSummary = summarise (cpu);
    std::printf ("block latency: %d blocks of %d at %.0f Hz after a %d-block warm-up; dense MIDI, automation every %d blocks\n",
                 (int) wall.size(), blockSize, rate, warmUp, automationEvery);
    print ("wall clock", wallSummary);
    print ("thread CPU", cpuSummary);
    // Where the longest blocks fall: the same blocks run after run point at the work, scattered
    // ones at the machine.
    std::vector<size_t> order (cpu.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    std::partial_sort (order.begin(), order.begin() + 5, order.end(), [&cpu] (size_t a, size_t b) { return cpu[a] > cpu[b]; });
    std::printf ("  longest 5 (thread CPU) at blocks");
    for (size_t i = 0; i < 5; ++i)
        std::printf (" %d", (int) order[i] + warmUp);
    std::printf ("\n");
    std::printf ("  goal, longest block at most 3 x the median (thread CPU): %s\n",
                 cpuSummary.longest <= 3.0 * cpuSummary.median ? "met" : "not met");
    return 0;
}
