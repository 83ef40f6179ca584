#include "PluginEditor.h"
#include "../PluginProcessor.h"

MorvellaAudioProcessorEditor::MorvellaAudioProcessorEditor (MorvellaAudioProcessor& p)
    : AudioProcessorEditor (p)
{
    setSize (1328, 536);
    setResizable (false, false);
}

void MorvellaAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff242424));
}
