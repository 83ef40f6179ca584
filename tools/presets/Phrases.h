#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Short MIDI phrases, each written for one kind of sound: the renderer plays a preset through
// its own phrase, the preset checks play every preset through it, and the demo tour strings
// several together. Times are in seconds at 120 BPM.
namespace Phrases
{
    // The names a preset file's "phrase" attribute may use.
    juce::StringArray names();

    // The phrase of that name; an unknown name gives an empty sequence.
    juce::MidiMessageSequence get (const juce::String& name);
}
