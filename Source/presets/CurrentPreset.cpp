#include "presets/CurrentPreset.h"
#include "presets/FactoryPresets.h"

CurrentPreset::PlainValues CurrentPreset::currentValues() const
{
    PlainValues values {};
    const auto& parameters = processor.getParameters();

    for (size_t i = 0; i < values.size() && i < (size_t) parameters.size(); ++i)
        if (const auto* p = dynamic_cast<const juce::RangedAudioParameter*> (parameters[(int) i]))
            values[i] = p->convertFrom0to1 (p->getValue());

    return values;
}

void CurrentPreset::set (const juce::String& newName, const juce::String& newKey, bool modified)
{
    const auto values = currentValues();
    const auto index = FactoryPresets::indexOf (newKey);

    const juce::ScopedLock sl (lock);
    name = newName;
    key = newKey;
    snapshot = values;
    modifiedWhenRestored = modified;
    program = juce::jmax (0, index);
}

void CurrentPreset::rename (const juce::String& newName, const juce::String& newKey)
{
    const juce::ScopedLock sl (lock);
    name = newName;
    key = newKey;
}

juce::String CurrentPreset::getName() const
{
    const juce::ScopedLock sl (lock);
    return name;
}

juce::String CurrentPreset::getKey() const
{
    const juce::ScopedLock sl (lock);
    return key;
}

bool CurrentPreset::isModified() const
{
    const auto values = currentValues();

    const juce::ScopedLock sl (lock);
    return key.isNotEmpty() && (modifiedWhenRestored || values != snapshot);
}

int CurrentPreset::getProgram() const
{
    const juce::ScopedLock sl (lock);
    return program;
}

void CurrentPreset::writeTo (juce::XmlElement& state) const
{
    const auto modified = isModified();

    const juce::ScopedLock sl (lock);
    if (key.isEmpty())
        return;

    state.setAttribute (FactoryPresets::stateAttributes::presetName, name);
    state.setAttribute (FactoryPresets::stateAttributes::presetPath, key);
    state.setAttribute (FactoryPresets::stateAttributes::presetModified, modified ? "1" : "0");
}

void CurrentPreset::readFrom (const juce::XmlElement& state)
{
    // The restored values are the snapshot: whether they differ from the preset's file was
    // decided when the state was saved, and the flag carries that.
    const auto restoredKey = state.getStringAttribute (FactoryPresets::stateAttributes::presetPath);
    auto restoredName = restoredKey.isEmpty() ? juce::String() : state.getStringAttribute (FactoryPresets::stateAttributes::presetName);
    if (restoredKey.isNotEmpty() && restoredName.isEmpty())
        restoredName = restoredKey.fromLastOccurrenceOf ("/", false, false);

    set (restoredName, restoredKey,
         restoredKey.isNotEmpty() && state.getStringAttribute (FactoryPresets::stateAttributes::presetModified) == "1");
}
