// libFuzzer entry point; the target is chosen at build time (MORVELLA_FUZZ_MIDI, MORVELLA_FUZZ_TUNING,
// MORVELLA_FUZZ_PRESET, MORVELLA_FUZZ_SETTINGS or none: the state).
#include "FuzzTargets.h"

#include <juce_events/juce_events.h>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Never destroyed: libFuzzer ends the process with exit(), when the framework's list of
    // objects to delete at shutdown (made later, by the first timer a MIDI map starts) is
    // already gone, and the initialiser's destructor would free it a second time.
    static const auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);
    fuzz::setFailureContext ("the input libFuzzer writes as crash-*");

   #if MORVELLA_FUZZ_MIDI
    fuzz::midiTarget (data, size);
   #elif MORVELLA_FUZZ_TUNING
    fuzz::tuningTarget (data, size);
   #elif MORVELLA_FUZZ_PRESET
    fuzz::presetTarget (data, size);
   #elif MORVELLA_FUZZ_SETTINGS
    fuzz::settingsTarget (data, size);
   #else
    fuzz::stateTarget (data, size);
   #endif
    return 0;
}
