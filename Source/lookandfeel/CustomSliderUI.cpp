#include "lookandfeel/CustomSliderUI.h"

CustomSliderUI::KnobGeometry CustomSliderUI::knobGeometry (float x, float y, float width, float height)
{
    // Negative sizes count as zero, which keeps the radius and the stroke width from going
    // negative.
    const auto bounds = juce::Rectangle<float> (x, y, juce::jmax (0.0f, width), juce::jmax (0.0f, height));

    KnobGeometry geometry;
    geometry.radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f;
    // A knob of 56 by 40 has radius 20, a line of 4.8 and an arc radius of 17.6. The cap of 8
    // takes over above a radius of about 33.
    geometry.lineW = juce::jmin (geometry.radius * 0.24f, 8.0f);
    // A stroke spreads to both sides of its path; moving the path in by half the line keeps its
    // outer edge on the radius.
    geometry.arcRadius = geometry.radius - geometry.lineW * 0.5f;
    geometry.centre = bounds.getCentre();
    return geometry;
}

juce::Point<float> CustomSliderUI::thumbCentre (const KnobGeometry& geometry, float angle)
{
    // cos and sin count from three o'clock, the knob's angles from twelve. Angle 0 becomes -π/2
    // and lands straight above the centre, as y grows downwards.
    const auto a = angle - juce::MathConstants<float>::halfPi;
    return { geometry.centre.x + geometry.arcRadius * std::cos (a),
             geometry.centre.y + geometry.arcRadius * std::sin (a) };
}

void CustomSliderUI::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (dynamic_cast<juce::AlertWindow*> (editor.getParentComponent()) != nullptr || ! editor.isEnabled())
        return;

    if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly())
    {
        g.setColour (editor.findColour (juce::TextEditor::focusedOutlineColourId));
        g.drawRect (0, 0, width, height, 2);
    }
    else
    {
        g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
        g.drawRect (0, 0, width, height);
    }
}

void CustomSliderUI::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                       float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto geometry = knobGeometry ((float) x, (float) y, (float) width, (float) height);
    const juce::PathStrokeType stroke (geometry.lineW, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path backgroundArc;
    backgroundArc.addCentredArc (geometry.centre.x, geometry.centre.y, geometry.arcRadius, geometry.arcRadius,
                                 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    g.strokePath (backgroundArc, stroke);

    // With a start of 1.2π and an end of 2.8π, position 0.5 gives 2π, the top of the knob.
    const auto toAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    if (slider.isEnabled())
    {
        juce::Path valueArc;
        valueArc.addCentredArc (geometry.centre.x, geometry.centre.y, geometry.arcRadius, geometry.arcRadius,
                                0.0f, rotaryStartAngle, toAngle, true);
        g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
        g.strokePath (valueArc, stroke);
    }

    // Drawn last, to cover the rounded end of the value arc, and for disabled sliders too, where
    // it alone shows the position.
    const auto thumbWidth = geometry.lineW * 2.0f;
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillEllipse (juce::Rectangle<float> (thumbWidth, thumbWidth).withCentre (thumbCentre (geometry, toAngle)));
}

juce::Label* CustomSliderUI::createSliderTextBox (juce::Slider& slider)
{
    // Bypasses the V4 version, whose darker text for bar sliders in the grey scheme is therefore
    // set again below. The slider takes ownership of the returned label.
    auto* label = LookAndFeel_V2::createSliderTextBox (slider);
    label->setFont (juce::Font (10.5f));

    const auto style = slider.getSliderStyle();

    if (getCurrentColourScheme() == LookAndFeel_V4::getGreyColourScheme()
        && (style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical))
        label->setColour (juce::Label::textColourId, juce::Colours::black.withAlpha (0.7f));

    return label;
}
