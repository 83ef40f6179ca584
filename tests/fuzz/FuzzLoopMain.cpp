// Seeded random loop over the fuzz targets, for machines without libFuzzer and for the bounded
// run in the normal test suite. Deterministic for a given seed: a failure prints the seed and
// iteration that reproduce it.
//
//   morvella-fuzz-loop --target state|midi|tuning|preset|settings [--seed N] [--iterations N] [--seconds S]
//                      [--only-iteration N] [--verbose] [files...]
//
// Files given on the command line are run as inputs (crash reproducers from libFuzzer).

#include "FuzzTargets.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

extern "C" void __sanitizer_set_report_fd (void*) __attribute__ ((weak));

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::StringArray args;
    juce::StringArray files;

    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    auto option = [&args] (const char* name, const juce::String& fallback)
    {
        const auto index = args.indexOf (name);
        return index >= 0 && index + 1 < args.size() ? args[index + 1] : fallback;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i].startsWith ("--"))
        {
            if (args[i] != "--verbose")
                ++i;
            continue;
        }
        files.add (args[i]);
    }

    const auto target = option ("--target", "state");
    const auto seed = (std::uint32_t) option ("--seed", "1").getLargeIntValue();
    const auto iterations = option ("--iterations", "1000").getIntValue();
    const auto seconds = option ("--seconds", "60").getDoubleValue();
    const auto only = option ("--only-iteration", "-1").getIntValue();
    const auto verbose = args.contains ("--verbose");

    if (target != "state" && target != "midi" && target != "tuning" && target != "preset" && target != "settings")
    {
        std::printf ("unknown target \"%s\" (state, midi, tuning, preset or settings)\n", target.toRawUTF8());
        return 2;
    }

    auto run = target == "state" ? fuzz::stateTarget : target == "midi" ? fuzz::midiTarget
             : target == "tuning" ? fuzz::tuningTarget : target == "settings" ? fuzz::settingsTarget : fuzz::presetTarget;

    // The engine writes a diagnostic line per MIDI event; thousands of them would drown the
    // report. Sanitizer reports still reach the real stderr.
    if (! verbose)
    {
        const auto realStderr = dup (2);
        const auto devNull = open ("/dev/null", O_WRONLY);
        dup2 (devNull, 2);
        close (devNull);

        if (__sanitizer_set_report_fd != nullptr)
            __sanitizer_set_report_fd (reinterpret_cast<void*> ((intptr_t) realStderr));
    }

    if (! files.isEmpty())
    {
        for (const auto& path : files)
        {
            juce::MemoryBlock bytes;
            juce::File::getCurrentWorkingDirectory().getChildFile (path).loadFileAsData (bytes);
            fuzz::setFailureContext ("file " + path.toStdString());
            run (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
            std::printf ("%s: ok (%zu bytes)\n", path.toRawUTF8(), bytes.getSize());
        }
        return 0;
    }

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> input;
    int done = 0;

    for (int i = 0; i < iterations; ++i)
    {
        if (only >= 0 && i != only)
            continue;

        if (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() > seconds)
            break;

        // Sizes spread from empty to a few kilobytes; small inputs are the common case.
        std::mt19937 random (seed * 1000003u + (std::uint32_t) i);
        const auto size = (std::size_t) (random() % 4 == 0 ? random() % 4096 : random() % 256);
        input.resize (size);
        for (auto& b : input)
            b = (std::uint8_t) random();

        const auto context = "target " + target.toStdString() + ", seed " + std::to_string (seed) + ", iteration "
                             + std::to_string (i) + " (rerun with --target " + target.toStdString() + " --seed "
                             + std::to_string (seed) + " --only-iteration " + std::to_string (i) + " --verbose)";
        fuzz::setFailureContext (context);

        if (verbose)
            std::printf ("%s: %zu bytes\n", context.c_str(), size);

        run (input.data(), input.size());
        ++done;
    }

    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::printf ("fuzz loop %s: seed %u, %d inputs in %.1f s, no fault\n", target.toRawUTF8(), seed, done, elapsed);
    return 0;
}
