#pragma once

#include <juce_core/juce_core.h>
#include "midi/MidiLearn.h"

// The player's own defaults for every window of every format, kept in
// $XDG_CONFIG_HOME/morvella/settings.xml (~/.config/morvella/ when that is not set).
namespace UserSettings
{
    juce::File settingsFile();

    // The zoom new windows open at, in percent: 100 when the file is missing, unreadable or
    // holds anything but a zoom between 75 and 200.
    int readDefaultZoom (const juce::File& file = settingsFile());

    // Keeps whatever else the file holds; written beside it and renamed into place, so a
    // crash mid-write never leaves a broken file.
    bool writeDefaultZoom (int percent, const juce::File& file = settingsFile());

    // The MIDI map new instances start with: the file's <midiMap> element, read as a saved
    // state's (entries it cannot use are skipped); empty when there is none. IDs above
    // numParameters are skipped.
    MidiLearn::Map readDefaultMidiMap (int numParameters, const juce::File& file = settingsFile());

    // What a settings file's text holds, read as the two functions above read the file: for
    // anything the file does not hold, or holds damaged, the default.
    struct Defaults
    {
        int zoom;
        MidiLearn::Map midiMap;
    };
    Defaults parse (const juce::String& text, int numParameters);

    // Replaces the file's map and keeps everything else it holds; an empty map removes it.
    bool writeDefaultMidiMap (const MidiLearn::Map&, const juce::File& file = settingsFile());
}
