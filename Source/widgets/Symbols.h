#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's pictures: black symbols on a transparent background, drawn as paths on a
// 64-unit grid. tools/pictures renders them into the PNGs the window shows at 100 %; at any other
// scale the window draws the same paths itself.
struct PictureRecipe
{
    const char* fileName;
    int size;          // width = height, in pixels
    bool palette;      // written as an 8-bit palette PNG instead of RGBA
};

const std::vector<PictureRecipe>& pictureRecipes();

// The symbol of one picture as filled paths on the 64 x 64 grid; empty for an unknown name.
std::vector<juce::Path> symbolParts (const juce::String& fileName);

// Renders a symbol, anti-aliased, in black on transparent.
juce::Image renderPicture (const PictureRecipe&);
