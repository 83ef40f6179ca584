#pragma once

#include <juce_graphics/juce_graphics.h>

// JUCE's PNG writer only writes RGB and RGBA. This writes an 8-bit palette PNG (colour type 3)
// with a tRNS chunk, so the symbols keep their anti-aliased alpha. Returns false if the image
// has more than 256 distinct colours.
bool writePalettePng (const juce::Image& image, juce::OutputStream& out);
