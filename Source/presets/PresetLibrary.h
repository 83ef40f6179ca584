#pragma once

#include "presets/FactoryPresets.h"
#include "presets/UserPresets.h"

#include <optional>

class MorvellaAudioProcessor;

// Every preset Morvella offers: the compiled-in factory presets, then the player's own files
// (UserPresets). The window, the host's programs, morvella-render and the Python module list,
// find, load, save, rename and delete presets here and nowhere else. No GUI code.
class PresetLibrary
{
public:
    using Preset = FactoryPresets::Preset;

    explicit PresetLibrary (juce::File userFolder = UserPresets::defaultFolder());

    const juce::File& getUserFolder() const noexcept { return userFolder; }

    // The factory presets by category (in browsing order), then by name: also the host's programs.
    static const std::vector<Preset>& factory() { return FactoryPresets::all(); }

    struct Listing
    {
        // The factory presets, then the player's by category and name.
        std::vector<Preset> presets;
        size_t numFactory = 0;

        // One line per user file that could not be read: its path and why.
        juce::StringArray unreadable;

        // The place of the preset with this key, or -1.
        int indexOf (const juce::String& key) const;
    };

    // Read afresh on every call, so presets copied in by hand appear at once.
    Listing list() const;

    // The one lookup by path. Tries "User/<Category>/<Name>" (a user preset's key), then
    // "<Category>/<Name>", then the name alone; in each form an exact match before one that ignores
    // case, and a form that fits several presets is an error naming their keys. Null with `error`
    // set when nothing fits.
    static const Preset* find (const std::vector<Preset>& presets, const juce::String& key, juce::String& error);

    // The factory presets first, as they always were, then the player's: so "User/<Category>/<Name>"
    // reaches a user preset even where a factory preset has the same name. A name that one library
    // holds several times says so; otherwise the preset is unknown.
    static const Preset* find (const Listing&, const juce::String& key, juce::String& error);

    // The same, on a listing read now.
    std::optional<Preset> find (const juce::String& key, juce::String& error) const;

    // The processor's current preset, when it is one of the player's files (as the file is now).
    std::optional<Preset> currentUserPreset (const MorvellaAudioProcessor&) const;

    // The categories the player's presets are in, in listing order.
    juce::StringArray userCategories() const;

    // Whether the player's folder has a preset file of this name in this category.
    bool holds (const juce::String& category, const juce::String& name) const;

    // Loads a preset as a host restoring its state would, keeping the player's tuning, and makes
    // it the current preset (for a factory preset, also the current program); tells the host.
    static void load (MorvellaAudioProcessor&, const Preset&);

    // What the window's dialogs do once answered. Each leaves everything as it was when it fails,
    // and says why. Saving and renaming make the written preset the current one; a rename keeps
    // edits made since as edits.
    juce::Result save (MorvellaAudioProcessor&, const juce::String& category, const juce::String& name,
                       bool replaceExisting) const;
    juce::Result renameCurrent (MorvellaAudioProcessor&, const juce::String& newName, bool replaceExisting) const;
    juce::Result deleteCurrent (MorvellaAudioProcessor&) const;

    // Empty when the text can be a preset's name or a category, otherwise why not.
    static juce::String nameProblem (const juce::String& text) { return UserPresets::nameProblem (text); }

private:
    static const Preset* findIn (const Preset* begin, const Preset* end, const juce::String& key, juce::String& error);

    juce::File userFolder;
};
