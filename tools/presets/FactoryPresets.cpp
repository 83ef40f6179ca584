/*
 * Turns preset files compiled into the program into a sorted list, looks presets up by path or
 * name, and loads them into a processor. parse reads one file's text and toFileText writes one.
 * all runs parse over the embedded files on its first call and keeps the result, which find
 * searches and points into. applyTo hands a preset's state to a processor, and pluginState does so
 * with a temporary one to get the state it saves in return.
 */
#include "FactoryPresets.h"
#include "MorvellaPresetData.h"
#include "PluginProcessor.h"

namespace FactoryPresets
{
// The order matters: all sorts by a category's position in this list.
juce::StringArray categories()
{
    return { "Init", "Bass", "Lead", "Pluck", "Keys", "Pad", "Sequence", "Sync and FM", "Noise", "Effects" };
}

// Sets error only when it returns nothing. A missing phrase becomes "demo" and a missing author
// stays empty, but a preset needs both a name and a category.
std::optional<Preset> parse (const juce::String& fileText, juce::String& error)
{
    const auto xml = juce::parseXML (fileText);
    if (xml == nullptr || ! xml->hasTagName ("morvellaPreset"))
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
    // A copy, since the parsed document is freed on return.
    preset.state = *state;

    if (preset.name.isEmpty() || preset.category.isEmpty())
    {
        error = "the preset has no name or no category";
        return {};
    }

    return preset;
}

juce::String toFileText (const juce::String& name, const juce::String& category,
                         const juce::String& phrase, const juce::XmlElement& state)
{
    juce::XmlElement root ("morvellaPreset");
    root.setAttribute ("name", name);
    root.setAttribute ("category", category);
    root.setAttribute ("author", "Morvella");
    root.setAttribute ("phrase", phrase);
    // The new root element takes ownership of the copy and deletes it. The state must carry the
    // tag morvellaParameters, or parse won't accept the resulting text.
    root.addChildElement (new juce::XmlElement (state));

    // One attribute per line keeps a changed value a one-line diff.
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 1;
    return root.toString (format);
}

// Built once, on the first call, and never changed afterwards, so pointers into it stay valid
// while the program runs.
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

            // A file that doesn't parse is left out of the list; the assertion stops debug builds
            // only.
            if (auto preset = parse (juce::String::fromUTF8 (data, size), error))
                result.push_back (std::move (*preset));
            else
                jassertfalse;   // the build compiles in only files from presets/, which the checks read
        }

        const auto order = categories();
        std::sort (result.begin(), result.end(), [&order] (const Preset& a, const Preset& b)
        {
            // A category missing from the list has index -1 and sorts ahead of "Init". Within a
            // category the natural comparison puts "Pad 2" before "Pad 10".
            const auto ca = order.indexOf (a.category), cb = order.indexOf (b.category);
            return ca != cb ? ca < cb : a.name.compareNatural (b.name) < 0;
        });

        return result;
    }();

    return presets;
}

// Ignores case. A full path wins at once, even if presets with a matching name came earlier in the
// list; a bare name counts only when a single preset has it. On failure it returns null and
// explains why in error.
const Preset* find (const juce::String& key, juce::String& error)
{
    std::vector<const Preset*> byName;

    for (const auto& preset : all())
    {
        if (preset.path().equalsIgnoreCase (key))
            return &preset;
        if (preset.name.equalsIgnoreCase (key))
            byName.push_back (&preset);
    }

    if (byName.size() == 1)
        return byName.front();

    if (byName.empty())
    {
        error = "unknown preset: \"" + key + "\" (--list-presets shows them all)";
        return nullptr;
    }

    // Lists the full paths, each of which can be passed back as the key.
    juce::StringArray paths;
    for (const auto* preset : byName)
        paths.add (preset->path());
    error = "preset name \"" + key + "\" is in several categories, use one of " + paths.joinIntoString (", ");
    return nullptr;
}

// Wraps the XML in JUCE's binary form, so the preset goes in by the same call a host uses to
// restore a session.
void applyTo (juce::AudioProcessor& processor, const Preset& preset)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (preset.state, blob);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

// The returned bytes are what the processor itself saves after loading the preset, not the
// preset's own XML repackaged.
juce::MemoryBlock pluginState (const Preset& preset)
{
    MorvellaAudioProcessor processor;
    applyTo (processor, preset);

    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}
}
