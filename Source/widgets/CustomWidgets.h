#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The hover flag that every panel's label rule reads: a control label shows its value while
// the mouse is over the control or over the label itself.
class HoverFlag
{
public:
    bool isHovering() const noexcept { return hovering; }

protected:
    bool hovering = false;
};

class CustomLabel : public juce::Label, public HoverFlag
{
public:
    CustomLabel() : juce::Label ({}, {}) {}

    void mouseEnter (const juce::MouseEvent&) override { hovering = true; }
    void mouseExit (const juce::MouseEvent&) override  { hovering = false; }
    void mouseDown (const juce::MouseEvent& e) override { juce::Label::mouseDown (e); }
};

class CustomSlider : public juce::Slider, public HoverFlag
{
public:
    CustomSlider() = default;

    // Enter and exit deliberately skip the base: the knob has no hover drawing of its own.
    void mouseEnter (const juce::MouseEvent&) override { hovering = true; }
    void mouseExit (const juce::MouseEvent&) override  { hovering = false; }
    void mouseDown (const juce::MouseEvent& e) override { juce::Slider::mouseDown (e); }
};

// Note values for the LFO while it follows the host tempo. The rate runs from "16 bars" at 0
// to "1/64t" at 100; the fade-in the other way, from "1/64t" just above 0 to "16 bars" at 10000.
namespace NoteValues
{
    constexpr int numRows = 29;

    // Index of the row whose half-open interval holds the value, or -1.
    int rateRow (double value) noexcept;
    int fadeInRow (double value) noexcept;

    const char* rateName (int row) noexcept;
    const char* fadeInName (int row) noexcept;

    // Rows by exact, case-sensitive name; -1 when no row has that name.
    int rateRowNamed (const juce::String& name) noexcept;
    int fadeInRowNamed (const juce::String& name) noexcept;

    // Interval bounds of a row (the last row has no upper bound: +infinity).
    juce::Range<double> rateInterval (int row) noexcept;
    juce::Range<double> fadeInInterval (int row) noexcept;

    // A value in no row: two decimals, "+" in front unless negative.
    juce::String outOfTable (double value);
}

class StringToValueSlider : public juce::Slider, public HoverFlag
{
public:
    StringToValueSlider() = default;

    void mouseEnter (const juce::MouseEvent&) override { hovering = true; }
    void mouseExit (const juce::MouseEvent&) override  { hovering = false; }
    void mouseDown (const juce::MouseEvent& e) override { juce::Slider::mouseDown (e); }

    juce::String getTextFromValue (double value) override;
    double getValueFromText (const juce::String& text) override;
};

class StringToValueSliderForFadeIn : public juce::Slider, public HoverFlag
{
public:
    StringToValueSliderForFadeIn() = default;

    void mouseEnter (const juce::MouseEvent&) override { hovering = true; }
    void mouseExit (const juce::MouseEvent&) override  { hovering = false; }
    void mouseDown (const juce::MouseEvent& e) override { juce::Slider::mouseDown (e); }

    juce::String getTextFromValue (double value) override;
    double getValueFromText (const juce::String& text) override;
};
