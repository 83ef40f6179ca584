#include "presets/FactoryPresets.h"
#include "MorvellaPresetData.h"
#include "parameters/ParameterCatalogue.h"
#include "plugin/PluginProcessor.h"
#include "presets/PresetLibrary.h"
#include "parameters/SafeXml.h"

#include <cmath>

namespace FactoryPresets
{
namespace
{
    // A preset is a sound and the player's MIDI map, never a session's tuning or anything else.
    void keepOnlyMidiMap (juce::XmlElement& state)
    {
        for (auto* child = state.getFirstChildElement(); child != nullptr;)
        {
            auto* next = child->getNextElement();
            if (! child->hasTagName (MidiLearn::tag))
                state.removeChildElement (child, true);
            child = next;
        }

        // One map at most, as the plug-in writes it.
        while (state.getNumChildElements() > 1)
            state.removeChildElement (state.getChildElement (1), true);
    }

    // The parameters from the note priority on came after the first preset files were written.
    constexpr int firstOptionalId = 143;

    // Why a parameter's text cannot be loaded as it stands, or empty when it can. The processor
    // would quietly default a missing value, clamp one out of range and truncate a fraction of a
    // switch; a preset file showing any of these is damaged, so it is refused instead.
    juce::String valueProblem (const juce::XmlElement& state, int id)
    {
        const auto& e = ParameterCatalogue::entry (id);
        const auto key = juce::String (id);
        const auto described = "parameter " + key + " (" + e.name + ")";

        // Files from before a later parameter existed play as they always did: its default.
        if (! state.hasAttribute (key))
            return id >= firstOptionalId ? juce::String() : described + " is missing";

        const auto text = state.getStringAttribute (key).trim();
        auto cursor = text.getCharPointer();
        const auto value = juce::CharacterFunctions::readDoubleValue (cursor);

        if (! text.containsAnyOf ("0123456789") || ! cursor.isEmpty() || ! std::isfinite (value))
            return described + " is \"" + state.getStringAttribute (key) + "\", not a number";

        // The state holds floats written as doubles: a value saved at the range's end reads back
        // exactly there, so the margin only forgives a hand-edited last digit.
        const auto margin = 1.0e-6 * (double) (e.maximum - e.minimum);
        if (value < (double) e.minimum - margin || value > (double) e.maximum + margin)
            return described + " is " + text + ", outside " + juce::String (e.minimum) + " .. " + juce::String (e.maximum);

        const bool stepped = e.kind == ParameterCatalogue::Kind::boolean || e.kind == ParameterCatalogue::Kind::choice
                          || e.kind == ParameterCatalogue::Kind::integer;
        if (stepped && value != std::floor (value))
            return described + " is " + text + ", not a whole number";

        return {};
    }
}

juce::StringArray categories()
{
    return { "Init", "Bass", "Lead", "Pluck", "Keys", "Pad", "Sequence", "Sync and FM", "Noise", "Effects" };
}

std::optional<Preset> parse (const juce::String& fileText, juce::String& error)
{
    const auto xml = SafeXml::parse (fileText, error);
    if (xml == nullptr)
        return {};

    if (! xml->hasTagName ("morvellaPreset"))
    {
        error = "not a Morvella preset (no <morvellaPreset> element)";
        return {};
    }

    const auto* state = xml->getChildByName ("morvellaParameters");
    if (state == nullptr)
    {
        error = "the preset holds no <morvellaParameters> state";
        return {};
    }

    Preset preset;
    preset.name = xml->getStringAttribute ("name");
    preset.category = xml->getStringAttribute ("category");
    preset.author = xml->getStringAttribute ("author");
    preset.phrase = xml->getStringAttribute ("phrase", "demo");
    preset.state = *state;

    // A file copied in by hand may still carry a session's note of its preset, or its tuning.
    // The player's MIDI map is part of a preset the player saved.
    for (const auto* attribute : { stateAttributes::presetName, stateAttributes::presetPath, stateAttributes::presetModified })
        preset.state.removeAttribute (attribute);
    keepOnlyMidiMap (preset.state);

    if (preset.name.isEmpty() || preset.category.isEmpty())
    {
        error = "the preset has no name or no category";
        return {};
    }

    juce::StringArray problems;
    for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
        if (const auto problem = valueProblem (*state, id); problem.isNotEmpty())
            problems.add (problem);

    if (! problems.isEmpty())
    {
        error = problems.size() > 3 ? problems.joinIntoString ("; ", 0, 3) + " and " + juce::String (problems.size() - 3) + " more"
                                    : problems.joinIntoString ("; ");
        return {};
    }

    return preset;
}

juce::String toFileText (const juce::String& name, const juce::String& category,
                         const juce::String& phrase, const juce::XmlElement& state, const juce::String& author)
{
    juce::XmlElement root ("morvellaPreset");
    root.setAttribute ("name", name);
    root.setAttribute ("category", category);
    if (author.isNotEmpty())
        root.setAttribute ("author", author);
    root.setAttribute ("phrase", phrase);

    auto* parameters = new juce::XmlElement (state);
    for (const auto* attribute : { stateAttributes::presetName, stateAttributes::presetPath, stateAttributes::presetModified })
        parameters->removeAttribute (attribute);
    keepOnlyMidiMap (*parameters);   // the tuning belongs to the session, not to a sound
    root.addChildElement (parameters);

    // One attribute per line keeps a changed value a one-line diff.
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 1;
    return root.toString (format);
}

const std::vector<Preset>& all()
{
    static const std::vector<Preset> presets = []
    {
        std::vector<Preset> result;

        for (int i = 0; i < MorvellaPresetData::namedResourceListSize; ++i)
        {
            int size = 0;
            const auto* data = MorvellaPresetData::getNamedResource (MorvellaPresetData::namedResourceList[i], size);
            juce::String error;

            if (auto preset = parse (juce::String::fromUTF8 (data, size), error))
                result.push_back (std::move (*preset));
            else
                jassertfalse;   // the build compiles in only files from presets/, which the checks read
        }

        const auto order = categories();
        std::sort (result.begin(), result.end(), [&order] (const Preset& a, const Preset& b)
        {
            const auto ca = order.indexOf (a.category), cb = order.indexOf (b.category);
            return ca != cb ? ca < cb : a.name.compareNatural (b.name) < 0;
        });

        return result;
    }();

    return presets;
}

int indexOf (const juce::String& path)
{
    const auto& presets = all();
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].path() == path)
            return (int) i;
    return -1;
}

const Preset* find (const juce::String& key, juce::String& error)
{
    return PresetLibrary::find (all(), key, error);
}

void applyTo (juce::AudioProcessor& processor, const Preset& preset)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (preset.state, blob);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

juce::MemoryBlock pluginState (const Preset& preset)
{
    MorvellaAudioProcessor processor;
    processor.loadPreset (preset);

    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}
}
