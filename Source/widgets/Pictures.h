#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The embedded pictures the panels put on their buttons. Every picture is a black symbol on
// a transparent background; buttons tint it with an overlay colour.
enum class Picture
{
    checkbox, control, downArrow, downDoubleArrow, filter, information, keyboard,
    leftArrow, power, quarternote, reset, rightArrow, shape, upArrow
};

// Decoded once through the image cache.
juce::Image getPicture (Picture picture);

// A drawable of the picture tinted with the colour.
std::unique_ptr<juce::Drawable> makeTintedPicture (Picture picture, juce::Colour tint);

namespace Tints
{
    const juce::Colour off      = juce::Colours::white.withAlpha (0.4f);
    const juce::Colour on       = juce::Colours::white.withAlpha (0.8f);
    const juce::Colour bright   = juce::Colours::white.withAlpha (1.0f);
    const juce::Colour oscillator1 { 0xffe74c3c };
    const juce::Colour oscillator2 { 0xfff39c12 };
    const juce::Colour oscillator4 { 0xff00c3e3 };
}
