#pragma once

// The web build has no plug-in window (JUCE's GUI modules have no WebAssembly layer): the page
// is the interface. The processor still names its editor, so this stands in for it; the page
// never asks for it.
#include <juce_audio_processors/juce_audio_processors.h>

class MorvellaAudioProcessor;

class MorvellaAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit MorvellaAudioProcessorEditor (MorvellaAudioProcessor&);
};
