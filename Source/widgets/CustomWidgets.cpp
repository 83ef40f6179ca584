#include "widgets/CustomWidgets.h"
#include "engine/blocks/NoteValues.h"

#include <array>
#include <cmath>
#include <limits>

namespace
{
    static_assert (NoteValues::numRows == noteValues::count);

    // The rows are the engine's note values: the rate's in the engine's order, from "16 bars",
    // the fade-in's the other way round, from "1/64t". Each row starts at the engine's bin edge.
    using Lowers = std::array<double, NoteValues::numRows>;
    using Names = std::array<const char*, NoteValues::numRows>;

    // A table's rows start at its lowest value, then at the engine's bin edges.
    constexpr Lowers rowsFrom (double lowest, const double (&edges)[noteValues::count - 1])
    {
        Lowers lower { lowest };
        for (int row = 1; row < NoteValues::numRows; ++row)
            lower[(size_t) row] = edges[row - 1];
        return lower;
    }

    constexpr Names namesInOrder (bool reversed)
    {
        Names names {};
        for (int row = 0; row < NoteValues::numRows; ++row)
            names[(size_t) row] = noteValues::names[reversed ? NoteValues::numRows - 1 - row : row];
        return names;
    }

    constexpr auto rateLower = rowsFrom (0.0, noteValues::frequencyEdges);
    constexpr auto rateNames = namesInOrder (false);

    // The values that typed names map to; saved single-precision constants, so they are
    // widened from float exactly as they always were.
    constexpr float rateTextValues[NoteValues::numRows] = {
        0.0f, 3.46f, 6.91f, 10.35f, 13.79f, 17.24f, 20.70f, 24.14f, 27.60f, 31.04f, 34.49f, 37.94f, 41.39f, 44.84f,
        48.28f, 51.73f, 55.17f, 58.63f, 62.08f, 65.52f, 68.98f, 72.42f, 75.87f, 79.31f, 82.77f, 86.21f, 89.67f,
        93.10f, 96.56f };

    // The lowest fade-in row starts at the control's smallest step above 0.
    constexpr auto fadeInLower = rowsFrom (0.01, noteValues::fadeInEdges);
    constexpr auto fadeInNames = namesInOrder (true);

    // "Off" comes first, then the rows; index 0 is "Off".
    constexpr float fadeInTextValues[NoteValues::numRows + 1] = {
        0.0f, 344.83f, 689.66f, 1034.48f, 1379.31f, 1724.14f, 2068.97f, 2413.79f, 2758.62f, 3103.45f, 3448.28f,
        3793.1f, 4137.93f, 4482.76f, 4827.59f, 5172.41f, 5517.24f, 5862.07f, 6206.9f, 6551.72f, 6896.55f,
        7241.38f, 7586.21f, 7931.03f, 8275.86f, 8620.69f, 8965.52f, 9310.34f, 9655.17f, 10000.0f };

    int rowOf (const Lowers& lower, double value) noexcept
    {
        // Comparisons written so that NaN falls into no row.
        if (! (value >= lower[0]))
            return -1;

        for (int row = NoteValues::numRows - 1; row >= 0; --row)
            if (value >= lower[(size_t) row])
                return row;

        return -1;
    }

    int rowNamed (const Names& names, const juce::String& name) noexcept
    {
        for (int row = 0; row < NoteValues::numRows; ++row)
            if (name == names[(size_t) row])
                return row;

        return -1;
    }

    juce::Range<double> intervalOf (const Lowers& lower, int row) noexcept
    {
        const auto upper = row + 1 < NoteValues::numRows ? lower[(size_t) row + 1] : std::numeric_limits<double>::infinity();
        return { lower[(size_t) row], upper };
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

const char* rateName (int row) noexcept   { return juce::isPositiveAndBelow (row, numRows) ? rateNames[(size_t) row] : ""; }
const char* fadeInName (int row) noexcept { return juce::isPositiveAndBelow (row, numRows) ? fadeInNames[(size_t) row] : ""; }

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
