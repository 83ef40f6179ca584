// Side-by-side speed: the same MIDI phrase rendered offline through Morvella and through other
// monophonic-style LV2 instruments from Debian, in one process, with the same host code.

#include "HostAudio.h"

#include <ctime>

namespace hostcheck
{
namespace
{
    // Counts the processor time of all threads in this process and leaves out time spent waiting.
    // The value means something only as a difference between two calls.
    double processCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    // A bass line of short notes with varying velocity, events at arbitrary positions.
    Phrase benchPhrase (double rate, int numSamples)
    {
        const int melody[] = { 45, 57, 48, 52, 55, 43, 50, 53 };
        Phrase phrase;
        // At 48 kHz a note starts every 14400 samples and lasts 11520, which leaves 2880 samples
        // of gap, so notes never overlap. A step is 64 samples more than a whole number of
        // 256-sample blocks, so from the first start at 17 the note-ons fall at offsets 17, 81,
        // 145 and 209 in turn.
        const auto step = (int) (0.3 * rate), length = (int) (0.24 * rate);

        // A note is added only if its note-off also fits, so events come in pairs and half the
        // phrase's size is the number of notes. A duration too short for one note gives an empty
        // phrase.
        for (int i = 0, start = 17; start + length < numSamples; ++i, start += step)
        {
            const auto n = melody[i % 8];
            // Velocity stays between 70 and 126, inside the MIDI range.
            phrase.push_back ({ start, juce::MidiMessage::noteOn (1, n, (juce::uint8) (70 + (i * 13) % 57)) });
            phrase.push_back ({ start + length, juce::MidiMessage::noteOff (1, n) });
        }

        return joined ({ phrase });
    }

    void setByName (juce::AudioPluginInstance& p, Format format, const juce::String& name, float plain)
    {
        // Converts plain values to the normalised ones this plug-in format expects; a name that
        // the catalogue or the plug-in does not have changes nothing.
        const ParameterMap map { format };

        // By name: JUCE's LV2 host lists parameters in its own order.
        for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
            if (ParameterCatalogue::entry (id).name == name)
                for (auto* param : p.getParameters())
                    if (param->getName (1024) == name)
                        param->setValue (map.toNormalised (ParameterCatalogue::entry (id), plain));
    }

    // Everything that costs: three pitched oscillators with phase modulation and pulse width,
    // noise, drive into a resonant filter, both envelopes and the LFO modulating, glide.
    void heavyPatch (juce::AudioPluginInstance& p, Format format)
    {
        // Values are in plain units, and names must match the catalogue letter for letter.
        // Parameters not listed keep the value the fresh instance came with.
        const std::pair<const char*, float> values[] = {
            { "Glide | Time", 60 },
            { "Oscillator 1 | Waveshaper", 4 }, { "Oscillator 1 | Shape", 0.6f },
            { "Oscillator 2 | Power", 1 }, { "Oscillator 2 | Waveshaper", 3 }, { "Oscillator 2 | Transpose", 7 },
            { "Oscillator 3 | Power", 1 }, { "Oscillator 3 | Octave", -1 },
            { "Oscillator 4 | Power", 1 }, { "Oscillator 4 | Level", 0.1f },
            { "Filter | Type", 1 }, { "Filter | Cutoff", 1500 }, { "Filter | Resonance", 0.6f },
            { "Filter | Drive", 12 }, { "Filter | Mix", 0.8f },
            { "Envelope 1 | Attack", 5 }, { "Envelope 1 | Decay", 300 }, { "Envelope 1 | Sustain", 0.6f },
            { "Envelope 1 | Release", 150 },
            { "Envelope 2 | Power", 1 }, { "Envelope 2 | Decay", 250 }, { "Envelope 2 | Sustain", 0.2f },
            { "Envelope 2 > Filter Cutoff", 50 }, { "Envelope 2 > Oscillators Shape", 30 },
            { "LFO | Power", 1 }, { "LFO | Synchronize", 0 }, { "LFO | Frequency", 5 },
            { "LFO > Oscillators Phase", 25 }, { "LFO > Filter Cutoff", 15 },
            { "Velocity | Power", 1 }, { "Velocity > Filter Cutoff", 30 },
            { "Output | Gain", -6 },
        };

        for (const auto& [name, value] : values)
            setByName (p, format, name, value);
    }

    struct Subject
    {
        juce::String label;
        // Called only when the subject's turn comes, so the instruments are not all loaded at
        // once.
        std::function<Loaded (Host&)> load;
        // Left empty when the instrument is to be measured with the patch it loads with.
        std::function<void (juce::AudioPluginInstance&)> patch;
    };

    struct Result
    {
        juce::String label;
        bool ok = false;
        // Filled only when loading failed; the figures below then keep their defaults and are not
        // printed.
        juce::String why;
        double cpuPerAudioSecond = 0.0;
        Level level;
    };
}

int runBench (const juce::File& morvellaLv2, const juce::File& morvellaVst3, double audioSeconds)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    const auto numSamples = (int) (audioSeconds * rate);
    const auto phrase = benchPhrase (rate, numSamples);

    Host host;
    std::vector<Subject> subjects;

    // Must stay first: the comparison column takes the first result as its reference. The loaders
    // capture this function's arguments by reference, so they may run only while it is active.
    subjects.push_back ({ "Morvella LV2, default patch", [&] (Host& h) { return h.load (morvellaLv2, rate, blockSize); }, {} });
    subjects.push_back ({ "Morvella LV2, heavy patch", [&] (Host& h) { return h.load (morvellaLv2, rate, blockSize); },
                          [] (auto& p) { heavyPatch (p, Format::lv2); } });

    // Without this file the row is left out and the exit code is unaffected; once the file exists,
    // a failed load makes the run fail.
    if (morvellaVst3.exists())
        subjects.push_back ({ "Morvella VST3, default patch", [&] (Host& h) { return h.load (morvellaVst3, rate, blockSize); }, {} });

    const std::pair<const char*, const char*> peers[] = {
        { "Calf Monosynth (LV2)", "http://calf.sourceforge.net/plugins/Monosynth" },
        { "Nekobi (LV2)", "http://distrho.sf.net/plugins/Nekobi" },
        { "mda JX10 (LV2)", "http://drobilla.net/plugins/mda/JX10" },
    };

    // The URI is copied into the loader, which therefore does not depend on the loop's variables
    // when it is called later.
    for (const auto& [label, uri] : peers)
        subjects.push_back ({ label, [uri = juce::String (uri)] (Host& h) { return h.loadInstalledLv2 (uri, rate, blockSize); }, {} });

    std::printf ("bench: %zu notes over %.1f s of audio at %.0f Hz in blocks of %d, best of 3 runs, CPU time of the process\n",
                 phrase.size() / 2, audioSeconds, rate, blockSize);

    std::vector<Result> results;

    for (const auto& subject : subjects)
    {
        Result result { subject.label };
        auto loaded = subject.load (host);

        // A failed load is kept as a result with its reason, so it still shows in the table and
        // the remaining instruments are measured.
        if (loaded.instance == nullptr)
        {
            result.why = loaded.error;
            results.push_back (result);
            std::printf ("bench: %s: %s\n", subject.label.toRawUTF8(), loaded.error.toRawUTF8());
            continue;
        }

        auto& p = *loaded.instance;
        p.enableAllBuses();
        p.prepareToPlay (rate, blockSize);

        if (subject.patch)
        {
            subject.patch (p);
            render (p, {}, blockSize, fixedBlocks (blockSize));   // deliver the parameter changes
        }

        render (p, phrase, (int) rate, fixedBlocks (blockSize));  // warm up caches and allocations

        // Starts above any real timing so that the first run replaces it. The lowest of the runs
        // is kept because disturbance from outside mostly adds time.
        double best = 1.0e9;
        for (int run = 0; run < 3; ++run)
        {
            // Done before the clock is read, so the cost of preparing is not counted.
            p.prepareToPlay (rate, blockSize);
            const auto start = processCpuSeconds();
            const auto out = render (p, phrase, numSamples, fixedBlocks (blockSize));
            // The clock is read before the output is analysed, which keeps the analysis out of the
            // figure. The level kept is that of the last run, not necessarily the fastest.
            best = juce::jmin (best, processCpuSeconds() - start);
            result.level = measure (out);
        }

        result.ok = true;
        // Ten seconds of audio rendered in 0.5 s of CPU time give 0.05, which the table also shows
        // as 20 times real time.
        result.cpuPerAudioSecond = best / audioSeconds;
        results.push_back (result);
        loaded.instance.reset();
    }

    // Zero stands for "no reference" when the first subject failed; the comparison column then
    // prints 0.00 instead of dividing by it.
    const auto reference = results.empty() || ! results.front().ok ? 0.0 : results.front().cpuPerAudioSecond;

    std::printf ("\n%-30s %14s %14s %12s %10s\n", "instrument", "CPU s/audio s", "x real time", "vs Morvella", "peak");

    for (const auto& r : results)
    {
        if (! r.ok)
        {
            std::printf ("%-30s %s\n", r.label.toRawUTF8(), ("not measured: " + r.why).toRawUTF8());
            continue;
        }

        // Non-finite output is flagged ahead of silence. A silent instrument is only marked here,
        // since its low CPU time may say little; it does not change the exit code.
        std::printf ("%-30s %14.5f %14.1f %11.2fx %10.3f%s\n", r.label.toRawUTF8(), r.cpuPerAudioSecond,
                     r.cpuPerAudioSecond > 0.0 ? 1.0 / r.cpuPerAudioSecond : 0.0,
                     reference > 0.0 ? r.cpuPerAudioSecond / reference : 0.0, r.level.peak,
                     r.level.finite ? (r.level.rms > 1.0e-4 ? "" : "  (silent)") : "  (NON-FINITE)");
    }

    std::printf ("(\"vs Morvella\" is CPU time relative to Morvella's default patch: below 1 is cheaper.)\n");

    // The Morvella rows must have been measured; missing peers are only reported.
    for (const auto& r : results)
        if (r.label.startsWith ("Morvella") && (! r.ok || ! r.level.finite))
            return 1;

    return 0;
}
}
