#pragma once

#include <juce_core/juce_core.h>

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
}
