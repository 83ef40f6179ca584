#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The knobs of every panel: a thin background arc in the outline colour, a value arc in the
// fill colour (left out while the slider is disabled) and a small thumb dot.
class CustomSliderUI : public juce::LookAndFeel_V4
{
public:
    // Sizes of a knob drawn into a given rectangle; the whole rectangle is used, no margin.
    struct KnobGeometry
    {
        float radius;
        float lineW;
        float arcRadius;
        juce::Point<float> centre;
    };

    static KnobGeometry knobGeometry (float x, float y, float width, float height);

    // Where the thumb dot sits for a given angle (0 = twelve o'clock, clockwise).
    static juce::Point<float> thumbCentre (const KnobGeometry&, float angle);

    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    juce::Label* createSliderTextBox (juce::Slider&) override;
};
