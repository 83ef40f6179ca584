#include "tuning/TuningState.h"

namespace tuning
{
TuningState::TuningState (Player player)
    : play (std::move (player))
{
    jassert (play != nullptr);
}

juce::Result TuningState::set (const juce::String& sclText, const juce::String& kbmText,
                               const juce::String& sclName, const juce::String& kbmName)
{
    if (sclText.isEmpty() && kbmText.isEmpty())
    {
        reset();
        return juce::Result::ok();
    }

    const auto scaleName = sclName.isNotEmpty() ? sclName : juce::String ("the scale");
    const auto mappingName = kbmName.isNotEmpty() ? kbmName : juce::String ("the keyboard mapping");

    // Parsed outside the lock: a large file must not hold up a window asking for the description.
    auto scale = standardScale();
    if (sclText.isNotEmpty())
        if (const auto r = parseScale (sclText, scaleName, scale); r.failed())
            return r;

    auto mapping = standardMapping();
    if (kbmText.isNotEmpty())
        if (const auto r = parseKeyboardMapping (kbmText, mappingName, mapping); r.failed())
            return r;

    auto table = std::make_unique<Table>();
    if (const auto r = makeTable (scale, mapping, mappingName, *table); r.failed())
        return r;

    auto newDescription = sclText.isEmpty() ? scale.description
                                            : (scale.description.isNotEmpty() ? scale.description : scaleName);
    if (kbmText.isNotEmpty())
        newDescription << " (" << mappingName << ")";

    const juce::ScopedLock sl (lock);
    play (std::move (table));
    files = { sclText, kbmText, sclName, kbmName };
    description = newDescription;
    return juce::Result::ok();
}

juce::Result TuningState::setScale (const juce::String& sclText, const juce::String& sclName)
{
    const auto current = getFiles();
    return set (sclText, current.kbmText, sclName, current.kbmName);
}

juce::Result TuningState::setMapping (const juce::String& kbmText, const juce::String& kbmName)
{
    const auto current = getFiles();
    return set (current.sclText, kbmText, current.sclName, kbmName);
}

void TuningState::reset()
{
    const juce::ScopedLock sl (lock);
    play (nullptr);
    files = {};
    description = {};
}

bool TuningState::isStandard() const
{
    const juce::ScopedLock sl (lock);
    return files.sclText.isEmpty() && files.kbmText.isEmpty();
}

juce::String TuningState::getDescription() const
{
    const juce::ScopedLock sl (lock);
    return files.sclText.isEmpty() && files.kbmText.isEmpty() ? juce::String ("12 equal steps, A4 at 440 Hz") : description;
}

TuningState::Files TuningState::getFiles() const
{
    const juce::ScopedLock sl (lock);
    return files;
}

void TuningState::writeToXml (juce::XmlElement& state) const
{
    const auto current = getFiles();
    auto addFile = [&state] (const char* tag, const juce::String& text, const juce::String& name)
    {
        if (text.isEmpty())
            return;
        auto* element = state.createNewChildElement (tag);
        element->setAttribute ("name", name);
        element->addTextElement (text);
    };
    addFile (scaleTag, current.sclText, current.sclName);
    addFile (mappingTag, current.kbmText, current.kbmName);
}

void TuningState::readFromXml (const juce::XmlElement& state)
{
    const auto* scale = state.getChildByName (scaleTag);
    const auto* mapping = state.getChildByName (mappingTag);
    if (set (scale != nullptr ? scale->getAllSubText() : juce::String(),
             mapping != nullptr ? mapping->getAllSubText() : juce::String(),
             scale != nullptr ? scale->getStringAttribute ("name") : juce::String(),
             mapping != nullptr ? mapping->getStringAttribute ("name") : juce::String()).failed())
        reset();
}
}
