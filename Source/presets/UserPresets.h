#pragma once

#include "presets/FactoryPresets.h"

// The player's own presets: <folder>/<Category>/<Name>.xml, in the factory presets' file format.
// Files are read afresh on every scan, so presets copied in by hand appear at once. A preset's
// category and name are its folder's and its file's names, whatever the file itself says: that is
// what the player sees in a file manager and what renaming and deleting act on.
namespace UserPresets
{
    // $XDG_DATA_HOME/morvella/presets, or ~/.local/share/morvella/presets when XDG_DATA_HOME is
    // unset, empty or not an absolute path (as the XDG base directory rules ask).
    juce::File defaultFolder();

    struct Scan
    {
        // By category (natural order, ignoring case), then by name.
        std::vector<FactoryPresets::Preset> presets;

        // One line per file that could not be loaded: its path and why.
        juce::StringArray unreadable;
    };

    Scan scan (const juce::File& folder);

    // Empty when the text can be a preset's name or a category (it becomes a file or folder
    // name), otherwise a sentence for the player saying why not.
    juce::String nameProblem (const juce::String& text);

    // Writes <folder>/<category>/<name>.xml from a saved state, creating the folders. The file
    // appears whole or not at all (it is written beside its place and then renamed). Fails, writing
    // nothing, on an unusable name or category, or when the file exists and replaceExisting is false.
    juce::Result save (const juce::File& folder, const juce::String& category, const juce::String& name,
                       const juce::XmlElement& state, bool replaceExisting);

    // Gives a user preset a new name in its category: the file is written under the new name
    // (with the name inside it to match) and the old file removed.
    juce::Result rename (const juce::File& folder, const FactoryPresets::Preset& preset,
                         const juce::String& newName, bool replaceExisting);

    // Deletes a user preset's file, and its category folder when nothing else is left in it.
    juce::Result remove (const FactoryPresets::Preset& preset);

    // Finds "User/<Category>/<Name>", "<Category>/<Name>", or the name alone when only one
    // category has it (case-insensitive): PresetLibrary::find over these presets. Null with `error`
    // set otherwise. A category may itself be called "User": "User/<Name>" then reads as that
    // category and name.
    const FactoryPresets::Preset* find (const std::vector<FactoryPresets::Preset>& presets,
                                        const juce::String& key, juce::String& error);
}
