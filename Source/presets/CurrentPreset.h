#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "parameters/ParameterCatalogue.h"

#include <array>

// Which preset a processor plays, and whether its sound has moved away from that preset since it
// was loaded or saved. A processor owns one; it travels in the processor's saved state as three
// attributes (FactoryPresets::stateAttributes), written only while a preset is known, so a session
// that never used one saves exactly as before. Hosts and the window ask from their own threads;
// the audio thread never does.
class CurrentPreset
{
public:
    // Reads `owner`'s parameters for the sound to compare against; keeps only the reference.
    explicit CurrentPreset (const juce::AudioProcessor& owner) noexcept : processor (owner) {}

    // `key` becomes the current preset, with the parameters as they are now as its sound.
    // `modified` carries a restored state's star (its values are the snapshot then).
    void set (const juce::String& name, const juce::String& key, bool modified = false);

    // After every parameter went back to the factory defaults: "Init", unmodified.
    void initialised() { set ("Init", "Init/Init"); }

    // The same sound under another name and key: edits made since it was loaded or saved stay edits.
    void rename (const juce::String& name, const juce::String& key);

    // Empty when no preset is known (a state saved without one).
    juce::String getName() const;

    // "Bass/Rubber Saw Bass" or "User/Category/Name"; empty when no preset is known.
    juce::String getKey() const;

    // True when any parameter differs from the preset as it was loaded or saved, or when the
    // restored state said it already did.
    bool isModified() const;

    // The current preset's place among the host's programs (the factory presets); 0 for any other.
    int getProgram() const;

    void writeTo (juce::XmlElement& state) const;

    // Without a path no preset is known; a path without a name shows its last part.
    void readFrom (const juce::XmlElement& state);

private:
    using PlainValues = std::array<float, (size_t) ParameterCatalogue::numParameters>;
    PlainValues currentValues() const;

    const juce::AudioProcessor& processor;

    juce::CriticalSection mutable lock;
    juce::String name, key;
    PlainValues snapshot {};
    bool modifiedWhenRestored = false;
    int program = 0;

    JUCE_DECLARE_NON_COPYABLE (CurrentPreset)
};
