#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class MorvellaAudioProcessor;

// PLACEHOLDER until the editor lands: the fixed-size window with nothing in it.
class MorvellaAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit MorvellaAudioProcessorEditor (MorvellaAudioProcessor&);
    void paint (juce::Graphics&) override;
};
