// Engine speed, measured through the processor's processBlock, against a reference: the
// oversampler round trip alone. Compare the multiples; this machine's clock drifts.
//
//   morvella-bench [N]             timing of the default and the heavy patch, each in the Classic
//                                  and the Clean engine side by side, N rounds (7)
//   morvella-bench --profile default|heavy|clean-default|clean-heavy|reference [N]
//                                  only that run, N times (30), for a profiler
//   morvella-bench --latency [S]   only the block latency of S seconds (30) of a busy render
//   morvella-bench --render FILE   renders a fixed set of patches and phrases to FILE (raw
//                                  32-bit floats), for byte-by-byte comparison of two builds
//   morvella-bench --idle-window   shows an empty window of the editor's size until stopped
//                                  (bench/idle-editor-cpu measures it beside the Standalone)
#include "plugin/PluginProcessor.h"
#include "engine/DiagnosticLog.h"
#include "engine/Voice.h"
#include "BlockLatency.h"
#include "IdleWindow.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

namespace
{
    constexpr double hostRate = 48000.0;
    constexpr int blockSize = 512;

    using Clock = std::chrono::steady_clock;
    using Events = std::vector<std::pair<int, juce::MidiMessage>>;
    using Patch = std::function<void (MorvellaAudioProcessor&)>;

    // The note handlers log every event; keep them out of the measurement's output.
    struct QuietStderr
    {
        QuietStderr() { DiagnosticLog::getInstance().setEnabled (false); }
    };

    void defaultPatch (MorvellaAudioProcessor&) {}

    void heavyPatch (MorvellaAudioProcessor& p)
    {
        *p.oscillator1Parameters.waveshaper = 4;  // "2 : PM"
        *p.oscillator2Parameters.power = true;
        *p.oscillator2Parameters.waveshaper = 1;  // "Basic"
        *p.oscillator2Parameters.transpose = 7.0f;
        *p.oscillator3Parameters.power = true;
        *p.oscillator3Parameters.octave = -1;
        *p.oscillator4Parameters.power = true;
        *p.oscillator4Parameters.level = 0.1f;
        *p.filterParameters.type = 0;             // "LP 24dB"
        *p.filterParameters.cutoff = 1500.0f;
        *p.filterParameters.drive = 12.0f;
        *p.filterParameters.resonance = 0.5f;
        *p.envelope2Parameters.power = true;
        *p.envelope2Parameters.decay = 10000.0f;
        *p.envelope2Parameters.sustain = 0.0f;
        *p.lfoParameters.power = true;
        *p.lfoParameters.synchronize = false;
        *p.lfoParameters.frequency = 3.0f;
        *p.lfoParameters.waveform = 0;

        auto destinationsP = [] (DestinationsP& d)
        {
            *d.oscillatorsTranspose = 0.5f; *d.oscillatorsShape = 10.0f; *d.filterCutoff = 5.0f;
            *d.lfoFrequency = 1.0f; *d.lfoLevel = 10.0f;
        };
        auto destinationsQ = [] (DestinationsQ& d)
        {
            *d.oscillatorsTranspose = 0.3f; *d.oscillatorsPhase = 5.0f; *d.filterCutoff = 5.0f;
            *d.envelopesLevel = 5.0f;
        };
        destinationsP (p.envelope2Parameters);
        destinationsQ (p.lfoParameters);
        *p.velocityParameters.power = true;
        destinationsP (p.velocityParameters);
        *p.aftertouchParameters.power = true;
        destinationsQ (p.aftertouchParameters);
        *p.controller1Parameters.power = true;
        *p.controller1Parameters.ccNumber = 1;
        destinationsP (p.controller1Parameters);
        *p.controller2Parameters.power = true;
        *p.controller2Parameters.ccNumber = 2;
        destinationsQ (p.controller2Parameters);
    }

    Events heldNote (bool withControllers)
    {
        Events e { { 0, juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100) } };
        if (withControllers)
        {
            e.push_back ({ 1, juce::MidiMessage::channelPressureChange (1, 64) });
            e.push_back ({ 2, juce::MidiMessage::controllerEvent (1, 1, 40) });
            e.push_back ({ 3, juce::MidiMessage::controllerEvent (1, 2, 80) });
        }
        return e;
    }

    std::unique_ptr<MorvellaAudioProcessor> makeProcessor (const Patch& patch, double rate, int seed)
    {
        auto processor = std::make_unique<MorvellaAudioProcessor>();
        patch (*processor);
        processor->prepareToPlay (rate, blockSize);
        dynamic_cast<Voice*> (processor->getSynthesiser().getVoice (0))->getRandom().setSeed (seed);
        return processor;
    }

    // The events that fall into block b, at their offsets within it.
    void blockMidi (const Events& events, int b, juce::MidiBuffer& midi)
    {
        midi.clear();
        for (auto& [at, m] : events)
            if (at >= b * blockSize && at < (b + 1) * blockSize)
                midi.addEvent (m, at - b * blockSize);
    }

    // Renders numBlocks blocks, handing each block's output to sink (if any); beforeBlock (if
    // any) may change parameters between blocks.
    void run (MorvellaAudioProcessor& processor, int numBlocks, const Events& events,
              const std::function<void (const juce::AudioBuffer<float>&)>& sink = {},
              const std::function<void (int)>& beforeBlock = {})
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int b = 0; b < numBlocks; ++b)
        {
            blockMidi (events, b, midi);

            if (beforeBlock)
                beforeBlock (b);

            processor.processBlock (buffer, midi);

            if (sink)
                sink (buffer);
        }
    }

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    // The processor's oversampler round trip and output gain alone, on a silent block.
    struct Reference
    {
        Reference()
        {
            oversampler.initProcessing (blockSize);
            oversampler.reset();
            gain.prepare ({ hostRate, (juce::uint32) blockSize, 2 });
            gain.setRampDurationSeconds (0.0);
        }

        void processBlock()
        {
            buffer.clear();
            juce::dsp::AudioBlock<float> block (buffer);
            oversampler.processSamplesUp (block);
            oversampler.processSamplesDown (block);
            gain.setGainLinear (juce::Decibels::decibelsToGain (0.0f));
            gain.process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        juce::dsp::Oversampling<float> oversampler { 2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false };
        juce::dsp::Gain<float> gain;
        juce::AudioBuffer<float> buffer { 2, blockSize };
    };

    // A patch in the Clean engine.
    Patch clean (const Patch& patch)
    {
        return [patch] (MorvellaAudioProcessor& p)
        {
            patch (p);
            *p.appendedVoicingParameters.engine = 1;  // "Clean"
        };
    }

    // One patch playing its held note, a block at a time.
    struct Player
    {
        Player (const Patch& patch, bool withControllers)
            : processor (makeProcessor (patch, hostRate, 1)), events (heldNote (withControllers)) {}

        void processBlock (int b)
        {
            blockMidi (events, b, midi);
            processor->processBlock (buffer, midi);
        }

        std::unique_ptr<MorvellaAudioProcessor> processor;
        Events events;
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer { 2, blockSize };
    };

    constexpr int blocksIn10Seconds = (int) (10.0 * hostRate / blockSize);

    // Seconds for 10 s of audio, run alone (for a profiler).
    double timeAlone (const juce::String& which, int repeats)
    {
        double best = 1e9;

        const auto heavy = which.endsWith ("heavy");
        const auto patch = heavy ? Patch (heavyPatch) : Patch (defaultPatch);

        for (int r = 0; r < repeats; ++r)
        {
            // Only what is timed is built, so a profile holds nothing else.
            std::optional<Reference> reference;
            std::optional<Player> player;

            if (which == "reference")
                reference.emplace();
            else
                player.emplace (which.startsWith ("clean") ? clean (patch) : patch, heavy);

            const auto start = Clock::now();

            for (int b = 0; b < blocksIn10Seconds; ++b)
            {
                if (reference)
                    reference->processBlock();
                else
                    player->processBlock (b);
            }

            best = std::min (best, secondsSince (start));
        }

        return best;
    }

    // One round: 10 s of audio for each of the five (the reference, the default and the heavy
    // patch in Classic, the same in Clean), taking turns a few blocks at a time, so that the
    // machine's changes of pace fall on all alike while each turn still runs with its own code
    // and data in the caches. Seconds of each.
    constexpr size_t numTimed = 5;

    std::array<double, numTimed> timeRound()
    {
        constexpr int turn = 32;
        Reference reference;
        Player plain (defaultPatch, false), heavy (heavyPatch, true);
        Player cleanPlain (clean (defaultPatch), false), cleanHeavy (clean (heavyPatch), true);
        std::array<double, numTimed> seconds {};

        auto timeTurn = [] (double& total, int from, int to, auto&& processBlock)
        {
            const auto start = Clock::now();
            for (int b = from; b < to; ++b)
                processBlock (b);
            total += secondsSince (start);
        };

        for (int from = 0; from < blocksIn10Seconds; from += turn)
        {
            const auto to = std::min (blocksIn10Seconds, from + turn);
            timeTurn (seconds[0], from, to, [&] (int) { reference.processBlock(); });
            timeTurn (seconds[1], from, to, [&] (int b) { plain.processBlock (b); });
            timeTurn (seconds[2], from, to, [&] (int b) { heavy.processBlock (b); });
            timeTurn (seconds[3], from, to, [&] (int b) { cleanPlain.processBlock (b); });
            timeTurn (seconds[4], from, to, [&] (int b) { cleanHeavy.processBlock (b); });
        }

        return seconds;
    }

    double median (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        const auto n = v.size();
        return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }

    // A phrase that touches the note memory, legato, glide, the wheel, pressure and controllers.
    Events phrase (int length)
    {
        Events e;
        const int step = length / 16;
        e.push_back ({ 0, juce::MidiMessage::noteOn (1, 48, (juce::uint8) 110) });
        e.push_back ({ step, juce::MidiMessage::noteOn (1, 55, (juce::uint8) 60) });
        e.push_back ({ step * 2, juce::MidiMessage::channelPressureChange (1, 90) });
        e.push_back ({ step * 3, juce::MidiMessage::noteOff (1, 55, (juce::uint8) 0) });
        e.push_back ({ step * 4, juce::MidiMessage::pitchWheel (1, 16383) });
        e.push_back ({ step * 5, juce::MidiMessage::controllerEvent (1, 1, 100) });
        e.push_back ({ step * 6, juce::MidiMessage::noteOn (1, 72, (juce::uint8) 127) });
        e.push_back ({ step * 7, juce::MidiMessage::controllerEvent (1, 2, 30) });
        e.push_back ({ step * 8, juce::MidiMessage::pitchWheel (1, 0) });
        e.push_back ({ step * 9, juce::MidiMessage::noteOff (1, 72, (juce::uint8) 0) });
        e.push_back ({ step * 10, juce::MidiMessage::noteOff (1, 48, (juce::uint8) 0) });
        e.push_back ({ step * 11, juce::MidiMessage::noteOn (1, 96, (juce::uint8) 30) });
        e.push_back ({ step * 12, juce::MidiMessage::pitchWheel (1, 8192) });
        e.push_back ({ step * 13, juce::MidiMessage::noteOn (1, 24, (juce::uint8) 80) });
        e.push_back ({ step * 14, juce::MidiMessage::controllerEvent (1, 123, 0) });
        e.push_back ({ step * 15, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
        return e;
    }

    // The random patches and moves are drawn over the parameters the set was made with, so that
    // later parameters (the note priority, left at "Last") do not change the earlier runs.
    constexpr int renderedParameters = 142;

    int render (const char* path)
    {
        std::vector<Patch> patches { defaultPatch, heavyPatch };

        // Seeded random patches reach every shaper, waveform, filter type and modulation path.
        for (int seed = 1; seed <= 24; ++seed)
        {
            patches.push_back ([seed] (MorvellaAudioProcessor& p)
            {
                juce::Random random (seed);
                for (int i = 0; i < renderedParameters; ++i)
                {
                    auto* parameter = p.getParameters()[i];
                    const auto r = random.nextFloat();
                    parameter->setValueNotifyingHost (r < 0.1f ? 0.0f : r < 0.2f ? 1.0f : random.nextFloat());
                }
                *p.outputParameters.gain = 0.0f;
                *p.envelope1Parameters.power = true;
                *p.controller1Parameters.ccNumber = 1;
                *p.controller2Parameters.ccNumber = 2;
            });
        }

        std::ofstream file (path, std::ios::binary);
        int index = 0;

        auto write = [&file] (const juce::AudioBuffer<float>& b)
        {
            file.write (reinterpret_cast<const char*> (b.getReadPointer (0)), (std::streamsize) (sizeof (float) * (size_t) b.getNumSamples()));
        };

        for (auto rate : { 48000.0, 22050.0 })
        {
            for (auto& patch : patches)
            {
                auto processor = makeProcessor (patch, rate, ++index);
                const int numBlocks = (int) (3.0 * rate / blockSize);
                run (*processor, numBlocks, phrase (numBlocks * blockSize), write);
            }
        }

        // Parameter moves while notes sound: ramps start and stop, sources switch on and off.
        for (auto rate : { 48000.0, 22050.0, 96000.0 })
        {
            for (int seed = 1; seed <= 8; ++seed)
            {
                auto processor = makeProcessor (patches[(size_t) (seed % 3 == 0 ? 0 : seed + 1)], rate, ++index);
                auto& parameters = processor->getParameters();
                juce::Random random (seed * 7919);
                const int numBlocks = (int) (3.0 * rate / blockSize);

                auto move = [&] (int block)
                {
                    if (block % 8 != 4)
                        return;

                    for (int k = 0; k < 12; ++k)
                    {
                        auto* parameter = parameters[random.nextInt (renderedParameters)];
                        if (parameter != processor->outputParameters.gain && parameter != processor->envelope1Parameters.power)
                            parameter->setValueNotifyingHost (random.nextFloat());
                    }
                };

                run (*processor, numBlocks, phrase (numBlocks * blockSize), write, move);
            }
        }

        // The random LFO and the noise draw from one generator, so their order must hold.
        for (auto rate : { 48000.0, 96000.0 })
        {
            auto processor = makeProcessor ([] (MorvellaAudioProcessor& p)
            {
                heavyPatch (p);
                *p.lfoParameters.waveform = 5;     // "Random"
                *p.lfoParameters.frequency = 40.0f;
                *p.envelope1Parameters.release = 50.0f;
            }, rate, ++index);
            const int numBlocks = (int) (3.0 * rate / blockSize);
            run (*processor, numBlocks, phrase (numBlocks * blockSize), write);
        }

        // The other note priorities, after the runs above so that those stay comparable.
        for (int priority = 1; priority <= 3; ++priority)
        {
            auto processor = makeProcessor ([priority] (MorvellaAudioProcessor& p)
            {
                heavyPatch (p);
                *p.appendedVoicingParameters.notePriority = priority;
            }, 48000.0, ++index);
            const int numBlocks = (int) (3.0 * 48000.0 / blockSize);
            run (*processor, numBlocks, phrase (numBlocks * blockSize), write);
        }

        std::printf ("rendered %d patch runs to %s\n", index, path);
        return 0;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Before the log's writer thread exists: the empty window must cost what any window costs.
    if (argc == 2 && juce::String (argv[1]) == "--idle-window")
        return showIdleWindow();

    QuietStderr quiet;

    if (argc == 3 && juce::String (argv[1]) == "--render")
        return render (argv[2]);

    if (argc >= 2 && juce::String (argv[1]) == "--latency")
        return reportBlockLatency (argc == 3 ? juce::String (argv[2]).getDoubleValue() : 30.0);

    if (argc >= 3 && juce::String (argv[1]) == "--profile")
    {
        const auto repeats = argc == 4 ? juce::jmax (1, juce::String (argv[3]).getIntValue()) : 30;
        std::printf ("%.3f s\n", timeAlone (argv[2], repeats));
        return 0;
    }

    const int rounds = argc == 2 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 7;
    std::array<double, numTimed> best;
    best.fill (1e9);
    // Per round: each patch over the reference, and each Clean run over its Classic one.
    std::array<std::vector<double>, numTimed> multiples;
    std::vector<double> plainPrices, heavyPrices;

    for (int r = 0; r < rounds; ++r)
    {
        const auto seconds = timeRound();

        for (size_t i = 0; i < best.size(); ++i)
            best[i] = std::min (best[i], seconds[i]);

        for (size_t i = 1; i < numTimed; ++i)
            multiples[i].push_back (seconds[i] / seconds[0]);

        plainPrices.push_back (seconds[3] / seconds[1]);
        heavyPrices.push_back (seconds[4] / seconds[2]);
    }

    std::printf ("reference (oversampler round trip + gain): %8.1fx realtime\n", 10.0 / best[0]);
    std::printf ("%-36s %26s %26s %14s\n", "", "Classic", "Clean", "Clean/Classic");
    std::printf ("%-36s %8.1fx realtime %5.2f x ref %8.1fx realtime %5.2f x ref %13.2fx\n", "default patch, one held note:",
                 10.0 / best[1], median (multiples[1]), 10.0 / best[3], median (multiples[3]), median (plainPrices));
    std::printf ("%-36s %8.1fx realtime %5.2f x ref %8.1fx realtime %5.2f x ref %13.2fx\n", "heavy patch:",
                 10.0 / best[2], median (multiples[2]), 10.0 / best[4], median (multiples[4]), median (heavyPrices));
    std::printf ("(realtime: the fastest of %d rounds; multiples and Clean/Classic: the median of the rounds)\n", rounds);
    return reportBlockLatency();
}
