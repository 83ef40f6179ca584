#include "presets/PresetLibrary.h"
#include "plugin/PluginProcessor.h"
#include "parameters/SafeXml.h"

namespace
{
// A user preset's place: what scan() reads back from that file.
FactoryPresets::Preset userPresetAt (const juce::File& folder, const juce::String& category, const juce::String& name)
{
    FactoryPresets::Preset preset;
    preset.category = category;
    preset.name = name;
    preset.file = folder.getChildFile (category).getChildFile (name + ".xml");
    return preset;
}
}

PresetLibrary::PresetLibrary (juce::File folder) : userFolder (std::move (folder)) {}

int PresetLibrary::Listing::indexOf (const juce::String& key) const
{
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].key() == key)
            return (int) i;
    return -1;
}

PresetLibrary::Listing PresetLibrary::list() const
{
    Listing listing;
    listing.presets = factory();
    listing.numFactory = listing.presets.size();

    auto scan = UserPresets::scan (userFolder);
    for (auto& preset : scan.presets)
        listing.presets.push_back (std::move (preset));
    listing.unreadable = std::move (scan.unreadable);
    return listing;
}

const PresetLibrary::Preset* PresetLibrary::find (const std::vector<Preset>& presets, const juce::String& key, juce::String& error)
{
    return findIn (presets.data(), presets.data() + presets.size(), key, error);
}

const PresetLibrary::Preset* PresetLibrary::findIn (const Preset* begin, const Preset* end, const juce::String& key, juce::String& error)
{
    // The most specific form first; within each, an exact match before one that ignores case.
    using Text = juce::String (*) (const Preset&);
    const Text forms[] = { [] (const Preset& p) { return p.key(); },
                           [] (const Preset& p) { return p.path(); },
                           [] (const Preset& p) { return p.name; } };

    for (const auto form : forms)
    {
        for (const bool ignoreCase : { false, true })
        {
            std::vector<const Preset*> matches;
            for (auto* preset = begin; preset != end; ++preset)
                if (ignoreCase ? form (*preset).equalsIgnoreCase (key) : form (*preset) == key)
                    matches.push_back (preset);

            if (matches.size() == 1)
                return matches.front();

            if (matches.size() > 1)
            {
                juce::StringArray keys;
                for (const auto* preset : matches)
                    keys.add (preset->key());
                error = "preset name \"" + key + "\" is in several categories, use one of " + keys.joinIntoString (", ");
                return nullptr;
            }
        }
    }

    error = "unknown preset: \"" + key + "\" (--list-presets shows them all)";
    return nullptr;
}

const PresetLibrary::Preset* PresetLibrary::find (const Listing& listing, const juce::String& key, juce::String& error)
{
    const auto* begin = listing.presets.data();
    const auto* firstUser = begin + listing.numFactory;
    const auto* end = begin + listing.presets.size();

    juce::String factoryError, userError;
    if (const auto* preset = findIn (begin, firstUser, key, factoryError))
        return preset;
    if (const auto* preset = findIn (firstUser, end, key, userError))
        return preset;

    error = factoryError.startsWith ("unknown") ? userError : factoryError;
    return nullptr;
}

std::optional<PresetLibrary::Preset> PresetLibrary::find (const juce::String& key, juce::String& error) const
{
    const auto listing = list();
    if (const auto* preset = find (listing, key, error))
        return *preset;
    return {};
}

std::optional<PresetLibrary::Preset> PresetLibrary::currentUserPreset (const MorvellaAudioProcessor& processor) const
{
    const auto key = processor.getCurrentPreset().getKey();
    if (! key.startsWith ("User/"))
        return {};

    for (auto& preset : UserPresets::scan (userFolder).presets)
        if (preset.key() == key)
            return preset;
    return {};
}

juce::StringArray PresetLibrary::userCategories() const
{
    juce::StringArray categories;
    for (const auto& preset : UserPresets::scan (userFolder).presets)
        categories.addIfNotAlreadyThere (preset.category);
    return categories;
}

bool PresetLibrary::holds (const juce::String& category, const juce::String& name) const
{
    return userPresetAt (userFolder, category, name).file.existsAsFile();
}

void PresetLibrary::load (MorvellaAudioProcessor& processor, const Preset& preset)
{
    // A preset is a sound: the player's tuning stays through it, and so does the MIDI map
    // unless the preset brings its own (a factory preset never does).
    const auto files = processor.getTuningFiles();
    const auto map = processor.getMidiLearn().getMap();
    FactoryPresets::applyTo (processor, preset);
    processor.setTuning (files.sclText, files.kbmText, files.sclName, files.kbmName);
    if (preset.state.getChildByName (MidiLearn::tag) == nullptr)
        processor.getMidiLearn().setMap (map);

    processor.getCurrentPreset().set (preset.name, preset.key());
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails{}.withProgramChanged (true));
}

juce::Result PresetLibrary::save (MorvellaAudioProcessor& processor, const juce::String& category, const juce::String& name,
                                  bool replaceExisting) const
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    const auto state = SafeXml::fromBinary (blob.getData(), (int) blob.getSize());
    if (state == nullptr)
        return juce::Result::fail ("The sound could not be read from the instrument.");

    const auto result = UserPresets::save (userFolder, category, name, *state, replaceExisting);
    if (result.wasOk())
    {
        const auto saved = userPresetAt (userFolder, category, name);
        processor.getCurrentPreset().set (saved.name, saved.key());
    }
    return result;
}

juce::Result PresetLibrary::renameCurrent (MorvellaAudioProcessor& processor, const juce::String& newName, bool replaceExisting) const
{
    const auto current = currentUserPreset (processor);
    if (! current)
        return juce::Result::fail ("Only your own presets can be renamed.");

    const auto result = UserPresets::rename (userFolder, *current, newName, replaceExisting);
    if (result.wasOk())
    {
        // The renamed file holds the sound as it was saved; edits since then stay edits.
        const auto renamed = userPresetAt (userFolder, current->category, newName);
        processor.getCurrentPreset().rename (renamed.name, renamed.key());
    }
    return result;
}

juce::Result PresetLibrary::deleteCurrent (MorvellaAudioProcessor& processor) const
{
    const auto current = currentUserPreset (processor);
    if (! current)
        return juce::Result::fail ("Only your own presets can be deleted.");

    return UserPresets::remove (*current);
}
