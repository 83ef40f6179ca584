#include <gtest/gtest.h>

#include "engine/blocks/NoteValues.h"
#include "widgets/CustomWidgets.h"
#include "WidgetTestHelpers.h"

#include <cmath>
#include <limits>

namespace
{
    struct TextCase { double value; const char* text; };

    // Lower bounds are included, upper bounds excluded.
    const TextCase rateTexts[] = {
        { 0.0, "16 bars" }, { 3.4499, "16 bars" }, { 3.45, "12 bars" }, { 6.9, "10 bars" }, { 10.34, "8 bars" },
        { 13.79, "6 bars" }, { 17.24, "5 bars" }, { 20.69, "4 bars" }, { 24.14, "3 bars" }, { 27.59, "2 bars" },
        { 31.03, "1.5 bars" }, { 34.48, "1 bar" }, { 37.93, "1/2d" }, { 41.38, "1/2" }, { 44.83, "1/4d" },
        { 48.28, "1/2t" }, { 48.2799, "1/4d" }, { 51.72, "1/4" }, { 51.73, "1/4" }, { 55.17, "1/8d" },
        { 58.62, "1/4t" }, { 62.07, "1/8" }, { 65.52, "1/16d" }, { 68.97, "1/8t" }, { 72.41, "1/16" },
        { 75.86, "1/32d" }, { 79.31, "1/16t" }, { 82.76, "1/32" }, { 86.21, "1/64d" }, { 89.66, "1/32t" },
        { 93.1, "1/64" }, { 96.5499, "1/64" }, { 96.55, "1/64t" }, { 100.0, "1/64t" }, { 1.0e6, "1/64t" },
        // In no row: two decimals, "+" unless negative.
        { -0.5, "-0.50" }, { -12.346, "-12.35" },
    };

    const TextCase fadeInTexts[] = {
        { 0.0, "Off" }, { 0.004, "+0.00" }, { 0.0099, "+0.01" }, { 0.01, "1/64t" }, { 344.82, "1/64t" },
        { 344.83, "1/64" }, { 689.66, "1/32t" }, { 1034.48, "1/64d" }, { 1379.31, "1/32" }, { 1724.14, "1/16t" },
        { 2068.97, "1/32d" }, { 2413.79, "1/16" }, { 2758.62, "1/8t" }, { 3103.45, "1/16d" }, { 3448.28, "1/8" },
        { 3793.1, "1/4t" }, { 4137.93, "1/8d" }, { 4482.76, "1/4" }, { 4827.59, "1/2t" }, { 5172.41, "1/4d" },
        { 5517.24, "1/2" }, { 5862.07, "1/2d" }, { 6206.9, "1 bar" }, { 6551.72, "1.5 bars" }, { 6896.55, "2 bars" },
        { 7241.38, "3 bars" }, { 7586.21, "4 bars" }, { 7931.03, "5 bars" }, { 8275.86, "6 bars" },
        { 8620.69, "8 bars" }, { 8965.52, "10 bars" }, { 9310.34, "12 bars" }, { 9655.17, "16 bars" },
        { 10000.0, "16 bars" }, { -1.0, "-1.00" },
    };

    struct ValueCase { const char* text; double value; };

    // Named texts map to float constants widened to double.
    const ValueCase rateValues[] = {
        { "16 bars", 0.0 }, { "12 bars", (double) 3.46f }, { "10 bars", (double) 6.91f }, { "8 bars", (double) 10.35f },
        { "6 bars", (double) 13.79f }, { "1 bar", (double) 34.49f }, { "1/2d", (double) 37.94f }, { "1/2", (double) 41.39f },
        { "1/4", (double) 51.73f }, { "1/4t", (double) 58.63f }, { "1/64", (double) 93.10f }, { "1/64t", (double) 96.56f },
        // Cut at "Hz", trimmed, then matched exactly; otherwise the leading number.
        { "0.5 Hz", 0.5 }, { "1/4 ", (double) 51.73f }, { "  1/8t Hz and more", (double) 68.98f },
        { "1/4T", 1.0 }, { "1 Bar", 1.0 }, { "hz", 0.0 }, { "", 0.0 }, { "fast", 0.0 }, { "-3.5", -3.5 },
        { "42Hz", 42.0 },
    };

    const ValueCase fadeInValues[] = {
        { "Off", 0.0 }, { "1/64t", (double) 344.83f }, { "1/64", (double) 689.66f }, { "1/4", (double) 4827.59f },
        { "1 bar", (double) 6551.72f }, { "12 bars", (double) 9655.17f }, { "16 bars", 10000.0 },
        { "off", 0.0 }, { "Off Hz", 0.0 }, { "250 ms", 250.0 }, { "1/2D", 1.0 },
    };
}

TEST (StringToValueSlider, ValueToTextFollowsTheRateTable)
{
    StringToValueSlider slider;
    for (const auto& c : rateTexts)
        EXPECT_EQ (slider.getTextFromValue (c.value), juce::String (c.text)) << "value " << c.value;

    EXPECT_EQ (slider.getTextFromValue (std::numeric_limits<double>::quiet_NaN()).substring (0, 1), "+");
}

TEST (StringToValueSlider, TextToValueMatchesNamesExactlyElseReadsANumber)
{
    StringToValueSlider slider;
    for (const auto& c : rateValues)
        EXPECT_EQ (slider.getValueFromText (c.text), c.value) << "text '" << c.text << "'";
}

TEST (StringToValueSlider, NamedValuesSurviveSnappingAndConvertBack)
{
    StringToValueSlider slider;
    slider.setRange (0.0, 100.0, 0.01);

    // 3.46 stays 3.46; 13.79 (13.789999961853027) snaps to 13.790000000000001; both read back by name.
    slider.setValue (slider.getValueFromText ("12 bars"), juce::dontSendNotification);
    EXPECT_DOUBLE_EQ (slider.getValue(), 3.46);
    EXPECT_EQ (slider.getTextFromValue (slider.getValue()), "12 bars");

    slider.setValue (slider.getValueFromText ("6 bars"), juce::dontSendNotification);
    EXPECT_DOUBLE_EQ (slider.getValue(), 13.79);
    EXPECT_EQ (slider.getTextFromValue (slider.getValue()), "6 bars");

    // "0.5 Hz" reads 0.5, which lies in the first row.
    EXPECT_EQ (slider.getTextFromValue (slider.getValueFromText ("0.5 Hz")), "16 bars");
}

TEST (StringToValueSliderForFadeIn, ValueToTextFollowsTheFadeInTable)
{
    StringToValueSliderForFadeIn slider;
    for (const auto& c : fadeInTexts)
        EXPECT_EQ (slider.getTextFromValue (c.value), juce::String (c.text)) << "value " << c.value;
}

TEST (StringToValueSliderForFadeIn, TextToValueMatchesNamesExactlyElseReadsANumber)
{
    StringToValueSliderForFadeIn slider;
    for (const auto& c : fadeInValues)
        EXPECT_EQ (slider.getValueFromText (c.text), c.value) << "text '" << c.text << "'";
}

TEST (NoteValues, RowsTileTheScaleWithoutGaps)
{
    for (int row = 0; row + 1 < NoteValues::numRows; ++row)
    {
        EXPECT_EQ (NoteValues::rateInterval (row).getEnd(), NoteValues::rateInterval (row + 1).getStart());
        EXPECT_EQ (NoteValues::fadeInInterval (row).getEnd(), NoteValues::fadeInInterval (row + 1).getStart());
        EXPECT_EQ (NoteValues::rateRowNamed (NoteValues::rateName (row)), row);
        EXPECT_EQ (NoteValues::fadeInRowNamed (NoteValues::fadeInName (row)), row);
    }

    // The two scales run in opposite directions over the same 29 names.
    for (int row = 0; row < NoteValues::numRows; ++row)
        EXPECT_STREQ (NoteValues::rateName (row), NoteValues::fadeInName (NoteValues::numRows - 1 - row));
}

TEST (HoverFlags, FollowTheMouseOnSlidersAndLabels)
{
    CustomSlider slider;
    CustomLabel label;
    StringToValueSlider rate;
    StringToValueSliderForFadeIn fadeIn;

    for (auto c : std::initializer_list<std::pair<juce::Component*, HoverFlag*>> {
             { &slider, &slider }, { &label, &label }, { &rate, &rate }, { &fadeIn, &fadeIn } })
    {
        EXPECT_FALSE (c.second->isHovering());
        widgettest::hover (*c.first);
        EXPECT_TRUE (c.second->isHovering());
        widgettest::unhover (*c.first);
        EXPECT_FALSE (c.second->isHovering());
    }

    EXPECT_TRUE (label.getName().isEmpty());
    EXPECT_TRUE (label.getText().isEmpty());
}

// The LFO panel's knobs show the note value of the bin the LFO plays: for every value the
// control can take, the label names the length the engine uses.
TEST (NoteValues, TheKnobsLabelNamesTheBinTheLfoUses)
{
    auto nameOfLength = [] (float length)
    {
        for (int n = 0; n < noteValues::count; ++n)
            if (noteValues::lengths[n] == length)
                return juce::String (noteValues::names[n]);
        return juce::String();
    };

    // "LFO | Frequency" from its lowest value to 100 in steps of 0.001, as the float it is.
    for (int i = 10; i <= 100000; ++i)
    {
        const auto value = (double) (float) (i * 0.001);
        ASSERT_EQ (juce::String (NoteValues::rateName (NoteValues::rateRow (value))),
                   nameOfLength (noteValues::frequencyLength (value))) << value;
    }

    // "LFO | Fade In" from its second step to 10000 in steps of 0.01 near the bin edges. The
    // first step, 0.01 as a float, lies just below the double 0.01 where both tables start: the
    // knob shows it as a number, and the LFO plays the shortest fade for it.
    for (int i = 2; i <= 1000000; ++i)
    {
        const auto value = (double) (float) (i * 0.01);
        if (std::fmod (value, 10000.0 / 29.0) > 1.0 && std::fmod (value, 10000.0 / 29.0) < 10000.0 / 29.0 - 1.0 && i % 50 != 0)
            continue;
        ASSERT_EQ (juce::String (NoteValues::fadeInName (NoteValues::fadeInRow (value))),
                   nameOfLength (noteValues::fadeInLength (value))) << value;
    }
}
