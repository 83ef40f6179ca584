#include "editor/UserSettings.h"
#include "editor/EditorZoom.h"
#include "parameters/SafeXml.h"

namespace UserSettings
{
namespace
{
    const juce::Identifier rootTag ("morvellaSettings");
    const juce::Identifier zoomAttribute ("zoom");

    std::unique_ptr<juce::XmlElement> readSettings (const juce::File& file)
    {
        // A settings file is a few hundred bytes; anything huge is not ours. One the XML check
        // refuses reads as no settings, as an unreadable one does.
        if (! file.existsAsFile() || file.getSize() > 1024 * 1024)
            return {};

        auto xml = SafeXml::parse (file);
        return xml != nullptr && xml->hasTagName (rootTag.toString()) ? std::move (xml) : nullptr;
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
    const auto xml = readSettings (file);
    if (xml == nullptr)
        return EditorZoom::defaultPercent;

    const auto text = xml->getStringAttribute (zoomAttribute).trim();
    if (! text.containsOnly ("0123456789") || text.isEmpty() || text.length() > 3)
        return EditorZoom::defaultPercent;

    const auto percent = text.getIntValue();
    return EditorZoom::isValidPercent (percent) ? percent : EditorZoom::defaultPercent;
}

bool writeDefaultZoom (int percent, const juce::File& file)
{
    if (! EditorZoom::isValidPercent (percent))
        return false;

    auto xml = readSettings (file);
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (rootTag);

    xml->setAttribute (zoomAttribute, percent);

    if (! file.getParentDirectory().createDirectory())
        return false;

    // XmlElement::writeTo goes through a temporary file beside the target.
    return xml->writeTo (file);
}
}
