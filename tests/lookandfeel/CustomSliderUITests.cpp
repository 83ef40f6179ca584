#include <gtest/gtest.h>

#include "lookandfeel/CustomSliderUI.h"
#include "Snapshot.h"

namespace
{
constexpr juce::uint32 outlineColour = 0xff0000ff;
constexpr juce::uint32 fillColour = 0xffff0000;
constexpr juce::uint32 thumbColour = 0xff00ff00;

struct GeometryCase { float width, height, radius, lineW, arcRadius; };

class KnobGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P (KnobGeometry, FollowsTheSmallerSide)
{
    const auto c = GetParam();
    const auto g = CustomSliderUI::knobGeometry (3.0f, 5.0f, c.width, c.height);

    EXPECT_NEAR (g.radius, c.radius, 1e-5f);
    EXPECT_NEAR (g.lineW, c.lineW, 1e-5f);
    EXPECT_NEAR (g.arcRadius, c.arcRadius, 1e-5f);
    EXPECT_NEAR (g.centre.x, 3.0f + juce::jmax (0.0f, c.width) * 0.5f, 1e-5f);
    EXPECT_NEAR (g.centre.y, 5.0f + juce::jmax (0.0f, c.height) * 0.5f, 1e-5f);
}

// radius = min(w, h) / 2, lineW = min(radius * 0.24, 8), arcRadius = radius - lineW / 2
INSTANTIATE_TEST_SUITE_P (Sizes, KnobGeometry, ::testing::Values (
    GeometryCase { 56.0f, 40.0f, 20.0f, 4.8f, 17.6f },      // destination pages
    GeometryCase { 10.0f, 10.0f, 5.0f, 1.2f, 4.4f },        // very small knob
    GeometryCase { 40.0f, 56.0f, 20.0f, 4.8f, 17.6f },      // taller than wide
    GeometryCase { 100.0f, 100.0f, 50.0f, 8.0f, 46.0f },    // line width capped at 8
    GeometryCase { -4.0f, 10.0f, 0.0f, 0.0f, 0.0f }));      // negative sizes clamp to 0

// Renders the look and feel's knob straight into an image, with colours that tell the three
// parts apart.
juce::Image renderKnob (float sliderPos, bool enabled, int width = 56, int height = 40)
{
    CustomSliderUI lookAndFeel;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (outlineColour));
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (fillColour));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (thumbColour));
    slider.setEnabled (enabled);

    const auto rotary = slider.getRotaryParameters();
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    lookAndFeel.drawRotarySlider (g, 0, 0, width, height, sliderPos, rotary.startAngleRadians,
                                  rotary.endAngleRadians, slider);
    return image;
}

// A point on the arc (angle 0 = twelve o'clock) in a 56 x 40 knob.
juce::Point<int> arcPixel (float angle)
{
    const auto g = CustomSliderUI::knobGeometry (0.0f, 0.0f, 56.0f, 40.0f);
    const auto p = CustomSliderUI::thumbCentre (g, angle);
    return { (int) std::floor (p.x), (int) std::floor (p.y) };
}

int countPixels (const juce::Image& image, juce::uint32 argb)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y).getARGB() == argb ? 1 : 0;
    return n;
}

TEST (CustomSliderUI, FullValueFillsTheWholeSweep)
{
    const auto image = renderKnob (1.0f, true);
    const auto pi = juce::MathConstants<float>::pi;

    // Default rotary range runs from 1.2 pi to 2.8 pi; the top (2 pi) and both sides lie on it.
    for (auto angle : { 2.0f * pi, 1.5f * pi, 2.5f * pi })
    {
        const auto p = arcPixel (angle);
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), fillColour) << "angle " << angle;
    }

    // The bottom gap (pi) is outside the sweep: nothing there.
    const auto bottom = arcPixel (pi);
    EXPECT_EQ (image.getPixelAt (bottom.x, bottom.y).getAlpha(), 0);
}

TEST (CustomSliderUI, ZeroValueShowsOnlyTheOutlineArc)
{
    const auto image = renderKnob (0.0f, true);
    const auto top = arcPixel (2.0f * juce::MathConstants<float>::pi);
    EXPECT_EQ (image.getPixelAt (top.x, top.y).getARGB(), outlineColour);
}

TEST (CustomSliderUI, DisabledKnobDrawsNoValueArc)
{
    const auto image = renderKnob (1.0f, false);

    EXPECT_EQ (countPixels (image, fillColour), 0);
    const auto top = arcPixel (2.0f * juce::MathConstants<float>::pi);
    EXPECT_EQ (image.getPixelAt (top.x, top.y).getARGB(), outlineColour);
    EXPECT_GT (countPixels (image, thumbColour), 0);
}

TEST (CustomSliderUI, ThumbSitsOnTheArcAtTheValueAngle)
{
    const auto pi = juce::MathConstants<float>::pi;

    for (auto pos : { 0.0f, 0.25f, 0.5f, 1.0f })
    {
        const auto image = renderKnob (pos, true);
        const auto angle = 1.2f * pi + pos * (1.6f * pi);
        // Written out independently: centre (28, 20), arc radius 17.6.
        const auto x = 28.0f + 17.6f * std::cos (angle - pi / 2.0f);
        const auto y = 20.0f + 17.6f * std::sin (angle - pi / 2.0f);
        EXPECT_EQ (image.getPixelAt ((int) std::floor (x), (int) std::floor (y)).getARGB(), thumbColour) << "pos " << pos;
    }
}

TEST (CustomSliderUI, TextBoxUsesTheSmallFontAndDimsLinearBarsInTheGreyScheme)
{
    struct Case { bool greyScheme; juce::Slider::SliderStyle style; bool dimmed; };
    const Case cases[] = {
        { true,  juce::Slider::LinearBar,          true },
        { true,  juce::Slider::LinearBarVertical,  true },
        { true,  juce::Slider::RotaryHorizontalVerticalDrag, false },
        { false, juce::Slider::LinearBar,          false },
    };

    for (const auto& c : cases)
    {
        CustomSliderUI lookAndFeel;
        if (c.greyScheme)
            lookAndFeel.setColourScheme (juce::LookAndFeel_V4::getGreyColourScheme());

        juce::Slider slider (c.style, juce::Slider::TextBoxBelow);
        slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff123456));

        std::unique_ptr<juce::Label> label (lookAndFeel.createSliderTextBox (slider));
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 10.5f);

        const auto expected = c.dimmed ? juce::Colours::black.withAlpha (0.7f) : juce::Colour (0xff123456);
        EXPECT_EQ (label->findColour (juce::Label::textColourId), expected)
            << "grey " << c.greyScheme << " style " << (int) c.style;
    }
}

TEST (CustomSliderUI, TextEditorOutline)
{
    CustomSliderUI lookAndFeel;
    juce::TextEditor editor;
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (outlineColour));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (fillColour));

    auto draw = [&]
    {
        juce::Image image (juce::Image::ARGB, 30, 12, true);
        juce::Graphics g (image);
        lookAndFeel.drawTextEditorOutline (g, 30, 12, editor);
        return image;
    };

    // Unfocused: a 1-pixel frame in the outline colour.
    auto image = draw();
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), outlineColour);
    EXPECT_EQ (image.getPixelAt (29, 11).getARGB(), outlineColour);
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);

    editor.setEnabled (false);
    EXPECT_EQ (countPixels (draw(), outlineColour), 0);

    // (The alert-window case needs a display: an AlertWindow cannot be built headless.)
}

TEST (CustomSliderUI, Snapshot)
{
    CustomSliderUI lookAndFeel;
    juce::Component row;
    row.setSize (4 * 56 + 10, 40);

    juce::OwnedArray<juce::Slider> sliders;
    const double values[] = { 0.0, 0.35, 1.0, 0.6 };
    for (int i = 0; i < 4; ++i)
    {
        auto* s = sliders.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox));
        s->setLookAndFeel (&lookAndFeel);
        s->setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0x109f9f9f));
        s->setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xff9f9f9f));
        s->setColour (juce::Slider::thumbColourId, juce::Colour (0x01001300));
        s->setRange (0.0, 1.0);
        s->setValue (values[i]);
        s->setEnabled (i != 3);
        s->setBounds (i * 56, 0, 56, 40);
        row.addAndMakeVisible (s);
    }
    auto* small = sliders.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox));
    small->setLookAndFeel (&lookAndFeel);
    small->setValue (small->getMaximum());
    small->setBounds (4 * 56, 15, 10, 10);
    row.addAndMakeVisible (small);

    EXPECT_TRUE (testsupport::saveSnapshot (row, "lookandfeel-knobs").existsAsFile());
    const auto image = row.createComponentSnapshot (row.getLocalBounds());

    for (auto* s : sliders)
        s->setLookAndFeel (nullptr);

    // A point on the arc of knob k (centre (28 + 56 k, 20), arc radius 17.6), at an angle
    // measured clockwise from twelve o'clock; the sweep runs from 1.2 pi to 2.8 pi.
    const auto pi = juce::MathConstants<float>::pi;
    auto at = [&image] (int knob, float angle)
    {
        const auto x = 28.0f + 56.0f * (float) knob + 17.6f * std::sin (angle);
        const auto y = 20.0f - 17.6f * std::cos (angle);
        return image.getPixelAt ((int) std::floor (x), (int) std::floor (y));
    };
    auto isValueArc = [] (juce::Colour c) { return c.getARGB() == 0xff9f9f9fu; };
    auto isBackgroundArc = [] (juce::Colour c)
    {
        // 0x109f9f9f on a transparent image: alpha 16, the grey up to rounding of the faint alpha.
        return c.getAlpha() == 0x10 && std::abs ((int) c.getRed() - 0x9f) <= 8 && c.getRed() == c.getGreen() && c.getGreen() == c.getBlue();
    };

    struct Case { int knob; float angle; bool valueArc; };
    const Case cases[] = {
        // Points at least two thumb radii away from each knob's (practically invisible) thumb.
        { 0, 1.4f * pi, false }, { 0, 2.0f * pi, false }, { 0, 2.7f * pi, false },   // value 0: only the background arc
        { 1, 1.3f * pi, true }, { 1, 1.55f * pi, true }, { 1, 2.0f * pi, false },     // 0.35 reaches 1.76 pi
        { 1, 2.7f * pi, false },
        { 2, 1.3f * pi, true }, { 2, 2.0f * pi, true }, { 2, 2.6f * pi, true },       // full value
        { 3, 1.3f * pi, false }, { 3, 2.0f * pi, false },                              // disabled: no value arc
    };
    for (const auto& c : cases)
    {
        const auto pixel = at (c.knob, c.angle);
        EXPECT_TRUE (c.valueArc ? isValueArc (pixel) : isBackgroundArc (pixel))
            << "knob " << c.knob << " angle " << c.angle / pi << " pi: " << pixel.toDisplayString (true);
    }

    // The gap at the bottom and the knobs' centres stay empty.
    for (int knob = 0; knob < 4; ++knob)
    {
        EXPECT_EQ (at (knob, pi).getAlpha(), 0) << "knob " << knob;
        EXPECT_EQ (image.getPixelAt (28 + 56 * knob, 20).getAlpha(), 0) << "knob " << knob;
    }

    // The 10 x 10 knob at full value draws its value arc in the look and feel's own fill colour.
    const auto smallFill = lookAndFeel.findColour (juce::Slider::rotarySliderFillColourId);
    bool smallArcShown = false;
    for (int y = 15; y < 25; ++y)
        for (int x = 224; x < 234; ++x)
            smallArcShown = smallArcShown || image.getPixelAt (x, y).withAlpha (1.0f) == smallFill.withAlpha (1.0f);
    EXPECT_TRUE (smallArcShown);
}
}
