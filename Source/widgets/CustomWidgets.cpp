#include "CustomWidgets.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr double rateLower[NoteValues::numRows] = {
        0.0, 3.45, 6.9, 10.34, 13.79, 17.24, 20.69, 24.14, 27.59, 31.03, 34.48, 37.93, 41.38, 44.83, 48.28,
        51.72, 55.17, 58.62, 62.07, 65.52, 68.97, 72.41, 75.86, 79.31, 82.76, 86.21, 89.66, 93.1, 96.55 };

    const char* const rateNames[NoteValues::numRows] = {
        "16 bars", "12 bars", "10 bars", "8 bars", "6 bars", "5 bars", "4 bars", "3 bars", "2 bars", "1.5 bars",
        "1 bar", "1/2d", "1/2", "1/4d", "1/2t", "1/4", "1/8d", "1/4t", "1/8", "1/16d", "1/8t", "1/16", "1/32d",
        "1/16t", "1/32", "1/64d", "1/32t", "1/64", "1/64t" };

    // The values that typed names map to; saved single-precision constants, so they are
    // widened from float exactly as they always were.
    constexpr float rateTextValues[NoteValues::numRows] = {
        0.0f, 3.46f, 6.91f, 10.35f, 13.79f, 17.24f, 20.70f, 24.14f, 27.60f, 31.04f, 34.49f, 37.94f, 41.39f, 44.84f,
        48.28f, 51.73f, 55.17f, 58.63f, 62.08f, 65.52f, 68.98f, 72.42f, 75.87f, 79.31f, 82.77f, 86.21f, 89.67f,
        93.10f, 96.56f };

    constexpr double fadeInLower[NoteValues::numRows] = {
        0.01, 344.83, 689.66, 1034.48, 1379.31, 1724.14, 2068.97, 2413.79, 2758.62, 3103.45, 3448.28, 3793.1,
        4137.93, 4482.76, 4827.59, 5172.41, 5517.24, 5862.07, 6206.9, 6551.72, 6896.55, 7241.38, 7586.21,
        7931.03, 8275.86, 8620.69, 8965.52, 9310.34, 9655.17 };

    const char* const fadeInNames[NoteValues::numRows] = {
        "1/64t", "1/64", "1/32t", "1/64d", "1/32", "1/16t", "1/32d", "1/16", "1/8t", "1/16d", "1/8", "1/4t",
        "1/8d", "1/4", "1/2t", "1/4d", "1/2", "1/2d", "1 bar", "1.5 bars", "2 bars", "3 bars", "4 bars", "5 bars",
        "6 bars", "8 bars", "10 bars", "12 bars", "16 bars" };

    // "Off" comes first, then the rows; index 0 is "Off".
    constexpr float fadeInTextValues[NoteValues::numRows + 1] = {
        0.0f, 344.83f, 689.66f, 1034.48f, 1379.31f, 1724.14f, 2068.97f, 2413.79f, 2758.62f, 3103.45f, 3448.28f,
        3793.1f, 4137.93f, 4482.76f, 4827.59f, 5172.41f, 5517.24f, 5862.07f, 6206.9f, 6551.72f, 6896.55f,
        7241.38f, 7586.21f, 7931.03f, 8275.86f, 8620.69f, 8965.52f, 9310.34f, 9655.17f, 10000.0f };

    int rowOf (const double (&lower)[NoteValues::numRows], double value) noexcept
    {
        // Comparisons written so that NaN falls into no row.
        if (! (value >= lower[0]))
            return -1;

        for (int row = NoteValues::numRows - 1; row >= 0; --row)
            if (value >= lower[row])
                return row;

        return -1;
    }

    int rowNamed (const char* const (&names)[NoteValues::numRows], const juce::String& name) noexcept
    {
        for (int row = 0; row < NoteValues::numRows; ++row)
            if (name == names[row])
                return row;

        return -1;
    }

    juce::Range<double> intervalOf (const double (&lower)[NoteValues::numRows], int row) noexcept
    {
        const auto upper = row + 1 < NoteValues::numRows ? lower[row + 1] : std::numeric_limits<double>::infinity();
        return { lower[row], upper };
    }

    // Text typed into a note-value slider's box: anything from "Hz" on is dropped.
    juce::String cleanTypedText (const juce::String& text)
    {
        return text.upToFirstOccurrenceOf ("Hz", false, false).trim();
    }
}

namespace NoteValues
{
int rateRow (double value) noexcept   { return rowOf (rateLower, value); }
int fadeInRow (double value) noexcept { return rowOf (fadeInLower, value); }

const char* rateName (int row) noexcept   { return juce::isPositiveAndBelow (row, numRows) ? rateNames[row] : ""; }
const char* fadeInName (int row) noexcept { return juce::isPositiveAndBelow (row, numRows) ? fadeInNames[row] : ""; }

int rateRowNamed (const juce::String& name) noexcept   { return rowNamed (rateNames, name); }
int fadeInRowNamed (const juce::String& name) noexcept { return rowNamed (fadeInNames, name); }

juce::Range<double> rateInterval (int row) noexcept   { return intervalOf (rateLower, row); }
juce::Range<double> fadeInInterval (int row) noexcept { return intervalOf (fadeInLower, row); }

juce::String outOfTable (double value)
{
    return (value < 0.0 ? juce::String() : juce::String ("+")) + juce::String (value, 2);
}
}

juce::String StringToValueSlider::getTextFromValue (double value)
{
    const auto row = NoteValues::rateRow (value);
    return row >= 0 ? juce::String (NoteValues::rateName (row)) : NoteValues::outOfTable (value);
}

double StringToValueSlider::getValueFromText (const juce::String& text)
{
    const auto cleaned = cleanTypedText (text);
    const auto row = NoteValues::rateRowNamed (cleaned);
    return row >= 0 ? (double) rateTextValues[row] : cleaned.getDoubleValue();
}

juce::String StringToValueSliderForFadeIn::getTextFromValue (double value)
{
    if (value == 0.0)
        return "Off";

    const auto row = NoteValues::fadeInRow (value);
    return row >= 0 ? juce::String (NoteValues::fadeInName (row)) : NoteValues::outOfTable (value);
}

double StringToValueSliderForFadeIn::getValueFromText (const juce::String& text)
{
    const auto cleaned = cleanTypedText (text);

    if (cleaned == "Off")
        return (double) fadeInTextValues[0];

    const auto row = NoteValues::fadeInRowNamed (cleaned);
    return row >= 0 ? (double) fadeInTextValues[row + 1] : cleaned.getDoubleValue();
}
