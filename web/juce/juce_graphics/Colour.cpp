// juce::Colour alone from juce_graphics (the module has no WebAssembly layer): the framework's
// parameter headers construct colours statically.
#include <juce_graphics/juce_graphics.h>
#include <juce_graphics/colour/juce_Colour.cpp>
