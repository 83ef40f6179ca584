#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// The factory sounds. Each lives in presets/<Category>/<Name>.xml as
//
//   <morvellaPreset name="..." category="..." author="Morvella" phrase="...">
//     <morvellaParameters 1="..." ... 142="..." [143="..." ...] currentLeftSideComponent="0" currentRightSideComponent="0"/>
//   </morvellaPreset>
//
// The inner element is exactly the plug-in's saved state, so every format gets the preset by
// handing that state to the plug-in. The files are compiled into the plug-in, which offers them
// to hosts as its programs; the user's own presets (UserPresets) use the same file format.
namespace FactoryPresets
{
    struct Preset
    {
        juce::String name, category, author, phrase;
        juce::XmlElement state { "morvellaParameters" };

        // Where a user preset was read from; empty for the compiled-in factory presets.
        juce::File file;

        bool isUser() const { return file != juce::File(); }

        // "Bass/Rubber Bass": unique across the factory library, and within the user's folder.
        juce::String path() const { return category + "/" + name; }

        // "Bass/Rubber Bass" or "User/Bass/Rubber Bass": unique across both libraries.
        juce::String key() const { return isUser() ? "User/" + path() : path(); }
    };

    // Attributes the plug-in adds to its saved state to remember the current preset. They
    // belong to a session's state, never to a preset file.
    namespace stateAttributes
    {
        inline constexpr const char* presetName = "presetName";
        inline constexpr const char* presetPath = "presetPath";
        inline constexpr const char* presetModified = "presetModified";
    }

    // Categories in the order a player browses them.
    juce::StringArray categories();

    // Reads one preset file's text; an empty result with `error` set when it is not one. A file
    // is taken whole or not at all: every one of the first 142 parameters must be there, be a
    // number and lie in its range (a whole number for switches, choices and integers). The
    // parameters from 143 on may be missing and then read as their defaults (the note priority
    // "Last", the engine "Classic"); a preset never carries a tuning.
    std::optional<Preset> parse (const juce::String& fileText, juce::String& error);

    // The preset file's text for a state (the plug-in's saved-state XML). The state's
    // current-preset attributes are left out.
    juce::String toFileText (const juce::String& name, const juce::String& category,
                             const juce::String& phrase, const juce::XmlElement& state,
                             const juce::String& author = "Morvella");

    // Every compiled-in preset, by category (in the order above), then by name.
    const std::vector<Preset>& all();

    // The preset's place in all(), or -1.
    int indexOf (const juce::String& path);

    // Finds "Category/Name", or the name alone when only one category has it (case-insensitive):
    // PresetLibrary::find over the factory presets. Null with `error` set otherwise.
    const Preset* find (const juce::String& key, juce::String& error);

    // Loads a preset into a processor through its saved state, as a host does.
    void applyTo (juce::AudioProcessor& processor, const Preset& preset);

    // The saved state as the plug-in itself writes it after loading the preset (so it also
    // names the preset).
    juce::MemoryBlock pluginState (const Preset& preset);
}
