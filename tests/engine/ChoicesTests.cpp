// The engine compares choice parameters as the catalogue's enums: each enumerator must name
// its entry of the list the parameter was made with, and each list must end where its enum does.
#include <gtest/gtest.h>
#include "parameters/ParameterCatalogue.h"

using namespace ParameterCatalogue;
using namespace ParameterCatalogue::choice;

// Walks a table that pairs a choice list with its enum's end marker and with the enumerators that
// index into it, so an entry inserted or reordered on one side alone shows up as a wrong size or a
// wrong text.
TEST (Choices, EnumsMatchTheCatalogueLists)
{
    // named holds enumerator values with the text expected at that index. It may cover only part
    // of a list, as in the oscillator2Waveshapers row, where count still checks the number of
    // entries left unnamed.
    struct Case { ChoiceList list; int count; std::vector<std::pair<int, const char*>> named; };
    // The two waveshaper lists share one enum, so one index carries two texts:
    // firstPhaseModulation must read "2 : PM" in the first list and "1 : PM" in the second, and
    // both lists must have numWaveshapers entries.
    const Case cases[] = {
        { oscillatorWaveforms, numOscillatorWaveforms, { { sineWave, "Sine" }, { triangleWave, "Triangle" },
                                                         { sawtoothWave, "Sawtooth" }, { squareWave, "Square" } } },
        { lfoWaveforms, numLfoWaveforms, { { lfoSine, "Sine" }, { lfoTriangle, "Triangle" }, { lfoRampUp, "Ramp Up" },
                                           { lfoRampDown, "Ramp Down" }, { lfoSquare, "Square" }, { lfoRandom, "Random" } } },
        { oscillator1Waveshapers, numWaveshapers, { { noShaper, "-" }, { basicShaper, "Basic" }, { synchronizeShaper, "Synchronize" },
                                                    { pulsewidthShaper, "Pulsewidth" }, { firstPhaseModulation, "2 : PM" },
                                                    { thirdPhaseModulation, "3 : PM" }, { firstRingModulation, "2 : RM" },
                                                    { thirdRingModulation, "3 : RM" } } },
        { oscillator2Waveshapers, numWaveshapers, { { firstPhaseModulation, "1 : PM" }, { thirdPhaseModulation, "3 : PM" },
                                                    { firstRingModulation, "1 : RM" }, { thirdRingModulation, "3 : RM" } } },
        { filterTypes, numFilterTypes, { { lowpass24, "LP 24dB" }, { lowpass12, "LP 12dB" }, { bandpass12, "BP 12dB" },
                                         { highpass12, "HP 12dB" } } },
        { glideModes, numGlideModes, { { glideAlways, "Always" }, { glideLegato, "Legato" } } },
        { lfoAmplitudeTypes, numLfoAmplitudeTypes, { { lfoBipolar, "-1 to 1" }, { lfoUnipolar, "0 to 1" } } },
        { notePriorities, numNotePriorities, { { priorityLast, "Last" }, { priorityLow, "Low" }, { priorityHigh, "High" },
                                               { priorityFirst, "First" } } },
    };

    for (const auto& c : cases)
    {
        const auto names = choices (c.list);
        // A wrong size does not end the case: the named entries are still compared, so one run
        // reports both the length and the shifted texts.
        EXPECT_EQ (names.size(), c.count) << "list " << c.list;

        for (auto [index, name] : c.named)
            EXPECT_EQ (names[index], juce::String (name)) << "list " << c.list << ", entry " << index;
    }
}
