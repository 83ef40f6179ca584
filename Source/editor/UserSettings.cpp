#include "editor/UserSettings.h"
#include "editor/EditorZoom.h"
#include "parameters/SafeXml.h"

namespace UserSettings
{
namespace
{
    const juce::Identifier rootTag ("morvellaSettings");
    const juce::Identifier zoomAttribute ("zoom");

    std::unique_ptr<juce::XmlElement> parseSettings (const juce::String& text)
    {
        // One the XML check refuses reads as no settings, as an unreadable one does.
        auto xml = SafeXml::parse (text);
        return xml != nullptr && xml->hasTagName (rootTag.toString()) ? std::move (xml) : nullptr;
    }

    std::unique_ptr<juce::XmlElement> readSettings (const juce::File& file)
    {
        // A settings file is a few hundred bytes (a full MIDI map a few kilobytes); anything
        // huge is not ours.
        if (! file.existsAsFile() || file.getSize() > 1024 * 1024)
            return {};

        juce::String text;
        if (SafeXml::readText (file, text).failed())
            return {};
        return parseSettings (text);
    }

    int zoomOf (const juce::XmlElement* xml)
    {
        if (xml == nullptr)
            return EditorZoom::defaultPercent;

        const auto text = xml->getStringAttribute (zoomAttribute).trim();
        if (! text.containsOnly ("0123456789") || text.isEmpty() || text.length() > 3)
            return EditorZoom::defaultPercent;

        const auto percent = text.getIntValue();
        return EditorZoom::isValidPercent (percent) ? percent : EditorZoom::defaultPercent;
    }

    MidiLearn::Map midiMapOf (const juce::XmlElement* xml, int numParameters)
    {
        const auto* map = xml != nullptr ? xml->getChildByName (MidiLearn::tag) : nullptr;
        return map != nullptr ? MidiLearn::fromXml (*map, numParameters) : MidiLearn::Map {};
    }

    bool writeSettings (const juce::XmlElement& xml, const juce::File& file)
    {
        if (! file.getParentDirectory().createDirectory())
            return false;

        // XmlElement::writeTo goes through a temporary file beside the target.
        return xml.writeTo (file);
    }
}

juce::File settingsFile()
{
    // The XDG rule: a relative or empty value is to be ignored.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto base = juce::File::isAbsolutePath (configHome)
                          ? juce::File (configHome)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return base.getChildFile ("morvella").getChildFile ("settings.xml");
}

int readDefaultZoom (const juce::File& file)
{
    return zoomOf (readSettings (file).get());
}

Defaults parse (const juce::String& text, int numParameters)
{
    const auto xml = parseSettings (text);
    return { zoomOf (xml.get()), midiMapOf (xml.get(), numParameters) };
}

bool writeDefaultZoom (int percent, const juce::File& file)
{
    if (! EditorZoom::isValidPercent (percent))
        return false;

    auto xml = readSettings (file);
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (rootTag);

    xml->setAttribute (zoomAttribute, percent);
    return writeSettings (*xml, file);
}

MidiLearn::Map readDefaultMidiMap (int numParameters, const juce::File& file)
{
    return midiMapOf (readSettings (file).get(), numParameters);
}

bool writeDefaultMidiMap (const MidiLearn::Map& map, const juce::File& file)
{
    auto xml = readSettings (file);
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (rootTag);

    while (auto* old = xml->getChildByName (MidiLearn::tag))
        xml->removeChildElement (old, true);

    if (! map.empty())
        xml->addChildElement (MidiLearn::toXml (map).release());

    return writeSettings (*xml, file);
}
}
