#pragma once

#include <juce_graphics/juce_graphics.h>

// The application icon of the Standalone (desktop menus, window lists): coloured filled paths on
// the same 64-unit grid as the editor's symbols, written as PNGs of the usual icon-theme sizes and
// as one SVG, so every size comes from the same drawing.

struct IconPart
{
    juce::Path path;
    juce::Colour colour;
};

std::vector<IconPart> appIconParts();

// Renders the icon, anti-aliased, at size x size pixels.
juce::Image renderAppIcon (int size);

// The icon as an SVG document with a 64 x 64 view box.
juce::String appIconSvg();

// Writes <folder>/hicolor/<N>x<N>/apps/<name>.png for each size and
// <folder>/hicolor/scalable/apps/<name>.svg; returns false when a file could not be written.
bool writeAppIconTheme (const juce::File& folder, const juce::String& name);
