#pragma once

#include <juce_core/juce_core.h>

class MorvellaAudioProcessor;

// Draws the processor's window at a zoom, as it shows once its panels have caught up with the
// parameters, and writes it as a PNG.
juce::Result writeEditorSnapshot (MorvellaAudioProcessor&, const juce::File& png, int zoomPercent);
