#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The factory sounds. Each lives in presets/<Category>/<Name>.xml as
//
//   <morvellaPreset name="..." category="..." author="Morvella" phrase="...">
//     <morvellaParameters 1="..." ... 142="..." currentLeftSideComponent="0" currentRightSideComponent="0"/>
//   </morvellaPreset>
//
// The inner element is exactly the plug-in's saved state, so every format gets the preset by
// handing that state to the plug-in. The files are compiled into the tools that need them.
namespace FactoryPresets
{
    struct Preset
    {
        juce::String name, category, author, phrase;
        juce::XmlElement state { "morvellaParameters" };

        // "Bass/Rubber Bass": unique across the library.
        juce::String path() const { return category + "/" + name; }
    };

    // Categories in the order a player browses them.
    juce::StringArray categories();

    // Reads one preset file's text; an empty result with `error` set when it is not one.
    std::optional<Preset> parse (const juce::String& fileText, juce::String& error);

    // The preset file's text for a state (the plug-in's saved-state XML).
    juce::String toFileText (const juce::String& name, const juce::String& category,
                             const juce::String& phrase, const juce::XmlElement& state);

    // Every compiled-in preset, by category (in the order above), then by name.
    const std::vector<Preset>& all();

    // Finds "Category/Name", or the name alone when only one category has it (case-insensitive).
    // Null with `error` set otherwise.
    const Preset* find (const juce::String& key, juce::String& error);

    // Loads a preset into a processor through its saved state, as a host does.
    void applyTo (juce::AudioProcessor& processor, const Preset& preset);

    // The saved state as the plug-in itself writes it after loading the preset.
    juce::MemoryBlock pluginState (const Preset& preset);
}
