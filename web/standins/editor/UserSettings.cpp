// The page keeps no settings file: every instance starts at the defaults, as the offline tools do.
#include "editor/UserSettings.h"

namespace UserSettings
{
    juce::File settingsFile() { return {}; }
    int readDefaultZoom (const juce::File&) { return 100; }
    bool writeDefaultZoom (int, const juce::File&) { return false; }
    MidiLearn::Map readDefaultMidiMap (int, const juce::File&) { return {}; }
    Defaults parse (const juce::String&, int) { return { 100, {} }; }
    bool writeDefaultMidiMap (const MidiLearn::Map&, const juce::File&) { return false; }
}
