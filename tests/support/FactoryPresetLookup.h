#pragma once

#include "presets/PresetLibrary.h"

#include <stdexcept>

// A factory preset by "Category/Name"; a test that names one the library lacks stops there.
inline const FactoryPresets::Preset& factory (const juce::String& path)
{
    juce::String error;
    const auto* preset = PresetLibrary::find (PresetLibrary::factory(), path, error);
    if (preset == nullptr)
        throw std::runtime_error ((path + ": " + error).toStdString());
    return *preset;
}
